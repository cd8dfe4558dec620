#pragma once
// The one way a music file is rewritten. The file is always either the old one or the new
// one: after a kill, a full disk, an I/O error, for a hard-linked file and in a read-only
// folder alike.
//
// The new content is built in an unnamed file (O_TMPFILE) in the file's folder, so a killed
// process leaves nothing behind; where the file system has no unnamed files, in a hidden
// file ".vellum-<marker>.tmp" created exclusively. It is flushed to disk and only then put
// in place of the original:
//  - normally by naming it (a temporary name, journalled first) and rename(2) over the
//    original, after giving it the original's extended attributes, owner and permissions;
//  - for a file with more than one hard link, or whose owner or group the new file cannot
//    be given (a member of the file's group editing another user's file), by copying the
//    new content back over the original, so that every link sees it and the file keeps its
//    owner. Without a journal, the latter is refused with the reason. The room for the new size is reserved
//    first (a full disk fails before the original is touched); the new content is kept under a journalled
//    temporary name and the pending copy-back is journalled before the first byte of the original changes. A
//    copy-back that fails is tried once more; one that still fails, or is cut short by a kill, is completed
//    from the kept content by the next RecoverPendingWrites() (or the next rewrite of that file in this
//    process).
// Any failure before the replacement leaves the original byte-identical and nothing behind.
//
// The journal (SetJournalFolder) is a folder of small files, one per process, appended and
// flushed record by record and locked by their process while it runs. It names every
// temporary file before it can exist on disk; RecoverPendingWrites() reads the journals of
// processes that are gone, removes the temporary files they name (only regular files we
// made: the marker of the record in the name, our owner, one link) and completes their
// copy-backs (only while the original is still the same file).

#include "model/FileWriteLock.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

class TFileRewrite {
public:
    enum class TStep {
        Create,   // creating the new file
        Write,    // each write() and each block copied from the original
        Flush,    // flushing the new file to disk
        Reserve,  // reserving room for a copy-back
        Replace,  // the rename; for a copy-back, the last moment before the original changes
        Journal,  // each record of the journal but the closing one
        Link,     // naming the unnamed new file
        CopyBack, // each block copied back over the original
        Sync,     // flushing the original after a copy-back or an in-place write
        Cleanup,  // removing the kept new content after a copy-back
        Unnamed,  // an unnamed new file: failing it acts as a file system without them
        Verify,   // reading a copy back (CopyToNewFile): failing it acts as a copy that differs
    };
    // Test seam: a hook that returns true makes that step fail as a real error would, with
    // errno set to error. Tests also use it to stop a process at a chosen step.
    using FaultHook = std::function<bool(TStep)>;
    static void setFaultHook(FaultHook hook, int error = EIO);
    static const char* StepName(TStep step);

    // The folder for the journal of pending writes, created (owner-only) when first needed.
    // Set once at start, before any rewrite. Empty, the default: no journal; rewrites still
    // never tear a file themselves, but what a kill leaves is neither removed nor completed.
    static void SetJournalFolder(const QString& folder);
    static QString JournalFolder();

    struct TRecoveryReport {
        QStringList completed; // one sentence per file whose interrupted write was finished
        QStringList failed;    // one sentence per file that could not be recovered now
        int removedLeftovers = 0;
    };
    // Removes what killed writes left behind and completes their interrupted copy-backs,
    // and those of this process that failed. Call at start, before anything else touches
    // files. A failure is tried again at the next call (or start).
    static TRecoveryReport RecoverPendingWrites();

    explicit TFileRewrite(const QString& path);
    ~TFileRewrite();
    TFileRewrite(const TFileRewrite&) = delete;
    TFileRewrite& operator=(const TFileRewrite&) = delete;

    // By default a read-only file (no write permission in its mode, or not writable by this
    // process) is refused with "<path> is read-only". Allowed, it is rewritten and keeps its
    // read-only mode. Set before open().
    void setAllowReadOnly(bool allow) { fAllowReadOnly = allow; }
    // The file as it was read: open() refuses a file that differs from it (changedMeanwhile()
    // then tells). Set before open().
    void setExpectedStamp(const TFileStamp& stamp) { fExpected = stamp; }
    bool changedMeanwhile() const { return fChanged; }

    // Opens the original for reading and creates the new file beside it.
    bool open();
    // The original, open for reading (valid after open()).
    QFile& original() { return fOriginal; }
    qint64 originalSize() const { return fOriginalSize; }

    bool write(const QByteArray& bytes);
    // Copies a range of the original into the new file in blocks.
    bool copyFromOriginal(qint64 offset, qint64 length);
    // Copies the original from offset to its end.
    bool copyRestOfOriginal(qint64 offset) { return copyFromOriginal(offset, fOriginalSize - offset); }
    qint64 written() const { return fWritten; }

    // Flushes and puts the new content in place of the original.
    bool commit();
    // Drops the new file; the original stays as it was.
    void abort();

    QString errorString() const { return fError; }
    // The name of the new file while it has one on disk (empty while it is unnamed).
    QString tempPath() const { return fTempPath; }

private:
    bool fail(const QString& text);
    bool failErrno(int error, const QString& what);
    bool flushBuffer();
    bool nameNewFile(uint ownerAfterwards);
    bool replaceByRename(const struct stat& st);
    bool copyBackOverOriginal(const struct stat& st);
    void endRecord(bool sync);

    QString fPath;
    QString fFolder;
    QByteArray fMarker; // random; names the temporary file and its journal records
    QString fTempPath;  // the new file's name while it has one
    QFile fOriginal;
    int fTempFd = -1;
    QByteArray fBuffer;
    qint64 fOriginalSize = 0;
    qint64 fWritten = 0;
    bool fAllowReadOnly = false;
    bool fOpen = false;
    bool fDone = false;
    bool fRecorded = false;         // the journal holds an unfinished record of this write
    bool fCopyBackRecorded = false; // the journal holds a pending copy-back of this write
    bool fKeep = false;             // a copy-back is incomplete: the kept content and record stay
    bool fChanged = false;          // the file differs from the expected stamp
    TFileStamp fExpected;
    QString fError;
};

// The one write allowed in place: a same-length region of the file (a tag that fits into
// its old room), after checking that the file is still the one that was read (expected)
// and that the region lies inside it; then flushed to disk. Only the pages whose bytes
// differ are written. A kill can split a write between pages, so a change of more than one
// page first keeps the old bytes of those pages in the journal, synced, and the next
// recovery takes back a write that was cut short; without a journal such a change is made
// through a new copy of the file instead. Read-only files follow the rule of TFileRewrite. A
// symbolic link is followed.
TWriteOutcome WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes,
                           const TFileStamp& expected, bool allowReadOnly, QString* error);
