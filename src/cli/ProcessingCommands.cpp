// generate, transform and cue: filling tags from text.

#include "app/AppFolders.h"
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "cue/CueSheet.h"
#include "model/NativeName.h"
#include "probe/FileProbe.h"
#include "processing/Generator.h"
#include "processing/TextLines.h"
#include "processing/TransformStore.h"
#include "renamer/UndoJournal.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <optional>

namespace {
// Text files given to --from-text are read whole; this bounds them.
constexpr qint64 kMaxTextFile = 64 << 20;

// Set by onInterrupt and polled between files; TInterruptGuard clears it at the start of each
// batch.
std::atomic<bool> gInterrupted{false};

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

// Ctrl+C stops a batch between files instead of killing it in the middle of one.
class TInterruptGuard {
public:
    // The flag is cleared before the handler goes in, so an interrupt left over from an earlier
    // batch cannot cancel this one.
    TInterruptGuard() {
        gInterrupted.store(false);
        fOld = std::signal(SIGINT, onInterrupt);
    }
    // Puts back whatever SIGINT handler was in place before the guard.
    ~TInterruptGuard() { std::signal(SIGINT, fOld); }
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
    void (*fOld)(int) = SIG_DFL;
};

// Keeps every file's tags in the undo journal before a write changes them.
class TJournalledWrites {
public:
    // If the journal cannot start, the writes still go ahead; the reason is kept with a "cannot be
    // undone: " prefix.
    explicit TJournalledWrites(const QString& description) : fJournal(UndoJournalFolder()) {
        if (!fJournal.Start(TUndoJournal::TContent::Tags, description, &fProblem))
            fProblem.prepend(QStringLiteral("cannot be undone: "));
        // Each previous tag state is recorded only while no problem has occurred. The first
        // failure stops recording and is the one reported.
        SetUndoRecorder([this](const TMetaData& previous) {
            QString why;
            if (fProblem.isEmpty() && !fJournal.RecordTagState(previous, &why)) fProblem = why;
        });
    }
    // The recorder is removed first, so no callback can reach this object after it is gone. Any
    // problem is printed to stderr once.
    ~TJournalledWrites() {
        SetUndoRecorder({});
        if (!fProblem.isEmpty()) QTextStream(stderr) << DisplayName(fProblem) << "\n";
    }
    TJournalledWrites(const TJournalledWrites&) = delete;
    TJournalledWrites& operator=(const TJournalledWrites&) = delete;

private:
    TUndoJournal fJournal;
    QString fProblem;
};

// For example "generate, 1 file" or "cue, 3 files", used as the journal's description.
QString filesText(const QString& command, qsizetype count) {
    return count == 1 ? QStringLiteral("%1, 1 file").arg(command)
                      : QStringLiteral("%1, %2 files").arg(command).arg(count);
}

bool isNumberFormat(const QString& format) {
    // Accepts "%d", a width or precision of 1 to 9 such as "%2d", "%.2d" or "%03d". Rejects "%0d",
    // "%.0d" and "%10d", since only one digit from 1 to 9 may follow.
    static const QRegularExpression form(QStringLiteral("^%(?:[.0]?[1-9])?d$"));
    return form.match(format).hasMatch();
}

// The files of a batch, made absolute. Files that cannot be used keep their place (a text
// file's line or a sheet's track goes by position) and fail in their own row.
QStringList absolutePaths(const QStringList& given) {
    // The list keeps the same count and order as given, and no file is dropped here.
    QStringList files;
    for (const QString& f : given) files << AbsolutePath(f);
    return files;
}

// In text mode a row prints "no change" only when it has neither changes nor a problem. "done" or
// "would be written" is printed only for a row that has changes and did not fail.
void printRows(const TGeneratorReport& report, bool json, bool dryRun) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    for (const TGeneratorRow& row : report.Rows) {
        if (json) {
            out << "{\"path\":" << JsonString(row.Path) << ",\"number\":" << row.Number
                << ",\"source\":" << JsonString(row.Source) << ",\"changes\":{";
            // One member per changed field, keyed by field name, each holding old and new.
            for (qsizetype i = 0; i < row.Changes.size(); ++i) {
                const TFieldChange& c = row.Changes[i];
                out << (i ? "," : "") << JsonString(c.Key) << ":{\"old\":" << JsonString(c.Old)
                    << ",\"new\":" << JsonString(c.New) << "}";
            }
            out << "},\"written\":" << (row.Written ? "true" : "false");
            if (!row.Problem.isEmpty()) out << ",\"problem\":" << JsonString(row.Problem);
            out << ",\"failed\":" << (row.Failed ? "true" : "false") << "}\n";
            continue;
        }
        const QString shown = DisplayName(row.Path);
        if (row.Changes.isEmpty() && row.Problem.isEmpty()) out << shown << ": no change\n";
        for (const TFieldChange& c : row.Changes)
            out << shown << ": " << c.Key << ": \"" << c.Old << "\" -> \"" << c.New << "\"\n";
        if (!row.Failed && !row.Changes.isEmpty())
            out << shown << (dryRun ? ": would be written\n" : ": done\n");
        // out is flushed before the problem goes to err, so the lines stay in order.
        if (!row.Problem.isEmpty()) {
            out.flush();
            err << shown << ": " << DisplayName(row.Problem) << "\n";
            err.flush();
        }
    }
}

// Prints the outcome of a batch; the exit status.
int finish(const TGeneratorReport& report, int planned, bool json, bool dryRun) {
    printRows(report, json, dryRun);
    QTextStream err(stderr);
    // Example: a Ctrl+C after 4 of 10 planned files prints "Stopped after 4 of 10 file(s)".
    if (report.Cancelled) err << "Stopped after " << report.Rows.size() << " of " << planned << " file(s)\n";
    if (report.Failed > 0) err << report.Failed << " file(s) failed\n";
    // Exit 1 when any file failed or the batch was cancelled, otherwise 0.
    return report.Failed > 0 || report.Cancelled ? 1 : 0;
}

// The options shared by generate, transform and cue, including --scripts-folder.
void addBatchOptions(QCommandLineParser& parser) {
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Show what would change; write nothing.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per file.")});
    AddScriptsOption(parser);
}
} // namespace

QString ScriptsFolderOption(const QCommandLineParser& parser) {
    // --scripts-folder, made absolute, wins over the settings' scripts folder.
    if (parser.isSet(QStringLiteral("scripts-folder")))
        return AbsolutePath(parser.value(QStringLiteral("scripts-folder")));
    return TAppFolders::ForApplication().scriptsFolder;
}

void AddScriptsOption(QCommandLineParser& parser) {
    parser.addOption(
        {QStringLiteral("scripts-folder"),
         QStringLiteral("Read the transform scripts from this folder instead of the settings' one."),
         QStringLiteral("DIR")});
}

// Loads the scripts and makes the switched-on ones active; problems go to stderr.
TTransformSet LoadScriptsOption(const QCommandLineParser& parser, bool activate) {
    // A script that cannot be loaded is skipped and named on stderr, and the rest still load.
    TTransformLoad load = LoadTransformScripts(ScriptsFolderOption(parser));
    QTextStream err(stderr);
    for (const QString& p : load.Problems) err << "transform script skipped: " << p << "\n";
    // With activate false the set is only returned, so transform can run one chosen script without
    // changing which scripts are active.
    if (activate) SetActiveTransforms(load.Set);
    return load.Set;
}

int RunGenerateCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills tag fields of files from text: their file names, the lines of a text file (one line per file, "
        "in the order given), or their own fields (the mixer: --mix SOURCE DEST, where DEST is the first "
        "argument after SOURCE). Only fields the pattern finds change."));
    addBatchOptions(parser);
    parser.addOption({QStringLiteral("from-filename"),
                      QStringLiteral("Pattern matched against each file name without extension; each '/' or "
                                     "'\\' of the pattern takes one enclosing folder along."),
                      QStringLiteral("P")});
    parser.addOption({QStringLiteral("from-text"), QStringLiteral("Text file with one line per file."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("pattern"), QStringLiteral("Pattern of the text file's lines."),
                      QStringLiteral("P"), QStringLiteral("%track%;%artist%;%album%;%title%")});
    parser.addOption({QStringLiteral("skip"),
                      QStringLiteral("Lines skipped at the start of the text file (0-255)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("mix"),
                      QStringLiteral("Template expanded with each file's fields; matched against DEST."),
                      QStringLiteral("SOURCE")});
    parser.addOption({QStringLiteral("leave"), QStringLiteral("Fill only fields that are empty.")});
    parser.addOption({QStringLiteral("track-format"),
                      QStringLiteral("Digits of track numbers: %d, %.2d, %.3d."), QStringLiteral("F"),
                      QStringLiteral("%.2d")});
    parser.addOption({QStringLiteral("disc-format"),
                      QStringLiteral("Digits of disc numbers: %d, %.2d, %.3d."), QStringLiteral("F"),
                      QStringLiteral("%d")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream err(stderr);

    TGeneratorOptions options;
    QStringList given = parser.positionalArguments();
    // Counts the modes given. Zero or two or more is a usage error.
    const int modes = int(parser.isSet(QStringLiteral("from-filename"))) +
                      int(parser.isSet(QStringLiteral("from-text"))) +
                      int(parser.isSet(QStringLiteral("mix")));
    QString usage;
    if (modes != 1) {
        usage = QStringLiteral("Give exactly one of --from-filename, --from-text and --mix");
    } else if (parser.isSet(QStringLiteral("from-filename"))) {
        options.Mode = TGeneratorMode::FileName;
        options.Pattern = parser.value(QStringLiteral("from-filename"));
    } else if (parser.isSet(QStringLiteral("mix"))) {
        options.Mode = TGeneratorMode::Mixer;
        options.MixSource = parser.value(QStringLiteral("mix"));
        // In mixer mode the first positional argument is DEST, and the rest are the files.
        // Example: "DEST a.mp3 b.mp3" gives MixDestination "DEST" and the files a.mp3 and b.mp3.
        if (given.isEmpty())
            usage = QStringLiteral("--mix needs SOURCE and DEST");
        else
            options.MixDestination = given.takeFirst();
    } else {
        options.Mode = TGeneratorMode::TextFile;
        options.Pattern = parser.value(QStringLiteral("pattern"));
        bool ok = false;
        // --skip defaults to "0". Text that is not a number, or a value outside 0 to 255, is a
        // usage error.
        options.Skip = parser.value(QStringLiteral("skip")).toInt(&ok);
        if (!ok || options.Skip < 0 || options.Skip > 255) usage = QStringLiteral("--skip takes 0 to 255");
    }
    options.Leave = parser.isSet(QStringLiteral("leave"));
    options.TrackFormat = parser.value(QStringLiteral("track-format"));
    options.DiscFormat = parser.value(QStringLiteral("disc-format"));
    // Both number formats are checked in every mode, but only when no earlier usage error was
    // found.
    if (usage.isEmpty() && (!isNumberFormat(options.TrackFormat) || !isNumberFormat(options.DiscFormat)))
        usage = QStringLiteral("A number format is %d, %.2d or %.3d");
    // Runs after DEST is taken, so "--mix SOURCE DEST" with no more arguments is "No file given".
    if (usage.isEmpty() && given.isEmpty()) usage = QStringLiteral("No file given");
    if (!usage.isEmpty()) {
        err << usage << "\n" << parser.helpText();
        return 2;
    }
    // The text file is read only after the usage checks pass. It is capped at kMaxTextFile, 64 <<
    // 20 = 67108864 bytes.
    if (options.Mode == TGeneratorMode::TextFile) {
        const QString textFile = parser.value(QStringLiteral("from-text"));
        const TTextLines text = ReadTextLines(AbsolutePath(textFile), kMaxTextFile);
        if (!text.Ok()) {
            err << DisplayName(textFile) << ": " << text.Problem << "\n";
            return 2;
        }
        options.Lines = text.Lines;
    }
    const bool json = parser.isSet(QStringLiteral("json"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    // Makes the switched-on transform scripts active before the generator runs.
    LoadScriptsOption(parser, true);

    const QStringList files = absolutePaths(given);
    const TGenerator generator(options);
    // The warnings take the file count and are printed before any file is touched.
    for (const QString& w : generator.Warnings(int(files.size()))) err << w << "\n";
    err.flush();
    const TInterruptGuard interrupt;
    TBatchHooks hooks;
    hooks.Cancelled = [] { return gInterrupted.load(); };
    std::optional<TJournalledWrites> journal;
    // The journal exists only for real runs with files; a dry run writes nothing to it.
    if (!dryRun && !files.isEmpty()) journal.emplace(filesText(QStringLiteral("generate"), files.size()));
    const TGeneratorReport report = RunGenerator(generator, files, !dryRun, hooks);
    // Destroying the journal here removes the recorder and prints any journal problem before the
    // rows.
    journal.reset();
    return finish(report, int(files.size()), json, dryRun);
}

namespace {
// The fields of a record a script covers, with every value passed through it.
TGeneratorRow transformRow(const TTransformScript& script, const QString& path, int number) {
    TGeneratorRow row;
    row.Number = number;
    row.Path = path;
    row.Record = ReadMetaData(path);
    // A record with a negative size or an empty kind is not a usable music file; the row fails
    // with FileUseProblem's reason or a fallback message.
    if (row.Record.Size < 0 || row.Record.Kind.isEmpty()) {
        row.Failed = true;
        row.Problem = FileUseProblem(path);
        if (row.Problem.isEmpty()) row.Problem = QStringLiteral("Not a supported music file");
        return row;
    }
    // A one-script set whose only script is forced on, so the script applies even when it is
    // switched off in the settings.
    TTransformSet one(QList<TTransformScript>{script});
    one.Scripts()[0].Enabled = true;
    for (const QString& key : row.Record.Keys()) {
        // Keys starting with '@' or '_' are never transformed.
        if (key.startsWith(QLatin1Char('@')) || key.startsWith(QLatin1Char('_'))) continue;
        const QStringList values = row.Record.Values(key);
        QStringList changed;
        // Each value of a multi-valued field is transformed on its own, with the field name as
        // target.
        for (const QString& v : values) changed << one.Apply(v, key);
        // Fields the script leaves as they were add no change entry.
        if (changed == values) continue;
        row.Record.SetValues(key, changed);
        // Values are joined with "; " for display, so ["A","B"] shows as "A; B". The new side is
        // read back from the record after SetValues.
        row.Changes.append(
            {key, values.join(QStringLiteral("; ")), row.Record.Values(key).join(QStringLiteral("; "))});
    }
    return row;
}

void printScripts(const TTransformSet& set, bool json) {
    QTextStream out(stdout);
    for (const TTransformScript& s : set.Scripts()) {
        // QList::value gives an empty caption when CaseMode is out of range.
        const QString caseMode = CaseModeCaptions().value(int(s.CaseMode));
        const QString codePage = QString::fromLatin1(TransformCodePages().value(s.CodePageIndex).Caption);
        if (json) {
            out << "{\"name\":" << JsonString(s.Name) << ",\"target\":" << JsonString(s.Target)
                << ",\"enabled\":" << (s.Enabled ? "true" : "false")
                << ",\"replace\":" << (s.ReplaceOn ? "true" : "false") << ",\"rules\":" << s.Rules.size()
                << ",\"case\":" << (s.CaseOn ? JsonString(caseMode) : QStringLiteral("null"))
                << ",\"codepage\":" << (s.CodePageOn ? JsonString(codePage) : QStringLiteral("null"))
                << ",\"file\":" << JsonString(s.FileName) << "}\n";
            continue;
        }
        QStringList actions;
        if (s.ReplaceOn) actions << QStringLiteral("%1 rule(s)").arg(s.Rules.size());
        if (s.CaseOn) actions << caseMode;
        if (s.CodePageOn) actions << codePage;
        out << (s.Enabled ? "[on]  " : "[off] ") << s.Name << "  (" << s.Target << ")"
            << (actions.isEmpty() ? QString() : QStringLiteral(": ") + actions.join(QStringLiteral(", ")))
            << "\n";
    }
}
} // namespace

int RunTransformCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Applies one transform script to the tags of files (whether the script is switched on or not), "
        "to a text given with --value, or lists the scripts with --list."));
    addBatchOptions(parser);
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the transform scripts in their order.")});
    parser.addOption(
        {QStringLiteral("script"), QStringLiteral("The script's name."), QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("value"), QStringLiteral("Transform this text and print it."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("target"),
                      QStringLiteral("Target of --value: a field name, --filename, --fileext or sourcestring "
                                     "(default: the script's own target)."),
                      QStringLiteral("T")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream out(stdout);
    QTextStream err(stderr);
    const bool json = parser.isSet(QStringLiteral("json"));
    // Not activated, since only the chosen script is applied below.
    const TTransformSet set = LoadScriptsOption(parser, false);
    if (parser.isSet(QStringLiteral("list"))) {
        printScripts(set, json);
        return 0;
    }
    if (!parser.isSet(QStringLiteral("script"))) {
        err << "Give --script NAME or --list\n" << parser.helpText();
        return 2;
    }
    // Null when no script has the name; the error names the folder that was searched.
    const TTransformScript* script = set.Find(parser.value(QStringLiteral("script")));
    if (!script) {
        err << "No transform script named \"" << parser.value(QStringLiteral("script")) << "\" in "
            << DisplayName(ScriptsFolderOption(parser)) << "\n";
        return 2;
    }
    // --value transforms the text alone; files are neither needed nor read.
    if (parser.isSet(QStringLiteral("value"))) {
        const QString target =
            parser.isSet(QStringLiteral("target")) ? parser.value(QStringLiteral("target")) : script->Target;
        const QString value = WithoutRawBytes(parser.value(QStringLiteral("value")));
        TTransformSet one(QList<TTransformScript>{*script});
        // Forced on, so a switched-off script still transforms the value.
        one.Scripts()[0].Enabled = true;
        const QString result = one.Apply(value, target);
        if (json)
            out << "{\"value\":" << JsonString(value) << ",\"target\":" << JsonString(target)
                << ",\"result\":" << JsonString(result) << "}\n";
        else
            out << result << "\n";
        return 0;
    }
    const QStringList given = parser.positionalArguments();
    if (given.isEmpty()) {
        err << "No file given\n" << parser.helpText();
        return 2;
    }
    // Only a warning: the batch still runs and reports each file, but a script aimed at file names
    // changes no tags.
    if (IsFileTarget(script->Target))
        err << "The script \"" << script->Name << "\" acts on " << script->Target
            << ", not on tags: the files' tags stay as they are\n";
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    const QStringList files = absolutePaths(given);
    const TInterruptGuard interrupt;
    std::optional<TJournalledWrites> journal;
    if (!dryRun && !files.isEmpty()) journal.emplace(filesText(QStringLiteral("transform"), files.size()));
    TGeneratorReport report;
    // Interruption is checked before each file, so Ctrl+C stops between files and keeps the rows
    // done so far. Row numbers start at 1.
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (gInterrupted.load()) {
            report.Cancelled = true;
            break;
        }
        AddRow(report, transformRow(*script, files[i], int(i + 1)), !dryRun);
    }
    // The journal is finished before printing, as in RunGenerateCommand.
    journal.reset();
    return finish(report, int(files.size()), json, dryRun);
}

int RunCueCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Fills the tags of files from a CUE sheet: the album's performer, title, genre and date and, in the "
        "order the files are given, each track's performer, title and number."));
    addBatchOptions(parser);
    parser.addPositionalArgument(QStringLiteral("SHEET"), QStringLiteral("The .cue file."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Music files."),
                                 QStringLiteral("FILE..."));
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QTextStream err(stderr);
    QStringList given = parser.positionalArguments();
    // Needs the sheet and at least one file. With no arguments the sheet is reported missing, with
    // one the files.
    if (given.size() < 2) {
        err << (given.isEmpty() ? "No CUE sheet given\n" : "No file given\n") << parser.helpText();
        return 2;
    }
    // The first positional argument is always the sheet; the rest are the files, in track order.
    const QString sheetPath = given.takeFirst();
    TCueSheet sheet;
    QString problem;
    if (!ReadCueSheet(AbsolutePath(sheetPath), sheet, &problem)) {
        err << DisplayName(sheetPath) << ": " << problem << "\n";
        return 2;
    }
    // A sheet without tracks exits with 1 rather than 2, because the arguments themselves were
    // fine.
    if (sheet.TrackCount() == 0) {
        err << DisplayName(sheetPath) << ": the sheet has no tracks; nothing to do\n";
        return 1;
    }
    const bool json = parser.isSet(QStringLiteral("json"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    LoadScriptsOption(parser, true);
    const QStringList files = absolutePaths(given);
    // Example: 14 files for 12 tracks warns that the last 2 stay as they are.
    if (files.size() > sheet.TrackCount())
        err << "The sheet has " << sheet.TrackCount() << " track(s) for " << files.size()
            << " file(s): the last " << files.size() - sheet.TrackCount() << " stay as they are\n";
    err.flush();
    const TInterruptGuard interrupt;
    TBatchHooks hooks;
    hooks.Cancelled = [] { return gInterrupted.load(); };
    std::optional<TJournalledWrites> journal;
    if (!dryRun && !files.isEmpty()) journal.emplace(filesText(QStringLiteral("cue"), files.size()));
    const TGeneratorReport report = ImportCueSheet(sheet, files, !dryRun, hooks);
    journal.reset();
    // Planned is the smaller of files and tracks. So with 14 files and 12 tracks a stop reports
    // "of 12".
    return finish(report, int(std::min(files.size(), qsizetype(sheet.TrackCount()))), json, dryRun);
}
