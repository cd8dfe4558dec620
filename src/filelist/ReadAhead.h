#pragma once
// Warming the page cache ahead of the readers. Reading a file's tags takes a few small reads
// at its start and end, each waiting for the disk when the file is not cached; with only as
// many readers as the machine has cores, the disk sees a few requests at a time and mostly
// idles. A pool of light threads runs ahead of the readers instead, opening each file and
// asking the kernel to fetch its start and end (readahead), many files at once, so that the
// readers find what they need in memory. On a network share, where every open costs a round
// trip, the same keeps many opens in flight.
//
// It stays a bounded distance ahead of the slowest reader (the window), so a large library
// does not push what the readers still need out of the cache. When file after file is found
// in the cache already (a library opened again), it fetches only one file in kSample to see
// whether that is still so, and the readers are left the processor.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TReadAhead {
public:
    // Bytes fetched at the start and at the end of each file.
    static constexpr qint64 kHead = 64 * 1024;
    static constexpr qint64 kTail = 16 * 1024;
    // Threads and how many files ahead of the readers they may go.
    static constexpr int kDefaultThreads = 24;
    static constexpr int kDefaultWindow = 2048;
    // Files found cached one after another before it only samples, and the sampling step.
    static constexpr int kCachedRun = 128;
    static constexpr int kSample = 64;

    // held: nothing is fetched until Release (the skip rule is not known yet).
    explicit TReadAhead(int threads = kDefaultThreads, int window = kDefaultWindow, bool held = false);
    ~TReadAhead();
    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The next file, at the next position.
    void Add(const QString& path);
    void AddAll(const std::vector<QString>& paths);
    // A reader took the file at this position; the window moves with the lowest position not
    // yet taken (readers take positions in order).
    void Taken(int index);
    // No more files will come; the threads end once they have fetched what they may.
    void Finish();
    // Stops at once (a cancelled scan) and waits for the threads.
    void Stop();
    // Files for which skip (called with the native path) says so are not fetched: those the
    // record cache will most likely serve. They leave the queue here, and later ones as they
    // are added, so a library the cache holds costs the threads nothing. Starts the fetching
    // when held.
    void Release(std::function<bool(const QByteArray& path)> skip = {});

    // Files fetched so far (tests).
    int Fetched() const;
    // Threads started so far (tests): they start as files to fetch come, up to the number asked.
    int Threads() const;

private:
    void run();
    // Starts threads while there are fewer than asked and than files waiting (under the lock).
    void startThreadsLocked();

    // A file to fetch and its position among all files added (what Taken counts in).
    struct TItem {
        QByteArray Path;
        size_t Position = 0;
    };

    const int fMaxThreads;
    const int fWindow;
    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::vector<TItem> fPaths;
    size_t fAdded = 0; // files added, skipped ones included
    size_t fNext = 0;  // the next item to fetch
    // Positions the readers took; they move it without the lock, and wake the threads only
    // when some wait for the window to move.
    std::atomic<size_t> fTaken{0};
    int fWaiting = 0;
    std::atomic<bool> fAnyWaiting{false};
    int fFetched = 0;
    int fCachedRun = 0; // files found cached one after another
    bool fFinished = false;
    bool fStopped = false;
    bool fHeld = false;
    std::function<bool(const QByteArray&)> fSkip; // set by Release
    std::vector<std::thread> fThreads;            // joined by Stop
};
