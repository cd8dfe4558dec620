#include "model/FileRewrite.h"

#include "model/NativeName.h"
#include "model/RewriteIo.h"
#include "model/RewriteJournal.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace rewriteio;
using namespace rewritejournal;

// ---- TFileRewrite: set-up

namespace {

// Gives the new file the original's owner and group; false when that is not allowed.
bool canTakeOwner(int fd, const struct stat& original) {
    struct stat own {};
    if (::fstat(fd, &own) != 0) return false;
    if (own.st_uid == original.st_uid && own.st_gid == original.st_gid) return true;
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) return false;
    return ::fstat(fd, &own) == 0 && own.st_uid == original.st_uid && own.st_gid == original.st_gid;
}

} // namespace

void TFileRewrite::setFaultHook(FaultHook hook, int error) {
    rewriteio::setFaultHook(std::move(hook), error);
}

const char* TFileRewrite::StepName(TStep step) {
    switch (step) {
    case TStep::Create:
        return "Create";
    case TStep::Write:
        return "Write";
    case TStep::Flush:
        return "Flush";
    case TStep::Reserve:
        return "Reserve";
    case TStep::Replace:
        return "Replace";
    case TStep::Journal:
        return "Journal";
    case TStep::Link:
        return "Link";
    case TStep::CopyBack:
        return "CopyBack";
    case TStep::Sync:
        return "Sync";
    case TStep::Cleanup:
        return "Cleanup";
    case TStep::Unnamed:
        return "Unnamed";
    case TStep::Verify:
        return "Verify";
    }
    return "?";
}

// ---- TFileRewrite: one rewrite

TFileRewrite::TFileRewrite(const QString& path) : fPath(path) {}

TFileRewrite::~TFileRewrite() {
    if (!fDone) abort();
}

bool TFileRewrite::fail(const QString& text) {
    fError = text;
    abort();
    return false;
}

bool TFileRewrite::failErrno(int error, const QString& what) {
    return fail(what + QStringLiteral(": ") + reason(error));
}

void TFileRewrite::endRecord(bool sync) {
    if (!fRecorded) return;
    fRecorded = false;
    closeTempRecord(fMarker, sync);
}

bool TFileRewrite::open() {
    // A symbolic link stays a link: the file it points to is the one rewritten, and the
    // new file goes beside that one so the final rename stays on its file system.
    fPath = ResolvedLink(fPath);
    const QByteArray p = encoded(fPath);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("%1 is not a regular file").arg(fPath));
    // A copy-back of this file that failed earlier is completed before the file is read.
    QString why;
    if (!settleIncompleteOf(st.st_dev, st.st_ino, &why))
        return fail(QStringLiteral(
                        "%1 is incomplete after an earlier failed write, which cannot be completed now: %2")
                        .arg(fPath, why));
    const QString refusal = readOnlyRefusal(p, fPath, st, fAllowReadOnly);
    if (!refusal.isEmpty()) return fail(refusal);

    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    fOriginal.setFileName(fPath);
    if (!fOriginal.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("Cannot open %1").arg(fPath));
    }
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    if (fExpected.IsValid() && TFileStamp::Of(st) != fExpected) {
        fChanged = true;
        return fail(ChangedMeanwhileText(fPath));
    }
    fOriginalSize = st.st_size;
    fFolder = QFileInfo(AbsolutePath(fPath)).path();
    fMarker = newMarker();

    const QString createWhat = QStringLiteral("Cannot create a new file beside %1").arg(fPath);
    if (injected(TStep::Create)) {
        const int e = errno;
        return failErrno(e, createWhat);
    }
    // Unnamed, the new file vanishes with a killed process. The name it gets at the end is
    // not the music file's, which may already be at the length limit.
    if (haveProcFd() && !injected(TStep::Unnamed)) {
        fTempFd = ::open(encoded(fFolder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fTempFd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int e = errno;
            return failErrno(e, createWhat);
        }
    }
    if (fTempFd < 0) {
        // No unnamed files here: an exclusively created hidden one, journalled first.
        const QString temp = fFolder + QLatin1Char('/') + tempName(fMarker);
        if (const int e = recordTemp(fMarker, temp, st.st_uid, &fRecorded))
            return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
        fTempFd = ::open(encoded(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fTempFd < 0) {
            const int e = errno;
            return failErrno(e, createWhat);
        }
        fTempPath = temp;
    }
    fOpen = true;
    return true;
}

bool TFileRewrite::flushBuffer() {
    if (fBuffer.isEmpty()) return true;
    const int e = writeAll(fTempFd, fBuffer.constData(), fBuffer.size());
    fBuffer.clear();
    if (e) return failErrno(e, QStringLiteral("Cannot write the new content of %1").arg(fPath));
    return true;
}

bool TFileRewrite::write(const QByteArray& bytes) {
    if (!fOpen) return false;
    if (bytes.isEmpty()) return true;
    if (injected(TStep::Write)) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot write the new content of %1").arg(fPath));
    }
    fBuffer.append(bytes);
    fWritten += bytes.size();
    return fBuffer.size() < kBlock || flushBuffer();
}

bool TFileRewrite::copyFromOriginal(qint64 offset, qint64 length) {
    if (!fOpen) return false;
    if (offset < 0 || length < 0 || offset > fOriginalSize || length > fOriginalSize - offset)
        return fail(QStringLiteral("Range outside %1").arg(fPath));
    if (!flushBuffer()) return false;
    const int e = copyBlocks(fOriginal.handle(), offset, fTempFd, -1, length, TStep::Write);
    if (e) return failErrno(e, QStringLiteral("Cannot copy %1 into its new content").arg(fPath));
    fWritten += length;
    return true;
}

bool TFileRewrite::commit() {
    if (!fOpen) return false;
    if (!flushBuffer()) return false;
    if (injected(TStep::Flush) || ::fsync(fTempFd) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot flush the new content of %1 to disk").arg(fPath));
    }
    struct stat st {};
    if (::fstat(fOriginal.handle(), &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot read the attributes of %1").arg(fPath));
    }
    if (st.st_nlink > 1) {
        if (!copyBackOverOriginal(st)) return false;
    } else if (!canTakeOwner(fTempFd, st)) {
        // A renamed new file would belong to us: the file keeps its owner only when written
        // over, which a journal must be able to complete after a kill.
        if (!rewritejournal::enabled())
            return fail(
                QStringLiteral("Cannot keep the owner of %1 (user %2, group %3) in a new copy of it; it "
                               "was left as it is")
                    .arg(fPath)
                    .arg(st.st_uid)
                    .arg(st.st_gid));
        if (!copyBackOverOriginal(st)) return false;
    } else if (!replaceByRename(st)) {
        return false;
    }
    fDone = true;
    fOpen = false;
    return true;
}

// Gives the unnamed new file its temporary name, journalled first.
bool TFileRewrite::nameNewFile(uint ownerAfterwards) {
    if (!fTempPath.isEmpty()) return true;
    const QString temp = fFolder + QLatin1Char('/') + tempName(fMarker);
    if (const int e = recordTemp(fMarker, temp, ownerAfterwards, &fRecorded))
        return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fTempFd);
    if (injected(TStep::Link) ||
        ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, encoded(temp).constData(), AT_SYMLINK_FOLLOW) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot name the new content of %1").arg(fPath));
    }
    fTempPath = temp;
    return true;
}

bool TFileRewrite::replaceByRename(const struct stat& st) {
    if (!nameNewFile(st.st_uid)) return false;
    copyExtendedAttributes(fOriginal.handle(), fTempFd);
    ::fchmod(fTempFd, st.st_mode & 07777); // after the owner, which may clear set-id bits
    if (injected(TStep::Replace) ||
        ::rename(encoded(fTempPath).constData(), encoded(fPath).constData()) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot replace %1").arg(fPath));
    }
    fTempPath.clear();
    ::close(std::exchange(fTempFd, -1));
    fOriginal.close();
    fsyncFolder(fFolder);     // makes the rename itself durable
    injected(TStep::Cleanup); // nothing to remove after a rename; the moment before the record closes
    endRecord(false);
    return true;
}

bool TFileRewrite::copyBackOverOriginal(const struct stat& st) {
    const qint64 newSize = fWritten;
    int fd = -1;
    bool changed = false;
    if (const int e = openForWriting(encoded(fPath), st.st_dev, st.st_ino, fAllowReadOnly, &fd, &changed))
        return failErrno(e, QStringLiteral("Cannot open %1 for writing").arg(fPath));
    if (changed) {
        fChanged = true;
        return fail(ChangedMeanwhileText(fPath));
    }
    TFd out(fd);
    // Takes back a reservation or growth, for failures before the first byte changes.
    const auto undo = [&] {
        if (newSize > fOriginalSize) ::ftruncate(out.get(), fOriginalSize);
    };
    // Reserve the room first: a full disk must fail before the first byte changes. Kept
    // beyond the end, the reservation changes nothing a reader sees.
    bool growLater = false;
    if (injected(TStep::Reserve)) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
    }
    if (newSize > fOriginalSize && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, newSize) != 0) {
        const int e = errno;
        if (e != EOPNOTSUPP && e != ENOSYS) {
            undo(); // frees what was reserved in part
            return failErrno(e, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
        }
        growLater = true; // by growing the file, once the copy-back is journalled
    }

    const bool journalled = rewritejournal::enabled();
    TIncomplete pending;
    pending.marker = fMarker;
    pending.path = fPath;
    pending.dev = quint64(st.st_dev);
    pending.ino = quint64(st.st_ino);
    pending.size = newSize;
    pending.mode = uint(st.st_mode & 07777);
    pending.owner = ::geteuid();
    if (journalled) {
        // The new content is kept under a journalled name, and the pending copy-back is
        // recorded, before the original changes: a kill from here on is completed at the
        // next start.
        if (!nameNewFile(::geteuid())) return undo(), false;
        fsyncFolder(fFolder);
        pending.temp = fTempPath;
        if (const int e = recordCopyBack(pending)) {
            undo();
            return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
        }
        fCopyBackRecorded = true;
    }
    if (growLater) {
        const int rc = ::posix_fallocate(out.get(), fOriginalSize, newSize - fOriginalSize);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            undo();
            return failErrno(rc, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
        }
    }
    if (injected(TStep::Replace)) {
        const int e = errno;
        undo();
        return failErrno(e, QStringLiteral("Cannot replace %1").arg(fPath));
    }

    // From here the original changes. A failure is tried once more; then the file is
    // incomplete, and completed from the kept content later.
    int e = copyBackOnce(fTempFd, out.get(), newSize);
    if (e) e = copyBackOnce(fTempFd, out.get(), newSize);
    if (e) {
        fKeep = true;
        QString kept;
        if (!journalled && nameNewFile(::geteuid())) {
            pending.temp = fTempPath;
            kept = QStringLiteral("; its new content is kept in %1").arg(fTempPath);
        } else if (!journalled) {
            kept = QStringLiteral("; its new content is lost");
        }
        if (!pending.temp.isEmpty()) keepIncomplete(pending);
        fError = QStringLiteral("Cannot write %1: %2. The file is incomplete%3")
                     .arg(fPath, reason(e),
                          journalled ? QStringLiteral("; it will be completed at the next start") : kept);
        abort();
        return false;
    }
    // Complete: the record closes and the kept content goes.
    if (journalled) {
        if (recordCopyBackDone(pending) != 0) {
            // The record still says pending: the next rewrite of this file, or the next
            // start, completes it again (the same content) before anything else happens.
            keepIncomplete(pending);
            fKeep = true;
            fRecorded = false;
            abort();
            return true;
        }
    }
    ::close(std::exchange(fTempFd, -1));
    if (!fTempPath.isEmpty()) {
        if (injected(TStep::Cleanup) || ::unlink(encoded(fTempPath).constData()) != 0) {
            // Left for the next start, which finds it in the journal.
            fRecorded = false;
        }
        fTempPath.clear();
    }
    endRecord(false);
    fOriginal.close();
    return true;
}

void TFileRewrite::abort() {
    if (fTempFd >= 0) ::close(std::exchange(fTempFd, -1));
    if (!fKeep) {
        bool removed = true;
        if (!fTempPath.isEmpty()) {
            removed = ::unlink(encoded(fTempPath).constData()) == 0 || errno == ENOENT;
            fTempPath.clear();
        }
        // A copy-back record is closed on disk at once: left open, the next start would
        // complete a write that was given up.
        if (removed) endRecord(fCopyBackRecorded);
    }
    fBuffer.clear();
    if (fOriginal.isOpen()) fOriginal.close();
    fOpen = false;
    fDone = true;
}
