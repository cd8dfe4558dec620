#pragma once
// Each command takes its own argument list (element 0 is the command's name) and returns
// the exit status: 0 every file succeeded, 1 some file failed, 2 usage error.

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

class QCommandLineParser;
class TOperation;

int RunReadCommand(const QStringList& args);
int RunWriteCommand(const QStringList& args);
int RunRemoveTagsCommand(const QStringList& args);
int RunScanCommand(const QStringList& args);
int RunFormatCommand(const QStringList& args);
int RunMatchCommand(const QStringList& args);
int RunMoveCommand(const QStringList& args);
int RunCopyCommand(const QStringList& args);
int RunTrashCommand(const QStringList& args);
int RunUndoCommand(const QStringList& args);
int RunRenameCommand(const QStringList& args);
int RunRenameFolderCommand(const QStringList& args);
int RunCopyTagsCommand(const QStringList& args);
int RunCoverCommand(const QStringList& args);
int RunExportCommand(const QStringList& args);
int RunPlaylistCommand(const QStringList& args);
int RunCacheCommand(const QStringList& args);

// Adds the music files of a folder (and, when recursive, its subfolders) in name order; a
// folder already in seen (a link back up) is not walked again.
void CollectMusicFiles(const QString& folder, bool recursive, QSet<QPair<quint64, quint64>>& seen,
                       QStringList& out);
int RunGenerateCommand(const QStringList& args);
int RunTransformCommand(const QStringList& args);
int RunCueCommand(const QStringList& args);

// Where the undo journal of the window and the CLI lives.
QString UndoJournalFolder();
// "write, 3 files": how the undo journal names a command.
QString CommandDescription(const QString& command, qsizetype count);

// Parses a command's arguments and answers --help. Returns -1 when the command should go on,
// else the exit status to return (0 after --help, 2 after a parse error).
int ParseCommandArguments(QCommandLineParser& parser, const QStringList& args);

// While it lives, Ctrl+C and SIGTERM ask the operation to stop between items (a copy in hand
// is given up cleanly), so that the command can say how far it got.
class TStopOnSignal {
public:
    explicit TStopOnSignal(TOperation& operation);
    ~TStopOnSignal();
    TStopOnSignal(const TStopOnSignal&) = delete;
    TStopOnSignal& operator=(const TStopOnSignal&) = delete;
};

// The transform scripts of the command line: --scripts-folder DIR (default: the settings'
// scripts folder); LoadScriptsOption reads them, reports the ones it skips on stderr and, with
// activate, makes the switched-on ones the scripts every hand-over point applies.
class TTransformSet;
void AddScriptsOption(QCommandLineParser& parser);
QString ScriptsFolderOption(const QCommandLineParser& parser);
TTransformSet LoadScriptsOption(const QCommandLineParser& parser, bool activate);
