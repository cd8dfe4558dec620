#include "model/SharedTexts.h"

#include "model/MetaData.h"

#include <QSet>
#include <array>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace {
// Longer texts are seldom alike, and each pooled text stays for the life of the process.
constexpr qsizetype kMaxLength = 64;
constexpr qsizetype kMaxEntriesPerShard = 1 << 14;
constexpr size_t kMaxEntriesPerThread = 1 << 14;
constexpr size_t kShards = 16;

// A quick hash of a short text, eight bytes at a time; the pool's texts are at most
// kMaxLength characters and not chosen by an adversary that could gain from collisions.
struct TQuickHash {
    size_t operator()(const QString& text) const noexcept {
        const char* bytes = reinterpret_cast<const char*>(text.constData());
        size_t left = size_t(text.size()) * sizeof(QChar);
        quint64 h = 0x9E3779B97F4A7C15ull ^ left;
        for (; left >= 8; left -= 8, bytes += 8) {
            quint64 word;
            std::memcpy(&word, bytes, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        if (left) {
            quint64 word = 0;
            std::memcpy(&word, bytes, left);
            h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
        }
        return size_t(h ^ (h >> 29));
    }
};

struct TShard {
    std::mutex Lock;
    QSet<QString> Texts;
};

std::array<TShard, kShards>& shards() {
    static std::array<TShard, kShards> pool;
    return pool;
}

// The process-wide copy of a text, taken under its shard's lock. False when the shard is
// full and does not hold it.
bool sharedCopy(QString& text) {
    const size_t pick = size_t(text.size()) * 31 + text.front().unicode() * 7 + text.back().unicode();
    TShard& shard = shards()[pick % kShards];
    std::lock_guard<std::mutex> lock(shard.Lock);
    const auto it = shard.Texts.constFind(text);
    if (it != shard.Texts.cend()) {
        text = *it;
        return true;
    }
    if (shard.Texts.size() >= kMaxEntriesPerShard) return false;
    // The pool keeps a copy of exactly the text's length, never the record's buffer with room
    // to spare.
    QString kept(text.constData(), text.size());
    shard.Texts.insert(kept);
    text = kept;
    return true;
}

void share(QString& text) {
    if (text.isEmpty() || text.size() > kMaxLength) return;
    // Each reading thread remembers the shared copies it met: the same keys and album values
    // come file after file, and looking them up here takes no lock, so the threads do not
    // queue for the process-wide shards.
    thread_local std::unordered_set<QString, TQuickHash> met;
    const auto it = met.find(text);
    if (it != met.end()) {
        text = *it;
        return;
    }
    if (sharedCopy(text) && met.size() < kMaxEntriesPerThread) met.insert(text);
}

// Keys whose values are unlikely to repeat between files.
bool isOwnValue(const QString& key) {
    return key.compare(QLatin1String("TITLE"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("LYRICS"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("UNSYNCEDLYRICS"), Qt::CaseInsensitive) == 0;
}
} // namespace

void ShareRecordTexts(TMetaData& record) {
    for (TTagField& field : record.Fields) {
        share(field.id);
        if (!isOwnValue(field.id)) share(field.value);
    }
    record.Fields.squeeze();
    share(record.Kind);
    share(record.PicParam);
    share(record.Tagver);
    for (QString& tag : record.TagList) share(tag);
    share(record.Vbr);
    share(record.Mode);
    share(record.Codec);
    share(record.Profile);
}
