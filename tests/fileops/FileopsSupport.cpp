/*
 * Test helpers for file operation tests. waitFor polls a condition while delivering queued events.
 * content and makeFiles write files whose bytes differ by name. DataHomeGuard sets $XDG_DATA_HOME
 * and restores it on destruction. OtherDisk supplies a folder under /dev/shm only when that lies
 * on a different device than the temp folder.
 */
#include "FileopsSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

namespace fileopstest {

// done() is asked once more after the deadline, so a condition met during the last sleep still
// counts as success.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Yields exactly max(size, name bytes + 1) bytes; the filler letter depends on the position, e.g.
// at size 2 it adds 'c' (2 % 26 = 2).
QByteArray content(const QString& name, int size) {
    QByteArray data = name.toUtf8() + '\n';
    while (data.size() < size) data += char('a' + data.size() % 26);
    return data;
}

QStringList makeFiles(const QString& folder, const QStringList& names) {
    QDir().mkpath(folder);
    QStringList paths;
    for (const QString& name : names) {
        const QString path = folder + QLatin1Char('/') + name;
        testutil::writeFile(path, content(name));
        paths << path;
    }
    return paths;
}

// Whether the variable was set is kept apart from its value, so the destructor can tell unset from
// set-but-empty.
DataHomeGuard::DataHomeGuard(const QString& folder)
    : fOld(qgetenv("XDG_DATA_HOME")), fHad(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
}

DataHomeGuard::~DataHomeGuard() {
    if (fHad)
        qputenv("XDG_DATA_HOME", fOld);
    else
        qunsetenv("XDG_DATA_HOME");
}

// fPath stays empty on every failed check; autoremove is off because the local QTemporaryDir would
// delete the folder on return, so the destructor removes it instead.
OtherDisk::OtherDisk() {
    struct stat shm {};
    struct stat tmp {};
    if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0) return;
    if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &tmp) != 0 || tmp.st_dev == shm.st_dev)
        return;
    QTemporaryDir dir(QStringLiteral("/dev/shm/vellum-test-XXXXXX"));
    if (!dir.isValid()) return;
    dir.setAutoRemove(false);
    fPath = dir.path();
}

OtherDisk::~OtherDisk() {
    if (!fPath.isEmpty()) QDir(fPath).removeRecursively();
}

} // namespace fileopstest
