/*
 * Reads an input file or stream into memory, never more than a byte bound. ReadInputFile opens
 * without blocking and uses fstat to refuse anything but a regular file within the bound before
 * handing the descriptor to readAll. ReadInputStream goes straight to readAll. readAll grows its
 * buffer on demand and reports more than maxBytes as EFBIG, so a file that grows past its stat
 * size is still refused.
 */
#include "model/InputFile.h"

#include "model/NativeName.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TInputFile failed(const QString& problem, int error = 0) {
    TInputFile r;
    r.Problem = problem;
    r.Error = error;
    return r;
}

QString tooLarge(qint64 maxBytes) {
    return QStringLiteral("too large (at most %1 bytes are read)").arg(maxBytes);
}

// Reads until the end, or until more than maxBytes came (a file that grows while it is read).
TInputFile readAll(int fd, qint64 maxBytes, qint64 expected) {
    TInputFile r;
    // The buffer is one byte larger than expected, so a file of exactly that size still has room
    // for the read that returns 0. For example, an expected size of 1000 gives a buffer of 1001.
    r.Bytes.resize(qsizetype(std::min(expected, maxBytes) + 1));
    qint64 done = 0;
    for (;;) {
        if (done == r.Bytes.size()) {
            // The buffer is capped at maxBytes+1, so a full buffer larger than maxBytes means at
            // least one byte too many came.
            if (done > maxBytes) return failed(tooLarge(maxBytes), EFBIG);
            // The buffer doubles, is at least 64 KiB and never exceeds maxBytes+1. For example,
            // with maxBytes 100000 and done 65536 it becomes 100001.
            r.Bytes.resize(qsizetype(std::min<qint64>(maxBytes + 1, std::max<qint64>(done * 2, 64 * 1024))));
        }
        const ssize_t n = ::read(fd, r.Bytes.data() + done, size_t(r.Bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(SystemErrorText(errno), errno);
        if (n == 0) break;
        done += n;
    }
    if (done > maxBytes) return failed(tooLarge(maxBytes), EFBIG);
    r.Bytes.truncate(qsizetype(done));
    return r;
}

} // namespace

TInputFile ReadInputFile(const QString& path, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(NativeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(SystemErrorText(errno), errno);
    struct stat st {};
    TInputFile r;
    if (::fstat(fd, &st) != 0)
        r = failed(SystemErrorText(errno), errno);
    else if (S_ISDIR(st.st_mode))
        r = failed(QStringLiteral("is a folder"), EISDIR);
    else if (!S_ISREG(st.st_mode))
        r = failed(QStringLiteral("is not a regular file"), EINVAL);
    else if (st.st_size > maxBytes)
        r = failed(QStringLiteral("too large (%1 bytes; at most %2 are read)").arg(st.st_size).arg(maxBytes),
                   EFBIG);
    else
        r = readAll(fd, maxBytes, qint64(st.st_size));
    ::close(fd);
    return r;
}

TInputFile ReadInputStream(int fd, qint64 maxBytes) {
    return readAll(fd, maxBytes, 64 * 1024);
}
