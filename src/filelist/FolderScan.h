#pragma once
// Opening a folder: walking it for music files and reading them. The window's scan walks and
// reads on threads of its own, at the same time, and hands found paths and read records to
// the caller's thread in batches, so rows appear while the walk goes on and fill as their
// files are read. The blocking scan of the command line walks first, then reads on worker
// threads. Either way each record has its own slot: the list order is the walk order
// whatever finishes first.

#include "filelist/ReadAhead.h"
#include "filelist/RecordList.h"
#include "model/NativeName.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TCacheScan;
class TRecordCache;

// What a walk met besides music files: the folder's own state, files of other kinds and
// folders it could not read.
struct TScanReport {
    enum class TProblem { None, Missing, NotAFolder, Unreadable };
    // Names kept of each kind of miss; the counts go on.
    static constexpr int kMaxNames = 1000;

    TProblem Problem = TProblem::None; // of the folder that was opened
    int Found = 0;                     // music files
    int Folders = 0;                   // folders walked
    int Skipped = 0;                   // files of no supported kind
    QStringList SkippedNames;          // their paths, the first kMaxNames
    QMap<QString, int> SkippedKinds;   // per extension (lower case, "" for none)
    int Unreadable = 0;                // subfolders that could not be listed
    QStringList UnreadableFolders;     // their paths, the first kMaxNames

    void addSkipped(const QString& path);
    void addUnreadable(const QString& folder);
    // "*.jpg: 2, *.txt: 1, (no extension): 1": the kinds skipped, the most frequent first.
    QString SkippedKindsText(const QString& noExtension) const;
};

// Whether a folder can be walked: it exists, is a folder and may be listed.
TScanReport::TProblem CheckFolder(const QString& path);

// Walks a folder and appends one placeholder per file of a supported kind.
class TFolderPrefetch;

class TFolderWalker {
public:
    // Called after every 10th file found (and once at the end) with the count so far and
    // the folder being walked; the window shows it and processes pending events there.
    using TFoundHandler = std::function<void(int count, const QString& folder)>;

    // Each music file found goes to the sink instead of the list (the threaded scan).
    using TFileSink = std::function<void(const QString& path)>;

    TFolderWalker(TRecordList& list, const std::atomic<bool>& stopped) : fList(list), fStopped(stopped) {}
    void SetFoundHandler(TFoundHandler handler) { fFound = std::move(handler); }
    void SetFileSink(TFileSink sink) { fSink = std::move(sink); }
    // Threads listing folders ahead of a recursive walk (FolderPrefetch.h); 0: none.
    void SetPrefetchThreads(int threads) { fPrefetchThreads = threads; }

    // Path with or without trailing separator. recurse: the files of each folder first,
    // then its subfolders depth-first. Without: only the folder's own files.
    void Walk(const QString& path, bool recurse);
    void SearchRecursive(const QString& folder);
    void ListFlood(const QString& fn);

    int FolderCount() const { return fReport.Folders; }
    // Music files found so far (in the list or handed to the sink).
    int FoundCount() const { return fReport.Found; }
    const TScanReport& Report() const { return fReport; }
    // The walk ended by itself and listed every folder: every file below it was found.
    bool ListedAll() const { return !fStopped.load() && fReport.Unreadable == 0; }

private:
    void listFiles(const QString& folder);
    void listFiles(const QString& folder, const QStringList& names);

    TRecordList& fList;
    const std::atomic<bool>& fStopped;
    TFoundHandler fFound;
    TFileSink fSink;
    int fPrefetchThreads = 0;
    TFolderPrefetch* fPrefetch = nullptr;   // during a recursive walk
    QSet<QPair<quint64, quint64>> fVisited; // device and inode of walked folders, so symlink loops end
    TScanReport fReport;
};

// Reads every placeholder of a list, in place. Used by the scan thread and, blocking, by
// the command line.
class TScanReader {
public:
    // done: records handled so far (1..count), count: records in the list. Calls are
    // serialised and come from the reading threads.
    using TProgressHandler = std::function<void(int done, int count)>;

    // Each record in list order, as soon as it and every record before it are read; calls are
    // serialised and come from the reading threads. The slot is emptied after the call (the list
    // keeps only the paths), so a scan that passes its records on holds only those read ahead
    // of the slowest file.
    using TRecordConsumer = std::function<void(int index, const TMetaData& record)>;

    // threads 0: chosen from the machine (reading is mostly waiting for the disk).
    static int DefaultThreads();
    // Reading threads for a folder: on a network file system, where every open and stat waits
    // for a round trip, many more than cores, so that many requests are in flight.
    static constexpr int kNetworkThreads = 32;
    static int DefaultThreadsFor(const QString& folder);
    static bool OnNetworkFileSystem(const QString& folder);
    // Whether a file system type (statfs's f_type) is one reached over a network (NFS, SMB,
    // CIFS, Ceph, AFS, 9P, FUSE mounts such as sshfs).
    static bool IsNetworkFileSystemType(qint64 type);

    // Replaces each placeholder with the record read from its file (no pictures), through the
    // cache when one is given. Stops taking new records once stopped is set; records not
    // reached stay placeholders. Returns the number of records read.
    // readAhead: threads that fetch files ahead of the readers (see ReadAhead.h); 0: none.
    static int Run(TRecordList& list, const std::atomic<bool>& stopped, int threads = 0,
                   const TProgressHandler& progress = {}, const TRecordConsumer& consumer = {},
                   int readAhead = 0, TCacheScan* cache = nullptr);
};

class TScanPipeline;

// Points where a scan can be held (tests and benchmarks); called on the scan's threads.
struct TScanHooks {
    std::function<void(int found)> AfterFound; // after the walk found its n-th music file
    std::function<void(int index)> BeforeRead; // before the file at a position is read
};

struct TScanOptions {
    TScanOptions() = default;
    TScanOptions(bool recurse, int threads) : Recurse(recurse), Threads(threads) {}

    bool Recurse = true;
    int Threads = 0; // 0: TScanReader::DefaultThreadsFor(the folder)
    // Threads fetching files ahead of the readers, so the disk has many requests at once.
    int ReadAheadThreads = TReadAhead::kDefaultThreads;
    TScanHooks Hooks;
    // The blocking scan only: records are handed on in list order and not kept.
    TScanReader::TRecordConsumer Consumer;
    // Records of unchanged files come from here (null: every file is read).
    std::shared_ptr<TRecordCache> Cache;
    // Read as from a network share (many threads for opens, stats and listings) even on a file
    // system not known as one; known ones (TScanReader::IsNetworkFileSystemType) always are.
    bool Network = false;
};

// One folder scan: clears the list, then walks and reads in the background. Found files
// become placeholders at the end of the list and read records replace them in their slots,
// in batches on this object's thread; signals say what changed. At most one runs at a time,
// and nothing else may add, remove or reorder records while it runs.
class TFolderScan : public QObject {
    Q_OBJECT
public:
    explicit TFolderScan(TRecordList& list, QObject* parent = nullptr);
    ~TFolderScan() override;

    // Empties the list and starts walking and reading. Refused (false) while a scan runs.
    // A folder that cannot be walked (see Report()) starts nothing; Finished still comes.
    bool Start(const QString& folder, const TScanOptions& options = {});
    // The same scan, walking and then reading on worker threads while the caller waits.
    void RunBlocking(const QString& folder, const TScanOptions& options = {},
                     const TScanReader::TProgressHandler& progress = {});
    // During the walk: ends the walk (the files found are still read). After it: stops the
    // reading at the next record; what is unread stays a placeholder.
    void Cancel();
    bool IsRunning() const { return fPipeline != nullptr; }
    bool IsStopped() const { return fStopped.load(); }
    // Whether the walk of the running scan has ended (true when none runs).
    bool IsWalkDone() const;
    // Folder of the last scan, with a trailing separator.
    QString Folder() const { return fFolder; }
    int FolderCount() const { return fReport.Folders; }
    // What the last scan met besides music files (complete once it finished).
    const TScanReport& Report() const { return fReport; }
    // Records read by the running or last scan.
    int ReadCount() const { return fRead; }
    // Waits for a running scan and delivers its last batch and Finished (tests, shutdown).
    void Wait();

signals:
    // The walk found more files: count so far, the folder it is in.
    void FilesFound(int count, const QString& folder);
    // Placeholders were appended at positions first .. first + count - 1.
    void RowsAdded(int first, int count);
    // The records at these positions were read (ascending).
    void RecordsRead(const QList<int>& indices);
    // Records read so far of the files found so far.
    void Progress(int done, int count, int percent);
    // The list is complete (read, or partly placeholders after Cancel); group and sort it.
    void Finished();

private:
    void walk(const QString& folder, const TScanOptions& options, int prefetchThreads);
    // Moves what the threads found and read into the list.
    void takeBatch();
    void pipelineDone();

    TRecordList& fList;
    std::atomic<bool> fStopped{true};
    std::unique_ptr<TScanPipeline> fPipeline;
    QTimer fPoll;
    QString fFolder;
    TScanReport fReport;
    int fRead = 0;
    int fLastPercent = -1;
    bool fWalkComplete = false; // the blocking walk ended by itself and listed every folder
};

// The folder with exactly one trailing separator.
QString WithTrailingSeparator(const QString& folder);
