#pragma once
// The record cache: the records of files read before (without pictures), kept in one SQLite
// file, so that opening a folder again reads only the files that changed.
//
// An entry is keyed by the path's bytes and is served only when it was read under the same
// profile (read mode, ANSI code page and the local time zone the date is counted in) and
// for the same file in the same state: size, modification and change time (nanoseconds),
// inode and device all as they were, the file's times clearly older than the moment the
// entry was taken (a change in the same tick of a coarse clock would not show), and that
// moment not later than now (a clock set back). That moment is counted on the file system's
// clock: each scan touches a file of the cache's folder and takes how far this process's clock
// runs ahead of the change time the file system gave it, so that a clock running ahead (a
// virtual machine's, a faked one) cannot make a young entry look settled. Each entry carries a
// checksum of its record; one that does not match is a miss, and the entry is dropped. Anything else reads
// the file again and replaces the entry. A cache file that is damaged, belongs to another program or comes
// from a newer version is set aside and a new one is built; one that cannot be opened or
// written turns the cache off. Either way the scan goes on, and the cache has a message for
// the user (TakeMessages), given once.
//
// Several processes may use one file: it is in WAL mode, waits for a busy lock, and writes
// in transactions. One object is shared by the threads of a process.

#include "cache/FileStamp.h"
#include "cache/StoredEntries.h"
#include "model/MetaData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

class TCacheScan;

class TRecordCache {
public:
    // Entries whose file times are less than this older than the moment they were taken
    // are read again (SetSettleNs: tests of what happens after that).
    static constexpr qint64 kSettleNs = 2'000'000'000;
    // Entries written in one transaction.
    static constexpr int kBatch = 512;
    // How long a writer waits for another process's lock.
    static constexpr int kBusyTimeoutMs = 10000;

    // What happened to the cache, for the user.
    struct TMessage {
        enum class TKind { Off, SetAside };
        TKind Kind = TKind::Off;
        QString Reason;
        QString SetAsideAs;   // the name the old file was given (SetAside)
        QString Text() const; // in English, for the command line
    };

    // The cache file is opened at the first use, not here.
    explicit TRecordCache(QString file);
    ~TRecordCache();
    TRecordCache(const TRecordCache&) = delete;
    TRecordCache& operator=(const TRecordCache&) = delete;

    // "records.sqlite" in a folder.
    static QString FileIn(const QString& folder);

    const QString& File() const { return fFile; }
    // Opens (or creates) the file when that was not tried yet. False when the cache is off.
    bool Open();
    bool IsOff() const { return fOff.load(); }
    // The messages not taken yet; each is given once.
    QList<TMessage> TakeMessages();

    // Starts a scan of a folder (an absolute path): loads the entries below it (recursive) or
    // of its own files in one query. Null when the cache is off or the path is relative.
    std::unique_ptr<TCacheScan> BeginScan(const QString& folder, bool recursive);

    // Drops the entries of a path (this program changed the file).
    void Forget(const QStringList& paths);
    // Drops every entry. False with a reason when the file could not be changed.
    bool Clear(QString* error = nullptr);
    // Entries in the file; -1 when the cache is off.
    qint64 Count();

    // What the last scan did: records served, records stored, entries deleted.
    struct TStats {
        int Hits = 0;
        int Stored = 0;
        int Deleted = 0;
    };
    TStats LastScan() const;
    // The settling time of the scans begun after this.
    void SetSettleNs(qint64 ns) { fSettleNs.store(ns); }
    // The clock the scans begun after this read (nanoseconds since the epoch); the wall clock
    // unless set (tests: a clock that runs ahead of the file system's).
    void SetClock(std::function<qint64()> clock);
    // How far this process's clock ran ahead of the file system's at the last scan's start.
    qint64 LastClockLeadNs() const;

    // The reading profile of this process now: read mode, ANSI code page, time zone.
    static qint64 CurrentProfile();

private:
    friend class TCacheScan;

    bool openLocked();
    bool prepareLocked(QString* problem, bool* setAside);
    bool createSchemaLocked(QString* problem);
    void setAsideLocked(const QString& reason);
    void closeLocked();
    void turnOffLocked(const QString& reason);
    // A failed statement: a damaged file is set aside (a new one is made at the next use),
    // anything else turns the cache off.
    void failedLocked(int code, const QString& what, const QString& error);
    bool execLocked(const char* sql, QString* problem = nullptr);
    // The same, giving SQLite's code.
    int execCodeLocked(const char* sql, QString* problem = nullptr);
    // Puts the file in WAL mode, waiting out another process that holds it.
    bool walLocked(QString* problem);
    QString errorText() const;
    // Writes entries in one transaction.
    struct TPending {
        QByteArray Path;
        qint64 Profile = 0;
        TFileStamp Stamp;
        QByteArray Record;
    };
    bool writeLocked(const std::vector<TPending>& entries, const std::vector<QByteArray>& deletions);

    const QString fFile;
    mutable std::mutex fLock; // the connection and everything below
    sqlite3* fDb = nullptr;
    bool fTried = false;
    std::atomic<bool> fOff{false};
    std::atomic<qint64> fSettleNs{kSettleNs};
    std::function<qint64()> fClock; // under fLock
    qint64 fClockLeadNs = 0;        // under fLock
    QString fOffReason;
    QList<TMessage> fMessages;
    TStats fStats;
};

// One folder scan's view of the cache. Find and Store may be called from any thread at once.
class TCacheScan {
public:
    ~TCacheScan();

    // Stamps a file as the scan compares it: the moment it was looked at on the file system's
    // clock (this process's clock less its lead). False for anything but a regular file.
    bool Stamp(const QString& path, TFileStamp& stamp) const;
    // The stored record of the file when its entry may be trusted for this stamp (the record
    // gets the path as its name). An entry whose bytes fail their checksum is dropped.
    bool Find(const QString& path, const TFileStamp& stamp, TMetaData& record) const;
    // Queues the record read after the stamp was taken; every kBatch records are written.
    // Records of unreadable files, or read under another profile than the scan's, are not kept.
    void Store(const QString& path, const TFileStamp& stamp, const TMetaData& record);
    // Whether a record of this profile is stored for the path (native bytes), trusted or not:
    // such a file will most likely not be read, so it need not be fetched ahead.
    bool Holds(const QByteArray& path) const;
    // Writes what is queued. walkComplete: the walk ended by itself and listed every folder;
    // then the entries of files it did not find (found: every path it did) are deleted,
    // unless it found none (an empty mount point of a disk that is not there).
    void Finish(bool walkComplete, const std::vector<QString>& found);

private:
    friend class TRecordCache;
    TCacheScan(TRecordCache& cache, QByteArray prefix, bool recursive, qint64 settleNs,
               std::function<qint64()> clock, qint64 clockLeadNs);
    void flush(bool all);
    // The entry of a path (native bytes); null when it is not below the folder or not stored.
    TStoredEntries::TEntry* entryOf(const QByteArray& path) const;

    TRecordCache& fCache;
    const QByteArray fPrefix; // the folder's bytes with a trailing '/'
    const bool fRecursive;
    const int fReadMode;
    const int fCodePage;
    const qint64 fProfile;
    const qint64 fSettleNs;
    const std::function<qint64()> fClock;
    const qint64 fClockLeadNs;
    // Filled before the scan; during it only each record is taken (once).
    std::unique_ptr<TStoredEntries> fEntries;
    mutable std::atomic<int> fHits{0};
    std::mutex fQueueLock;
    std::vector<TRecordCache::TPending> fQueue;
    std::atomic<int> fStored{0};
    bool fFinished = false;
};

// Reads a file through a scan's cache: the stored record when it may be trusted, else the file
// (and the record is queued for storing). Without a scan, just ReadMetaData.
TMetaData ReadThroughCache(TCacheScan* scan, const QString& path);
