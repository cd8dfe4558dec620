#include "formats/ogg/OggFile.h"

#include "model/FileRewrite.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QFile>
#include <QList>
#include <array>
#include <cmath>

namespace {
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
    qint64 pos = 0;
    QByteArray header; // the 27 fixed bytes
    QByteArray lacing; // the segment table
    QByteArray body;
    quint8 flags = 0;
    quint64 granule = 0;
    quint32 serial = 0;
    quint32 seq = 0;
    qint64 bodyLength = 0;
    qint64 totalSize() const { return kPageHeader + lacing.size() + bodyLength; }
    QByteArray bytes() const { return header + lacing + body; }
};

bool readPage(TWindowReader& rd, qint64 pos, TOggPage& p) {
    if (!rd.get(pos, kPageHeader, p.header)) return false;
    TByteReader r(p.header);
    if (!r.peekIs("OggS")) return false;
    r.skip(4);
    if (r.u8() != 0) return false; // stream structure version
    p.flags = r.u8();
    p.granule = r.u64le();
    p.serial = r.u32le();
    p.seq = r.u32le();
    r.u32le();
    const quint8 segments = r.u8();
    if (!r.ok() || !rd.get(pos + kPageHeader, segments, p.lacing)) return false;
    p.bodyLength = 0;
    for (char c : std::as_const(p.lacing)) p.bodyLength += quint8(c);
    if (!rd.get(pos + kPageHeader + segments, p.bodyLength, p.body)) return false;
    p.pos = pos;
    return true;
}

// Sets the sequence number and recomputes the checksum of a serialised page.
void stampPage(QByteArray& page, quint32 seq) {
    for (int i = 0; i < 4; ++i) page[18 + i] = char((seq >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) page[22 + i] = 0;
    const quint32 crc = OggCrc(page.constData(), page.size());
    for (int i = 0; i < 4; ++i) page[22 + i] = char((crc >> (8 * i)) & 0xFF);
}

bool pageCrcOk(const TOggPage& p) {
    QByteArray all = p.bytes();
    const quint32 stored = quint32(quint8(all[22])) | quint32(quint8(all[23])) << 8 |
                           quint32(quint8(all[24])) << 16 | quint32(quint8(all[25])) << 24;
    for (int i = 0; i < 4; ++i) all[22 + i] = 0;
    return OggCrc(all.constData(), all.size()) == stored;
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
    stampPage(w.data(), seq);
    return w.data();
}

enum class TCodec { None, Vorbis, Opus, Speex };

// Where the header packets of the chosen stream lie, as found by one walk of the file.
struct TOggLayout {
    qint64 fileSize = 0;
    qint64 id3Size = 0;
    TCodec codec = TCodec::None;
    QByteArray idPacket;
    quint32 serial = 0;
    quint32 firstSeq = 0;
    qint64 prefixEnd = 0;        // end of the stream's first page: kept as it is
    bool firstPageClean = false; // that page holds exactly the identification packet
    int headerPackets = 0;       // header packets after the identification packet
    QList<QByteArray> packets;   // those read (the comment packet first)
    bool headerComplete = false;
    QList<std::pair<qint64, qint64>> foreign; // pages of other streams among the header pages
    TOggPage lastPage;                        // the page where the last header packet ends
    int lastSegmentsUsed = 0;
    qint64 lastBodyUsed = 0;
    qint64 tailStart = 0;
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
    for (int i = 0; i < p.lacing.size(); ++i) {
        const quint8 v = quint8(p.lacing[i]);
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
    L.fileSize = rd.size();
    L.id3Size = ID3v2SizeAtStart(dev);
    qint64 pos = L.id3Size;
    TOggPage p;
    // A multiplexed file starts with the first pages of all its streams; take the first
    // stream of a codec we know.
    for (;;) {
        if (!readPage(rd, pos, p)) return false;
        int segments = 0;
        const qint64 len = (p.flags & kContinued) ? -1 : firstPacketLength(p, segments);
        if (len >= 0) {
            L.idPacket = p.body.left(len);
            L.codec = identify(L.idPacket);
            if (L.codec != TCodec::None) {
                L.firstPageClean = segments == p.lacing.size();
                break;
            }
        }
        if (!(p.flags & kBeginOfStream)) return false;
        pos += p.totalSize();
    }
    L.serial = p.serial;
    L.firstSeq = p.seq;
    L.prefixEnd = p.pos + p.totalSize();
    switch (L.codec) {
    case TCodec::Vorbis:
        L.headerPackets = 2;
        break;
    case TCodec::Opus:
        L.headerPackets = 1;
        break;
    case TCodec::Speex: {
        // Extra headers are rare; a wild count must not turn audio packets into headers.
        TByteReader r(L.idPacket, 68, 4);
        const quint32 extra = r.u32le();
        L.headerPackets = 1 + int(extra <= 4 ? extra : 0);
        break;
    }
    case TCodec::None:
        return false;
    }

    pos = L.prefixEnd;
    QByteArray current;
    bool inPacket = false;
    qint64 total = 0;
    while (L.packets.size() < L.headerPackets) {
        if (!readPage(rd, pos, p)) break;
        if (p.serial != L.serial) {
            L.foreign.append({pos, p.totalSize()});
            pos += p.totalSize();
            continue;
        }
        // A continuation flag that does not match the packet state means lost pages.
        if (bool(p.flags & kContinued) != inPacket) break;
        qint64 offset = 0;
        bool tooBig = false;
        for (int i = 0; i < p.lacing.size(); ++i) {
            const quint8 v = quint8(p.lacing[i]);
            total += v;
            if (total > TOggFile::kMaxHeaderBytes) {
                tooBig = true;
                break;
            }
            current += p.body.mid(offset, v);
            offset += v;
            inPacket = v == 255;
            if (!inPacket) {
                L.packets.append(current);
                current.clear();
                if (L.packets.size() == L.headerPackets) {
                    L.lastPage = p;
                    L.lastSegmentsUsed = i + 1;
                    L.lastBodyUsed = offset;
                    break;
                }
            }
        }
        pos += p.totalSize();
        if (tooBig) break;
    }
    L.headerComplete = L.packets.size() == L.headerPackets;
    L.tailStart = pos;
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
    const qint64 floor = std::max(L.prefixEnd, L.fileSize - kGranuleSearch);
    qint64 chunkEnd = L.fileSize;
    constexpr qint64 kChunk = 64 * 1024;
    while (chunkEnd > floor) {
        const qint64 chunkStart = std::max(floor, chunkEnd - kChunk);
        QByteArray chunk;
        // Three bytes of overlap so a capture pattern across chunks is seen.
        if (!rd.get(chunkStart, std::min(L.fileSize, chunkEnd + 3) - chunkStart, chunk)) return 0;
        for (qsizetype i = std::min<qsizetype>(chunk.size() - 4, chunkEnd - chunkStart - 1); i >= 0; --i) {
            if (chunk[i] != 'O' || chunk.mid(i, 4) != "OggS") continue;
            TOggPage p;
            if (readPage(rd, chunkStart + i, p) && p.serial == L.serial && p.granule != ~quint64(0) &&
                pageCrcOk(p))
                return qint64(p.granule);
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
    FFileSize = 0;
    FChannels = 0;
    FSampleRate = 0;
    FBitRateNominal = 0;
    FSamples = 0;
    FID3v2Size = 0;
    FVorbis.Clear();
    FVorbis.FVendor.clear();
    FVorbis.FPadding = 0;
    FVendor.clear();
    FValidMeta = false;
    isSpeex = false;
    isOpus = false;
    isVorbis = false;
}

bool TOggFile::ReadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Locate(f);
}

bool TOggFile::Locate(QIODevice& stream) {
    reset();
    TWindowReader rd(stream);
    TOggLayout L;
    if (!scanLayout(rd, stream, L)) {
        reset();
        return false;
    }
    FFileSize = L.fileSize;
    FID3v2Size = L.id3Size;
    TByteReader h(L.idPacket);
    qint64 preSkip = 0;
    switch (L.codec) {
    case TCodec::Vorbis: {
        isVorbis = true;
        h.seek(11);
        FChannels = h.u8();
        FSampleRate = h.u32le();
        h.seek(20);
        const qint32 nominal = qint32(h.u32le());
        FBitRateNominal = nominal > 0 ? quint16(std::min<qint64>(65535, std::llround(nominal / 1000.0))) : 0;
        break;
    }
    case TCodec::Speex: {
        isSpeex = true;
        h.seek(36);
        FSampleRate = h.u32le();
        h.seek(48);
        FChannels = quint8(std::min<quint32>(255, h.u32le()));
        break;
    }
    case TCodec::Opus:
        isOpus = true;
        h.seek(9);
        FChannels = h.u8();
        preSkip = h.u16le();
        FSampleRate = 48000;
        break;
    case TCodec::None:
        break;
    }
    if (!L.packets.isEmpty()) {
        const QByteArray& packet = L.packets.first();
        const QByteArray prefix = commentPrefix(L.codec);
        if (packet.startsWith(prefix)) {
            TByteReader r(packet, prefix.size(), packet.size() - prefix.size());
            FVorbis.LoadFromStream(r);
        }
    }
    FValidMeta = FVorbis.Valid();
    FVendor = FVorbis.FVendor;
    // Opus granule positions count the decoder's pre-skip, which is not audio.
    FSamples = std::max<qint64>(0, lastGranule(rd, L) - preSkip);
    return true;
}

qint64 TOggFile::GetDuration() const {
    if (FSamples > 0) return FSampleRate == 0 ? 0 : std::llround(double(FSamples) / FSampleRate * 1000.0);
    if (FBitRateNominal != 0 && FChannels != 0) return (FFileSize - FID3v2Size) * 8 / FBitRateNominal;
    return 0;
}

qint32 TOggFile::GetBitRate() const {
    const qint64 duration = GetDuration();
    if (duration <= 0) return 0;
    return qint32(std::llround(double(FFileSize - FID3v2Size - FVorbis.Size()) * 8.0 / double(duration)));
}

bool TOggFile::GetValid() const {
    return FSampleRate > 0 && GetDuration() > 1 && (GetBitRate() & 0xFFFF) != 0;
}

QString TOggFile::GetChannelMode() const {
    switch (FChannels) {
    case 0:
        return QStringLiteral("Unknown");
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("%1 channels").arg(FChannels);
    }
}

bool TOggFile::RemoveFromFile(const QString& fileName, QString* error) {
    FVorbis.Clear();
    return SaveToFile(fileName, error);
}

bool TOggFile::SaveToFile(const QString& fileName, QString* error) {
    TOggLayout L;
    {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot open %1: %2").arg(fileName, f.errorString()));
        TWindowReader rd(f);
        if (!scanLayout(rd, f, L))
            return fail(error, QStringLiteral("%1 is not an Ogg Vorbis, Opus or Speex file").arg(fileName));
    }
    if (!L.firstPageClean)
        return fail(error,
                    QStringLiteral("%1: the first page holds more than the stream header").arg(fileName));
    if (!L.headerComplete)
        return fail(error, QStringLiteral("%1: the stream headers are incomplete or damaged").arg(fileName));
    const QByteArray prefix = commentPrefix(L.codec);
    const QByteArray& oldComment = L.packets.first();
    if (!oldComment.startsWith(prefix))
        return fail(error, QStringLiteral("%1: the second packet is not a comment header").arg(fileName));

    TByteWriter packet;
    packet.bytes(prefix);
    FVorbis.SaveToStream(packet);
    if (L.codec == TCodec::Vorbis) packet.u8(1); // framing bit
    if (L.codec == TCodec::Opus) {
        // Opus keeps binary data after the comments when its first byte has the low bit set.
        TVorbisComments old;
        TByteReader r(oldComment, prefix.size(), oldComment.size() - prefix.size());
        if (old.LoadFromStream(r) && r.remaining() > 0 && (quint8(oldComment[r.pos()]) & 1))
            packet.bytes(r.bytes(r.remaining()));
    }
    QList<QByteArray> packets = L.packets;
    packets[0] = packet.data();

    const TOggPage& last = L.lastPage;
    const bool hasRemainder = L.lastSegmentsUsed < last.lacing.size();
    QList<QByteArray> pages =
        paginate(packets, L.serial, L.firstSeq + 1, !hasRemainder && (last.flags & kEndOfStream));
    quint32 nextSeq = L.firstSeq + 1 + quint32(pages.size());
    // Packets after the last header packet on its page stay as they were, with the page's
    // own granule position.
    if (hasRemainder)
        pages.append(makePage(last.flags & ~(kContinued | kBeginOfStream), last.granule, L.serial, nextSeq++,
                              last.lacing.mid(L.lastSegmentsUsed), last.body.mid(L.lastBodyUsed)));
    const quint32 delta = nextSeq - (last.seq + 1);

    TFileRewrite rw(fileName);
    if (!rw.open()) return fail(error, rw.errorString());
    auto abortWith = [&](const QString& text) {
        const QString reason = rw.errorString().isEmpty() ? text : rw.errorString();
        rw.abort();
        return fail(error, reason);
    };
    if (!rw.copyFromOriginal(0, L.prefixEnd)) return abortWith(QStringLiteral("Cannot copy"));
    for (const auto& [pos, size] : std::as_const(L.foreign))
        if (!rw.copyFromOriginal(pos, size)) return abortWith(QStringLiteral("Cannot copy"));
    for (const QByteArray& page : std::as_const(pages))
        if (!rw.write(page)) return abortWith(QStringLiteral("Cannot write"));

    if (delta == 0) {
        if (!rw.copyRestOfOriginal(L.tailStart)) return abortWith(QStringLiteral("Cannot copy"));
    } else {
        // The header changed its page count: the stream's later pages get new sequence
        // numbers (and checksums) up to its end-of-stream page; other streams' pages and
        // anything that is not a page are copied unchanged.
        TWindowReader rd(rw.original());
        const qint64 size = rd.size();
        qint64 pos = L.tailStart;
        QByteArray out;
        auto flush = [&] {
            const bool ok = rw.write(out);
            out.clear();
            return ok;
        };
        bool ended = false;
        while (pos < size && !ended) {
            TOggPage p;
            if (readPage(rd, pos, p)) {
                QByteArray bytes = p.bytes();
                if (p.serial == L.serial) {
                    stampPage(bytes, p.seq + delta);
                    ended = p.flags & kEndOfStream;
                }
                out += bytes;
                pos += p.totalSize();
            } else {
                // Not a page: copy up to the next capture pattern.
                QByteArray look;
                const qint64 n = std::min<qint64>(64 * 1024, size - pos - 1);
                qint64 skip = n > 0 && rd.get(pos + 1, n, look) ? look.indexOf("OggS") : -1;
                skip = skip >= 0 ? skip + 1 : std::max<qint64>(1, n - 3);
                if (!flush() || !rw.copyFromOriginal(pos, skip))
                    return abortWith(QStringLiteral("Cannot copy"));
                pos += skip;
            }
            if (out.size() >= kWindow && !flush()) return abortWith(QStringLiteral("Cannot write"));
        }
        if (!flush() || (pos < size && !rw.copyRestOfOriginal(pos)))
            return abortWith(QStringLiteral("Cannot copy"));
    }
    if (!rw.commit()) return fail(error, rw.errorString());
    return true;
}

std::optional<TAudioProperties> TOggFile::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = qint32(SampleRate());
    p.LengthMs = GetDuration();
    p.BitrateKbps = GetBitRate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = isSpeex  ? QStringLiteral("Speex")
              : isOpus ? QStringLiteral("Opus")
                       : QStringLiteral("OGG Vorbis");
    p.Profile = Vendor();
    p.Info = InfoHead(fileSize, p.LengthMs, QStringLiteral("  ")) + QLatin1Char('\r') + p.Codec +
             QStringLiteral("  ") + QString::number(p.SampleRate) + QStringLiteral(" Hz  Channels: ") +
             QString::number(Channels()) + QStringLiteral("  ") + QString::number(p.BitrateKbps) +
             QStringLiteral(" kbps");
    if (!isSpeex && !isOpus)
        p.Info += QStringLiteral(" ,nominal ") + QString::number(BitRateNominal()) + QStringLiteral(" kbps");
    return p;
}

QList<TEmbeddedArt> TOggFile::OwnPictures() const {
    QList<TEmbeddedArt> pictures;
    if (!FValidMeta) return pictures;
    const QString cover = FVorbis.GetField(QStringLiteral("COVERART"));
    if (!cover.isEmpty()) {
        TEmbeddedArt art;
        art.MIME = FVorbis.GetField(QStringLiteral("COVERARTMIME"));
        art.PData = QByteArray::fromBase64(cover.toLatin1());
        if (art.HasData()) pictures.append(art);
    }
    const QString block = FVorbis.GetField(QStringLiteral("METADATA_BLOCK_PICTURE"));
    if (!block.isEmpty()) {
        TEmbeddedArt art;
        if (FlacPictureFromBytes(QByteArray::fromBase64(block.toLatin1()), art) && art.HasData())
            pictures.append(art);
    }
    return pictures;
}
