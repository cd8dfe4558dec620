#pragma once
// What a writer read, and the lock our own writers take on a file between reading it and
// replacing it.
//
// A save reads a file, changes what it read and puts the result in place. Two saves of one
// file at once would each put their own result in place, and the second would drop the
// first one's change. So a save takes the file's write lock before it reads and keeps it
// until the new file is in place: our processes (the program, the command line) wait for
// each other. Other programs do not take the lock; what they change is caught by the stamp:
// the writer compares the file it is about to replace with the stamp of what it read.

#include <QString>
#include <QtGlobal>
#include <sys/stat.h>

// The identity and state of a file as one stat(2) saw it.
struct TFileStamp {
    quint64 Dev = 0;
    quint64 Ino = 0;
    qint64 Size = -1;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;

    static TFileStamp Of(const struct stat& st);
    // The stamp of the file a path names (a link followed); Size -1 when it cannot be seen.
    static TFileStamp OfPath(const QString& path);
    bool IsValid() const { return Size >= 0; }
    bool operator==(const TFileStamp&) const = default;
};

// How a write that checks the stamp of what was read ended.
enum class TWriteOutcome {
    Written,
    Failed,  // the reason is given; the file is as it was
    Changed, // the file is not the one that was read any more: another program changed it
             // in the meantime; nothing was written
};

// The text of a Changed outcome.
QString ChangedMeanwhileText(const QString& path);

// An exclusive flock(2) on the file a path names, held until the object goes. After taking
// it, the path is checked to still name the locked file (a writer that held it may have put
// a new file in its place); if not, the new one is locked instead.
class TFileWriteLock {
public:
    TFileWriteLock() = default;
    ~TFileWriteLock();
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

    // Waits up to timeoutMs for our other writers of the file. A path that cannot be opened
    // or is no regular file is not locked, and true is returned: the writer reports why it
    // cannot use it. False, with a reason, only when the wait ran out.
    bool Acquire(const QString& path, QString* error, int timeoutMs = 120000);
    void Release();
    bool IsHeld() const { return fFd >= 0; }

private:
    int fFd = -1;
};
