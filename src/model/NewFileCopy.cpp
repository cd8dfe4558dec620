/*
 * Copies a regular file to a name that does not exist yet, so that the target appears only after
 * the copy is written, flushed and verified. CopyToNewFile writes into an unnamed O_TMPFILE file
 * where possible, otherwise into a hidden name recorded in the journal first and removed by a
 * guard on failure. It then fsyncs and compares the two files read back from the start, and copies
 * attributes, owner, mode and times. Last, it names the copy without replacing anything.
 * RenameNoReplace and the final naming share linkNoReplace, which falls back from renameat2 to
 * link(2) to a checked rename.
 */
#include "model/NewFileCopy.h"

#include "model/NativeName.h"
#include "model/RewriteIo.h"
#include "model/RewriteJournal.h"

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace rewriteio;
using namespace rewritejournal;

namespace {

// Names an existing file (from) also as to, never over an existing name: 0, EEXIST or errno.
int linkNoReplace(const QByteArray& from, const QByteArray& to, bool* linked) {
    *linked = false;
    // RENAME_NOREPLACE checks the name and renames in one step; on success the file has only the
    // new name.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    // Only the "not supported" errors lead to a fallback; EEXIST and every other error is
    // returned.
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
    // The file system cannot refuse a taken name in a rename: link(2) does.
    if (::link(from.constData(), to.constData()) == 0) {
        *linked = true;
        return 0;
    }
    e = errno;
    if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS) return e;
    // No hard links either (FAT): the name is checked just before the rename.
    struct stat st {};
    // Anything already at that name, even a dangling link, gives EEXIST.
    if (::lstat(to.constData(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Reads both files from the start and compares them; the copy's cached pages are dropped
// first, so that what is compared is what reached the disk. 0, kStopped, errno, or -3 for
// a difference.
constexpr int kDiffers = -3;
int compareFiles(int a, int b, qint64 size, const TBlockDone& blockDone) {
    ::posix_fadvise(b, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> x(static_cast<size_t>(kBlock));
    std::vector<char> y(static_cast<size_t>(kBlock));
    qint64 offset = 0;
    while (offset < size) {
        const qint64 block = std::min(kBlock, size - offset);
        // Fills one block from each file with pread at the same offset, looping over short reads.
        // A file that ends early counts as a difference.
        for (auto [fd, buffer] : {std::pair{a, x.data()}, std::pair{b, y.data()}}) {
            qint64 got = 0;
            while (got < block) {
                const ssize_t n = ::pread(fd, buffer + got, size_t(block - got), offset + got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return errno;
                if (n == 0) return kDiffers;
                got += n;
            }
        }
        if (std::memcmp(x.data(), y.data(), size_t(block)) != 0 || injected(TStep::Verify)) return kDiffers;
        offset += block;
        // The callback gets the number of bytes compared so far and stops the work by returning
        // false.
        if (blockDone && !blockDone(offset)) return kStopped;
    }
    if (size == 0 && injected(TStep::Verify)) return kDiffers;
    // Nothing more in either file.
    char extra = 0;
    // A file longer than size, such as a source that grew during the copy, also counts as
    // differing.
    if (::pread(a, &extra, 1, size) != 0 || ::pread(b, &extra, 1, size) != 0) return kDiffers;
    return 0;
}

} // namespace

int RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
    bool linked = false;
    const int e = linkNoReplace(f, t, &linked);
    // After a rename there is nothing left to do; after a link the old name still has to go.
    if (e || !linked) return e;
    if (::unlink(f.constData()) == 0) return 0;
    const int unlinkError = errno;
    ::unlink(t.constData()); // the file keeps its old name only
    return unlinkError;
}

TNewCopy CopyToNewFile(const QString& source, const QString& target, QString* error,
                       const std::function<bool(qint64 done, qint64 total)>& blockDone) {
    const auto failed = [error](const QString& text) {
        if (error) *error = text;
        return TNewCopy::Failed;
    };
    const auto failedErrno = [&](int e, const QString& what) {
        if (e == kStopped) return TNewCopy::Stopped;
        return failed(what + QStringLiteral(": ") + reason(e));
    };
    const QByteArray t = encoded(target);
    TFd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot open %1").arg(source));
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot read the attributes of %1").arg(source));
    }
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("%1 is not a regular file").arg(source));
    struct stat existing {};
    // Uses lstat, so even a dangling link at the target counts as taken and nothing is written.
    if (::lstat(t.constData(), &existing) == 0) return TNewCopy::Exists;

    const QString folder = QFileInfo(target).path();
    const QString createWhat = QStringLiteral("Cannot create %1").arg(target);
    if (injected(TStep::Create)) {
        const int e = errno;
        return failedErrno(e, createWhat);
    }
    int unnamed = -1;
    if (haveProcFd() && !injected(TStep::Unnamed)) {
        unnamed = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // These errors mean O_TMPFILE is not available there, so a named temporary file is used
        // instead. Any other error fails the copy.
        if (unnamed < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int e = errno;
            return failedErrno(e, createWhat);
        }
    }
    TFd out(unnamed);
    // Without unnamed files: a hidden name, journalled before it exists and removed on
    // every way out but success (or by the next start after a kill).
    const QByteArray marker = newMarker();
    QString temp;
    bool recorded = false;
    struct TTempGuard {
        QString* temp;
        QByteArray marker;
        bool* recorded;
        // Runs on every return. It unlinks the temporary name while temp still holds it, and
        // closes the journal record once one exists. After naming through a hard link temp still
        // holds the old name, so the guard removes it and the target keeps the file.
        ~TTempGuard() {
            if (!temp->isEmpty()) ::unlink(NativeName(*temp).constData());
            if (*recorded) closeTempRecord(marker, false);
        }
    } guard{&temp, marker, &recorded};
    if (out.get() < 0) {
        const QString name = folder + QLatin1Char('/') + tempName(marker);
        // The journal entry is written before the file is created, so a kill between the two never
        // leaves an unrecorded file.
        if (const int e = recordTemp(marker, name, ::geteuid(), &recorded))
            return failedErrno(e, QStringLiteral("Cannot record the copy to %1 in the journal").arg(target));
        const int fd =
            ::open(encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int e = errno;
            return failedErrno(e, createWhat);
        }
        out.reset(fd);
        temp = name;
    }

    const qint64 size = st.st_size;
    // Progress counts both the copy and the read-back. For a 10 MB file the total is 20 MB, and
    // comparing reports 10 MB plus the bytes compared so far.
    const qint64 total = 2 * size;
    TBlockDone copied;
    TBlockDone compared;
    if (blockDone) {
        copied = [&](qint64 n) { return blockDone(n, total); };
        compared = [&](qint64 n) { return blockDone(size + n, total); };
    }
    if (const int e = copyBlocks(in.get(), 0, out.get(), -1, size, TStep::Write, copied))
        return failedErrno(e, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    if (injected(TStep::Flush) || ::fsync(out.get()) != 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot flush %1 to disk").arg(target));
    }
    const int differs = compareFiles(in.get(), out.get(), size, compared);
    if (differs == kDiffers)
        return failed(QStringLiteral("The copy of %1 read back from the disk differs from it").arg(source));
    if (differs) return failedErrno(differs, QStringLiteral("Cannot read back the copy of %1").arg(source));

    copyExtendedAttributes(in.get(), out.get());
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // Not allowed for other owners without privileges: the copy is ours.
    }
    ::fchmod(out.get(), st.st_mode & 0777);
    // Takes the access and modification times from the source, set after writing so the writes
    // cannot change them.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);

    if (injected(TStep::Link)) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
    }
    if (temp.isEmpty()) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(out.get());
        // linkat with AT_SYMLINK_FOLLOW through /proc/self/fd gives the unnamed file its first
        // name, and fails with EEXIST rather than replace an existing one.
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, t.constData(), AT_SYMLINK_FOLLOW) != 0) {
            const int e = errno;
            if (e == EEXIST) return TNewCopy::Exists;
            return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
        }
    } else {
        bool linked = false;
        const int e = linkNoReplace(encoded(temp), t, &linked);
        if (e == EEXIST) return TNewCopy::Exists;
        if (e) return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
        if (!linked) temp.clear(); // renamed: nothing left to remove
    }
    // Syncs the folder so that the new name itself reaches the disk.
    fsyncFolder(folder);
    return TNewCopy::Copied;
}
