// move, copy and trash: the file list's file commands on the command line.

#include "fileops/FileCommands.h"
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "fileops/Operation.h"
#include "model/NativeName.h"
#include "renamer/UndoJournal.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <csignal>

namespace {
// The operation the signal handler stops. It is non-null only while a TStopOnSignal exists, and
// one global slot means only one TStopOnSignal may exist at a time.
TOperation* gOperation = nullptr;
// The handlers that were in place before, saved by the constructor and put back by the destructor.
struct sigaction gPreviousInterrupt {};
struct sigaction gPreviousTerminate {};

// The handler only asks the operation to stop; the running command ends at its own next check.
extern "C" void stopOnSignal(int) {
    if (gOperation) gOperation->RequestStop();
}
} // namespace

// SIGINT and SIGTERM are both routed to stopOnSignal while the previous handlers are saved. The {}
// initialisation leaves sa_flags at zero.
TStopOnSignal::TStopOnSignal(TOperation& operation) {
    gOperation = &operation;
    struct sigaction stop {};
    stop.sa_handler = stopOnSignal;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGINT, &stop, &gPreviousInterrupt);
    ::sigaction(SIGTERM, &stop, &gPreviousTerminate);
}

// The previous handlers are restored before gOperation is cleared, so a signal in between finds
// either the old handler or the live operation.
TStopOnSignal::~TStopOnSignal() {
    ::sigaction(SIGINT, &gPreviousInterrupt, nullptr);
    ::sigaction(SIGTERM, &gPreviousTerminate, nullptr);
    gOperation = nullptr;
}

namespace {

int runFileCommand(TFileAction action, const QStringList& args) {
    QCommandLineParser parser;
    // Move and copy need a target folder; trash does not get --to or --keep-both.
    const bool toFolder = action != TFileAction::Trash;
    switch (action) {
    case TFileAction::Move:
        parser.setApplicationDescription(QStringLiteral(
            "Moves files into a folder. A file whose name is taken there is skipped (or, with "
            "--keep-both, gets a numbered name); nothing is ever replaced. To another file system "
            "the file is copied, flushed and read back before the original is removed."));
        break;
    case TFileAction::Copy:
        parser.setApplicationDescription(QStringLiteral(
            "Copies files into a folder. A file whose name is taken there is skipped (or, with "
            "--keep-both, gets a numbered name); nothing is ever replaced."));
        break;
    case TFileAction::Trash:
        parser.setApplicationDescription(QStringLiteral("Moves files to the desktop's trash."));
        break;
    }
    parser.addHelpOption();
    if (toFolder) {
        parser.addOption({QStringLiteral("to"), QStringLiteral("The target folder (it must exist)."),
                          QStringLiteral("DIR")});
        parser.addOption({QStringLiteral("keep-both"),
                          QStringLiteral("Give a file whose name is taken a free numbered name "
                                         "(\"Song (2).mp3\") instead of skipping it.")});
    }
    parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Only say what would happen.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per file.")});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files."), QStringLiteral("FILE..."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    QStringList files = parser.positionalArguments();
    QString problem;
    // A missing --to is reported before missing files. Either one prints the help and exits with
    // 2.
    if (toFolder && !parser.isSet(QStringLiteral("to")))
        problem = QStringLiteral("No target folder given (--to DIR)");
    else if (files.isEmpty())
        problem = QStringLiteral("No file given");
    if (!problem.isEmpty()) {
        err << problem << "\n" << parser.helpText();
        return 2;
    }
    // Files are made absolute before RunFileCommand and before the journal sees the count.
    for (QString& file : files) file = AbsolutePath(file);

    TFileCommand command;
    command.Action = action;
    if (toFolder) {
        command.TargetFolder = AbsolutePath(parser.value(QStringLiteral("to")));
        if (parser.isSet(QStringLiteral("keep-both"))) command.Existing = TExisting::KeepBoth;
    }
    command.DryRun = parser.isSet(QStringLiteral("dry-run"));
    const bool json = parser.isSet(QStringLiteral("json"));
    // Moves are noted in the undo journal first, so that `undo` can move the files back.
    TUndoJournal journal(UndoJournalFolder());
    // The journal is used only for real moves. If it cannot be started, the command exits with 1
    // before any file moves.
    if (action == TFileAction::Move && !command.DryRun) {
        QString why;
        if (!journal.Start(TUndoJournal::TContent::Files,
                           CommandDescription(QStringLiteral("move"), files.size()), &why)) {
            err << "Nothing was moved: " << DisplayName(why) << "\n";
            return 1;
        }
        command.Notes = JournalNotes(journal);
    }

    TOperation operation;
    // Started with the file count, so the summary can relate finished files to the total.
    operation.Start(QString(), int(files.size()));
    // The lambda limits TStopOnSignal to the run itself, so the previous handlers are back before
    // results are printed.
    const QList<TFileResult> results = [&] {
        const TStopOnSignal stop(operation);
        return RunFileCommand(command, files, &operation);
    }();
    operation.Finish(FileCommandSummary(command, results));

    int status = 0;
    for (const TFileResult& r : results) {
        const QString word = ResultWord(action, r, command.DryRun);
        // Any result other than Done makes the exit status 1.
        if (r.Status != TFileResult::TStatus::Done) status = 1;
        if (json) {
            out << "{\"path\":" << JsonString(r.Source) << ",\"status\":" << JsonString(word);
            if (!r.Target.isEmpty()) out << ",\"target\":" << JsonString(r.Target);
            if (!r.Message.isEmpty()) out << ",\"message\":" << JsonString(r.Message);
            out << "}\n";
        } else if (r.Status == TFileResult::TStatus::Done) {
            out << word << ": " << DisplayName(r.Source);
            if (!r.Target.isEmpty()) out << " -> " << DisplayName(r.Target);
            out << "\n";
        } else {
            // out is flushed before writing to err, so failure lines stay in order with success
            // lines on a shared terminal.
            out.flush();
            err << word << ": " << (r.Message.isEmpty() ? DisplayName(r.Source) : r.Message) << "\n";
            err.flush();
        }
    }
    out.flush();
    // The operation's summary always goes to stderr, after every per-file line.
    err << operation.Summary() << "\n";
    return status;
}

} // namespace

int RunMoveCommand(const QStringList& args) {
    return runFileCommand(TFileAction::Move, args);
}

int RunCopyCommand(const QStringList& args) {
    return runFileCommand(TFileAction::Copy, args);
}

int RunTrashCommand(const QStringList& args) {
    return runFileCommand(TFileAction::Trash, args);
}
