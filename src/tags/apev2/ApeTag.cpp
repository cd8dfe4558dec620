/*
 * Finds the blocks at the end of a file (ID3v1, an APE tag, a Lyrics3v2 block), parses the APE
 * items into fItems and shows them as record-key fields, with Track and Disc values split into
 * number and total. Edits rewrite fItems in place through itemsOf and replaceItems, and Render
 * serialises fItems with a header and footer. Read or Parse must come first: Read resets
 * everything. A damaged tag keeps its problem text, and Render then refuses, so a rewrite cannot
 * drop bytes it failed to parse.
 */
#include "tags/apev2/ApeTag.h"

#include "model/ByteReader.h"
#include "model/CodePages.h"
#include "tags/apev2/ApeKeyTable.h"

#include <QBuffer>
#include <QIODevice>

namespace {
// Header and footer are each 32 bytes: "APETAGEX", version, size, count, flags and 8 zero bytes.
constexpr qint64 kFooterSize = 32;
constexpr qint64 kId3v1Size = 128;
constexpr qint64 kLyricsTrailer = 15; // six size digits and "LYRICS200"
constexpr quint32 kFlagHasHeader = 0x80000000u;
constexpr quint32 kFlagIsHeader = 0x20000000u;
// The item type is held in flag bits 1 and 2. Binary is 2 and reserved is 6; the other two values
// are read as text by isText.
constexpr quint32 kTypeMask = 6u;
constexpr quint32 kTypeBinary = 2u;
constexpr quint32 kTypeReserved = 6u;
// A cover item must hold more than a few bytes of picture to count as one.
constexpr qsizetype kMinPicture = 11;

// The result may be shorter than length at the end of the stream. It is empty on a bad offset or a
// failed seek, so callers compare sizes.
QByteArray readAt(QIODevice& stream, qint64 offset, qint64 length) {
    if (offset < 0 || length < 0 || !stream.seek(offset)) return {};
    return stream.read(length);
}

// Blanks, control characters and zero characters are cut from both ends.
QString trimControls(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 0x20) ++b;
    while (e > b && s[e - 1].unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

QString mimeOf(const QByteArray& data) {
    if (data.startsWith("\x89PNG")) return QStringLiteral("image/png");
    if (data.startsWith("GIF8")) return QStringLiteral("image/gif");
    if (data.startsWith("BM")) return QStringLiteral("image/bmp");
    if (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
    // Any bytes not recognised are labelled JPEG.
    return QStringLiteral("image/jpeg");
}

QString extensionOf(const QString& mime) {
    const QString m = mime.toLower();
    if (m == QLatin1String("image/png")) return QStringLiteral(".png");
    if (m == QLatin1String("image/gif")) return QStringLiteral(".gif");
    if (m == QLatin1String("image/bmp")) return QStringLiteral(".bmp");
    if (m == QLatin1String("image/webp")) return QStringLiteral(".webp");
    // The comparison ignores case, and an unknown type gets ".jpg".
    return QStringLiteral(".jpg");
}

// The picture bytes of a cover item: what follows the file name and its zero byte.
QByteArray pictureData(const QByteArray& value) {
    const qsizetype zero = value.indexOf('\0');
    // Without a zero byte there is no picture, so isPicture rejects the item.
    return zero < 0 ? QByteArray() : value.mid(zero + 1);
}

void writeHeaderOrFooter(TByteWriter& w, quint32 size, quint32 count, quint32 flags) {
    w.bytes("APETAGEX");
    // The version written is always 2000, so a tag read as APEv1 is rendered as APEv2.
    w.u32le(2000);
    w.u32le(size);
    w.u32le(count);
    w.u32le(flags);
    w.zeros(8);
}

QString keyText(const QByteArray& key) {
    return QString::fromLatin1(key).trimmed();
}

// The last 128 bytes are an ID3v1 tag, not the end of an APE tag whose data reads "TAG".
bool isId3v1(const QByteArray& last) {
    return last.size() == kId3v1Size && last.startsWith("TAG") &&
           last.mid(kId3v1Size - kFooterSize, 8) != "APETAGEX";
}

QString joinNumber(const QString& number, const QString& total) {
    // Example: "3" and "12" give "3/12", "" and "12" give "/12", and "3" and "" give "3".
    return total.isEmpty() ? number : number + QLatin1Char('/') + total;
}
} // namespace

void TApeTag::reset() {
    fItems.clear();
    fLayout = {};
    fVersion = 2000;
    fValid = false;
    fDamaged = false;
    fProblem.clear();
}

void TApeTag::setDamaged(const QString& why) {
    // Only the first reason is kept; later failures add nothing.
    if (!fDamaged) fProblem = why;
    fDamaged = true;
}

bool TApeTag::IsReplayGainKey(const QString& key) {
    static const QStringList keys = {
        QStringLiteral("REPLAYGAIN_TRACK_GAIN"),         QStringLiteral("REPLAYGAIN_TRACK_PEAK"),
        QStringLiteral("REPLAYGAIN_ALBUM_GAIN"),         QStringLiteral("REPLAYGAIN_ALBUM_PEAK"),
        QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS"), QStringLiteral("MP3GAIN_MINMAX"),
        QStringLiteral("MP3GAIN_ALBUM_MINMAX"),          QStringLiteral("MP3GAIN_UNDO")};
    // Matching trims the key and ignores case.
    return keys.contains(key.trimmed().toUpper());
}

TApeTag::TTailLayout TApeTag::LocateTail(QIODevice& stream, qint64 headEnd) {
    TTailLayout t;
    t.FileSize = stream.size();
    // end moves backward past each block found. headEnd marks the end of the tag at the start of
    // the file, and no block may reach into it.
    qint64 end = t.FileSize;
    if (end >= kId3v1Size && isId3v1(readAt(stream, end - kId3v1Size, kId3v1Size))) {
        t.Id3v1 = {end - kId3v1Size, kId3v1Size};
        end -= kId3v1Size;
    }
    // The APE tag and a Lyrics3v2 block, in either order, in front of the ID3v1 tag.
    bool more = true;
    // Each pass takes at most one block off the end. The IsPresent checks mean each kind is found
    // once, so the loop ends.
    while (more) {
        more = false;
        if (!t.Ape.IsPresent() && end >= kFooterSize) {
            const QByteArray footer = readAt(stream, end - kFooterSize, kFooterSize);
            if (footer.size() == kFooterSize && footer.startsWith("APETAGEX")) {
                TByteReader r(footer);
                r.skip(12);
                const quint32 size = r.u32le();
                r.skip(4);
                const quint32 flags = r.u32le();
                // The size counts the items and the footer, not the header. For example, end 1000
                // and size 132 put the items at 868 and the footer at 968.
                const qint64 itemsStart = end - qint64(size);
                QString problem;
                if (flags & kFlagIsHeader)
                    problem = QStringLiteral("its footer is marked as a header");
                else if (size < kFooterSize)
                    problem = QStringLiteral("its size %1 is smaller than its footer").arg(size);
                else if (itemsStart < 0)
                    problem = QStringLiteral("its size %1 reaches before the start of the file").arg(size);
                else if (itemsStart < headEnd)
                    problem =
                        QStringLiteral("its size %1 reaches into the tag at the start of the file").arg(size);
                if (!problem.isEmpty()) {
                    // Only the footer is known to be the tag's; nothing in front of it is touched.
                    t.Ape = {end - kFooterSize, kFooterSize};
                    t.ApeDamaged = true;
                    t.ApeProblem = problem;
                    end -= kFooterSize;
                    // The break stops the scan, so a Lyrics3 block in front of a damaged tag is
                    // not looked for.
                    break;
                }
                qint64 start = itemsStart;
                // The header counts only when it is really there, so a wrong flag never eats audio.
                if ((flags & kFlagHasHeader) && start - kFooterSize >= headEnd &&
                    readAt(stream, start - kFooterSize, 8) == "APETAGEX") {
                    start -= kFooterSize;
                    t.ApeHasHeader = true;
                }
                // The tag span runs from the header, if there is one, through the footer.
                t.Ape = {start, end - start};
                end = start;
                more = true;
                continue;
            }
        }
        // 26 bytes is the least room for "LYRICSBEGIN" plus the 15-byte trailer.
        if (!t.Lyrics3.IsPresent() && end >= kLyricsTrailer + 11) {
            const QByteArray trailer = readAt(stream, end - kLyricsTrailer, kLyricsTrailer);
            if (trailer.size() == kLyricsTrailer && trailer.endsWith("LYRICS200")) {
                bool digits = true;
                for (int i = 0; i < 6; ++i) digits = digits && trailer[i] >= '0' && trailer[i] <= '9';
                // The size counts the block from "LYRICSBEGIN" up to the size digits.
                const qint64 size = digits ? trailer.left(6).toLongLong() : -1;
                // Example: digits "000100" with end at 2000 give a start of 2000 − 15 − 100 =
                // 1885.
                const qint64 start = end - kLyricsTrailer - size;
                if (size >= 11 && start >= headEnd && readAt(stream, start, 11) == "LYRICSBEGIN") {
                    t.Lyrics3 = {start, end - start};
                    end = start;
                    more = true;
                }
            }
        }
    }
    // TailStart is where the audio ends, in front of every tail block found.
    t.TailStart = end;
    return t;
}

bool TApeTag::Read(QIODevice& stream, qint64 headEnd) {
    reset();
    fLayout = LocateTail(stream, headEnd);
    // The result is false only when there is no APE tag. A damaged tag still returns true and is
    // marked valid.
    if (!fLayout.Ape.IsPresent()) return false;
    fValid = true;
    const qint64 footerStart = fLayout.Ape.End() - kFooterSize;
    TByteReader r(readAt(stream, footerStart, kFooterSize));
    r.skip(8);
    const quint32 version = r.u32le();
    const quint32 size = r.u32le();
    const quint32 count = r.u32le();
    fVersion = int(version);
    if (fLayout.ApeDamaged) {
        // No items are parsed, so fItems stays empty and Render returns fProblem.
        setDamaged(QStringLiteral("The APE tag is damaged: %1").arg(fLayout.ApeProblem));
        return true;
    }
    // The tag is not damaged here, so size is at least 32 and the items start at or after headEnd.
    const QByteArray items = readAt(stream, footerStart - (size - kFooterSize), size - kFooterSize);
    if (items.size() != qsizetype(size - kFooterSize)) {
        setDamaged(QStringLiteral("The APE tag could not be read"));
        return true;
    }
    parseItems(items, count);
    return true;
}

bool TApeTag::Parse(const QByteArray& tag) {
    QByteArray copy = tag;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return Read(buffer);
}

void TApeTag::parseItems(const QByteArray& items, quint32 count) {
    TByteReader r(items);
    // An item needs at least 4 size bytes, 4 flag bytes and the key's zero byte, which is 9.
    for (quint32 i = 0; i < count && !r.atEnd(); ++i) {
        // A footer counting more items than there are is common; the bytes decide.
        if (r.remaining() < 9) {
            setDamaged(QStringLiteral("The APE tag is damaged: item %1 runs past its footer").arg(i + 1));
            return;
        }
        TItem item;
        const quint32 valueSize = r.u32le();
        item.Flags = r.u32le();
        const qsizetype keyStart = r.pos();
        item.Key = r.zstring();
        // If the key reaches the end of the data, no zero byte ended it.
        if (keyStart + item.Key.size() >= items.size()) {
            setDamaged(QStringLiteral("The APE tag is damaged: the key of item %1 has no end").arg(i + 1));
            return;
        }
        if (qint64(valueSize) > r.remaining()) {
            setDamaged(QStringLiteral("The APE tag is damaged: item %1 runs past its footer").arg(i + 1));
            return;
        }
        item.Value = r.bytes(valueSize);
        // APEv1 texts are 8-bit; kept as UTF-8 so that the tag renders as APEv2.
        if (fVersion < 2000 && isText(item)) item.Value = DecodeAnsi(item.Value).toUtf8();
        fItems.append(item);
    }
    // Zero bytes after the last item are padding; anything else would be lost by a rewrite.
    const QByteArray rest = r.bytes(r.remaining());
    // The tag is damaged if anything but zero bytes follows the last item. Fields are still shown,
    // but Render refuses.
    if (rest.count('\0') != rest.size())
        setDamaged(QStringLiteral("The APE tag is damaged: %1 bytes after its last item").arg(rest.size()));
}

bool TApeTag::isText(const TItem& item) const {
    const quint32 type = item.Flags & kTypeMask;
    return type != kTypeBinary && type != kTypeReserved;
}

bool TApeTag::isPicture(const TItem& item) const {
    // The item must be binary, have a "Cover Art (...)" key, and hold at least kMinPicture bytes
    // after the file name.
    return (item.Flags & kTypeMask) == kTypeBinary && TApeKeyTable::IsPictureKey(keyText(item.Key)) &&
           pictureData(item.Value).size() >= kMinPicture;
}

QStringList TApeTag::textValues(const TItem& item) const {
    QStringList out;
    // Values are separated by zero bytes. Parts that trim to nothing are dropped.
    for (const QString& part : QString::fromUtf8(item.Value).split(QChar(0))) {
        const QString v = trimControls(part);
        if (!v.isEmpty()) out << v;
    }
    return out;
}

bool TApeTag::IsGainOnly() const {
    // An empty tag, or one holding only non-picture binary items, also counts as gain only.
    for (const TItem& item : fItems) {
        if (isPicture(item)) return false;
        if (isText(item) && !IsReplayGainKey(keyText(item.Key))) return false;
    }
    return true;
}

QList<TTagField> TApeTag::Fields() const {
    QList<TTagField> out;
    for (const TItem& item : fItems) {
        if (!isText(item)) continue;
        const QString key = keyText(item.Key);
        QString numberKey;
        QString totalKey;
        if (TApeKeyTable::IsNumberWithTotal(key, &numberKey, &totalKey)) {
            for (const QString& v : textValues(item)) {
                const qsizetype slash = v.indexOf(QLatin1Char('/'));
                const QString number = (slash < 0 ? v : v.left(slash)).trimmed();
                const QString total = slash < 0 ? QString() : v.mid(slash + 1).trimmed();
                // Example: "3/12" gives TRACK 3 and TOTALTRACKS 12; "/12" gives only the total.
                if (!number.isEmpty()) out.append({numberKey, number});
                if (!total.isEmpty()) out.append({totalKey, total});
            }
            continue;
        }
        const QString recordKey = TApeKeyTable::RecordKey(key);
        for (const QString& v : textValues(item)) out.append({recordKey, v});
    }
    return out;
}

QList<int> TApeTag::itemsOf(const QString& recordKey) const {
    QList<int> out;
    for (int i = 0; i < fItems.size(); ++i)
        if (isText(fItems[i]) && TApeKeyTable::RecordKey(keyText(fItems[i].Key)) == recordKey) out << i;
    return out;
}

void TApeTag::replaceItems(const QList<int>& indexes, const QByteArray& apeKey, const QStringList& values) {
    QByteArray value;
    for (int i = 0; i < values.size(); ++i) {
        if (i) value.append('\0');
        value.append(values[i].toUtf8());
    }
    if (values.isEmpty()) {
        // Removing from the highest index down keeps the lower indexes valid.
        for (qsizetype i = indexes.size() - 1; i >= 0; --i) fItems.removeAt(indexes[i]);
        return;
    }
    if (indexes.isEmpty()) {
        // A new item gets flags 0, which isText reads as text.
        fItems.append(TItem{apeKey, 0, value});
        return;
    }
    // The first item keeps its place, key and flags; further items of the key go.
    fItems[indexes.first()].Value = value;
    for (qsizetype i = indexes.size() - 1; i >= 1; --i) fItems.removeAt(indexes[i]);
}

bool TApeTag::SetValues(const QString& key, const QStringList& values, QString* why) {
    auto refuse = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    QStringList kept;
    for (const QString& v : values) {
        if (v.contains(QChar(0))) return refuse(QStringLiteral("An APE value cannot hold a zero character"));
        // Empty strings are dropped, so a list of only empties removes the key's items.
        if (!v.isEmpty()) kept << v;
    }
    // A native synonym (ALBUM ARTIST, DISCNUMBER) edits its record key.
    const QString recordKey = TApeKeyTable::RecordKey(key);
    if (recordKey == QLatin1String("TRACK") || recordKey == QLatin1String("DISC") ||
        recordKey == QLatin1String("TOTALTRACKS") || recordKey == QLatin1String("TOTALDISCS"))
        return setNumberOrTotal(recordKey, kept);
    const QList<int> indexes = itemsOf(recordKey);
    const QString apeKey = TApeKeyTable::ApeKey(recordKey);
    // The key is checked only when a new item is made; existing items keep the key they were read
    // with.
    if (indexes.isEmpty() && !kept.isEmpty() && !TApeKeyTable::IsValidKey(apeKey))
        return refuse(QStringLiteral("\"%1\" cannot be an APE item key").arg(apeKey));
    replaceItems(indexes, apeKey.toLatin1(), kept);
    return true;
}

bool TApeTag::setNumberOrTotal(const QString& key, const QStringList& values) {
    const bool track = key == QLatin1String("TRACK") || key == QLatin1String("TOTALTRACKS");
    const QString numberKey = track ? QStringLiteral("TRACK") : QStringLiteral("DISC");
    const QString totalKey = track ? QStringLiteral("TOTALTRACKS") : QStringLiteral("TOTALDISCS");
    if (key == totalKey) {
        // A total kept in an item of its own moves into the number's item.
        const QList<int> separate = itemsOf(totalKey);
        // This must run before the number's items are looked up below, because removing items
        // shifts the indexes.
        for (qsizetype i = separate.size() - 1; i >= 0; --i) fItems.removeAt(separate[i]);
    }
    const QList<int> numberItems = itemsOf(numberKey);
    // Numbers and totals of the item that holds them, value by value.
    QStringList numbers;
    QStringList totals;
    if (!numberItems.isEmpty()) {
        for (const QString& v : textValues(fItems[numberItems.first()])) {
            const qsizetype slash = v.indexOf(QLatin1Char('/'));
            numbers << (slash < 0 ? v : v.left(slash)).trimmed();
            totals << (slash < 0 ? QString() : v.mid(slash + 1).trimmed());
        }
    }
    (key == numberKey ? numbers : totals) = values;
    QStringList joined;
    for (qsizetype i = 0; i < std::max(numbers.size(), totals.size()); ++i) {
        const QString v = joinNumber(i < numbers.size() ? numbers[i] : QString(),
                                     i < totals.size() ? totals[i] : QString());
        if (!v.isEmpty()) joined << v;
    }
    replaceItems(numberItems, TApeKeyTable::ApeKey(numberKey).toLatin1(), joined);
    return true;
}

QList<TEmbeddedArt> TApeTag::Pictures() const {
    QList<TEmbeddedArt> out;
    for (const TItem& item : fItems) {
        if (!isPicture(item)) continue;
        TEmbeddedArt art;
        art.PData = pictureData(item.Value);
        // The MIME type comes from the picture bytes, not from the file name.
        art.MIME = mimeOf(art.PData);
        art.PType = TApeKeyTable::PictureType(keyText(item.Key));
        out.append(art);
    }
    return out;
}

bool TApeTag::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    QList<TEmbeddedArt> wanted;
    for (const TEmbeddedArt& art : pictures)
        if (art.HasData()) wanted.append(art);
    // used marks each wanted picture already matched by an existing item, so one existing item
    // matches at most one picture.
    QList<bool> used(wanted.size(), false);

    // A picture that is already there keeps its item as it is (key, file name, flags).
    QList<TItem> items;
    qsizetype insertAt = -1;
    for (const TItem& item : fItems) {
        if (!isPicture(item)) {
            items.append(item);
            continue;
        }
        const QByteArray data = pictureData(item.Value);
        const qint32 type = TApeKeyTable::PictureType(keyText(item.Key));
        bool keep = false;
        for (qsizetype j = 0; j < wanted.size() && !keep; ++j) {
            if (used[j] || wanted[j].PType != type || wanted[j].PData != data) continue;
            used[j] = true;
            keep = true;
        }
        if (keep)
            items.append(item);
        else if (insertAt < 0)
            insertAt = items.size();
    }
    QList<TItem> added;
    for (qsizetype j = 0; j < wanted.size(); ++j) {
        if (used[j]) continue;
        const QString key = TApeKeyTable::PictureKey(wanted[j].PType);
        // Example: a front JPEG gets "Cover Art (Front).jpg", a zero byte, then the picture.
        QByteArray value = (key + extensionOf(wanted[j].MIME)).toLatin1();
        value.append('\0');
        value.append(wanted[j].PData);
        added.append(TItem{key.toLatin1(), kTypeBinary, value});
    }
    if (insertAt < 0) insertAt = items.size();
    for (qsizetype j = 0; j < added.size(); ++j) items.insert(insertAt + j, added[j]);

    // Keys are unique in a tag: two pictures of one type have no two names.
    QStringList keys;
    for (const TItem& item : items) {
        // Binary cover items too small to count as pictures still hold their key, so they are
        // checked here as well.
        if ((item.Flags & kTypeMask) != kTypeBinary || !TApeKeyTable::IsPictureKey(keyText(item.Key)))
            continue;
        const QString k = keyText(item.Key).toUpper();
        if (keys.contains(k)) {
            if (why)
                *why =
                    QStringLiteral("An APE tag holds one picture of each type (%1)").arg(keyText(item.Key));
            // On refusal fItems is left as it was.
            return false;
        }
        keys << k;
    }
    fItems = items;
    return true;
}

void TApeTag::Clear() {
    // Only the items are cleared. The layout and the damaged state stay, so a damaged tag still
    // cannot render.
    fItems.clear();
}

bool TApeTag::Render(QByteArray& out, QString* why) const {
    if (fDamaged) {
        if (why) *why = fProblem;
        return false;
    }
    qint64 bytes = kFooterSize;
    // Example: key "Title" with value "Hi" takes 9 + 5 + 2 = 16 bytes, so bytes is 48 and the
    // output is 80 bytes with the header.
    for (const TItem& item : fItems) bytes += 9 + item.Key.size() + item.Value.size();
    // The size field is 32 bits; the whole tag must also fit one byte array.
    if (bytes + kFooterSize > qint64(0x7FFFFFFF)) {
        if (why) *why = QStringLiteral("The APE tag would be too large (%1 bytes)").arg(bytes);
        return false;
    }
    TByteWriter w;
    // The header and footer both carry the size without the header; only the header has the
    // is-header flag.
    writeHeaderOrFooter(w, quint32(bytes), quint32(fItems.size()), kFlagHasHeader | kFlagIsHeader);
    for (const TItem& item : fItems) {
        w.u32le(quint32(item.Value.size()));
        w.u32le(item.Flags);
        w.bytes(item.Key);
        w.u8(0);
        w.bytes(item.Value);
    }
    writeHeaderOrFooter(w, quint32(bytes), quint32(fItems.size()), kFlagHasHeader);
    out = w.data();
    return true;
}
