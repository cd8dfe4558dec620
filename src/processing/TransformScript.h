#pragma once
// Transform scripts: small user rules that clean text on its way into tags and file names.
//
// A script has a target (one field, "--TAG" for every tag field, "--FILENAME", "--FILEEXT",
// "sourcestring" for the generator's source strings, or "--ALL") and up to three actions,
// applied in this order when switched on: re-reading the text in another code page, a case
// change, and its replacement rules. A TTransformSet is an ordered list of scripts; Apply
// runs every switched-on script whose target covers the caller's target, in list order.
//
// The process keeps one set of active scripts (SetActiveTransforms); every place that hands
// text over calls ApplyTransforms(text, target) with the field's name, "--filename",
// "--fileext" or "sourcestring".

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct TTransformRule {
    QString Find; // empty: the rule sets the whole text to Replace
    QString Replace;
    bool CaseSensitive = false;
    bool WholeWords = false;

    bool operator==(const TTransformRule&) const = default;
};

enum class TCaseMode : int {
    Lower = 0,
    Upper = 1,
    Words = 2,    // lower case, then upper case after every word separator
    Sentence = 3, // lower case, then the first character upper case
};

struct TTransformScript {
    QString Name = QStringLiteral("New transform");
    QString Target = QStringLiteral("--ALL");
    bool Enabled = false;
    bool ReplaceOn = false;  // the rules
    bool CaseOn = false;     // the case mode
    bool CodePageOn = false; // the code page repair
    TCaseMode CaseMode = TCaseMode::Lower;
    int CodePageIndex = 4; // into TransformCodePages(); 4 is Cyrillic (1251)
    QList<TTransformRule> Rules;
    // The file the script was read from or last written to (its name in the scripts folder,
    // without the folder); empty for a script that has never been on disk.
    QString FileName;

    bool operator==(const TTransformScript&) const = default;
};

struct TTransformCodePage {
    const char* Caption;
    int CodePage;
};
// The code pages a script can repair text into, in the order of the editor's list.
const QList<TTransformCodePage>& TransformCodePages();
// The case modes' captions, by TCaseMode value.
const QStringList& CaseModeCaptions();
// The targets offered by the editor: the four special ones, then the 72 field keys sorted.
const QStringList& TransformTargets();

// Whether a caller's target names a file-name part ("--FILENAME", "--FILEEXT" or a computed
// name such as "SOURCESTRING"): scripts for "--TAG" leave those alone.
bool IsFileTarget(const QString& target);

// The text as it would read had its bytes been decoded with codePage instead of the ANSI code
// page. Text that is not such a misreading (it has characters the ANSI code page lacks, or its
// bytes are not valid in codePage) comes back unchanged.
QString RepairCodePage(const QString& text, int codePage);

// The case change of one mode. fileExtension: the words and sentence modes give lower case.
QString ChangeCase(const QString& text, TCaseMode mode, bool fileExtension = false);

// One script's actions, whatever its target and switch.
QString ApplyScript(const TTransformScript& script, const QString& text, const QString& target);

class TTransformSet {
public:
    // Values outside this length pass unchanged.
    static constexpr int kMaxLength = 4096;

    TTransformSet() = default;
    explicit TTransformSet(QList<TTransformScript> scripts) : fScripts(std::move(scripts)) {}

    QList<TTransformScript>& Scripts() { return fScripts; }
    const QList<TTransformScript>& Scripts() const { return fScripts; }
    // The first script of that name (any letter case), or nullptr.
    const TTransformScript* Find(const QString& name) const;
    TTransformScript* Find(const QString& name);

    // Whether a script's target covers a caller's target.
    static bool Covers(const QString& scriptTarget, const QString& callerTarget);

    // Every switched-on script that covers target, in list order.
    QString Apply(const QString& text, const QString& target) const;
    bool HasEnabled() const;

    // Files the set knows in its scripts folder: those it was read from and those it wrote.
    // Storing removes the ones no script uses any longer, and no other file.
    QStringList& KnownFiles() { return fKnownFiles; }
    const QStringList& KnownFiles() const { return fKnownFiles; }

private:
    QList<TTransformScript> fScripts;
    QStringList fKnownFiles;
};

// The editor's list commands, as plain functions. Each returns the index of the script or
// rule to select afterwards (-1: none); indexes out of range change nothing.
int AddScript(TTransformSet& set, int after);  // "New transform", off, "--ALL"
int CopyScript(TTransformSet& set, int index); // name + " copy", off, rules copied
int RemoveScript(TTransformSet& set, int index);
int MoveScript(TTransformSet& set, int index, int delta); // -1 up, +1 down
int AddRule(TTransformScript& script, int after);         // "old value" -> "new value"
int CopyRule(TTransformScript& script, int index);
int RemoveRule(TTransformScript& script, int index);
int MoveRule(TTransformScript& script, int index, int delta);

// The scripts every hand-over point applies. Setting is thread-safe; ApplyTransforms may run
// on any thread and sees either the old or the new set.
void SetActiveTransforms(const TTransformSet& set);
std::shared_ptr<const TTransformSet> ActiveTransforms();
QString ApplyTransforms(const QString& text, const QString& target);
