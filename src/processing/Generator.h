#pragma once
// The generator: fills tag fields of files from text. Each file gives one source string — its
// path tail (file name to tag), its line of a text file (text file to tag), or a template
// expanded with its own fields (the tag mixer) — which a pattern cuts into field values.
// The values are merged into the file's record ("Leave" fills only empty fields), track and
// disc numbers are given their digits, and the transform scripts of each field are applied.
//
// Only the fields the pattern produced change; every other field of the file stays as it is.
// Planning a file never touches the disk beyond reading it; RunGenerator writes.

#include "model/MetaData.h"
#include "processing/TransformScript.h"
#include "templates/Pattern.h"
#include "templates/Template.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

enum class TGeneratorMode {
    FileName, // the file's path tail against Pattern
    Mixer,    // MixSource expanded with the file's fields, against MixDestination
    TextFile, // line Skip + n - 1 of Lines for the n-th file, against Pattern
};

struct TGeneratorOptions {
    TGeneratorMode Mode = TGeneratorMode::FileName;
    QString Pattern = QStringLiteral("%artist% - %title%");
    QString MixSource = QStringLiteral("%artist%~%title%");
    QString MixDestination = QStringLiteral("%title%~%artist%");
    QStringList Lines;  // text-file mode
    int Skip = 0;       // lines skipped before the first file's line
    bool Leave = false; // keep fields that already have a value
    QString TrackFormat = QStringLiteral("%.2d");
    QString DiscFormat = QStringLiteral("%d");
    QString WorkFolder; // for the mixer's %workpath%
    // The scripts applied; null: the active ones (ApplyTransforms).
    const TTransformSet* Transforms = nullptr;
};

struct TFieldChange {
    QString Key;
    QString Old;
    QString New;
};

// One file of a generator run: what it gets, and for a run how its write went.
struct TGeneratorRow {
    int Number = 0; // from 1
    QString Path;
    QString Source;   // the text the pattern was matched against
    TMetaData Record; // the file's record with the new values
    QList<TFieldChange> Changes;
    QString Problem; // no line for the file, the file could not be read, the write failed
    bool Failed = false;
    bool Written = false;
};

struct TGeneratorReport {
    QList<TGeneratorRow> Rows;
    int Failed = 0;
    int Written = 0;
    bool Cancelled = false;
};

// Hooks of a batch: Cancelled is asked before each file; Progress after each (done, total).
struct TBatchHooks {
    std::function<bool()> Cancelled;
    std::function<void(int done, int total)> Progress;
};

// The tail of a path that a file-name pattern matches: the file name without its extension,
// preceded by as many enclosing folders as the pattern has folder separators ('/' or '\'),
// joined by '/'.
QString PathTail(const QString& path, const QString& pattern);

// A printf number form ("%d", "%.2d", "%.3d") applied to a value that is a positive integer;
// other values come back unchanged.
QString FormatNumberValue(const QString& value, const QString& format);

class TGenerator {
public:
    explicit TGenerator(TGeneratorOptions options);

    const TGeneratorOptions& Options() const { return fOptions; }
    // What the user should know before a run: a pattern without placeholders, a pattern with
    // more placeholders than are filled, fewer lines than files. Empty when all is well.
    QStringList Warnings(int fileCount) const;

    // The source string of the n-th file (from 1); false when it has none (no line left).
    bool SourceFor(const TMetaData& present, int number, QString& source) const;
    // The values the pattern takes out of a source, as a fresh record (keys in upper case).
    TMetaData MatchSource(const QString& source) const;
    // The file's record with the values of its source merged in.
    TGeneratorRow Plan(const TMetaData& present, int number) const;

private:
    QString apply(const QString& text, const QString& target) const;

    TGeneratorOptions fOptions;
    TPattern fPattern;
    TTemplate fMixSource;
};

// Adds a planned row to a report; when write is set and the row changes fields, its record is
// written first through the writing service (text fields only; pictures stay), and a failure
// marks the row and is counted.
void AddRow(TGeneratorReport& report, TGeneratorRow row, bool write);

// Plans every file in order (reading each from disk) and, when write is set, writes each
// file whose fields change through the writing service (text fields only; pictures stay).
// Stops between files when hooks.Cancelled says so; a failed write marks its row.
TGeneratorReport RunGenerator(const TGenerator& generator, const QStringList& files, bool write,
                              const TBatchHooks& hooks = {});
