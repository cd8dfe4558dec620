#include "model/SharedTexts.h"

#include "model/MetaData.h"

#include <QHash>
#include <QSet>
#include <array>
#include <mutex>

namespace {
// Longer texts are seldom alike, and each pooled text stays for the life of the process.
constexpr qsizetype kMaxLength = 64;
constexpr qsizetype kMaxEntriesPerShard = 1 << 14;
constexpr size_t kShards = 16;

struct TShard {
    std::mutex Lock;
    QSet<QString> Texts;
};

std::array<TShard, kShards>& shards() {
    static std::array<TShard, kShards> pool;
    return pool;
}

void share(QString& text) {
    if (text.isEmpty() || text.size() > kMaxLength) return;
    // The shard from a few characters: the set hashes the whole text once more anyway.
    const size_t pick = size_t(text.size()) * 31 + text.front().unicode() * 7 + text.back().unicode();
    TShard& shard = shards()[pick % kShards];
    std::lock_guard<std::mutex> lock(shard.Lock);
    const auto it = shard.Texts.constFind(text);
    if (it != shard.Texts.cend()) {
        text = *it;
        return;
    }
    if (shard.Texts.size() >= kMaxEntriesPerShard) return;
    // The pool keeps a copy of exactly the text's length, never the record's buffer with room
    // to spare.
    QString kept(text.constData(), text.size());
    shard.Texts.insert(kept);
    text = kept;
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
