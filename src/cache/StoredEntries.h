#pragma once
// The cache's entries below one scanned folder, loaded at the start of the scan and looked up
// by the reading threads.
//
// A large library has hundreds of thousands of them, and while the scan runs they sit beside
// the records it makes, so they are kept compact: paths (relative to the folder) in blocks,
// stamps in one array, an open-addressing index, and the stored records in chunks of their
// own mapped from the system. Each record is taken once, by the file's reader; a chunk goes
// back to the system as soon as every record in it was taken, so the stored records do not
// pile up beside the decoded ones (and never sit in the loading thread's malloc arena, whose
// freed room the readers would not reuse).

#include "cache/FileStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <atomic>
#include <memory>
#include <vector>

class TStoredEntries {
public:
    struct TEntry {
        TFileStamp Stamp;
        quint64 Hash = 0;
        const char* Path = nullptr; // relative to the folder, not terminated
        const char* Record = nullptr;
        quint32 PathSize = 0;
        quint32 RecordSize = 0; // 0: no record of the scan's profile
        quint32 Chunk = 0;
        bool Found = false; // by the walk (Finish)
        QByteArrayView PathView() const { return {Path, qsizetype(PathSize)}; }
    };

    TStoredEntries();
    ~TStoredEntries();
    TStoredEntries(const TStoredEntries&) = delete;
    TStoredEntries& operator=(const TStoredEntries&) = delete;

    void Reserve(size_t count);
    // Adds the entry of a path (relative, not seen before); record empty: none to serve.
    // False when the system gives no memory for it.
    bool Add(QByteArrayView path, const TFileStamp& stamp, QByteArrayView record);
    // Makes the entries findable; called once, after the last Add.
    void Index();
    void Clear();

    size_t Count() const { return fEntries.size(); }
    TEntry* Find(QByteArrayView path);
    // Hands the entry's record to use (once for every entry: later calls give false) and
    // lets its chunk go when that was the chunk's last record. use's result is returned.
    template <class F> bool TakeRecord(const TEntry& entry, F&& use);
    std::vector<TEntry>& Entries() { return fEntries; }

private:
    struct TChunk {
        char* Data = nullptr;
        size_t Size = 0;
        size_t Used = 0;
        int Records = 0;
    };
    const char* keepPath(QByteArrayView path);
    const char* keepRecord(QByteArrayView record, quint32& chunk);
    void release(quint32 chunk);
    size_t indexOf(QByteArrayView path, quint64 hash) const;

    const quint64 fSeed;
    std::vector<TEntry> fEntries;
    std::vector<quint32> fIndex; // entry position + 1, 0 for none; a power of two in size
    std::vector<std::unique_ptr<char[]>> fPathBlocks;
    size_t fPathBlockUsed = 0;
    std::vector<TChunk> fChunks;
    std::unique_ptr<std::atomic<int>[]> fChunkLeft; // records not taken yet, by chunk
    std::unique_ptr<std::atomic<bool>[]> fTaken;    // by entry
};

template <class F> bool TStoredEntries::TakeRecord(const TEntry& entry, F&& use) {
    const size_t at = size_t(&entry - fEntries.data());
    if (entry.RecordSize == 0 || fTaken[at].exchange(true)) return false;
    const bool result = use(QByteArray::fromRawData(entry.Record, qsizetype(entry.RecordSize)));
    release(entry.Chunk);
    return result;
}
