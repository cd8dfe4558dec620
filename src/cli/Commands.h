#pragma once
// Each command takes its own argument list (element 0 is the command's name) and returns
// the exit status: 0 every file succeeded, 1 some file failed, 2 usage error.

#include <QStringList>

int RunReadCommand(const QStringList& args);
int RunWriteCommand(const QStringList& args);
int RunRemoveTagsCommand(const QStringList& args);
int RunScanCommand(const QStringList& args);
