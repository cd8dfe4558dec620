#include "filelist/FolderScan.h"

#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <thread>
#include <vector>

QString WithTrailingSeparator(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

// ---------------------------------------------------------------------------------------
// Walking

void TFolderWalker::Walk(const QString& path, bool recurse) {
    const QString folder = WithTrailingSeparator(path);
    if (recurse) {
        SearchRecursive(folder);
    } else {
        ++fFolders;
        listFiles(folder);
    }
    if (fFound) fFound(fList.Count(), folder);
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
    const TFolderEntries entries = ListFolder(folder);
    // A symlink may lead back up the tree; each real folder is walked once.
    if (entries.Ok) {
        const QPair<quint64, quint64> id(entries.Device, entries.Inode);
        if (fVisited.contains(id)) return;
        fVisited.insert(id);
    }
    ++fFolders;
    listFiles(folder, entries.Files);
    for (const QString& name : entries.Folders) {
        if (fStopped.load()) return;
        if (fFound) fFound(fList.Count(), folder + name + QLatin1Char('/'));
        SearchRecursive(folder + name + QLatin1Char('/'));
    }
}

void TFolderWalker::ListFlood(const QString& fn) {
    if (FileKind(fn).isEmpty()) return;
    fList.AppendPlaceholder(fn);
    if (fFound && fList.Count() % 10 == 0)
        fFound(fList.Count(), fn.left(fn.lastIndexOf(QLatin1Char('/')) + 1));
}

// ---------------------------------------------------------------------------------------
// Reading

int TScanReader::DefaultThreads() {
    // Opening and reading small parts of many files waits on the disk more than on the
    // processor, so a few more threads than cores keep it busy.
    return std::clamp(QThread::idealThreadCount() * 2, 2, 8);
}

int TScanReader::Run(TRecordList& list, const std::atomic<bool>& stopped, int threads,
                     const TProgressHandler& progress) {
    std::vector<TMetaData>& records = list.Records();
    const int count = int(records.size());
    if (count == 0) return 0;
    if (threads <= 0) threads = DefaultThreads();
    threads = std::min(threads, count);

    std::atomic<int> next{0};
    std::atomic<int> readCount{0};
    std::atomic<bool> failed{false};
    QMutex progressLock;
    int done = 0;

    auto work = [&]() {
        for (;;) {
            if (stopped.load(std::memory_order_relaxed) || failed.load(std::memory_order_relaxed)) return;
            const int index = next.fetch_add(1);
            if (index >= count) return;
            TMetaData& slot = records[size_t(index)];
            try {
                if (slot.Placeholder) {
                    const QString name = slot.Name;
                    slot = ReadMetaData(name);
                    readCount.fetch_add(1);
                }
            } catch (...) {
                // An unexpected fault ends the reading; what is unread stays a placeholder.
                failed.store(true);
                return;
            }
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
    return readCount.load();
}

void TScanThread::run() {
    int lastPercent = -1;
    fRead = TScanReader::Run(fList, fStopped, fThreads, [&](int done, int count) {
        const int percent = int((qint64(done) * 100 + count / 2) / count);
        if (percent != lastPercent || done == count) {
            lastPercent = percent;
            emit Progress(done, count, percent);
        }
    });
}

// ---------------------------------------------------------------------------------------
// One scan

TFolderScan::TFolderScan(TRecordList& list, QObject* parent) : QObject(parent), fList(list) {}

TFolderScan::~TFolderScan() {
    if (fThread) {
        fStopped.store(true);
        fThread->wait();
        delete fThread;
    }
}

void TFolderScan::walk(const QString& folder, const TScanOptions& options) {
    fList.Clear();
    fFolder = WithTrailingSeparator(folder);
    fStopped.store(false);
    TFolderWalker walker(fList, fStopped);
    walker.SetFoundHandler([this](int count, const QString& f) { emit FilesFound(count, f); });
    walker.Walk(fFolder, options.Recurse);
    fFolderCount = walker.FolderCount();
    // Cancel during the walk only ends the walk: the files found are still read.
    fStopped.store(false);
}

bool TFolderScan::Start(const QString& folder, const TScanOptions& options) {
    if (fThread) return false;
    walk(folder, options);
    if (fList.IsEmpty()) {
        fStopped.store(true);
        QMetaObject::invokeMethod(this, &TFolderScan::Finished, Qt::QueuedConnection);
        return true;
    }
    fThread = new TScanThread(fList, fStopped, options.Threads);
    connect(fThread, &TScanThread::Progress, this, &TFolderScan::Progress, Qt::QueuedConnection);
    connect(fThread, &QThread::finished, this, &TFolderScan::threadDone, Qt::QueuedConnection);
    fThread->start();
    return true;
}

void TFolderScan::threadDone() {
    if (!fThread) return;
    fThread->wait();
    fThread->deleteLater();
    fThread = nullptr;
    fStopped.store(true);
    emit Finished();
}

void TFolderScan::RunBlocking(const QString& folder, const TScanOptions& options,
                              const TScanReader::TProgressHandler& progress) {
    if (fThread) return;
    walk(folder, options);
    TScanReader::Run(fList, fStopped, options.Threads, progress);
    fStopped.store(true);
}

void TFolderScan::Wait() {
    if (!fThread) return;
    fThread->wait();
    // Deliver the queued end of the thread so Finished is emitted.
    while (fThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
