#include "tags/apev2/ApeTag.h"

#include "model/ByteReader.h"
#include "model/CodePages.h"
#include "model/FileRewrite.h"

#include <QFile>
#include <QIODevice>

namespace {
constexpr qint64 kFooterSize = 32;
constexpr qint64 kID3v1Size = 128;
constexpr quint32 kFlagHasHeader = 0x80000000u;
constexpr quint32 kFlagIsHeader = 0x20000000u;
constexpr quint32 kBinaryItem = 2;

const char* const kFrontKey = "Cover Art (Front)";
const char* const kBackKey = "Cover Art (Back)";
// ID3v2 picture types, shared by every container's pictures.
constexpr qint32 kTypeOther = 0;
constexpr qint32 kTypeFront = 3;
constexpr qint32 kTypeBack = 4;

QByteArray readAt(QIODevice& stream, qint64 offset, qint64 length) {
    if (offset < 0 || !stream.seek(offset)) return {};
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

QString pictureExt(const QString& mime) {
    const QString m = mime.toLower();
    if (m == QLatin1String("image/gif")) return QStringLiteral(".gif");
    if (m == QLatin1String("image/bmp")) return QStringLiteral(".bmp");
    if (m == QLatin1String("image/png")) return QStringLiteral(".png");
    return QStringLiteral(".jpg");
}

QString mimeFromFirstByte(quint8 b) {
    switch (b) {
    case 0x89:
        return QStringLiteral("image/png");
    case 0x47:
        return QStringLiteral("image/gif");
    case 0x42:
        return QStringLiteral("image/bmp");
    default:
        return QStringLiteral("image/jpeg");
    }
}

void writeHeaderOrFooter(TByteWriter& w, quint32 size, quint32 count, quint32 flags) {
    w.bytes("APETAGEX");
    w.u32le(2000);
    w.u32le(size);
    w.u32le(count);
    w.u32le(flags);
    w.zeros(8);
}
} // namespace

void TApeTag::ResetData() {
    FValid = false;
    FGain = true;
    FVersion = 0;
    FSize = 0;
    PictureCount = 0;
    PictureUpdated = false;
    FComments.clear();
    FCommentCount = 0;
    FBinaryItems.clear();
    FTotalSize = 0;
    FTailShift = 0;
}

bool TApeTag::IsReplayGainKey(const QString& key) {
    static const QStringList keys = {
        QStringLiteral("REPLAYGAIN_TRACK_GAIN"),         QStringLiteral("REPLAYGAIN_TRACK_PEAK"),
        QStringLiteral("REPLAYGAIN_ALBUM_GAIN"),         QStringLiteral("REPLAYGAIN_ALBUM_PEAK"),
        QStringLiteral("REPLAYGAIN_REFERENCE_LOUDNESS"), QStringLiteral("MP3GAIN_MINMAX"),
        QStringLiteral("MP3GAIN_ALBUM_MINMAX"),          QStringLiteral("MP3GAIN_UNDO")};
    return keys.contains(key.toUpper());
}

TApeTag::TTailInfo TApeTag::LocateTail(QIODevice& stream) {
    TTailInfo t;
    t.fileSize = stream.size();
    if (t.fileSize < kFooterSize) return t;
    QByteArray footer = readAt(stream, t.fileSize - kFooterSize, kFooterSize);
    if (footer.size() != kFooterSize) return t;
    if (!footer.startsWith("APETAGEX")) {
        if (t.fileSize >= kID3v1Size && readAt(stream, t.fileSize - kID3v1Size, 3) == "TAG")
            t.tailShift = int(kID3v1Size);
        if (t.fileSize - t.tailShift < kFooterSize) return t;
        footer = readAt(stream, t.fileSize - t.tailShift - kFooterSize, kFooterSize);
        if (footer.size() != kFooterSize) return t;
    }
    t.ok = true;
    if (!footer.startsWith("APETAGEX")) return t;

    TByteReader r(footer);
    r.skip(8);
    t.version = r.u32le();
    t.size = r.u32le();
    t.count = r.u32le();
    t.flags = r.u32le();
    const qint64 footerEnd = t.fileSize - t.tailShift;
    // A size that cannot hold the footer or reaches before the file start is not a tag we
    // can read or cut safely.
    if (!r.ok() || (t.flags & kFlagIsHeader) || t.size < kFooterSize || qint64(t.size) > footerEnd) return t;
    qint64 start = footerEnd - t.size;
    // The header is only cut when it is really there, so a wrong flag never eats audio.
    if ((t.flags & kFlagHasHeader) && start >= kFooterSize &&
        readAt(stream, start - kFooterSize, 8) == "APETAGEX") {
        start -= kFooterSize;
        t.hasHeader = true;
    }
    t.found = true;
    t.tagStart = start;
    t.tagLength = footerEnd - start;
    return t;
}

bool TApeTag::LoadFromStream(QIODevice& AStream) {
    ResetData();
    // Pictures belong to the file read last; they never carry over to the next one.
    Pictures.clear();
    const TTailInfo t = LocateTail(AStream);
    if (!t.ok) return false;
    FTailShift = t.tailShift;
    if (!t.found) return true;

    FValid = true;
    FVersion = int(t.version);
    FSize = t.size;
    FTotalSize = t.tagLength;

    const qint64 itemsStart = t.fileSize - t.tailShift - t.size;
    const QByteArray items = readAt(AStream, itemsStart, t.size - kFooterSize);
    TByteReader r(items);
    // The footer's count is only an upper bound: every item must fit in the tag's bytes.
    for (quint32 i = 0; i < t.count && r.remaining() >= 9; ++i) {
        const quint32 valueSize = r.u32le();
        const quint32 flags = r.u32le();
        const qsizetype keyStart = r.pos();
        const QByteArray rawKey = r.zstring();
        if (!r.ok() || keyStart + rawKey.size() >= items.size()) break; // no terminating zero
        if (qint64(valueSize) > r.remaining()) break;
        const QByteArray value = r.bytes(valueSize);
        const QString key = DecodeAnsi(rawKey).trimmed();

        if (key.startsWith(QLatin1String("Cov"))) {
            TByteReader v(value);
            v.zstring(); // the picture's file name
            if (v.remaining() > 10) {
                TEmbeddedArt art;
                const QByteArray data = v.bytes(v.remaining());
                art.MIME = mimeFromFirstByte(quint8(data[0]));
                art.PType = key == QLatin1String(kFrontKey)  ? kTypeFront
                            : key == QLatin1String(kBackKey) ? kTypeBack
                                                             : kTypeOther;
                art.PData = data;
                Pictures.append(art);
            }
            continue;
        }
        if ((flags & 6u) == kBinaryItem) {
            FBinaryItems.append(TRawItem{rawKey, flags, value});
            continue;
        }
        // The tag counts as ReplayGain-only while every text item is a gain item.
        if (!IsReplayGainKey(key)) FGain = false;
        QString text = FVersion < 1001 ? DecodeAnsi(value) : QString::fromUtf8(value);
        text = trimControls(text);
        text.replace(QChar(0), QLatin1Char('/'));
        FComments.append(key + QLatin1Char('%') + text);
    }
    FCommentCount = int(FComments.size());
    // A tag that carries a picture holds more than gain values: it must not be hidden.
    if (!Pictures.isEmpty()) FGain = false;
    return true;
}

bool TApeTag::ReadFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        ResetData();
        Pictures.clear();
        return false;
    }
    return LoadFromStream(f);
}

QString TApeTag::FieldID(int position) const {
    if (position < 0 || position >= FComments.size()) return {};
    const QString& e = FComments[position];
    const qsizetype p = e.indexOf(QLatin1Char('%'));
    return p < 0 ? e : e.left(p);
}

QString TApeTag::FieldValue(int position) const {
    if (position < 0 || position >= FComments.size()) return {};
    const QString& e = FComments[position];
    const qsizetype p = e.indexOf(QLatin1Char('%'));
    return p < 0 ? QString() : e.mid(p + 1);
}

QByteArray TApeTag::FieldValueUTF8(int position) const {
    return FieldValue(position).toUtf8();
}

int TApeTag::GetIndexOf(const QString& Index) const {
    for (int i = 0; i < FCommentCount && i < FComments.size(); ++i)
        if (FieldID(i).compare(Index, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void TApeTag::SetField(const QString& key, const QString& value) {
    if (key.isEmpty()) return;
    const int i = GetIndexOf(key);
    if (i >= 0) {
        SetFieldValue(i, value);
    } else if (!value.isEmpty()) {
        FComments.append(key + QLatin1Char('%') + value);
        FCommentCount = int(FComments.size());
    }
}

void TApeTag::SetFieldValue(int position, const QString& value) {
    if (position < 0 || position >= FComments.size()) return;
    if (value.isEmpty()) {
        DeleteI(position);
        return;
    }
    FComments[position] = FieldID(position) + QLatin1Char('%') + value;
}

void TApeTag::DeleteI(int Index) {
    if (Index < 0 || Index >= FCommentCount || Index >= FComments.size()) return;
    FComments.removeAt(Index);
    FCommentCount = int(FComments.size());
}

QByteArray TApeTag::BuildTag() {
    FVersion = 2000;
    TByteWriter items;
    quint32 count = 0;
    for (int i = 0; i < FComments.size(); ++i) {
        const QString key = FieldID(i);
        const QByteArray value = FieldValueUTF8(i);
        if (key.isEmpty() || value.isEmpty()) continue;
        items.u32le(quint32(value.size()));
        items.u32le(0);
        items.bytes(EncodeAnsi(key));
        items.u8(0);
        items.bytes(value);
        ++count;
    }
    for (const TRawItem& raw : FBinaryItems) {
        items.u32le(quint32(raw.value.size()));
        items.u32le(raw.flags);
        items.bytes(raw.key);
        items.u8(0);
        items.bytes(raw.value);
        ++count;
    }
    for (const TEmbeddedArt& art : Pictures) {
        if (!art.HasData()) continue;
        const QByteArray key = art.PType == kTypeBack ? kBackKey : kFrontKey;
        QByteArray value = key + pictureExt(art.MIME).toLatin1();
        value.append('\0');
        value.append(art.PData);
        items.u32le(quint32(value.size()));
        items.u32le(kBinaryItem);
        items.bytes(key);
        items.u8(0);
        items.bytes(value);
        ++count;
    }
    const quint32 size = quint32(items.size() + kFooterSize);
    TByteWriter out;
    writeHeaderOrFooter(out, size, count, kFlagHasHeader | kFlagIsHeader);
    out.bytes(items.data());
    writeHeaderOrFooter(out, size, count, kFlagHasHeader);
    return out.data();
}

bool TApeTag::ReplaceTail(const QString& FileName, const QByteArray* block, QString* error) {
    auto failed = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    // The new file is built beside the original and replaces it only when complete: cutting
    // the old tag off in place and appending again would lose the ID3v1 tag (and the APE
    // tag) if the write failed half-way.
    TFileRewrite rw(FileName);
    if (!rw.open()) return failed(rw.errorString());
    const TTailInfo t = LocateTail(rw.original());
    if (!t.ok) {
        rw.abort();
        return failed(QStringLiteral("File too short for an APE tag: %1").arg(FileName));
    }
    if (!block && !t.found) {
        rw.abort();
        return true; // nothing to remove
    }
    const qint64 cutStart = t.found ? t.tagStart : t.fileSize - t.tailShift;
    if (!rw.copyFromOriginal(0, cutStart) || (block && !rw.write(*block)) ||
        (t.tailShift && !rw.copyFromOriginal(t.fileSize - t.tailShift, t.tailShift)) || !rw.commit())
        return failed(rw.errorString());
    return true;
}

bool TApeTag::RemoveFromFile(const QString& FileName, QString* error) {
    return ReplaceTail(FileName, nullptr, error);
}

bool TApeTag::SaveToFile(const QString& FileName, QString* error) {
    qint64 itemBytes = 0;
    for (const TEmbeddedArt& art : Pictures) itemBytes += art.PData.size() + 64;
    for (const QString& c : FComments) itemBytes += c.size() * 3 + 9;
    if (itemBytes > qint64(0x7FFFFFFF) - 2 * kFooterSize) {
        if (error) *error = QStringLiteral("APE tag too large");
        return false;
    }
    const QByteArray block = BuildTag();
    return ReplaceTail(FileName, &block, error);
}
