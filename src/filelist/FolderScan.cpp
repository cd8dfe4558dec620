#include "filelist/FolderScan.h"

#include "filelist/FolderPrefetch.h"

#include "cache/RecordCache.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <vector>

void TScanReport::addSkipped(const QString& path) {
    ++Skipped;
    if (SkippedNames.size() < kMaxNames) SkippedNames << path;
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    ++SkippedKinds[dot > 0 ? name.mid(dot + 1).toLower() : QString()];
}

QString TScanReport::SkippedKindsText(const QString& noExtension) const {
    QList<std::pair<QString, int>> kinds;
    for (auto it = SkippedKinds.cbegin(); it != SkippedKinds.cend(); ++it)
        kinds.append({it.key(), it.value()});
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList parts;
    for (const auto& [kind, count] : kinds)
        parts << (kind.isEmpty() ? noExtension : QStringLiteral("*.") + kind) + QStringLiteral(": ") +
                     QString::number(count);
    return parts.join(QStringLiteral(", "));
}

void TScanReport::addUnreadable(const QString& folder) {
    ++Unreadable;
    if (UnreadableFolders.size() < kMaxNames) UnreadableFolders << folder;
}

TScanReport::TProblem CheckFolder(const QString& path) {
    // "file/" does not exist, but "file" is there and is no folder.
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/'))) bare.chop(1);
    struct stat st {};
    if (::stat(NativeName(bare).constData(), &st) != 0)
        return errno == EACCES ? TScanReport::TProblem::Unreadable : TScanReport::TProblem::Missing;
    if (!S_ISDIR(st.st_mode)) return TScanReport::TProblem::NotAFolder;
    // Whether it can be listed is what opening it says (permission bits do not tell for
    // root, nor on file systems with access lists).
    DIR* dir = ::opendir(NativeName(path).constData());
    if (!dir) return TScanReport::TProblem::Unreadable;
    ::closedir(dir);
    return TScanReport::TProblem::None;
}

QString WithTrailingSeparator(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

// ---------------------------------------------------------------------------------------
// Walking

namespace {
// Folders listed ahead of the walk and not taken yet, at most.
constexpr int kPrefetchWindow = 256;
} // namespace

void TFolderWalker::Walk(const QString& path, bool recurse) {
    const QString folder = WithTrailingSeparator(path);
    if (recurse) {
        std::optional<TFolderPrefetch> prefetch;
        if (fPrefetchThreads > 0) prefetch.emplace(fPrefetchThreads, kPrefetchWindow);
        fPrefetch = prefetch ? &*prefetch : nullptr;
        SearchRecursive(folder);
        fPrefetch = nullptr;
    } else {
        ++fReport.Folders;
        listFiles(folder);
    }
    if (fFound) fFound(fReport.Found, folder);
}

// Entries come in name order (ListFolder sorts them): the file system's own order on Linux
// is arbitrary, and a folder's scan order is what the list shows when it is not sorted.
void TFolderWalker::listFiles(const QString& folder) {
    listFiles(folder, ListFolder(folder).Files);
}

void TFolderWalker::listFiles(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        if (fStopped.load(std::memory_order_relaxed)) return;
        ListFlood(folder + name);
    }
}

void TFolderWalker::SearchRecursive(const QString& folder) {
    if (fStopped.load()) return;
    const TFolderEntries entries = fPrefetch ? fPrefetch->List(folder) : ListFolder(folder);
    // A symlink may lead back up the tree; each real folder is walked once.
    if (entries.Ok) {
        const QPair<quint64, quint64> id(entries.Device, entries.Inode);
        if (fVisited.contains(id)) return;
        fVisited.insert(id);
    }
    ++fReport.Folders;
    // A folder that cannot be listed lists as empty: note it, so the window can say so.
    if (!entries.Ok) fReport.addUnreadable(folder);
    listFiles(folder, entries.Files);
    for (const QString& name : entries.Folders) {
        if (fStopped.load()) return;
        if (fFound) fFound(fReport.Found, folder + name + QLatin1Char('/'));
        SearchRecursive(folder + name + QLatin1Char('/'));
    }
}

void TFolderWalker::ListFlood(const QString& fn) {
    if (!KindOfPath(fn)) {
        fReport.addSkipped(fn);
        return;
    }
    ++fReport.Found;
    if (fSink)
        fSink(fn);
    else
        fList.AppendPlaceholder(fn);
    if (fFound && fReport.Found % 10 == 0)
        fFound(fReport.Found, fn.left(fn.lastIndexOf(QLatin1Char('/')) + 1));
}

// ---------------------------------------------------------------------------------------
// Reading

namespace {
// Lets a held read-ahead start once the cache's entries are known: files the cache holds are
// most likely served from it, so they are not fetched.
void startFetching(TReadAhead& ahead, const TCacheScan* cache) {
    if (cache)
        ahead.Release([cache](const QByteArray& path) { return cache->Holds(path); });
    else
        ahead.Release();
}
} // namespace

int TScanReader::DefaultThreads() {
    // Opening and reading small parts of many files waits on the disk more than on the
    // processor, so a few more threads than cores keep it busy.
    return std::clamp(QThread::idealThreadCount() * 2, 2, 8);
}

bool TScanReader::IsNetworkFileSystemType(qint64 type) {
    switch (quint32(type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x01021997: // 9P
    case 0x65735546: // FUSE (sshfs, rclone, and local ones: more threads cost those little)
    case 0x564C:     // NCP
    case 0x73757245: // Coda
        return true;
    default:
        return false;
    }
}

bool TScanReader::OnNetworkFileSystem(const QString& folder) {
    struct statfs fs {};
    return ::statfs(NativeName(folder).constData(), &fs) == 0 && IsNetworkFileSystemType(qint64(fs.f_type));
}

int TScanReader::DefaultThreadsFor(const QString& folder) {
    return OnNetworkFileSystem(folder) ? kNetworkThreads : DefaultThreads();
}

namespace {
// The threads of one scan, decided once: on a network share (known, or as the options say)
// many readers and folders listed ahead of the walk; on a local disk no listing ahead (it
// measured slower there).
struct TScanThreads {
    int Readers = 0;
    int Walk = 0;
};

TScanThreads threadsFor(const TScanOptions& options, const QString& folder) {
    const bool network = options.Network || TScanReader::OnNetworkFileSystem(folder);
    TScanThreads threads;
    threads.Readers = options.Threads > 0 ? options.Threads
                      : network           ? TScanReader::kNetworkThreads
                                          : TScanReader::DefaultThreads();
    threads.Walk = network ? TScanReader::kNetworkThreads : 0;
    return threads;
}
} // namespace

int TScanReader::Run(TRecordList& list, const std::atomic<bool>& stopped, int threads,
                     const TProgressHandler& progress, const TRecordConsumer& consumer, int readAhead,
                     TCacheScan* cache) {
    std::vector<TMetaData>& records = list.Records();
    const int count = int(records.size());
    if (count == 0) return 0;
    if (threads <= 0) threads = DefaultThreads();
    threads = std::min(threads, count);

    std::optional<TReadAhead> ahead;
    if (readAhead > 0 && count > threads) {
        ahead.emplace(std::min(readAhead, count), TReadAhead::kDefaultWindow, true);
        std::vector<QString> paths;
        paths.reserve(size_t(count));
        for (const TMetaData& record : records) paths.push_back(record.Name);
        ahead->AddAll(paths);
        ahead->Finish();
        startFetching(*ahead, cache);
    }

    std::atomic<int> next{0};
    std::atomic<int> readCount{0};
    std::atomic<bool> failed{false};
    QMutex progressLock;
    int done = 0;
    // Handing on in order: which slots are read, and the first one not handed on yet.
    std::mutex orderLock;
    std::vector<char> ready(consumer ? size_t(count) : 0, 0);
    int nextOut = 0;
    auto handOn = [&](int index) {
        std::lock_guard<std::mutex> lock(orderLock);
        ready[size_t(index)] = 1;
        while (nextOut < count && ready[size_t(nextOut)]) {
            TMetaData& record = records[size_t(nextOut)];
            consumer(nextOut, record);
            TMetaData emptied;
            emptied.Name = std::move(record.Name);
            record = std::move(emptied);
            ++nextOut;
        }
    };

    auto work = [&]() {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
            const int index = next.fetch_add(1);
            if (index >= count) return;
            if (ahead) ahead->Taken(index);
            TMetaData& slot = records[size_t(index)];
            try {
                if (slot.Placeholder) {
                    const QString name = slot.Name;
                    slot = ReadThroughCache(cache, name);
                    readCount.fetch_add(1);
                }
            } catch (...) {
                // An unexpected fault ends the reading; what is unread stays a placeholder.
                failed.store(true);
                return;
            }
            if (consumer) handOn(index);
            if (progress) {
                QMutexLocker locker(&progressLock);
                progress(++done, count);
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    if (ahead) ahead->Stop();
    // What a stop or a fault left unread goes on as it is, after what was read.
    if (consumer)
        for (int index = nextOut; index < count; ++index) consumer(index, records[size_t(index)]);
    return readCount.load();
}

// ---------------------------------------------------------------------------------------
// The window's scan: one thread walks, others read what it found, both at once

// Shared by the walking thread, the reading threads and the owner's thread, which takes
// batches of found paths and read records. Everything below the lock is guarded by it.
class TScanPipeline : public QThread {
public:
    TScanPipeline(QString folder, TScanOptions options, std::atomic<bool>& walkStopped)
        : fFolder(std::move(folder)), fOptions(std::move(options)), fWalkStopped(walkStopped) {}
    ~TScanPipeline() override {
        StopReading();
        wait();
    }

    struct TBatch {
        QStringList Found;
        std::vector<std::pair<int, TMetaData>> Read;
        QString Folder; // being walked
        bool WalkDone = false;
        TScanReport Report; // set once the walk is done
    };
    TBatch Take() {
        TBatch batch;
        std::lock_guard<std::mutex> lock(fLock);
        batch.Found.swap(fNewPaths);
        batch.Read.swap(fRead);
        batch.Folder = fWalkFolder;
        batch.WalkDone = fWalkDone;
        if (fWalkDone) batch.Report = fReport;
        return batch;
    }
    bool WalkDone() const {
        std::lock_guard<std::mutex> lock(fLock);
        return fWalkDone;
    }
    void StopReading() {
        fReadStopped.store(true);
        fWake.notify_all();
    }

protected:
    void run() override {
        const TScanThreads threads = threadsFor(fOptions, fFolder);
        // With a cache, nothing is fetched until its entries are there to tell which files it holds.
        if (fOptions.ReadAheadThreads > 0)
            fAhead.emplace(fOptions.ReadAheadThreads, TReadAhead::kDefaultWindow, fOptions.Cache != nullptr);
        std::vector<std::thread> readers;
        readers.reserve(size_t(threads.Readers));
        // The cache's entries of the folder load while the walk goes on; the readers wait for them.
        std::thread loader;
        if (fOptions.Cache) {
            loader = std::thread([this] {
                std::unique_ptr<TCacheScan> cache = fOptions.Cache->BeginScan(fFolder, fOptions.Recurse);
                TCacheScan* scan = cache.get();
                {
                    std::lock_guard<std::mutex> lock(fLock);
                    fCacheScan = std::move(cache);
                    fCacheReady = true;
                }
                fWake.notify_all();
                if (fAhead) startFetching(*fAhead, scan);
            });
        } else {
            fCacheReady = true;
        }
        for (int t = 0; t < threads.Readers; ++t) readers.emplace_back([this] { readLoop(); });

        TRecordList unused;
        TFolderWalker walker(unused, fWalkStopped);
        walker.SetPrefetchThreads(threads.Walk);
        walker.SetFileSink([this, &walker](const QString& path) {
            {
                std::lock_guard<std::mutex> lock(fLock);
                fPaths.push_back(path);
                fNewPaths << path;
            }
            if (fAhead) fAhead->Add(path);
            fWake.notify_one();
            if (fOptions.Hooks.AfterFound) fOptions.Hooks.AfterFound(walker.FoundCount());
        });
        walker.SetFoundHandler([this](int, const QString& folder) {
            std::lock_guard<std::mutex> lock(fLock);
            fWalkFolder = folder;
        });
        walker.Walk(fFolder, fOptions.Recurse);
        const bool walkComplete = walker.ListedAll();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fWalkDone = true;
            fReport = walker.Report();
        }
        fWake.notify_all();
        if (fAhead) fAhead->Finish();
        for (std::thread& t : readers) t.join();
        if (loader.joinable()) loader.join();
        fAhead.reset();
        if (fCacheScan) fCacheScan->Finish(walkComplete, fPaths);
    }

private:
    void readLoop() {
        for (;;) {
            int index = 0;
            QString path;
            {
                std::unique_lock<std::mutex> lock(fLock);
                fWake.wait(lock, [this] {
                    return fReadStopped.load() || (fCacheReady && (fNext < fPaths.size() || fWalkDone));
                });
                if (fReadStopped.load() || fNext >= fPaths.size()) return;
                index = int(fNext++);
                path = fPaths[size_t(index)];
            }
            if (fAhead) fAhead->Taken(index);
            if (fOptions.Hooks.BeforeRead) fOptions.Hooks.BeforeRead(index);
            if (fReadStopped.load()) return;
            TMetaData record;
            try {
                record = ReadThroughCache(fCacheScan.get(), path);
            } catch (...) {
                // An unexpected fault ends the reading; what is unread stays a placeholder.
                StopReading();
                return;
            }
            std::lock_guard<std::mutex> lock(fLock);
            fRead.emplace_back(index, std::move(record));
        }
    }

    const QString fFolder;
    const TScanOptions fOptions;
    std::unique_ptr<TCacheScan> fCacheScan; // set before fCacheReady
    std::atomic<bool>& fWalkStopped;
    std::atomic<bool> fReadStopped{false};

    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::vector<QString> fPaths; // every path found, by position
    size_t fNext = 0;            // the next position to read
    QStringList fNewPaths;       // found since the last batch
    std::vector<std::pair<int, TMetaData>> fRead;
    // Created and ended by the pipeline's own thread, used by the walk and the readers.
    std::optional<TReadAhead> fAhead;
    QString fWalkFolder;
    bool fWalkDone = false;
    bool fCacheReady = false;
    TScanReport fReport;
};

// ---------------------------------------------------------------------------------------
// One scan

TFolderScan::TFolderScan(TRecordList& list, QObject* parent) : QObject(parent), fList(list) {
    // Often enough that rows seem to appear as they are found, seldom enough that a large
    // folder is not shown one row at a time.
    fPoll.setInterval(30);
    connect(&fPoll, &QTimer::timeout, this, &TFolderScan::takeBatch);
}

TFolderScan::~TFolderScan() {
    fStopped.store(true);
    // The pipeline stops its readers and waits for its threads.
    fPipeline.reset();
}

bool TFolderScan::IsWalkDone() const {
    return !fPipeline || fPipeline->WalkDone();
}

void TFolderScan::Cancel() {
    fStopped.store(true);
    if (fPipeline && fPipeline->WalkDone()) fPipeline->StopReading();
}

void TFolderScan::walk(const QString& folder, const TScanOptions& options, int prefetchThreads) {
    fList.Clear();
    fFolder = WithTrailingSeparator(folder);
    fReport = {};
    fRead = 0;
    fWalkComplete = false;
    fStopped.store(false);
    fReport.Problem = CheckFolder(fFolder);
    if (fReport.Problem != TScanReport::TProblem::None) return;
    TFolderWalker walker(fList, fStopped);
    walker.SetPrefetchThreads(prefetchThreads);
    walker.SetFoundHandler([this](int count, const QString& f) { emit FilesFound(count, f); });
    walker.Walk(fFolder, options.Recurse);
    fReport = walker.Report();
    fWalkComplete = walker.ListedAll();
    // Cancel during the walk only ends the walk: the files found are still read.
    fStopped.store(false);
}

bool TFolderScan::Start(const QString& folder, const TScanOptions& options) {
    if (fPipeline) return false;
    fList.Clear();
    fFolder = WithTrailingSeparator(folder);
    fReport = {};
    fRead = 0;
    fLastPercent = -1;
    fReport.Problem = CheckFolder(fFolder);
    if (fReport.Problem != TScanReport::TProblem::None) {
        fStopped.store(true);
        QMetaObject::invokeMethod(this, &TFolderScan::Finished, Qt::QueuedConnection);
        return true;
    }
    fStopped.store(false);
    fPipeline = std::make_unique<TScanPipeline>(fFolder, options, fStopped);
    connect(fPipeline.get(), &QThread::finished, this, &TFolderScan::pipelineDone, Qt::QueuedConnection);
    fPipeline->start();
    fPoll.start();
    return true;
}

void TFolderScan::takeBatch() {
    if (!fPipeline) return;
    TScanPipeline::TBatch batch = fPipeline->Take();
    if (!batch.Found.isEmpty()) {
        const int first = fList.Count();
        for (const QString& path : batch.Found) fList.AppendPlaceholder(path);
        emit RowsAdded(first, int(batch.Found.size()));
        emit FilesFound(fList.Count(), batch.Folder);
    }
    if (!batch.Read.empty()) {
        QList<int> indices;
        indices.reserve(qsizetype(batch.Read.size()));
        for (auto& [index, record] : batch.Read) {
            fList[index] = std::move(record);
            indices << index;
        }
        std::sort(indices.begin(), indices.end());
        fRead += int(indices.size());
        emit RecordsRead(indices);
        const int count = fList.Count();
        const int percent = int((qint64(fRead) * 100 + count / 2) / qMax(count, 1));
        fLastPercent = percent;
        emit Progress(fRead, count, percent);
    }
    if (batch.WalkDone) fReport = batch.Report;
}

void TFolderScan::pipelineDone() {
    if (!fPipeline) return;
    fPipeline->wait();
    takeBatch();
    fPoll.stop();
    fPipeline.reset();
    fStopped.store(true);
    emit Finished();
}

void TFolderScan::RunBlocking(const QString& folder, const TScanOptions& options,
                              const TScanReader::TProgressHandler& progress) {
    if (fPipeline) return;
    // The cache's entries of the folder load while the walk goes on.
    std::unique_ptr<TCacheScan> cache;
    std::thread loader;
    if (options.Cache)
        loader = std::thread(
            [&] { cache = options.Cache->BeginScan(WithTrailingSeparator(folder), options.Recurse); });
    const TScanThreads threads = threadsFor(options, folder);
    walk(folder, options, threads.Walk);
    if (loader.joinable()) loader.join();
    fRead = TScanReader::Run(fList, fStopped, threads.Readers, progress, options.Consumer,
                             options.ReadAheadThreads, cache.get());
    if (cache) {
        std::vector<QString> found;
        found.reserve(size_t(fList.Count()));
        for (int i = 0; i < fList.Count(); ++i) found.push_back(fList.At(i).Name);
        cache->Finish(fWalkComplete, found);
    }
    fStopped.store(true);
}

void TFolderScan::Wait() {
    if (!fPipeline) return;
    fPipeline->wait();
    // Deliver the queued end of the thread so Finished is emitted.
    while (fPipeline) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
