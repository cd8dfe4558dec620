#include "cache/RecordCodec.h"

#include <QtEndian>
#include <cstring>

// The codec names every member. A member added to TMetaData changes its size: then this
// stops compiling until the member is written and read below (and kRecordCodecFormat bumped).
#if defined(__x86_64__) || defined(__aarch64__)
static_assert(sizeof(TMetaData) == 384,
              "TMetaData changed: encode and decode the new member in RecordCodec.cpp");
#endif

namespace {

class TWriter {
public:
    explicit TWriter(QByteArray& out) : fOut(out) {}

    void Byte(quint8 v) { fOut.append(char(v)); }
    void Count(quint64 v) {
        while (v >= 0x80) {
            Byte(quint8(v) | 0x80);
            v >>= 7;
        }
        Byte(quint8(v));
    }
    void Int64(qint64 v) {
        const qint64 le = qToLittleEndian(v);
        fOut.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    void Int32(qint32 v) {
        const qint32 le = qToLittleEndian(v);
        fOut.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    void Double(double v) {
        qint64 bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        Int64(bits);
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
        if (wide) {
            for (qsizetype i = 0; i < n; ++i) {
                const quint16 u = chars[i].unicode();
                Byte(quint8(u));
                Byte(quint8(u >> 8));
            }
        } else {
            const qsizetype at = fOut.size();
            fOut.resize(at + n);
            char* p = fOut.data() + at;
            for (qsizetype i = 0; i < n; ++i) p[i] = char(chars[i].unicode());
        }
    }

private:
    QByteArray& fOut;
};

class TReader {
public:
    explicit TReader(const QByteArray& in) : fAt(in.constData()), fEnd(in.constData() + in.size()) {}

    bool Ok() const { return fOk; }
    bool AtEnd() const { return fAt == fEnd; }

    quint8 Byte() {
        if (fAt >= fEnd) return fail();
        return quint8(*fAt++);
    }
    quint64 Count() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const quint8 b = Byte();
            if (!fOk) return 0;
            v |= quint64(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return fail();
    }
    qint64 Int64() {
        qint64 le = 0;
        if (!take(&le, sizeof le)) return 0;
        return qFromLittleEndian(le);
    }
    qint32 Int32() {
        qint32 le = 0;
        if (!take(&le, sizeof le)) return 0;
        return qFromLittleEndian(le);
    }
    double Double() {
        const qint64 bits = Int64();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    QString String() {
        const quint64 header = Count();
        if (!fOk || header == 0) return QString();
        const quint64 n = (header - 1) >> 1;
        const bool wide = (header - 1) & 1;
        const quint64 bytes = wide ? n * 2 : n;
        if (n > quint64(fEnd - fAt) || bytes > quint64(fEnd - fAt)) {
            fail();
            return QString();
        }
        QString s;
        if (wide) {
            s.resize(qsizetype(n));
            QChar* out = s.data();
            for (quint64 i = 0; i < n; ++i)
                out[i] = QChar(char16_t(quint8(fAt[2 * i]) | quint16(quint8(fAt[2 * i + 1])) << 8));
        } else {
            // Empty but not null for no characters: fAt is never null here.
            s = QString::fromLatin1(fAt, qsizetype(n));
        }
        fAt += bytes;
        return s;
    }

private:
    bool take(void* to, size_t n) {
        if (size_t(fEnd - fAt) < n) {
            fail();
            return false;
        }
        std::memcpy(to, fAt, n);
        fAt += n;
        return true;
    }
    quint8 fail() {
        fOk = false;
        fAt = fEnd;
        return 0;
    }

    const char* fAt;
    const char* fEnd;
    bool fOk = true;
};

} // namespace

QByteArray EncodeRecord(const TMetaData& r) {
    QByteArray out;
    out.reserve(256);
    TWriter w(out);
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
    return out;
}

bool DecodeRecord(const QByteArray& bytes, TMetaData& r) {
    TReader in(bytes);
    if (in.Byte() != kRecordCodecFormat) return false;
    r.Kind = in.String();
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
        f.id = in.String();
        f.value = in.String();
        r.Fields.append(std::move(f));
    }
    r.PicParam = in.String();
    const quint8 unicode = in.Byte();
    if (unicode > 1) return false;
    r.UnicodeTags = unicode == 1;
    r.Tagver = in.String();
    for (QString& t : r.TagList) t = in.String();
    r.Time = in.Int64();
    r.Bitrate = in.Int32();
    r.Samplerate = in.Int32();
    r.Vbr = in.String();
    r.Mode = in.String();
    r.Codec = in.String();
    r.Profile = in.String();
    r.Info = in.String();
    r.Placeholder = false;
    return in.Ok() && in.AtEnd();
}
