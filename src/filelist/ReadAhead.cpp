#include "filelist/ReadAhead.h"

#include "model/NativeName.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Asks for the start and the end of one file; errors do not matter, the reader reports them.
// True when the file's start was in the cache already.
bool fetch(const QByteArray& path) {
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0) fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool cached = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        char byte = 0;
        iovec one{&byte, 1};
        cached = ::preadv2(fd, &one, 1, 0, RWF_NOWAIT) == 1;
        if (!cached) ::readahead(fd, 0, size_t(TReadAhead::kHead));
        if (st.st_size > TReadAhead::kHead)
            ::readahead(fd, std::max<off_t>(TReadAhead::kHead, st.st_size - TReadAhead::kTail),
                        size_t(TReadAhead::kTail));
    }
    ::close(fd);
    return cached;
}
} // namespace

TReadAhead::TReadAhead(int threads, int window, bool held) : fWindow(std::max(1, window)), fHeld(held) {
    fThreads.reserve(size_t(std::max(0, threads)));
    for (int t = 0; t < threads; ++t) fThreads.emplace_back([this] { run(); });
}

TReadAhead::~TReadAhead() {
    Stop();
}

void TReadAhead::Add(const QString& path) {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fPaths.push_back(NativeName(path));
    }
    fWake.notify_one();
}

void TReadAhead::AddAll(const std::vector<QString>& paths) {
    {
        std::lock_guard<std::mutex> lock(fLock);
        fPaths.reserve(fPaths.size() + paths.size());
        for (const QString& path : paths) fPaths.push_back(NativeName(path));
    }
    fWake.notify_all();
}

void TReadAhead::Taken(int index) {
    const size_t taken = size_t(index) + 1;
    size_t was = fTaken.load(std::memory_order_relaxed);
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
    {
        std::lock_guard<std::mutex> lock(fLock);
        fStopped = true;
    }
    fWake.notify_all();
    for (std::thread& t : fThreads)
        if (t.joinable()) t.join();
}

int TReadAhead::Fetched() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fFetched;
}

void TReadAhead::run() {
    std::unique_lock<std::mutex> lock(fLock);
    for (;;) {
        const auto ready = [this] {
            return fStopped ||
                   (!fHeld && ((fFinished && fNext >= fPaths.size()) ||
                               (fNext < fPaths.size() && fNext < fTaken.load() + size_t(fWindow))));
        };
        if (!ready()) {
            ++fWaiting;
            fAnyWaiting.store(true);
            // The readers wake the threads only now and then: look again after a while.
            fWake.wait_for(lock, std::chrono::milliseconds(20), ready);
            if (--fWaiting == 0) fAnyWaiting.store(false);
            continue;
        }
        if (fStopped || fNext >= fPaths.size()) return;
        // A file the readers already took needs no fetching.
        fNext = std::max(fNext, fTaken.load());
        if (fNext >= fPaths.size()) continue;
        const size_t at = fNext;
        // A library found in the cache: only every kSample-th file is looked at.
        fNext += fCachedRun >= kCachedRun ? size_t(kSample) : 1;
        const QByteArray path = fPaths[at];
        if (fSkip && fSkip(path)) continue;
        lock.unlock();
        const bool cached = fetch(path);
        lock.lock();
        ++fFetched;
        fCachedRun = cached ? fCachedRun + 1 : 0;
    }
}
