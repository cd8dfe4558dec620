#pragma once
// Shared pieces of the file command tests: an application for queued signals, a music
// folder of small files, waiting with a deadline, and the data folder of the trash.

#include "common/TestUtil.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace fileopstest {

inline void ensureApp() {
    testutil::ensureCoreApp();
}

// Processes events until done() holds or the time is up; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

// Distinct content for a file.
QByteArray content(const QString& name, int size = 3000);

// Writes files with content(name) into a folder (made when missing); returns their paths.
QStringList makeFiles(const QString& folder, const QStringList& names);

// Points $XDG_DATA_HOME at a folder (that need not exist) for the lifetime of the guard.
class DataHomeGuard {
public:
    explicit DataHomeGuard(const QString& folder);
    ~DataHomeGuard();

private:
    QByteArray fOld;
    bool fHad;
};

// A folder on another file system than the scratch folders (tmpfs /dev/shm), removed at
// the end; empty path where there is none.
class OtherDisk {
public:
    OtherDisk();
    ~OtherDisk();
    QString path() const { return fPath; }

private:
    QString fPath;
};

} // namespace fileopstest
