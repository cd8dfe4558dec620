#include "formats/ogg/OggFile.h"

#include "model/FileRewrite.h"
#include "model/InfoText.h"
#include "model/NativeName.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QFile>
#include <QList>
#include <array>
#include <cmath>

namespace {
using TCodec = TOggFile::TCodec;

constexpr qint64 kWindow = 1 << 20;
constexpr qint64 kPageHeader = 27;
constexpr quint8 kContinued = 1;
constexpr quint8 kBeginOfStream = 2;
constexpr quint8 kEndOfStream = 4;
// How far from the end the last granule position is looked for: more than the largest
// possible page, so the last page of the stream is always found.
constexpr qint64 kGranuleSearch = 256 * 1024;

const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Reads a device through a sliding window, so that page walks over large files are
// done in big reads and never hold more than a window (or one page) in memory.
class TWindowReader {
public:
    explicit TWindowReader(QIODevice& dev) : fDev(dev), fSize(dev.size()) {}
    qint64 size() const { return fSize; }
    // The n bytes at pos; false when they are not all inside the file.
    bool get(qint64 pos, qint64 n, QByteArray& out) {
        if (pos < 0 || n < 0 || pos > fSize || n > fSize - pos) return false;
        if (pos < fStart || pos + n > fStart + fBuf.size()) {
            if (!fDev.seek(pos)) return false;
            fBuf = fDev.read(std::min(std::max(n, kWindow), fSize - pos));
            fStart = pos;
            if (fBuf.size() < n) {
                fBuf.clear();
                return false;
            }
        }
        out = fBuf.mid(pos - fStart, n);
        return true;
    }

private:
    QIODevice& fDev;
    qint64 fSize;
    QByteArray fBuf;
    qint64 fStart = 0;
};

struct TOggPage {
    qint64 Pos = 0;
    QByteArray Header; // the 27 fixed bytes
    QByteArray Lacing; // the segment table
    QByteArray Body;
    quint8 Flags = 0;
    quint64 Granule = 0;
    quint32 Serial = 0;
    quint32 Seq = 0;
    qint64 BodyLength = 0;
    qint64 TotalSize() const { return kPageHeader + Lacing.size() + BodyLength; }
    QByteArray Bytes() const { return Header + Lacing + Body; }
};

// The page at pos, when all of it lies before limit.
bool readPage(TWindowReader& rd, qint64 pos, TOggPage& p, qint64 limit = -1) {
    if (limit < 0) limit = rd.size();
    if (pos + kPageHeader > limit || !rd.get(pos, kPageHeader, p.Header)) return false;
    TByteReader r(p.Header);
    if (!r.peekIs("OggS")) return false;
    r.skip(4);
    if (r.u8() != 0) return false; // stream structure version
    p.Flags = r.u8();
    p.Granule = r.u64le();
    p.Serial = r.u32le();
    p.Seq = r.u32le();
    r.u32le();
    const quint8 segments = r.u8();
    if (!r.ok() || !rd.get(pos + kPageHeader, segments, p.Lacing)) return false;
    p.BodyLength = 0;
    for (char c : std::as_const(p.Lacing)) p.BodyLength += quint8(c);
    if (pos + kPageHeader + segments + p.BodyLength > limit ||
        !rd.get(pos + kPageHeader + segments, p.BodyLength, p.Body))
        return false;
    p.Pos = pos;
    return true;
}

quint32 storedCrc(const QByteArray& page) {
    return quint32(quint8(page[22])) | quint32(quint8(page[23])) << 8 | quint32(quint8(page[24])) << 16 |
           quint32(quint8(page[25])) << 24;
}

quint32 computedCrc(QByteArray page) {
    for (int i = 0; i < 4; ++i) page[22 + i] = 0;
    return OggCrc(page.constData(), page.size());
}

// Sets the sequence number and recomputes the checksum of a serialised page; a checksum
// that was wrong before stays wrong by as much, so a damaged page still shows as damaged.
void stampPage(QByteArray& page, quint32 seq) {
    const quint32 error = storedCrc(page) ^ computedCrc(page);
    for (int i = 0; i < 4; ++i) page[18 + i] = char((seq >> (8 * i)) & 0xFF);
    const quint32 crc = computedCrc(page) ^ error;
    for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
}

bool pageCrcOk(const TOggPage& p) {
    const QByteArray all = p.Bytes();
    return computedCrc(all) == storedCrc(all);
}

QByteArray makePage(quint8 flags, quint64 granule, quint32 serial, quint32 seq, const QByteArray& lacing,
                    const QByteArray& body) {
    TByteWriter w;
    w.bytes("OggS");
    w.u8(0);
    w.u8(flags);
    w.u64le(granule);
    w.u32le(serial);
    w.u32le(seq);
    w.u32le(0);
    w.u8(quint8(lacing.size()));
    w.bytes(lacing);
    w.bytes(body);
    QByteArray page = w.data();
    const quint32 crc = computedCrc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
    return page;
}

// Where the header packets of the chosen stream lie, as found by one walk of the file.
struct TOggLayout {
    qint64 FileSize = 0;
    qint64 Start = 0; // of the first page
    TCodec Codec = TCodec::None;
    QByteArray IdPacket;
    quint32 Serial = 0;
    quint32 FirstSeq = 0;
    qint64 PrefixEnd = 0;        // end of the stream's first page: kept as it is
    bool FirstPageClean = false; // that page holds exactly the identification packet
    int HeaderPackets = 0;       // header packets after the identification packet
    QList<QByteArray> Packets;   // those read (the comment packet first)
    bool HeaderComplete = false;
    bool CrcBad = false;                      // a page of the stream among the headers has a wrong checksum
    bool PageLost = false;                    // a sequence number or continuation flag shows a missing page
    QList<std::pair<qint64, qint64>> Foreign; // pages of other streams among the header pages
    TOggPage LastPage;                        // the page where the last header packet ends
    int LastSegmentsUsed = 0;
    qint64 LastBodyUsed = 0;
    qint64 TailStart = 0;
};

TCodec identify(const QByteArray& packet) {
    if (packet.size() >= 30 && quint8(packet[0]) == 1 && packet.mid(1, 6) == "vorbis") return TCodec::Vorbis;
    if (packet.size() >= 80 && packet.startsWith("Speex   ")) return TCodec::Speex;
    if (packet.size() >= 19 && packet.startsWith("OpusHead")) return TCodec::Opus;
    return TCodec::None;
}

// Length of the first packet of a page when it ends on that page, else -1; segments is
// set to the number of lacing values it uses.
qint64 firstPacketLength(const TOggPage& p, int& segments) {
    qint64 len = 0;
    for (int i = 0; i < p.Lacing.size(); ++i) {
        const quint8 v = quint8(p.Lacing[i]);
        len += v;
        if (v < 255) {
            segments = i + 1;
            return len;
        }
    }
    return -1;
}

bool scanLayout(TWindowReader& rd, QIODevice& dev, TOggLayout& L) {
    L = TOggLayout();
    L.FileSize = rd.size();
    L.Start = ID3v2SizeAtStart(dev);
    qint64 pos = L.Start;
    TOggPage p;
    // A multiplexed file starts with the first pages of all its streams; take the first
    // stream of a codec we know.
    for (;;) {
        if (!readPage(rd, pos, p)) return false;
        int segments = 0;
        const qint64 len = (p.Flags & kContinued) ? -1 : firstPacketLength(p, segments);
        if (len >= 0) {
            L.IdPacket = p.Body.left(len);
            L.Codec = identify(L.IdPacket);
            if (L.Codec != TCodec::None) {
                L.FirstPageClean = segments == p.Lacing.size();
                break;
            }
        }
        if (!(p.Flags & kBeginOfStream)) return false;
        pos += p.TotalSize();
    }
    L.Serial = p.Serial;
    L.FirstSeq = p.Seq;
    L.PrefixEnd = p.Pos + p.TotalSize();
    L.CrcBad = !pageCrcOk(p);
    switch (L.Codec) {
    case TCodec::Vorbis:
        L.HeaderPackets = 2;
        break;
    case TCodec::Opus:
        L.HeaderPackets = 1;
        break;
    case TCodec::Speex: {
        // Extra headers are rare; a wild count must not turn audio packets into headers.
        TByteReader r(L.IdPacket, 68, 4);
        const quint32 extra = r.u32le();
        L.HeaderPackets = 1 + int(extra <= 4 ? extra : 0);
        break;
    }
    case TCodec::None:
        return false;
    }

    pos = L.PrefixEnd;
    QByteArray current;
    bool inPacket = false;
    qint64 total = 0;
    quint32 expectedSeq = L.FirstSeq + 1;
    while (L.Packets.size() < L.HeaderPackets) {
        if (!readPage(rd, pos, p)) break;
        if (p.Serial != L.Serial) {
            L.Foreign.append({pos, p.TotalSize()});
            pos += p.TotalSize();
            continue;
        }
        // A sequence number out of turn or a continuation flag that does not match the
        // packet state means lost pages.
        if (p.Seq != expectedSeq || bool(p.Flags & kContinued) != inPacket) {
            L.PageLost = true;
            break;
        }
        ++expectedSeq;
        L.CrcBad = L.CrcBad || !pageCrcOk(p);
        qint64 offset = 0;
        bool tooBig = false;
        for (int i = 0; i < p.Lacing.size(); ++i) {
            const quint8 v = quint8(p.Lacing[i]);
            total += v;
            if (total > TOggFile::kMaxHeaderBytes) {
                tooBig = true;
                break;
            }
            current += p.Body.mid(offset, v);
            offset += v;
            inPacket = v == 255;
            if (!inPacket) {
                L.Packets.append(current);
                current.clear();
                if (L.Packets.size() == L.HeaderPackets) {
                    L.LastPage = p;
                    L.LastSegmentsUsed = i + 1;
                    L.LastBodyUsed = offset;
                    break;
                }
            }
        }
        pos += p.TotalSize();
        if (tooBig) break;
    }
    L.HeaderComplete = L.Packets.size() == L.HeaderPackets;
    L.TailStart = pos;
    return true;
}

QByteArray commentPrefix(TCodec codec) {
    switch (codec) {
    case TCodec::Vorbis:
        return QByteArray("\x03vorbis", 7);
    case TCodec::Opus:
        return QByteArrayLiteral("OpusTags");
    default:
        return {};
    }
}

// The last granule position of the stream: the last page of that stream (checksum
// verified, so "OggS" inside audio data is not mistaken for a page) that has one.
qint64 lastGranule(TWindowReader& rd, const TOggLayout& L) {
    const qint64 floor = std::max(L.PrefixEnd, L.FileSize - kGranuleSearch);
    qint64 chunkEnd = L.FileSize;
    constexpr qint64 kChunk = 64 * 1024;
    while (chunkEnd > floor) {
        const qint64 chunkStart = std::max(floor, chunkEnd - kChunk);
        QByteArray chunk;
        // Three bytes of overlap so a capture pattern across chunks is seen.
        if (!rd.get(chunkStart, std::min(L.FileSize, chunkEnd + 3) - chunkStart, chunk)) return 0;
        for (qsizetype i = std::min<qsizetype>(chunk.size() - 4, chunkEnd - chunkStart - 1); i >= 0; --i) {
            if (chunk[i] != 'O' || chunk.mid(i, 4) != "OggS") continue;
            TOggPage p;
            if (readPage(rd, chunkStart + i, p) && p.Serial == L.Serial && p.Granule != ~quint64(0) &&
                pageCrcOk(p))
                return qint64(p.Granule);
        }
        chunkEnd = chunkStart;
    }
    return 0;
}

// The header packets after the identification packet laid out in pages of at most 255
// lacing values each, numbered from firstSeq.
QList<QByteArray> paginate(const QList<QByteArray>& packets, quint32 serial, quint32 firstSeq,
                           bool endOfStream) {
    QByteArray all;
    QByteArray lacing;
    for (const QByteArray& packet : packets) {
        all += packet;
        lacing.append(packet.size() / 255, char(255));
        lacing.append(char(packet.size() % 255));
    }
    QList<QByteArray> pages;
    qsizetype seg = 0;
    qint64 offset = 0;
    quint32 seq = firstSeq;
    while (seg < lacing.size()) {
        const qsizetype n = std::min<qsizetype>(255, lacing.size() - seg);
        const QByteArray pageLacing = lacing.mid(seg, n);
        qint64 bodyLength = 0;
        bool packetEnds = false;
        for (char c : pageLacing) {
            bodyLength += quint8(c);
            packetEnds = packetEnds || quint8(c) < 255;
        }
        quint8 flags = (seg > 0 && quint8(lacing[seg - 1]) == 255) ? kContinued : 0;
        if (endOfStream && seg + n == lacing.size()) flags |= kEndOfStream;
        // A page on which no packet ends carries no granule position (-1).
        pages.append(makePage(flags, packetEnds ? 0 : ~quint64(0), serial, seq++, pageLacing,
                              all.mid(offset, bodyLength)));
        seg += n;
        offset += bodyLength;
    }
    return pages;
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}
} // namespace

quint32 OggCrc(const char* data, qsizetype length, quint32 crc) {
    const auto& table = crcTable();
    for (qsizetype i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ quint8(data[i])) & 0xFF];
    return crc;
}

void TOggFile::reset() {
    fCodec = TCodec::None;
    fFileSize = 0;
    fOggStart = 0;
    fChannels = 0;
    fSampleRate = 0;
    fBitRateNominal = 0;
    fSamples = 0;
    const TVorbisPictureForm form = fComments.PictureForm();
    fComments = TVorbisComments();
    fComments.SetPictureForm(form);
    fCommentPacket.clear();
    fCommentTail.clear();
    fSerial = 0;
    fHeaderEnd = 0;
    fDamage.clear();
}

bool TOggFile::ReadFromFile(const QString& fileName) {
    QFile f;
    if (!OpenNative(f, fileName, QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Read(f, {});
}

bool TOggFile::Read(QIODevice& stream, const TTagBounds&) {
    reset();
    TWindowReader rd(stream);
    TOggLayout L;
    if (!scanLayout(rd, stream, L)) {
        reset();
        return false;
    }
    fCodec = L.Codec;
    fFileSize = L.FileSize;
    fOggStart = L.Start;
    fSerial = L.Serial;
    fHeaderEnd = L.TailStart;
    TByteReader h(L.IdPacket);
    qint64 preSkip = 0;
    switch (L.Codec) {
    case TCodec::Vorbis: {
        h.seek(11);
        fChannels = h.u8();
        fSampleRate = h.u32le();
        h.seek(20);
        const qint32 nominal = qint32(h.u32le());
        fBitRateNominal = nominal > 0 ? quint16(std::min<qint64>(65535, std::llround(nominal / 1000.0))) : 0;
        break;
    }
    case TCodec::Speex: {
        h.seek(36);
        fSampleRate = h.u32le();
        h.seek(48);
        fChannels = quint8(std::min<quint32>(255, h.u32le()));
        break;
    }
    case TCodec::Opus:
        h.seek(9);
        fChannels = h.u8();
        preSkip = h.u16le();
        fSampleRate = 48000;
        break;
    case TCodec::None:
        break;
    }

    auto damaged = [this](const QString& why) {
        fComments.MarkDamaged();
        if (fDamage.isEmpty()) fDamage = why;
    };
    const QByteArray prefix = commentPrefix(L.Codec);
    if (L.Packets.isEmpty()) {
        damaged(QStringLiteral("the comment header does not end"));
    } else if (!L.Packets.first().startsWith(prefix)) {
        damaged(QStringLiteral("the second packet is not a comment header"));
    } else {
        fCommentPacket = L.Packets.first();
        TByteReader r(fCommentPacket, prefix.size(), fCommentPacket.size() - prefix.size());
        if (fComments.LoadFromStream(r))
            fCommentTail = r.bytes(r.remaining());
        else
            damaged(QStringLiteral("the comment list does not fit its packet"));
    }
    if (L.CrcBad) damaged(QStringLiteral("a header page has a wrong checksum"));
    if (L.PageLost) damaged(QStringLiteral("pages are missing among the header pages"));
    if (!L.HeaderComplete) damaged(QStringLiteral("a header packet does not end"));
    if (!L.FirstPageClean && fDamage.isEmpty())
        fDamage = QStringLiteral("the first page holds more than the stream header");

    // Opus granule positions count the decoder's pre-skip, which is not audio.
    fSamples = std::max<qint64>(0, lastGranule(rd, L) - preSkip);
    return true;
}

qint64 TOggFile::DurationMs() const {
    if (fSamples > 0) return fSampleRate == 0 ? 0 : std::llround(double(fSamples) / fSampleRate * 1000.0);
    if (fBitRateNominal != 0 && fChannels != 0) return (fFileSize - fOggStart) * 8 / fBitRateNominal;
    return 0;
}

qint32 TOggFile::BitRate() const {
    const qint64 duration = DurationMs();
    if (duration <= 0) return 0;
    return qint32(std::llround(double(fFileSize - fOggStart - fComments.Size()) * 8.0 / double(duration)));
}

bool TOggFile::IsValid() const {
    return fSampleRate > 0 && DurationMs() > 1 && (BitRate() & 0xFFFF) != 0;
}

QString TOggFile::GetChannelMode() const {
    switch (fChannels) {
    case 0:
        return QStringLiteral("Unknown");
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("%1 channels").arg(fChannels);
    }
}

QByteArray TOggFile::commentPacket() const {
    TByteWriter packet;
    packet.bytes(commentPrefix(fCodec));
    fComments.SaveToStream(packet);
    const bool flagged = !fCommentTail.isEmpty() && (quint8(fCommentTail[0]) & 1);
    switch (fCodec) {
    case TCodec::Vorbis:
        // The framing bit ends the packet; what followed it stays.
        packet.bytes(flagged ? fCommentTail : QByteArray(1, '\x01'));
        break;
    case TCodec::Opus:
        // Data after the comments is kept when its first byte's low bit says so, else it
        // is padding.
        if (flagged) packet.bytes(fCommentTail);
        break;
    case TCodec::Speex:
        packet.bytes(fCommentTail);
        break;
    case TCodec::None:
        break;
    }
    return packet.data();
}

bool TOggFile::WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const {
    if (fCodec == TCodec::None) return fail(why, QStringLiteral("Not an Ogg Vorbis, Opus or Speex stream"));
    if (!fDamage.isEmpty())
        return fail(why, QStringLiteral("The Ogg stream cannot be rewritten safely: %1").arg(fDamage));
    if (start < 0 || start > fOggStart || end < fHeaderEnd || end > out.originalSize())
        return fail(why, QStringLiteral("The range to write does not hold the Ogg headers"));
    TOggLayout L;
    {
        TWindowReader rd(out.original());
        if (!scanLayout(rd, out.original(), L) || L.Codec != fCodec || L.Serial != fSerial ||
            L.TailStart != fHeaderEnd || L.Packets.isEmpty() || L.Packets.first() != fCommentPacket)
            return fail(why, QStringLiteral("The Ogg file changed since it was read"));
    }

    QList<QByteArray> packets = L.Packets;
    packets[0] = commentPacket();
    const TOggPage& last = L.LastPage;
    const bool hasRemainder = L.LastSegmentsUsed < last.Lacing.size();
    QList<QByteArray> pages =
        paginate(packets, L.Serial, L.FirstSeq + 1, !hasRemainder && (last.Flags & kEndOfStream));
    quint32 nextSeq = L.FirstSeq + 1 + quint32(pages.size());
    // Packets after the last header packet on its page stay as they were, with the page's
    // own granule position.
    if (hasRemainder)
        pages.append(makePage(last.Flags & ~(kContinued | kBeginOfStream), last.Granule, L.Serial, nextSeq++,
                              last.Lacing.mid(L.LastSegmentsUsed), last.Body.mid(L.LastBodyUsed)));
    const quint32 delta = nextSeq - (last.Seq + 1);

    auto broken = [&] { return fail(why, out.errorString()); };
    if (!out.copyFromOriginal(start, L.PrefixEnd - start)) return broken();
    for (const auto& [pos, size] : std::as_const(L.Foreign))
        if (!out.copyFromOriginal(pos, size)) return broken();
    for (const QByteArray& page : std::as_const(pages))
        if (!out.write(page)) return broken();
    if (delta == 0) return out.copyFromOriginal(L.TailStart, end - L.TailStart) || broken();

    // The header changed its page count: the stream's later pages get new sequence numbers
    // (and checksums) up to its end-of-stream page; other streams' pages and anything that
    // is not a page are copied unchanged.
    TWindowReader rd(out.original());
    qint64 pos = L.TailStart;
    QByteArray buffer;
    auto flush = [&] {
        const bool ok = out.write(buffer);
        buffer.clear();
        return ok;
    };
    bool ended = false;
    while (pos < end && !ended) {
        TOggPage p;
        if (readPage(rd, pos, p, end)) {
            QByteArray bytes = p.Bytes();
            if (p.Serial == L.Serial) {
                stampPage(bytes, p.Seq + delta);
                ended = p.Flags & kEndOfStream;
            }
            buffer += bytes;
            pos += p.TotalSize();
        } else {
            // Not a page: copy up to the next capture pattern.
            QByteArray look;
            const qint64 n = std::min<qint64>(64 * 1024, end - pos - 1);
            qint64 skip = n > 0 && rd.get(pos + 1, n, look) ? look.indexOf("OggS") : -1;
            skip = skip >= 0 ? skip + 1 : std::max<qint64>(1, n - 3);
            if (!flush() || !out.copyFromOriginal(pos, skip)) return broken();
            pos += skip;
        }
        if (buffer.size() >= kWindow && !flush()) return broken();
    }
    if (!flush() || !out.copyFromOriginal(pos, end - pos)) return broken();
    return true;
}

std::optional<TAudioProperties> TOggFile::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = qint32(SampleRate());
    p.LengthMs = DurationMs();
    p.BitrateKbps = BitRate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = fCodec == TCodec::Speex  ? QStringLiteral("Speex")
              : fCodec == TCodec::Opus ? QStringLiteral("Opus")
                                       : QStringLiteral("OGG Vorbis");
    p.Profile = Vendor();
    const QString nominal =
        fCodec == TCodec::Vorbis
            ? QStringLiteral(" ,nominal ") + QString::number(BitRateNominal()) + QStringLiteral(" kbps")
            : QString();
    p.Info = InfoText(fileSize, p, {QStringLiteral("  "), p.Codec, ChannelWords(Channels()), nominal});
    return p;
}
