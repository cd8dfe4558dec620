/*
 * A pool of threads takes the queued native paths in order under fLock and asks the kernel to load
 * each file's start and end, dropping the lock around the I/O. Add, AddAll and Release start the
 * threads as work arrives. Readers report progress through Taken without the lock. run waits while
 * the next item lies a window or more beyond the taken count, and polls every 20 ms because Taken
 * wakes it only now and then. Finish lets the threads end once the queue is drained, and Stop,
 * also called by the destructor, ends and joins them at once.
 */
#include "filelist/ReadAhead.h"

#include "model/NativeName.h"

#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Asks for the start and the end of one file; errors do not matter, the reader reports them.
// True when the file's start was in the cache already.
bool fetch(const QByteArray& path) {
    // O_NOATIME is refused for files the caller does not own, so a second open goes without it.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool cached = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        char byte = 0;
        iovec one{&byte, 1};
        // With RWF_NOWAIT the one-byte read succeeds only when that byte is already in the page
        // cache, so a result of 1 shows the start is cached without waiting for the disk.
        cached = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) == 1;
        if (!cached) ::readahead(fd, 0, size_t(TReadAhead::kHead));
        // The tail starts no earlier than kHead so it does not repeat the head: a 70 KiB file is
        // read ahead from 64 KiB, not from 54 KiB.
        if (st.st_size > TReadAhead::kHead)
            ::readahead(fd, std::max<off_t>(TReadAhead::kHead, st.st_size - TReadAhead::kTail),
                        size_t(TReadAhead::kTail));
    }
    ::close(fd);
    return cached;
}
} // namespace

// With zero threads none ever start; the window is at least one file.
TReadAhead::TReadAhead(int threads, int window, bool held)
    : fMaxThreads(std::max(0, threads)), fWindow(std::max(1, window)), fHeld(held) {}

TReadAhead::~TReadAhead() {
    Stop();
}

void TReadAhead::startThreadsLocked() {
    if (fHeld || fStopped) return;
    // Items before fNext are already handed out, so no more threads start than items wait.
    const size_t waiting = fPaths.size() - fNext;
    while (fThreads.size() < size_t(fMaxThreads) && fThreads.size() < waiting)
        fThreads.emplace_back([this] { run(); });
}

void TReadAhead::Add(const QString& path) {
    QByteArray native = NativeName(path);
    {
        std::lock_guard<std::mutex> lock(fLock);
        // The position is counted before the skip check, so skipped files still take a position
        // and stay in step with the indices readers pass to Taken.
        const size_t position = fAdded++;
        if (fSkip && fSkip(native)) return;
        fPaths.push_back({std::move(native), position});
        startThreadsLocked();
    }
    fWake.notify_one();
}

void TReadAhead::AddAll(const std::vector<QString>& paths) {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fPaths.reserve(fPaths.size() + paths.size());
        for (const QString& path : paths) {
            QByteArray native = NativeName(path);
            const size_t position = fAdded++;
            if (fSkip && fSkip(native)) continue;
            fPaths.push_back({std::move(native), position});
        }
        startThreadsLocked();
    }
    fWake.notify_all();
}

void TReadAhead::Taken(int index) {
    const size_t taken = size_t(index) + 1;
    size_t was = fTaken.load(std::memory_order_relaxed);
    // Only raises fTaken, to index + 1, so repeated or out-of-order calls never move the window
    // back.
    while (was < taken && !fTaken.compare_exchange_weak(was, taken, std::memory_order_relaxed)) {
    }
    // Waking the threads for every file would cost the readers more than it gives.
    if (fAnyWaiting.load(std::memory_order_relaxed) && taken % 16 == 0) fWake.notify_one();
}

void TReadAhead::Release(std::function<bool(const QByteArray&)> skip) {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fSkip = std::move(skip);
        fHeld = false;
        if (fSkip) {
            // Items already handed out are left alone; only those still queued are filtered.
            const auto kept = std::remove_if(fPaths.begin() + std::ptrdiff_t(fNext), fPaths.end(),
                                             [this](const TItem& item) { return fSkip(item.Path); });
            fPaths.erase(kept, fPaths.end());
        }
        startThreadsLocked();
    }
    fWake.notify_all();
}

void TReadAhead::Finish() {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fFinished = true;
    }
    fWake.notify_all();
}

void TReadAhead::Stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStopped = true;
        // The threads are moved out under the lock but joined outside it, since run needs the lock
        // to see fStopped and return.
        threads.swap(fThreads);
    }
    fWake.notify_all();
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

int TReadAhead::Fetched() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fFetched;
}

int TReadAhead::Threads() const {
    std::lock_guard<std::mutex> lock(fLock);
    return int(fThreads.size());
}

void TReadAhead::run() {
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
        // Example: with fTaken at 100 and a window of 2048, the item at position 2147 may be
        // fetched, but the one at 2148 waits.
        const auto ready = [this] {
            return fStopped ||
                   (!fHeld &&
                    ((fFinished && fNext >= fPaths.size()) ||
                     (fNext < fPaths.size() && fPaths[fNext].Position < fTaken.load() + size_t(fWindow))));
        };
        if (!ready()) {
            ++fWaiting;
            fAnyWaiting.store(true);
            // The readers wake the threads only now and then: look again after a while.
            fWake.wait_for(lock, std::chrono::milliseconds(20), ready);
            if (--fWaiting == 0) fAnyWaiting.store(false);
            continue;
        }
        // Returns once stopped, or finished with nothing left; the thread stays in fThreads until
        // Stop joins it.
        if (fStopped || fNext >= fPaths.size()) return;
        // Files the readers already took need no fetching.
        const size_t taken = fTaken.load();
        while (fNext < fPaths.size() && fPaths[fNext].Position < taken) ++fNext;
        if (fNext >= fPaths.size()) continue;
        const size_t at = fNext;
        // A library found in the cache: only every kSample-th file is looked at.
        fNext += fCachedRun >= kCachedRun ? size_t(kSample) : 1;
        const QByteArray path = std::move(fPaths[at].Path);
        // What is behind goes, so a large library does not hold every path here twice.
        if (fNext >= 4096 && fNext * 2 >= fPaths.size()) {
            // fNext may pass the end after a sampling step, hence the min; example: with fNext
            // 5000 of 9000 items, 5000 are erased and fNext becomes 0.
            const size_t gone = std::min(fNext, fPaths.size());
            fPaths.erase(fPaths.begin(), fPaths.begin() + std::ptrdiff_t(gone));
            fNext -= gone;
        }
        lock.unlock();
        const bool cached = fetch(path);
        lock.lock();
        ++fFetched;
        fCachedRun = cached ? fCachedRun + 1 : 0;
    }
}
