/*
 * Builds the entry table of one folder in two phases. Add copies each path into shared blocks and
 * each record into anonymous mmap chunks. Index then builds an open-addressing table over the
 * entry hashes, together with a taken flag per entry and a count of records still untaken per
 * chunk. After that, Find probes the table, and release unmaps a chunk once its count reaches
 * zero.
 */
#include "cache/StoredEntries.h"

#include "model/QuickHash.h"

#include <cstring>
#include <random>
#include <sys/mman.h>

namespace {
constexpr size_t kPathBlock = 64 * 1024;
constexpr size_t kChunk = 256 * 1024;

// The first draw fills the high half and the second is XORed into the low half, so the path hashes
// are seeded differently for each object.
quint64 randomSeed() {
    std::random_device device;
    return (quint64(device()) << 32) ^ device();
}
} // namespace

TStoredEntries::TStoredEntries() : fSeed(randomSeed()) {}

TStoredEntries::~TStoredEntries() {
    Clear();
}

void TStoredEntries::Clear() {
    for (TChunk& chunk : fChunks)
        if (chunk.Data) ::munmap(chunk.Data, chunk.Size);
    fChunks.clear();
    fEntries.clear();
    fEntries.shrink_to_fit();
    fIndex.clear();
    fIndex.shrink_to_fit();
    fPathBlocks.clear();
    fPathBlockUsed = 0;
    fChunkLeft.reset();
    fTaken.reset();
}

void TStoredEntries::Reserve(size_t count) {
    fEntries.reserve(count);
}

const char* TStoredEntries::keepPath(QByteArrayView path) {
    const size_t size = size_t(path.size());
    // A path that does not fit the current block starts a new one, and the rest of the old block
    // stays unused. A path longer than kPathBlock gets a block of exactly its own size.
    if (fPathBlocks.empty() || fPathBlockUsed + size > kPathBlock) {
        fPathBlocks.emplace_back(new char[std::max(kPathBlock, size)]);
        fPathBlockUsed = 0;
    }
    char* at = fPathBlocks.back().get() + fPathBlockUsed;
    if (size) std::memcpy(at, path.data(), size);
    fPathBlockUsed += size;
    return at;
}

const char* TStoredEntries::keepRecord(QByteArrayView record, quint32& chunk) {
    const size_t size = size_t(record.size());
    if (fChunks.empty() || fChunks.back().Used + size > fChunks.back().Size) {
        TChunk next;
        // The size is rounded up to whole 4096-byte pages. A 300,000-byte record gets a chunk of
        // 303,104 bytes (74 pages), which is larger than kChunk.
        next.Size = std::max(kChunk, (size + 4095) & ~size_t(4095));
        void* data = ::mmap(nullptr, next.Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping reaches Add as null, and Add then returns false without pushing the
        // entry.
        if (data == MAP_FAILED) return nullptr;
        next.Data = static_cast<char*>(data);
        fChunks.push_back(next);
    }
    TChunk& last = fChunks.back();
    char* at = last.Data + last.Used;
    std::memcpy(at, record.data(), size);
    last.Used += size;
    ++last.Records;
    chunk = quint32(fChunks.size() - 1);
    return at;
}

bool TStoredEntries::Add(QByteArrayView path, const TFileStamp& stamp, QByteArrayView record) {
    TEntry entry;
    entry.Stamp = stamp;
    entry.Hash = QuickHash(path.data(), size_t(path.size()), fSeed);
    entry.Path = keepPath(path);
    entry.PathSize = quint32(path.size());
    // An empty record takes no chunk space and leaves RecordSize at 0, so TakeRecord never serves
    // it.
    if (!record.isEmpty()) {
        entry.Record = keepRecord(record, entry.Chunk);
        if (!entry.Record) return false;
        entry.RecordSize = quint32(record.size());
    }
    fEntries.push_back(entry);
    return true;
}

void TStoredEntries::Index() {
    // Capacity is the smallest power of two, at least 16, that reaches twice the entry count. For
    // example, 100 entries give 256 slots, so the table is at most half full.
    size_t capacity = 16;
    while (capacity < fEntries.size() * 2) capacity *= 2;
    fIndex.assign(capacity, 0);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < fEntries.size(); ++i) {
        size_t at = size_t(fEntries[i].Hash) & mask;
        while (fIndex[at]) at = (at + 1) & mask;
        // Slots hold the position plus one, so that 0 can mean an empty slot.
        fIndex[at] = quint32(i + 1);
    }
    // These arrays are sized from the entries and chunks that exist now. TakeRecord and release
    // index into them, so no Add may follow Index.
    fTaken.reset(new std::atomic<bool>[fEntries.size()]);
    for (size_t i = 0; i < fEntries.size(); ++i) fTaken[i].store(false, std::memory_order_relaxed);
    fChunkLeft.reset(new std::atomic<int>[fChunks.size()]);
    for (size_t c = 0; c < fChunks.size(); ++c)
        fChunkLeft[c].store(fChunks[c].Records, std::memory_order_relaxed);
}

size_t TStoredEntries::indexOf(QByteArrayView path, quint64 hash) const {
    if (fIndex.empty()) return 0;
    const size_t mask = fIndex.size() - 1;
    // The probe moves linearly and wraps through the mask. It always reaches an empty slot,
    // because Index keeps the table at most half full.
    for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
        const quint32 slot = fIndex[at];
        if (!slot) return 0;
        const TEntry& e = fEntries[slot - 1];
        // Different paths can share a hash, so a match also needs the same length and the same
        // bytes.
        if (e.Hash == hash && e.PathSize == size_t(path.size()) &&
            std::memcmp(e.Path, path.data(), size_t(path.size())) == 0)
            return slot;
    }
}

TStoredEntries::TEntry* TStoredEntries::Find(QByteArrayView path) {
    const size_t slot = indexOf(path, QuickHash(path.data(), size_t(path.size()), fSeed));
    return slot ? &fEntries[slot - 1] : nullptr;
}

void TStoredEntries::release(quint32 chunk) {
    // fetch_sub gives the previous count, so only the one thread that brings it from 1 to 0 unmaps
    // the chunk. Setting Data to null then keeps Clear from unmapping it a second time.
    if (fChunkLeft[chunk].fetch_sub(1) != 1) return;
    // The last record of the chunk was taken: nobody reads it any more.
    ::munmap(fChunks[chunk].Data, fChunks[chunk].Size);
    fChunks[chunk].Data = nullptr;
}
