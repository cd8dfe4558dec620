#pragma once
// Templates: text with %name% placeholders that one record fills in, as the renamer, export,
// the generator and cover names use them ("%artist% - %album%\%track% - %title%").
//
// - %name% is the record's field of that name (any letter case); unknown names give nothing.
//   A number of computed names (%_length%, %filename%, %foldername2%, ...) and %track%-like
//   numbers are filled from the record and the options.
// - [ ... ] is a section: it is kept only when a placeholder in it gave text. Brackets do not
//   nest; they alternate between opening and closing, and a section left open is kept.
// - '[' and ']' (with the apostrophes) are a literal bracket.
// - A '%' that starts no placeholder is text, but it pairs with the next '%' on its line:
//   "100% %title%" is "100" + the field " " + "title%".
//
// A template is parsed once into tokens (TTemplate); expanding it is one pass over them that
// copies each value into the result as stored, so a value is never read again as template
// text. TTemplate is immutable after construction: one instance may expand records on several
// threads at once.

#include "model/MetaData.h"

#include <QString>
#include <QStringList>
#include <vector>

// What an expansion needs besides the record: each caller fills its own.
struct TTemplateOptions {
    // printf forms "%d", "%.2d", "%.3d": the least number of digits of track numbers (and the
    // counter) and of disc numbers.
    QString TrackFormat = QStringLiteral("%.2d");
    QString DiscFormat = QStringLiteral("%d");
    // The folder that %filepath%, %fullfilenameext% and %workpath% are made relative to; empty
    // keeps them absolute.
    QString RelativeTo;
    // Those three with '/' between folders even when the path is in backslash form.
    bool ForwardSlashes = false;
    // The folder open in the file list (%workpath%).
    QString WorkFolder;
    // The batch operation's count of the file being processed, from 1 (%_counter%).
    int Counter = 1;
    // The record's place in a shuffled or exported list (%_index%).
    int Index = -1;
    // Writes each value a placeholder gives (not the template's own text, not %_nl%) into the
    // result in the form a document needs (entities for XML or HTML, doubled quotes for CSV).
    // Sections still judge by whether the value was empty. Null: values are copied as they are.
    void (*EscapeValue)(QStringView value, QString& out) = nullptr;
    // Writes each value but the paths (%filepath%, %fullfilenameext%, %workpath%) as one clean
    // name component (CleanFileName): for a file name made of values in one string, where a
    // value must neither make a folder nor climb out of one.
    bool ValuesAsNames = false;
};

class TTemplate {
public:
    TTemplate() = default;
    explicit TTemplate(const QString& text);

    const QString& Text() const { return fText; }
    bool IsEmpty() const { return fText.isEmpty(); }

    QString Expand(const TMetaData& record, const TTemplateOptions& options = {}) const;
    // Appends the expansion to out, so that a caller expanding many records reuses one buffer.
    void ExpandTo(QString& out, const TMetaData& record, const TTemplateOptions& options = {}) const;
    // The expansion cut into folders at every '/' and '\' the template itself writes (outside
    // placeholders): the way file-name templates make folders. Values are never cut, whatever
    // they hold; clean each part with CleanFileName before it names anything. Empty parts
    // (doubled separators, empty values) are kept for the caller to judge.
    QStringList ExpandFolders(const TMetaData& record, const TTemplateOptions& options = {}) const;

    enum class TTokenKind : quint8;
    struct TToken {
        TTokenKind Kind;
        qint32 Begin; // text of a literal, name of a field, in fPool
        qint32 Length;
    };

private:
    void expand(QString& out, const TMetaData& record, const TTemplateOptions& options,
                std::vector<qsizetype>* cuts) const;
    void parse();
    void addLiteral(QStringView text);
    void addToken(TTokenKind kind, QStringView text = {});

    QString fText;
    QString fPool; // literal texts and names the tokens point into
    std::vector<TToken> fTokens;
    qsizetype fLiteralSize = 0;
};

// Parses and expands in one call; parse once with TTemplate to expand many records.
QString ExpandTemplate(const QString& templateText, const TMetaData& record,
                       const TTemplateOptions& options = {});

// The 96 names offered as placeholders, in their fixed order: the 72 field keys, then the
// computed names from _CHANNELS to SOURCESTRING.
const QStringList& PlaceholderNames();
