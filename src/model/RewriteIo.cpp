#include "model/RewriteIo.h"

#include "model/NativeName.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rewriteio {
// ---- TFaults (test seam)

struct TFaults {
    TFileRewrite::FaultHook hook;
    int error = EIO;
};

TFaults& faults() {
    static TFaults f;
    return f;
}

// True when the hook fails this step; errno then holds the error to report.
bool injected(TStep step) {
    const TFaults& f = faults();
    if (!f.hook || !f.hook(step)) return false;
    errno = f.error;
    return true;
}

// ---- Small POSIX helpers; each returns 0 or the errno of the failure.

QString reason(int error) {
    if (error == kEndedEarly) return QStringLiteral("the file ended early");
    if (error == kStopped) return QStringLiteral("stopped");
    return SystemErrorText(error);
}

int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

int pwriteAll(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

// Copies length bytes of in from inOffset to out at outOffset (-1: at out's position), in
// blocks, each announced to the fault hook as step. The kernel copies where it can.
int copyBlocks(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length, TStep step,
               const TBlockDone& blockDone) {
    bool kernelCopy = true;
    std::vector<char> buffer;
    qint64 copied = 0;
    while (length > 0) {
        if (copied > 0 && blockDone && !blockDone(copied)) return kStopped;
        if (injected(step)) return errno;
        qint64 block = std::min(kBlock, length);
        while (block > 0) {
            ssize_t n = -1;
            if (kernelCopy) {
                loff_t inPos = inOffset;
                loff_t outPos = outOffset;
                n = ::copy_file_range(in, &inPos, out, outOffset < 0 ? nullptr : &outPos, size_t(block), 0);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == ETXTBSY)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty()) buffer.resize(size_t(kBlock));
                n = ::pread(in, buffer.data(), size_t(block), inOffset);
                if (n > 0) {
                    const int e = outOffset < 0 ? writeAll(out, buffer.data(), n)
                                                : pwriteAll(out, buffer.data(), n, outOffset);
                    if (e) return e;
                }
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return kEndedEarly;
            inOffset += n;
            if (outOffset >= 0) outOffset += n;
            block -= n;
            length -= n;
            copied += n;
        }
    }
    if (copied > 0 && blockDone && !blockDone(copied)) return kStopped;
    return 0;
}

// The new content over the original, cut to its size and flushed to disk.
int copyBackOnce(int from, int to, qint64 size) {
    int e = copyBlocks(from, 0, to, 0, size, TStep::CopyBack);
    if (!e && ::ftruncate(to, size) != 0) e = errno;
    if (!e && (injected(TStep::Sync) || ::fsync(to) != 0)) e = errno;
    return e;
}

void fsyncFolder(const QString& folder) {
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // best effort: some file systems refuse it for folders
    ::close(fd);
}

// mkdir -p, owner-only for the folders it makes.
int makeFolders(const QString& path) {
    const QByteArray p = encoded(path);
    if (::mkdir(p.constData(), 0700) == 0) return 0;
    int e = errno;
    if (e == ENOENT) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return e;
        if (const int pe = makeFolders(parent)) return pe;
        if (::mkdir(p.constData(), 0700) == 0) return 0;
        e = errno;
    }
    struct stat st {};
    if (e == EEXIST && ::stat(p.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return e;
}

void copyExtendedAttributes(int from, int to) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (ssize_t i = 0; i < got;) {
        const char* name = names.data() + i;
        const size_t len = std::strlen(name);
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize >= 0) {
            std::vector<char> value(static_cast<size_t>(valueSize) + 1);
            const ssize_t v = ::fgetxattr(from, name, value.data(), size_t(valueSize));
            if (v >= 0) ::fsetxattr(to, name, value.data(), size_t(v), 0); // best effort
        }
        i += ssize_t(len) + 1;
    }
}

// Opens the file for writing and checks that it is still the given one (else *changed). A
// file without write permission for us is opened, when lendWrite allows, by giving its
// owner write permission for the moment of the open(2).
int openForWriting(const QByteArray& path, dev_t dev, ino_t ino, bool lendWrite, int* fdOut, bool* changed) {
    *fdOut = -1;
    *changed = false;
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES && lendWrite) {
        TFd readable(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (readable.get() >= 0 && ::fstat(readable.get(), &st) == 0 && st.st_dev == dev &&
            st.st_ino == ino && st.st_uid == ::geteuid()) {
            const mode_t mode = st.st_mode & 07777;
            if (::fchmod(readable.get(), mode | S_IWUSR) == 0) {
                fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
                const int e = errno;
                ::fchmod(readable.get(), mode);
                errno = e;
            }
        }
        if (fd < 0 && errno != EACCES) errno = EACCES;
    }
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP) *changed = true; // a symbolic link took its place
        return e == ELOOP ? 0 : e;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    if (st.st_dev != dev || st.st_ino != ino) {
        ::close(fd);
        *changed = true;
        return 0;
    }
    *fdOut = fd;
    return 0;
}

// Empty when the file may be written; else why not.
QString readOnlyRefusal(const QByteArray& p, const QString& path, const struct stat& st, bool allow) {
    // As root access(2) calls everything writable: the mode bits are checked as well.
    bool readOnly = (st.st_mode & 0222) == 0;
    if (!readOnly && ::faccessat(AT_FDCWD, p.constData(), W_OK, AT_EACCESS) != 0) {
        const int e = errno;
        if (e == EROFS) return QStringLiteral("Cannot write %1: %2").arg(path, reason(e));
        readOnly = true;
    }
    if (readOnly && !allow) return QStringLiteral("%1 is read-only").arg(path);
    return {};
}

QByteArray newMarker() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray marker(16, '0');
    for (char& c : marker) c = kChars[QRandomGenerator::system()->bounded(int(sizeof kChars) - 1)];
    return marker;
}

bool isMarker(const QByteArray& marker) {
    return marker.size() == 16 &&
           std::all_of(marker.begin(), marker.end(), [](char c) { return std::isalnum(uchar(c)) != 0; });
}

QString tempName(const QByteArray& marker) {
    return QStringLiteral(".vellum-%1.tmp").arg(QLatin1String(marker));
}

bool haveProcFd() {
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

int preadAll(int fd, char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return kEndedEarly;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

void setFaultHook(TFileRewrite::FaultHook hook, int error) {
    faults() = {std::move(hook), error};
}

} // namespace rewriteio
