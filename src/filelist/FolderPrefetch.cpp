/*
 * Lists folders on a pool of threads ahead of a depth-first walk, which calls List for each folder
 * in turn. Everything shared (the path table, the pending queue ordered by walk position, the
 * count of listings not yet taken) is guarded by fLock. Each finished listing queues its
 * subfolders through expectLocked, which starts threads only as work appears. The walk waits on
 * fDone for a listing in progress; threads wait on fWake for work, window room or a stop.
 */
#include "filelist/FolderPrefetch.h"

#include <algorithm>

// Zero threads means none ever start, so List lists every folder itself; a window of at least 1
// lets threads make progress.
TFolderPrefetch::TFolderPrefetch(int threads, int window)
    : fMaxThreads(std::max(0, threads)), fWindow(std::max(1, window)) {}

TFolderPrefetch::~TFolderPrefetch() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStopped = true;
        // Threads are joined outside the lock, because each one needs the lock to see fStopped and
        // return.
        threads.swap(fThreads);
    }
    fWake.notify_all();
    for (std::thread& t : threads) t.join();
}

int TFolderPrefetch::Prefetched() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fPrefetched;
}

int TFolderPrefetch::Threads() const {
    std::lock_guard<std::mutex> lock(fLock);
    return int(fThreads.size());
}

void TFolderPrefetch::startThreadsLocked() {
    if (fStopped) return;
    // Starts no more threads than there are pending folders: a maximum of 4 with 2 pending starts
    // 2.
    while (fThreads.size() < size_t(fMaxThreads) && fThreads.size() < fPending.size())
        fThreads.emplace_back([this] { run(); });
}

void TFolderPrefetch::expectLocked(const QString& folder, const TOrder& order,
                                   const TFolderEntries& entries) {
    if (!entries.Ok) return;
    const QPair<quint64, quint64> id(entries.Device, entries.Inode);
    // A folder reached again under another path queues nothing, so its subtree is not listed
    // twice.
    if (fSeen.contains(id)) return;
    fSeen.insert(id);
    const QStringList& subfolders = entries.Folders;
    for (qsizetype i = 0; i < subfolders.size(); ++i) {
        const QString path = folder + subfolders[i] + QLatin1Char('/');
        if (fListings.contains(path)) continue;
        TListing listing;
        listing.Order = order;
        // A parent at {0,2} gives its third subfolder {0,2,2}, which the map orders before {0,3}:
        // depth-first.
        listing.Order.push_back(int(i));
        fPending.emplace(listing.Order, path);
        fListings.insert(path, std::move(listing));
    }
    if (subfolders.isEmpty()) return;
    startThreadsLocked();
    fWake.notify_all();
}

TFolderEntries TFolderPrefetch::List(const QString& folder) {
    std::unique_lock<std::mutex> lock(fLock);
    auto it = fListings.find(folder);
    if (it == fListings.end()) {
        // Not expected (the walk's start): listed here, and its subfolders queued.
        lock.unlock();
        TFolderEntries entries = ListFolder(folder);
        lock.lock();
        expectLocked(folder, TOrder(), entries);
        return entries;
    }
    if (it->State == TListing::TState::Pending) {
        // No thread got to it: the walk lists it itself.
        fPending.erase(it->Order);
        it->State = TListing::TState::Listing;
        const TOrder order = it->Order;
        lock.unlock();
        TFolderEntries entries = ListFolder(folder);
        lock.lock();
        // No thread counted it in fAhead, so fAhead is left unchanged.
        fListings.remove(folder);
        expectLocked(folder, order, entries);
        return entries;
    }
    fDone.wait(lock, [&] {
        const auto at = fListings.constFind(folder);
        return at->State == TListing::TState::Done;
    });
    // Taken: it leaves the table (a folder is listed once by a walk).
    TFolderEntries entries = fListings.take(folder).Entries;
    // Taking frees a window slot, so threads blocked on a full window are woken.
    --fAhead;
    fWake.notify_all();
    return entries;
}

void TFolderPrefetch::run() {
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
        fWake.wait(lock, [this] { return fStopped || (!fPending.empty() && fAhead < fWindow); });
        if (fStopped) return;
        // The folder the walk reaches first.
        const auto first = fPending.begin();
        const QString folder = first->second;
        fPending.erase(first);
        auto it = fListings.find(folder);
        it->State = TListing::TState::Listing;
        const TOrder order = it->Order;
        // Counted before listing, so the window bounds listings in progress as well as finished
        // ones.
        ++fAhead;
        lock.unlock();
        TFolderEntries entries = ListFolder(folder);
        lock.lock();
        // Queued from the listing here: queueing adds to the table, which may move its items.
        expectLocked(folder, order, entries);
        it = fListings.find(folder);
        it->Entries = std::move(entries);
        it->State = TListing::TState::Done;
        ++fPrefetched;
        // Wakes the walk if it is waiting in List for this folder.
        fDone.notify_all();
    }
}
