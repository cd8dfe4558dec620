/*
 * Writes a same-length region of an existing file in place. WriteInPlace resolves links, settles
 * an earlier incomplete write of the same inode, applies the read-only rule, opens the file, and
 * checks its stamp and the region's bounds. It then reads the old bytes and finds the page runs
 * that differ. A change inside one page is written and synced directly. A wider change is
 * journalled with its old bytes first, then written, synced and closed, and it is restored on
 * failure. Without a journal, a wider change goes through TFileRewrite instead.
 */
#include "model/FileRewrite.h"

#include "model/NativeName.h"
#include "model/RewriteIo.h"
#include "model/RewriteJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rewriteio;
using namespace rewritejournal;

namespace {

// Pages of the file, counted from its start: a kill splits a write only between them.
constexpr qint64 kPage = 4096;

// The runs of whole pages in which the new bytes differ from the old ones, with their old
// bytes; cut to the region at its two ends.
QList<TChangedRun> changedRuns(qint64 offset, const QByteArray& oldBytes, const QByteArray& newBytes) {
    // Example: offset 4000, 200 bytes, differing only at 4100..4150. Page 0 covers 4000..4096 and
    // is equal, so it adds no run; page 4096 covers 4096..4200 and differs. That gives one run at
    // 4096 holding the old bytes [96, 200) of the region.
    QList<TChangedRun> runs;
    const qint64 end = offset + oldBytes.size();
    qint64 runStart = -1;
    // The first page starts at the offset rounded down to a page boundary.
    for (qint64 page = offset - offset % kPage; page < end; page += kPage) {
        const qint64 from = std::max(page, offset);
        const qint64 to = std::min(page + kPage, end);
        const bool differs = std::memcmp(oldBytes.constData() + (from - offset),
                                         newBytes.constData() + (from - offset), size_t(to - from)) != 0;
        if (differs && runStart < 0) runStart = from;
        if (runStart >= 0 && (!differs || to == end)) {
            // A run closed by an equal page ends where that page starts.
            const qint64 runEnd = differs ? to : from;
            runs << TChangedRun{runStart, oldBytes.mid(runStart - offset, runEnd - runStart)};
            runStart = -1;
        }
    }
    return runs;
}

// Writes the new bytes of each run in blocks, each announced to the fault hook.
int writeRuns(int fd, const QList<TChangedRun>& runs, const QByteArray& bytes, qint64 offset) {
    for (const TChangedRun& run : runs) {
        for (qint64 at = 0; at < run.oldBytes.size(); at += kBlock) {
            // The hook is asked before each block and returns the errno it set. Otherwise the
            // result is 0 or the first write error.
            if (injected(TStep::Write)) return errno;
            const qint64 n = std::min<qint64>(kBlock, run.oldBytes.size() - at);
            const qint64 where = run.offset + at;
            if (const int e = pwriteAll(fd, bytes.constData() + (where - offset), n, where)) return e;
        }
    }
    return 0;
}

// Returns 0 only when every old run was written back and synced.
int restoreRuns(int fd, const QList<TChangedRun>& runs) {
    for (const TChangedRun& run : runs)
        if (const int e = pwriteAll(fd, run.oldBytes.constData(), run.oldBytes.size(), run.offset)) return e;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The same change through a new copy of the file, where the old bytes cannot be journalled.
TWriteOutcome rewriteRegion(const QString& file, qint64 offset, const QByteArray& bytes,
                            const TFileStamp& expected, bool allowReadOnly, QString* error) {
    // The && chain stops at the first failing step, and commit is never reached after an error.
    TFileRewrite rw(file);
    rw.setAllowReadOnly(allowReadOnly);
    rw.setExpectedStamp(expected);
    const bool ok = rw.open() && rw.copyFromOriginal(0, offset) && rw.write(bytes) &&
                    rw.copyRestOfOriginal(offset + bytes.size()) && rw.commit();
    if (ok) return TWriteOutcome::Written;
    if (error) *error = rw.errorString();
    return rw.changedMeanwhile() ? TWriteOutcome::Changed : TWriteOutcome::Failed;
}

} // namespace

TWriteOutcome WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes,
                           const TFileStamp& expected, bool allowReadOnly, QString* error) {
    const auto failed = [error](const QString& text) {
        if (error) *error = text;
        return TWriteOutcome::Failed;
    };
    // Resolving the link makes stat, the journal record and any rewrite all name the target file.
    const QString file = ResolvedLink(path);
    const QByteArray p = encoded(file);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot open %1: %2").arg(file, reason(e)));
    }
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("%1 is not a regular file").arg(file));
    QString why;
    if (!settleIncompleteOf(st.st_dev, st.st_ino, &why))
        return failed(
            QStringLiteral("%1 is incomplete after an earlier failed write, which cannot be completed "
                           "now: %2")
                .arg(file, why));
    const QString refusal = readOnlyRefusal(p, file, st, allowReadOnly);
    if (!refusal.isEmpty()) return failed(refusal);
    int fd = -1;
    bool changed = false;
    if (const int e = openForWriting(p, st.st_dev, st.st_ino, allowReadOnly, &fd, &changed))
        return failed(QStringLiteral("Cannot open %1 for writing: %2").arg(file, reason(e)));
    if (changed) {
        if (error) *error = ChangedMeanwhileText(file);
        return TWriteOutcome::Changed;
    }
    TFd out(fd);
    // Stamp and size are taken from the open descriptor, so the checks hold for the very file
    // being written.
    if (::fstat(out.get(), &st) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot read the attributes of %1: %2").arg(file, reason(e)));
    }
    // A default, invalid expected stamp skips this comparison.
    if (expected.IsValid() && TFileStamp::Of(st) != expected) {
        if (error) *error = ChangedMeanwhileText(file);
        return TWriteOutcome::Changed;
    }
    // The subtraction form keeps offset + size from overflowing. With size 1000, offset 990 and 20
    // bytes, 20 > 10 is refused.
    if (offset < 0 || offset > st.st_size || bytes.size() > st.st_size - offset)
        return failed(QStringLiteral("The region to write lies outside %1").arg(file));

    QByteArray old(bytes.size(), Qt::Uninitialized);
    if (const int e = preadAll(out.get(), old.data(), old.size(), offset))
        return failed(QStringLiteral("Cannot read %1: %2").arg(file, reason(e)));
    const QList<TChangedRun> runs = changedRuns(offset, old, bytes);
    // When no page differs, nothing is written or synced.
    if (runs.isEmpty()) return TWriteOutcome::Written;

    // A kill may leave some pages of a write new and the rest old. Without a journal for the
    // old bytes, only a change inside one page is made in place.
    const bool onePage =
        runs.size() == 1 && runs[0].offset / kPage == (runs[0].offset + runs[0].oldBytes.size() - 1) / kPage;
    // Run at 4096 of 200 bytes: first page 4096/4096 = 1, last 4295/4096 = 1, so it is one page.
    if (!onePage) {
        // The descriptor is closed before rewriteRegion opens the file on its own.
        if (!rewritejournal::enabled()) {
            out.reset();
            return rewriteRegion(file, offset, bytes, expected, allowReadOnly, error);
        }
        const QByteArray marker = newMarker();
        // The old bytes are on record before the first byte changes, so a kill midway can be
        // rolled back by recovery.
        if (const int e = recordInPlace(marker, file, st, runs, bytes, offset))
            return failed(
                QStringLiteral("Cannot record the write of %1 in the journal: %2").arg(file, reason(e)));
        int e = writeRuns(out.get(), runs, bytes, offset);
        if (!e && (injected(TStep::Sync) || ::fsync(out.get()) != 0)) e = errno;
        if (e) {
            // When the old bytes are back on disk, the record is closed. Otherwise it stays for
            // the next recovery.
            if (restoreRuns(out.get(), runs) == 0) {
                closeInPlace(marker);
                return failed(
                    QStringLiteral("Cannot write %1: %2; it was left as it was").arg(file, reason(e)));
            }
            return failed(QStringLiteral("Cannot write %1: %2. The file is incomplete; it will be restored "
                                         "at the next start")
                              .arg(file, reason(e)));
        }
        // The record is closed only after fsync, so it exists whenever the disk may hold a partial
        // write.
        closeInPlace(marker);
        return TWriteOutcome::Written;
    }
    // A one-page change goes straight to the file with no record. A failed write or flush is
    // reported without restoring.
    if (const int e = writeRuns(out.get(), runs, bytes, offset))
        return failed(QStringLiteral("Cannot write %1: %2").arg(file, reason(e)));
    if (injected(TStep::Sync) || ::fsync(out.get()) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot flush %1 to disk: %2").arg(file, reason(e)));
    }
    return TWriteOutcome::Written;
}
