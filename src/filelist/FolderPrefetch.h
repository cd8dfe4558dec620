#pragma once
// Listing folders ahead of the walk. The walk lists one folder after another, depth-first,
// and each listing opens the folder, asks for its state and reads its entries: on a local disk
// that is cheap once cached, on a network share it is a few round trips a folder, and a
// library of thousands of folders spends most of its scan waiting for them one at a time.
//
// A pool of threads lists the folders the walk will reach, in the order it will reach them
// (each folder's subfolders as soon as the folder itself is listed), at most a bounded number
// ahead of it. The walk takes each listing from here, waiting for one being made or making it
// itself when no thread got to it; what it sees is exactly what listing the folder itself
// would have given (a listing made a moment earlier).

#include "model/NativeName.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class TFolderPrefetch {
public:
    // At most threads listings at once and window listed but not taken yet.
    TFolderPrefetch(int threads, int window);
    ~TFolderPrefetch();
    TFolderPrefetch(const TFolderPrefetch&) = delete;
    TFolderPrefetch& operator=(const TFolderPrefetch&) = delete;

    // The folder's listing (ListFolder). Its subfolders are listed ahead from then on, first
    // in the walk's order first.
    TFolderEntries List(const QString& folder);
    // Folders listed by the threads so far (tests).
    int Prefetched() const;
    // Threads started so far (tests): they start as folders to list come.
    int Threads() const;

private:
    // The walk's order of a folder: its position among its parent's subfolders, after the
    // parent's own order. Compared as sequences, these put folders in depth-first order.
    using TOrder = std::vector<int>;
    struct TListing {
        enum class TState { Pending, Listing, Done } State = TState::Pending;
        TOrder Order;
        TFolderEntries Entries;
    };
    void run();
    // Queues the subfolders of a listed folder (under the lock), unless the same folder was
    // listed before under another path (a link back up the tree: the walk ends the loop there).
    void expectLocked(const QString& folder, const TOrder& order, const TFolderEntries& entries);
    void startThreadsLocked();

    const int fMaxThreads;
    const int fWindow;
    mutable std::mutex fLock;
    std::condition_variable fWake; // threads: work or stop
    std::condition_variable fDone; // the walk: a listing it waits for is done
    QHash<QString, TListing> fListings;
    QSet<QPair<quint64, quint64>> fSeen; // device and inode of the folders listed
    std::map<TOrder, QString> fPending;  // not started, in the walk's order
    int fAhead = 0;                      // listings being made or done and not taken
    int fPrefetched = 0;
    bool fStopped = false;
    std::vector<std::thread> fThreads;
};
