/*
 * Builds file stamps from stat results, gives the text of a Changed outcome, and takes an
 * exclusive advisory lock on the file a path names. Acquire polls: it opens the path without
 * blocking, checks that it is a regular file, tries a non-blocking flock, and on success confirms
 * that the path still names the locked inode. While the lock is busy it sleeps with growing pauses
 * until the timeout. The lock lives in the held descriptor, so Release and the destructor drop it
 * by closing that descriptor.
 */
#include "model/FileWriteLock.h"

#include "model/NativeName.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TFileStamp TFileStamp::Of(const struct stat& st) {
    TFileStamp s;
    s.Dev = quint64(st.st_dev);
    s.Ino = quint64(st.st_ino);
    s.Size = qint64(st.st_size);
    // Seconds and nanoseconds combine into one count: tv_sec 2 with tv_nsec 5 gives 2000000005.
    // The change time is kept too, because any change to the inode moves it even when the
    // modification time is set back.
    s.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

TFileStamp TFileStamp::OfPath(const QString& path) {
    struct stat st {};
    // A path that cannot be stat'ed gives the default stamp, whose Size of -1 makes IsValid false.
    if (::stat(NativeName(path).constData(), &st) != 0) return {};
    return Of(st);
}

QString ChangedMeanwhileText(const QString& path) {
    return QStringLiteral("%1 was changed by another program since it was read; nothing was written")
        .arg(path);
}

TFileWriteLock::~TFileWriteLock() {
    Release();
}

void TFileWriteLock::Release() {
    if (fFd >= 0) ::close(fFd); // closing the descriptor drops the lock
    fFd = -1;
}

bool TFileWriteLock::Acquire(const QString& path, QString* error, int timeoutMs) {
    // Calling Acquire again drops any lock this object already holds before it takes the new one.
    Release();
    const QByteArray p = NativeName(path);
    QElapsedTimer timer;
    timer.start();
    int pause = 1;
    for (;;) {
        // Non-blocking, so that a FIFO put in the file's place never blocks the open.
        const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return true;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return true;
        }
        // LOCK_NB lets the loop poll, so the wait stays bounded by timeoutMs.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat now {};
            // Comparing dev and ino catches a writer that held the lock and renamed a new file
            // over the path meanwhile.
            if (::stat(p.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
                fFd = fd;
                return true;
            }
            // Replaced while we waited: lock what the path names now.
            ::close(fd);
            continue;
        }
        const int e = errno;
        ::close(fd);
        // EINTR is retried like a busy lock.
        if (e != EWOULDBLOCK && e != EINTR) return true; // no locks here (some network shares)
        if (timer.elapsed() > timeoutMs) {
            if (error)
                *error = QStringLiteral("%1 is being written by another process; try again later").arg(path);
            return false;
        }
        QThread::msleep(ulong(pause));
        // The pauses run 1, 2, 4, 8, 16, 32, 50, 50… ms.
        pause = std::min(pause * 2, 50);
    }
}
