// rename and rename-folder: new names (and folders) for files, or their folders, from their tags.

#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "fileops/Operation.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "processing/TransformScript.h"
#include "renamer/RenamePlan.h"
#include "renamer/RenameRun.h"
#include "renamer/UndoJournal.h"

#include <QCommandLineParser>
#include <QSet>
#include <QTextStream>

// The music files of a folder (and its subfolders), in name order; a folder reached twice
// (a link back up) is walked once.
void CollectMusicFiles(const QString& folder, bool recursive, QSet<QPair<quint64, quint64>>& seen,
                       QStringList& out) {
    // ListFolder gives the files and subfolders of one folder together with its device and inode
    // numbers; a folder that cannot be listed is skipped without a message.
    const TFolderEntries entries = ListFolder(folder);
    // The device and inode pair names a folder however it was reached, so a link leading back up
    // ends the walk here instead of recursing without end.
    if (!entries.Ok || seen.contains({entries.Device, entries.Inode})) return;
    seen.insert({entries.Device, entries.Inode});
    // Avoids a doubled slash when the folder already ends in one, e.g. "/music/" plus "a.mp3"
    // gives "/music/a.mp3".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : entries.Files)
        if (KindOfPath(name) != nullptr) out << prefix + name;
    if (recursive)
        for (const QString& name : entries.Folders) CollectMusicFiles(prefix + name, recursive, seen, out);
}

namespace {

// One line per row: old path, new path, status (and why, after a failure).
void printRows(const TRenamePlan& plan, bool json) {
    QTextStream out(stdout);
    for (const TRenameRow& row : plan.Rows) {
        if (json) {
            // Kind, old, new and status are always written; parent and message only when the row
            // has them.
            out << "{\"kind\":" << JsonString(RowKindName(row.Kind)) << ",\"old\":" << JsonString(row.OldPath)
                << ",\"new\":" << JsonString(row.NewPath)
                << ",\"status\":" << JsonString(StatusName(row.Status));
            // A non-negative Parent ties the row to another row by its index; in text the same row
            // is indented by four spaces.
            if (row.Parent >= 0) out << ",\"parent\":" << row.Parent;
            if (!row.Message.isEmpty()) out << ",\"message\":" << JsonString(row.Message);
            out << "}\n";
            continue;
        }
        const QString indent = row.Parent >= 0 ? QStringLiteral("    ") : QString();
        out << indent << DisplayName(row.OldPath);
        // A row without a new path shows only the old path before its status.
        if (!row.NewPath.isEmpty()) out << " -> " << DisplayName(row.NewPath);
        out << "  [" << StatusText(row.Status);
        if (!row.Message.isEmpty()) out << ": " << DisplayName(row.Message);
        out << "]\n";
    }
}

// Runs a plan under an operation that Ctrl+C stops, with a fresh undo journal. False when the
// journal cannot be started: then nothing is moved.
bool runJournalled(TRenamePlan& plan, const QString& description,
                   void (*run)(TRenamePlan&, TUndoJournal*, TOperation*)) {
    TUndoJournal journal(UndoJournalFolder());
    QString problem;
    // When the journal cannot start, the plan is left unrun and false makes the caller exit with 1
    // without printing any rows.
    if (!journal.Start(TUndoJournal::TContent::Files, description, &problem)) {
        QTextStream(stderr) << "Nothing was renamed: " << DisplayName(problem) << "\n";
        return false;
    }
    TOperation operation;
    // The operation's total is the number of rows, so its progress counts rows.
    operation.Start(QString(), int(plan.Rows.size()));
    {
        // TStopOnSignal lives only for this block, so stopping by signal applies while run works
        // and no longer while the summary is made.
        const TStopOnSignal stop(operation);
        run(plan, &journal, &operation);
    }
    operation.Finish(RenameSummary(plan));
    // The summary goes to stderr, so stdout carries only the rows.
    QTextStream(stderr) << operation.Summary() << "\n";
    return true;
}

} // namespace

int RunRenameCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gives files new names (and folders) made from their tags by a pattern; '/' or '\\' in "
        "the pattern make folders. Prints one line per file: old path, new path, status. Nothing "
        "is ever replaced, and 'vellumtone-cli undo' takes the renames back."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("pattern"), QStringLiteral("The file-name pattern."), QStringLiteral("P")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only show what would be renamed.")});
    parser.addOption({QStringLiteral("restructure"),
                      QStringLiteral("Move the files into folders under DIR made by the pattern."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("move-all"),
                      QStringLiteral("With --restructure: carry the rest of each source folder along.")});
    parser.addOption({QStringLiteral("delete-empty"),
                      QStringLiteral("With --move-all: move source folders left empty to the trash.")});
    parser.addOption(
        {QStringLiteral("support-ext"),
         QStringLiteral("Companion files renamed with each file (default \"*.cdg\"; empty: none)."),
         QStringLiteral("LIST"), QStringLiteral("*.cdg")});
    parser.addOption({QStringLiteral("trim"), QStringLiteral("Cut every name component to N characters."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per result.")});
    parser.addOption(
        {QStringLiteral("folder"), QStringLiteral("Rename the music files of DIR."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("recursive"), QStringLiteral("With --folder: subfolders too.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to rename."),
                                 QStringLiteral("FILE..."));
    AddScriptsOption(parser);
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    // Values, names and extensions pass through the switched-on transform scripts.
    LoadScriptsOption(parser, true);
    QTextStream err(stderr);

    TRenameOptions options;
    options.Pattern = parser.value(QStringLiteral("pattern"));
    // A pattern of only spaces counts as missing and exits 2 before anything is read.
    if (options.Pattern.trimmed().isEmpty()) {
        err << "rename: give a --pattern\n";
        return 2;
    }
    options.SupportExtensions = parser.value(QStringLiteral("support-ext"));
    // Companions are renamed only when the list yields at least one token; --support-ext ""
    // switches them off, while leaving the option out uses "*.cdg".
    options.RenameCompanions = !SupportTokens(options.SupportExtensions).isEmpty();
    if (parser.isSet(QStringLiteral("restructure"))) {
        options.Restructure = true;
        options.DestinationRoot = parser.value(QStringLiteral("restructure"));
    }
    options.MoveAll = parser.isSet(QStringLiteral("move-all"));
    options.DeleteEmpty = parser.isSet(QStringLiteral("delete-empty"));
    // The chain must hold: --delete-empty needs --move-all, which needs --restructure; a broken
    // link exits 2 before any file is touched.
    if ((options.MoveAll && !options.Restructure) || (options.DeleteEmpty && !options.MoveAll)) {
        err << "rename: --move-all needs --restructure, --delete-empty needs --move-all\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("trim"))) {
        bool ok = false;
        options.TrimLength = parser.value(QStringLiteral("trim")).toInt(&ok);
        // Text that is not a number, or a length below 1 or above kMaxNameBytes, exits 2.
        if (!ok || options.TrimLength < 1 || options.TrimLength > kMaxNameBytes) {
            err << "rename: --trim takes a number from 1 to 255\n";
            return 2;
        }
    }
    QStringList files = parser.positionalArguments();
    if (parser.isSet(QStringLiteral("folder"))) {
        // Made absolute first, so every collected path is absolute.
        const QString folder = AbsolutePath(parser.value(QStringLiteral("folder")));
        // Checked here so that an unreadable folder stops the command with the system's error,
        // where CollectMusicFiles alone would skip it without a word.
        if (!ListFolder(folder).Ok) {
            err << "rename: cannot read folder " << DisplayName(folder) << ": " << SystemErrorText(errno)
                << "\n";
            return 2;
        }
        QSet<QPair<quint64, quint64>> seen;
        // The folder's music files are appended after any files named on the command line, so both
        // may be given together.
        CollectMusicFiles(folder, parser.isSet(QStringLiteral("recursive")), seen, files);
    }
    // Also reached when the folder holds no music files and no file was named.
    if (files.isEmpty()) {
        err << "rename: give files or --folder DIR\n";
        return 2;
    }

    // The plan is built even for a dry run; then the rows are printed with the statuses the plan
    // gave them and nothing is moved.
    TRenamePlan plan = PlanRenameFiles(files, options);
    if (!parser.isSet(QStringLiteral("dry-run")) &&
        !runJournalled(plan, CommandDescription(QStringLiteral("rename"), files.size()), RunRenamePlan))
        return 1;
    printRows(plan, parser.isSet(QStringLiteral("json")));
    // Exit 1 when any row was refused, even if all the others were renamed.
    return plan.Refused() > 0 ? 1 : 0;
}

int RunRenameFolderCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Gives the folder of each file a new name made from the file's tags by a template "
                       "(the first file of a folder decides). Built-in templates: %1. 'vellumtone-cli undo' "
                       "takes the renames back.")
            .arg(BuiltInFolderTemplates().join(QStringLiteral(", "))));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("template"), QStringLiteral("The folder-name template."), QStringLiteral("T")});
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only show what would be renamed.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per folder.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files whose folders are renamed."),
                                 QStringLiteral("FILE..."));
    AddScriptsOption(parser);
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    LoadScriptsOption(parser, true);
    QTextStream err(stderr);
    const QString pattern = parser.value(QStringLiteral("template"));
    const QStringList files = parser.positionalArguments();
    // Both a non-blank template and at least one file are needed, or the command exits 2.
    if (pattern.trimmed().isEmpty() || files.isEmpty()) {
        err << "rename-folder: give a --template and files\n";
        return 2;
    }
    TRenamePlan plan = PlanFolderRenameFiles(files, pattern);
    // Journalled the same way as rename, but run by RunFolderRename.
    if (!parser.isSet(QStringLiteral("dry-run")) &&
        !runJournalled(plan, CommandDescription(QStringLiteral("rename folders"), files.size()),
                       RunFolderRename))
        return 1;
    printRows(plan, parser.isSet(QStringLiteral("json")));
    return plan.Refused() > 0 ? 1 : 0;
}
