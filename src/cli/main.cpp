// vellumtone-cli: the batch operations of the window, without a window.

#include "app/AppFolders.h"
#include "app/AppSession.h"
#include "app/MemoryLimits.h"
#include "cli/Commands.h"
#include "model/FileRewrite.h"
#include "model/NativeName.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

// On a parse error, prints the parser's message to stderr and returns exit code 2. On --help,
// prints the help text and returns 0. Otherwise it returns -1, which tells the caller to go on; -1
// can never be confused with the codes it returns.
int ParseCommandArguments(QCommandLineParser& parser, const QStringList& args) {
    if (!parser.parse(args)) {
        QTextStream(stderr) << parser.errorText() << "\n";
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    return -1;
}

namespace {
// Goes to stdout when help is asked for, and to stderr after a missing or unknown command.
void printUsage(QTextStream& out) {
    out << "Usage: vellumtone-cli COMMAND [OPTIONS] ARGS...\n\n"
           "Commands:\n"
           "  read         show the tags and audio properties of files\n"
           "  write        change tags of files\n"
           "  remove-tags  remove tags from files\n"
           "  copy-tags    copy the tags of one file onto others\n"
           "  cover        extract covers to picture files, or insert them from there\n"
           "  scan         scan a folder and print its records or a summary\n"
           "  format       expand a template for files\n"
           "  match        take fields out of texts with a pattern\n"
           "  rename       new names and folders for files from their tags\n"
           "  rename-folder  new names for the files' folders from their tags\n"
           "  generate     fill tags from file names, a text file or other fields\n"
           "  transform    apply a transform script to tags; list the scripts\n"
           "  cue          fill tags from a CUE sheet\n"
           "  undo         take back the last command that changed files\n"
           "  move         move files into a folder (never replacing one)\n"
           "  copy         copy files into a folder (never replacing one)\n"
           "  trash        move files to the desktop's trash\n"
           "  export       write a document about files through an export script\n"
           "  playlist     save files as an M3U, M3U8 or PLS playlist, or list a playlist\n"
           "  cache        clear the record cache of scanned folders, or show where it is\n"
           "\n"
           "Run 'vellumtone-cli COMMAND --help' for the options of a command.\n";
}
} // namespace

int main(int argc, char** argv) {
    // Runs first, before the application object exists and before any file is touched.
    LimitAllocatorArenas();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vellumtone-cli"));
    // The same folders serve both the write journal and the session settings below.
    const TAppFolders folders = TAppFolders::ForApplication();
    // Before any file is touched: complete or clear what interrupted writes left behind.
    TFileRewrite::SetJournalFolder(folders.stateFolder);
    // Recovery runs before the arguments are even checked, so a run that only prints usage still
    // finishes or clears interrupted writes.
    const TFileRewrite::TRecoveryReport recovery = TFileRewrite::RecoverPendingWrites();
    // Completed lines come first, then failed ones, all on stderr, so stdout stays free for a
    // command's output.
    for (const QString& line : recovery.completed + recovery.failed)
        std::fprintf(stderr, "vellumtone-cli: %s\n", qPrintable(line));
    // Arguments as given, bytes and all: a file name that is not UTF-8 must reach the file
    // system unchanged (QCoreApplication::arguments() would replace such bytes).
    QStringList args;
    // argv[0] is included here too; it is replaced with the command's display name further down.
    for (int i = 0; i < argc; ++i) args << NameFromNative(QByteArray(argv[i]));
    // The window's settings file, read the way the window reads it; a command's flags
    // override it for this run. The CLI never writes it and asks no keyring.
    TAppSession session(folders, std::make_unique<TSessionSecretStore>());
    // The session is started before the arguments are checked, so every command sees the settings
    // already loaded.
    session.startWithoutWindow();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // args[0] is the program itself, so fewer than two entries means no command was given; the
    // exit code is 2, the same as for a parse error.
    if (args.size() < 2) {
        printUsage(err);
        return 2;
    }
    const QString command = args.at(1);
    // These three help spellings are checked before dispatch, so they are never treated as unknown
    // commands.
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        printUsage(out);
        return 0;
    }
    // The sub-command parses the rest as if it were the program.
    args.removeAt(1);
    // For example, `vellumtone-cli write --title X a.mp3` becomes ["vellumtone-cli write",
    // "--title", "X", "a.mp3"], so the command sees its options starting at index 1.
    args[0] = QStringLiteral("vellumtone-cli ") + command;
    // Command names are matched exactly, including case, so "Read" falls through to the
    // unknown-command path.
    if (command == QLatin1String("read")) return RunReadCommand(args);
    if (command == QLatin1String("write")) return RunWriteCommand(args);
    if (command == QLatin1String("remove-tags")) return RunRemoveTagsCommand(args);
    if (command == QLatin1String("scan")) return RunScanCommand(args);
    if (command == QLatin1String("format")) return RunFormatCommand(args);
    if (command == QLatin1String("match")) return RunMatchCommand(args);
    if (command == QLatin1String("undo")) return RunUndoCommand(args);
    if (command == QLatin1String("rename")) return RunRenameCommand(args);
    if (command == QLatin1String("rename-folder")) return RunRenameFolderCommand(args);
    if (command == QLatin1String("copy-tags")) return RunCopyTagsCommand(args);
    if (command == QLatin1String("cover")) return RunCoverCommand(args);
    if (command == QLatin1String("generate")) return RunGenerateCommand(args);
    if (command == QLatin1String("transform")) return RunTransformCommand(args);
    if (command == QLatin1String("cue")) return RunCueCommand(args);
    if (command == QLatin1String("move")) return RunMoveCommand(args);
    if (command == QLatin1String("copy")) return RunCopyCommand(args);
    if (command == QLatin1String("trash")) return RunTrashCommand(args);
    if (command == QLatin1String("export")) return RunExportCommand(args);
    if (command == QLatin1String("playlist")) return RunPlaylistCommand(args);
    if (command == QLatin1String("cache")) return RunCacheCommand(args);
    // The unknown name is echoed back and the full usage follows on stderr, with exit code 2.
    err << "vellumtone-cli: unknown command '" << command << "'\n";
    printUsage(err);
    return 2;
}
