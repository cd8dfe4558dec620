#include "cache/RecordCodec.h"

#include "model/ByteReader.h"
#include "model/QuickHash.h"
#include "model/SharedTexts.h"

#include <cstring>

// The codec names every member. A member added to TMetaData changes its size: then this
// stops compiling until the member is written and read below (and kRecordCodecFormat bumped).
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(TMetaData) == 384,
              "TMetaData changed: encode and decode the new member in RecordCodec.cpp");
#endif

namespace {

constexpr qsizetype kChecksumBytes = 8;
constexpr quint64 kChecksumSeed = 0x7665636f72647331ull;

quint64 checksumOf(const char* bytes, qsizetype size) {
    return QuickHash(bytes, size_t(size), kChecksumSeed);
}

// The codec's own items on top of the project's byte writer: counts as 7-bit groups (low first,
// high bit: more follow) and texts as a count header (0: null; else (length << 1 | wide) + 1)
// followed by Latin-1 bytes or, when a character needs more, UTF-16LE code units.
class TWriter {
public:
    void Byte(quint8 v) { fOut.u8(v); }
    void Count(quint64 v) {
        while (v >= 0x80) {
            fOut.u8(quint8(v) | 0x80);
            v >>= 7;
        }
        fOut.u8(quint8(v));
    }
    void Int64(qint64 v) { fOut.u64le(quint64(v)); }
    void Int32(qint32 v) { fOut.u32le(quint32(v)); }
    void Double(double v) {
        quint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        fOut.u64le(bits);
    }
    void String(const QString& s) {
        if (s.isNull()) {
            Count(0);
            return;
        }
        const qsizetype n = s.size();
        const QChar* chars = s.constData();
        bool wide = false;
        for (qsizetype i = 0; i < n && !wide; ++i) wide = chars[i].unicode() > 0xFF;
        Count((quint64(n) << 1 | quint64(wide)) + 1);
        QByteArray& out = fOut.data();
        const qsizetype at = out.size();
        out.resize(at + (wide ? 2 * n : n));
        char* p = out.data() + at;
        for (qsizetype i = 0; i < n; ++i) {
            const quint16 u = chars[i].unicode();
            if (wide) {
                p[2 * i] = char(quint8(u));
                p[2 * i + 1] = char(quint8(u >> 8));
            } else {
                p[i] = char(u);
            }
        }
    }
    QByteArray Take() { return std::move(fOut.data()); }

private:
    TByteWriter fOut;
};

// Reads what TWriter wrote through the project's bounds-checked reader: a read past the end
// gives zeros and empty texts and leaves Ok() false.
class TReader {
public:
    explicit TReader(const QByteArray& in) : fIn(in) {}

    bool Ok() const { return fIn.ok(); }
    bool AtEnd() const { return fIn.atEnd(); }

    quint8 Byte() { return fIn.u8(); }
    quint64 Count() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = fIn.u8();
            if (!fIn.ok()) return 0;
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        fIn.skip(fIn.remaining() + 1); // too long: damage
        return 0;
    }
    qint64 Int64() { return qint64(fIn.u64le()); }
    qint32 Int32() { return qint32(fIn.u32le()); }
    double Double() {
        const quint64 bits = fIn.u64le();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // shared: the pool's copy when the text is short enough to be pooled (SharedTexts).
    QString String(bool shared = false) {
        const qsizetype start = fIn.pos();
        const quint64 header = Count();
        if (!fIn.ok() || header == 0) return QString();
        const quint64 n = (header - 1) >> 1;
        const bool wide = (header - 1) & 1;
        const quint64 bytes = wide ? n * 2 : n;
        if (n > quint64(fIn.remaining()) || bytes > quint64(fIn.remaining())) {
            fIn.skip(fIn.remaining() + 1);
            return QString();
        }
        const char* at = fIn.data().constData() + fIn.pos();
        fIn.skip(qsizetype(bytes));
        if (shared && n > 0 && n <= quint64(kMaxSharedTextLength)) {
            // The header and the characters together: only this text is encoded so.
            const char* encoded = fIn.data().constData() + start;
            return SharedTextOfEncoding(encoded, qsizetype(at - encoded) + qsizetype(bytes),
                                        [&] { return text(at, n, wide); });
        }
        return text(at, n, wide);
    }

private:
    static QString text(const char* at, quint64 n, bool wide) {
        if (!wide) return QString::fromLatin1(at, qsizetype(n)); // empty, not null, for none
        QString s(qsizetype(n), Qt::Uninitialized);
        QChar* out = s.data();
        for (quint64 i = 0; i < n; ++i)
            out[i] = QChar(char16_t(quint8(at[2 * i]) | quint16(quint8(at[2 * i + 1])) << 8));
        return s;
    }
    TByteReader fIn;
};

} // namespace

QByteArray EncodeRecord(const TMetaData& r) {
    TWriter w;
    w.Byte(kRecordCodecFormat);
    w.String(r.Kind);
    w.Int64(r.Size);
    w.Double(r.Date);
    w.Byte(quint8(r.ReadMode));
    w.Count(quint64(r.Fields.size()));
    for (const TTagField& f : r.Fields) {
        w.String(f.id);
        w.String(f.value);
    }
    w.String(r.PicParam);
    w.Byte(r.UnicodeTags ? 1 : 0);
    w.String(r.Tagver);
    for (const QString& t : r.TagList) w.String(t);
    w.Int64(r.Time);
    w.Int32(r.Bitrate);
    w.Int32(r.Samplerate);
    w.String(r.Vbr);
    w.String(r.Mode);
    w.String(r.Codec);
    w.String(r.Profile);
    w.String(r.Info);
    QByteArray bytes = w.Take();
    const quint64 sum = checksumOf(bytes.constData(), bytes.size());
    for (int i = 0; i < kChecksumBytes; ++i) bytes.append(char(quint8(sum >> (8 * i))));
    return bytes;
}

bool DecodeRecord(const QByteArray& stored, TMetaData& r, bool share) {
    if (stored.size() <= kChecksumBytes) return false;
    const qsizetype size = stored.size() - kChecksumBytes;
    quint64 sum = 0;
    for (int i = 0; i < kChecksumBytes; ++i) sum |= quint64(quint8(stored[size + i])) << (8 * i);
    if (sum != checksumOf(stored.constData(), size)) return false;
    // Without the checksum, sharing the stored bytes.
    const QByteArray bytes = QByteArray::fromRawData(stored.constData(), size);
    TReader in(bytes);
    if (in.Byte() != kRecordCodecFormat) return false;
    r.Kind = in.String(share);
    r.Size = in.Int64();
    r.Date = in.Double();
    r.ReadMode = qint8(in.Byte());
    const quint64 fields = in.Count();
    // Each field takes at least two bytes: a count beyond the bytes left is damage.
    if (!in.Ok() || fields > quint64(TMetaData::kMaxFields) || fields * 2 > quint64(bytes.size()))
        return false;
    r.Fields.clear();
    r.Fields.reserve(qsizetype(fields));
    for (quint64 i = 0; i < fields && in.Ok(); ++i) {
        TTagField f;
        f.id = in.String(share);
        f.value = in.String(share && !IsOwnValueKey(f.id));
        r.Fields.append(std::move(f));
    }
    r.PicParam = in.String(share);
    const quint8 unicode = in.Byte();
    if (unicode > 1) return false;
    r.UnicodeTags = unicode == 1;
    r.Tagver = in.String(share);
    for (QString& t : r.TagList) t = in.String(share);
    r.Time = in.Int64();
    r.Bitrate = in.Int32();
    r.Samplerate = in.Int32();
    r.Vbr = in.String(share);
    r.Mode = in.String(share);
    r.Codec = in.String(share);
    r.Profile = in.String(share);
    r.Info = in.String();
    r.Placeholder = false;
    return in.Ok() && in.AtEnd();
}
