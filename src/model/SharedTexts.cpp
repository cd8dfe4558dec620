#include "model/SharedTexts.h"

#include "model/MetaData.h"
#include "model/QuickHash.h"

#include <QSet>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
constexpr qsizetype kMaxEntriesPerShard = 1 << 14;
constexpr size_t kMaxEntriesPerThread = 1 << 14;
constexpr size_t kShards = 16;

constexpr qsizetype kBlockChars = 16 * 1024;

// A shard's texts live in blocks that are never freed (nor is the pool: it outlives every
// record, also at exit), so a pooled text can be a QString over raw data: copies of it take
// and drop no reference, and threads handing the same keys and values to record after record
// do not fight over one reference count.
struct TShard {
    std::mutex Lock;
    QSet<QString> Texts;
    std::vector<std::unique_ptr<char16_t[]>> Blocks;
    qsizetype BlockUsed = kBlockChars;

    QString Keep(const QString& text) {
        const qsizetype n = text.size();
        if (BlockUsed + n > kBlockChars) {
            Blocks.emplace_back(new char16_t[size_t(kBlockChars)]);
            BlockUsed = 0;
        }
        char16_t* at = Blocks.back().get() + BlockUsed;
        std::memcpy(at, text.constData(), size_t(n) * sizeof(char16_t));
        BlockUsed += n;
        return QString::fromRawData(reinterpret_cast<const QChar*>(at), n);
    }
};

std::array<TShard, kShards>& shards() {
    static auto* pool = new std::array<TShard, kShards>;
    return *pool;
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
    const QString kept = shard.Keep(text);
    shard.Texts.insert(kept);
    text = kept;
    return true;
}

// The pooled texts one thread met, by the bytes it met them as: an open-addressing table
// whose keys live in one buffer.
class TMetTexts {
public:
    const QString* Find(const char* key, size_t size, quint64 hash) const {
        if (fSlots.empty()) return nullptr;
        const size_t mask = fSlots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            const TSlot& slot = fSlots[i];
            if (slot.Text.isNull()) return nullptr;
            if (slot.Hash == hash && slot.KeySize == size &&
                std::memcmp(fKeys.data() + slot.KeyAt, key, size) == 0)
                return &slot.Text;
        }
    }
    // Remembers a pooled text (when there is room).
    void Add(const char* key, size_t size, quint64 hash, const QString& text) {
        if (fUsed >= kMaxEntriesPerThread) return;
        if ((fUsed + 1) * 2 > fSlots.size()) grow();
        TSlot slot;
        slot.Hash = hash;
        slot.KeyAt = fKeys.size();
        slot.KeySize = size;
        slot.Text = text;
        fKeys.append(key, size);
        place(std::move(slot));
        ++fUsed;
    }

private:
    struct TSlot {
        quint64 Hash = 0;
        size_t KeyAt = 0;
        size_t KeySize = 0;
        QString Text; // null: an empty slot
    };
    void place(TSlot&& slot) {
        const size_t mask = fSlots.size() - 1;
        size_t i = size_t(slot.Hash) & mask;
        while (!fSlots[i].Text.isNull()) i = (i + 1) & mask;
        fSlots[i] = std::move(slot);
    }
    void grow() {
        std::vector<TSlot> old(std::max<size_t>(64, fSlots.size() * 2));
        old.swap(fSlots);
        for (TSlot& slot : old)
            if (!slot.Text.isNull()) place(std::move(slot));
    }

    std::vector<TSlot> fSlots; // a power of two in size
    std::string fKeys;
    size_t fUsed = 0;
};

// The tables of texts a thread met: by their characters (records read from files) and by
// their encoding (records decoded from the cache).
TMetTexts& metByCharacters() {
    thread_local TMetTexts met;
    return met;
}

TMetTexts& metByEncoding() {
    thread_local TMetTexts met;
    return met;
}

// The pooled copy of a made text, remembered in met under the key (when the pool takes it).
QString keep(TMetTexts& met, const char* key, size_t size, quint64 hash, QString text) {
    if (text.isEmpty() || text.size() > kMaxSharedTextLength) return text;
    if (sharedCopy(text)) met.Add(key, size, hash, text);
    return text;
}

void share(QString& text) {
    if (text.isEmpty() || text.size() > kMaxSharedTextLength) return;
    TMetTexts& met = metByCharacters();
    const char* key = reinterpret_cast<const char*>(text.constData());
    const size_t size = size_t(text.size()) * sizeof(QChar);
    const quint64 hash = QuickHash(key, size);
    if (const QString* known = met.Find(key, size, hash)) {
        text = *known;
        return;
    }
    // The key's bytes (text's own) are copied by the table before text is replaced.
    text = keep(met, key, size, hash, text);
}
} // namespace

bool IsOwnValueKey(QStringView key) {
    // Keys whose values are unlikely to repeat between files.
    return key.compare(QLatin1String("TITLE"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("LYRICS"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("UNSYNCEDLYRICS"), Qt::CaseInsensitive) == 0;
}

const QString* MetEncodedText(const char* bytes, qsizetype size, quint64* hash) {
    *hash = QuickHash(bytes, size_t(size));
    return metByEncoding().Find(bytes, size_t(size), *hash);
}

QString KeepEncodedText(const char* bytes, qsizetype size, quint64 hash, QString text) {
    return keep(metByEncoding(), bytes, size_t(size), hash, std::move(text));
}

void ShareRecordTexts(TMetaData& record) {
    for (TTagField& field : record.Fields) {
        share(field.id);
        if (!IsOwnValueKey(field.id)) share(field.value);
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
