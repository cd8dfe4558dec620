#pragma once
// Each command takes its own argument list (element 0 is the command's name) and returns
// the exit status: 0 every file succeeded, 1 some file failed, 2 usage error.

#include <QString>
#include <QStringList>

class QCommandLineParser;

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
int RunGenerateCommand(const QStringList& args);
int RunTransformCommand(const QStringList& args);
int RunCueCommand(const QStringList& args);

// Where the undo journal of the window and the CLI lives.
QString UndoJournalFolder();

// Parses a command's arguments and answers --help. Returns -1 when the command should go on,
// else the exit status to return (0 after --help, 2 after a parse error).
int ParseCommandArguments(QCommandLineParser& parser, const QStringList& args);
