/*
 * Reads WavPack properties from the stream at the audio start, choosing by its first four bytes:
 * "RIFF" goes to readV3, which walks the WAVE chunks and then reads the header at the start of the
 * data chunk, and "wvpk" to readV4, which decodes the first block header and its metadata
 * sub-blocks. Both set rate, channels, bits, samples, encoder text, duration and bit rate, the bit
 * rate leaving out the tail tag bytes in fTagSize. When a reader fails, every field but fTagSize
 * is reset.
 */
#include "streams/WavPackStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

#include <QIODevice>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

// Indexed by the four-bit rate field of the block flags; index 15 means the rate is stored in a
// metadata sub-block.
constexpr int kSampleRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                  32000, 44100, 48000, 64000, 88200, 96000, 192000};
constexpr qint64 kBlockHeaderSize = 32;
// The format caps a block at 1 MiB; nothing larger needs to be read to find its metadata.
constexpr qint64 kMaxBlockSize = 1 << 20;

constexpr quint32 kFlagMono = 0x4;
constexpr quint32 kFlagHybrid = 0x8;
constexpr quint32 kFlagDsd = 0x80000000u;
constexpr quint32 kUnknownSamples = 0xFFFFFFFFu;
// Well above the fastest one-bit rates in use (about 45 MHz); a higher rate is a damaged header.
constexpr qint64 kMaxSampleRate = 1 << 26;

constexpr int kIdChannelInfo = 0x0D;
constexpr int kIdConfig = 0x25;
constexpr int kIdSampleRate = 0x27;

// The 32-byte version 4 block header; blockSize counts the bytes after the block's first eight, so
// a whole block spans blockSize + 8.
struct TBlockHeader {
    quint32 blockSize = 0;
    quint16 version = 0;
    quint32 totalSamples = 0;
    quint32 blockIndex = 0;
    quint32 blockSamples = 0;
    quint32 flags = 0;
};

bool ReadBlockHeader(TByteReader& r, TBlockHeader& h) {
    if (!r.peekIs("wvpk")) return false;
    r.skip(4);
    h.blockSize = r.u32le();
    h.version = r.u16le();
    r.skip(2); // track and index numbers
    h.totalSamples = r.u32le();
    h.blockIndex = r.u32le();
    h.blockSamples = r.u32le();
    h.flags = r.u32le();
    r.skip(4); // CRC
    return r.ok();
}

} // namespace

void TWavPackStream::reset() {
    *this = TWavPackStream();
}

bool TWavPackStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    fTagSize = bounds.TailSize;
    const qint64 start = bounds.AudioStart;
    const QByteArray magic = ReadAt(stream, start, 4);
    if (magic.size() < 4) return false;
    fFileSize = stream.size();
    bool ok = false;
    if (magic == "RIFF")
        ok = readV3(stream, start);
    else if (magic == "wvpk")
        ok = readV4(stream, start);
    if (!ok) {
        // fTagSize comes from the bounds, not the stream, so it is kept across the reset.
        const qint64 keepTag = fTagSize;
        reset();
        fTagSize = keepTag;
        return false;
    }
    return fValid;
}

bool TWavPackStream::readV4(QIODevice& stream, qint64 start) {
    const QByteArray head = ReadAt(stream, start, kBlockHeaderSize);
    TByteReader r(head);
    TBlockHeader h;
    if (!ReadBlockHeader(r, h)) return false;

    // The high byte of the version field, e.g. 0x0410 gives 4.
    fVersion = h.version >> 8;
    fChannels = (h.flags & kFlagMono) ? 1 : 2;
    // Bytes per sample from the low two flag bits, less a shift from bits 13 to 17, e.g. low bits
    // 1 and shift 0 give 16.
    fBits = int((h.flags & 3) + 1) * 8 - int((h.flags >> 13) & 31);
    fFirstBlockSamples = h.blockSamples;
    const int rateIndex = int((h.flags >> 23) & 0xF);
    // A block with no samples, or index 15, gets 44100 unless a rate sub-block is found below.
    fSampleRate = (h.blockSamples == 0 || rateIndex == 15) ? 44100 : kSampleRates[rateIndex];
    QString encoder = (h.flags & kFlagHybrid) ? QStringLiteral("hybrid ") : QString();

    // Metadata sub-blocks of the first block, within the block and at most 1 MiB of the
    // file. Only their headers and a few bytes of the ones we use are read: the audio
    // sub-blocks between them are skipped, not loaded.
    quint32 config = 0;
    int explicitRate = 0;
    // Positions are offsets from start; the walk stays within the first block, the file's end and
    // 1 MiB plus the eight leading bytes.
    const qint64 readable = qBound<qint64>(0, stream.size() - start, kMaxBlockSize + 8);
    const qint64 end = qMin<qint64>(readable, qint64(h.blockSize) + 8);
    streambytes::TWindowReader win(stream, 4096);
    qint64 pos = kBlockHeaderSize;
    while (end - pos >= 2) {
        const QByteArray sh = win.Get(start + pos, 4);
        if (sh.size() < 2) break;
        const quint8 id = quint8(sh[0]);
        // An id byte, then a size in 16-bit words; id bit 0x80 adds two more size bytes, e.g. 0x00
        // 0x01 0x00 gives 1 * 512 = 512 bytes.
        qint64 size = qint64(quint8(sh[1])) * 2;
        pos += 2;
        if (id & 0x80) {
            if (end - pos < 2 || sh.size() < 4) break;
            size += qint64(quint8(sh[2])) * 512 + qint64(quint8(sh[3])) * 131072;
            pos += 2;
        }
        // A size running past the block or the readable bytes ends the walk; sub-blocks already
        // read still count.
        if (size > end - pos) break;
        const qint64 dataSize = (id & 0x40) ? size - 1 : size;
        const int kind = id & 0x3F;
        // The sub-blocks used need at most four bytes of their data.
        const QByteArray bytes = win.Get(start + pos, qBound(qint64(0), dataSize, qint64(8)));
        TByteReader data(bytes);
        if (kind == kIdConfig && dataSize > 2) {
            const quint32 b0 = data.u8(), b1 = data.u8(), b2 = data.u8();
            // The three config bytes land in bits 8 to 31 of config, where the tests below look.
            config = (b0 << 8) | (b1 << 16) | (b2 << 24);
        } else if (kind == kIdChannelInfo && dataSize >= 1 && dataSize <= 5) {
            const int channels = data.u8();
            if (channels > 0) fChannels = channels;
        } else if (kind == kIdSampleRate && dataSize >= 3) {
            explicitRate = int(data.u24le());
            // Up to 31 bits: three little-endian bytes plus seven bits of a fourth.
            if (dataSize >= 4) explicitRate |= int(data.u8() & 0x7F) << 24;
        }
        pos += size; // sizes are always even: the odd flag only marks padding
    }
    // Rates outside the table are stored in their own sub-block.
    qint64 rate = (rateIndex == 15 && explicitRate > 0) ? explicitRate : fSampleRate;
    // DSD audio: one-bit samples, the header counting bytes at a quarter of the rate.
    if (h.flags & kFlagDsd) {
        // E.g. a stored 705600 becomes 2822400 Hz.
        rate *= 4;
        fBits = 1;
    }
    // A rate above 2^26 fails the parse, so Locate resets everything.
    if (rate > kMaxSampleRate) return false;
    fSampleRate = int(rate);

    encoder += (config & 0x1000000) ? QStringLiteral("lossy") : QStringLiteral("lossless");
    // Very fast wins over fast, and fast over high, when more than one bit is set.
    if (config & 0x400)
        encoder += QStringLiteral(", very fast");
    else if (config & 0x200)
        encoder += QStringLiteral(", fast");
    else if (config & 0x800)
        encoder += QStringLiteral(", high");
    fEncoder = encoder;

    // An unknown length (streamed encoding) is recovered from the last block.
    fSamples =
        h.totalSamples == kUnknownSamples ? samplesFromLastBlock(stream, start) : qint64(h.totalSamples);
    fDuration = RoundDiv(double(fSamples) * 1000.0, fSampleRate);
    // Bytes before the tail tags, times 8 times the rate, over samples times 1000 is bits per
    // millisecond; zero samples give 0.
    fBitRate = RoundDiv(double(qMax<qint64>(0, fFileSize - fTagSize)) * 8.0 * fSampleRate,
                        double(fSamples) * 1000.0);
    // True either way; Locate passes fValid on.
    fValid = fChannels > 0 && fSampleRate > 0;
    return true;
}

qint64 TWavPackStream::samplesFromLastBlock(QIODevice& stream, qint64 start) const {
    const qint64 end = fFileSize - fTagSize;
    if (end <= start) return 0;
    // Searches the last 1 MiB plus a header's length before the tail tags, from the end back, for
    // the last block header that fits.
    const qint64 from = qMax(start, end - kMaxBlockSize - kBlockHeaderSize);
    const QByteArray tail = ReadAt(stream, from, end - from);
    for (qint64 pos = tail.lastIndexOf("wvpk"); pos >= 0;
         pos = pos > 0 ? tail.lastIndexOf("wvpk", pos - 1) : -1) {
        TByteReader r(tail);
        r.seek(pos);
        TBlockHeader h;
        if (!ReadBlockHeader(r, h)) continue;
        // A block that reaches past the data is a chance match inside audio bytes.
        if (qint64(h.blockSize) + 8 > tail.size() - pos || h.blockSize < kBlockHeaderSize - 8) continue;
        if (h.blockSamples == 0) continue;
        // The last sample index plus one, e.g. index 441000 with 22050 samples gives 463050.
        return qint64(h.blockIndex) + h.blockSamples;
    }
    return 0;
}

bool TWavPackStream::readV3(QIODevice& stream, qint64 start) {
    const QByteArray riff = ReadAt(stream, start, 12);
    if (riff.size() < 12 || riff.mid(8, 4) != "WAVE") return false;
    bool haveData = false;
    qint64 pos = start + 12;
    quint32 avgBytes = 0;
    // The walk ends at the first chunk that is neither "fmt " nor, after it, "data", so any other
    // chunk between them leaves only the fmt values.
    while (pos < fFileSize) {
        const QByteArray ck = ReadAt(stream, pos, 8);
        if (ck.size() < 8) break;
        TByteReader cr(ck);
        const QByteArray id = cr.bytes(4);
        const quint32 ckSize = cr.u32le();
        const qint64 body = pos + 8;
        if (id == "fmt " && ckSize >= 16) {
            const QByteArray fmt = ReadAt(stream, body, 16);
            TByteReader f(fmt);
            fFormatTag = f.u16le();
            fChannels = f.u16le();
            fSampleRate = int(qMin<quint32>(f.u32le(), 0x7FFFFFFF));
            avgBytes = f.u32le();
            f.u16le(); // block align
            fBits = f.u16le();
            if (!f.ok()) break;
            // Average bytes per second over 125 is kbit/s, e.g. 176400 gives 1411.
            fBitRate = RoundDiv(avgBytes, 125);
            fValid = true;
        } else if (id == "data" && fValid) {
            haveData = true;
            break;
        } else {
            break;
        }
        // Chunk bodies are padded to an even length, e.g. size 17 moves on 8 + 18 bytes.
        pos = body + qint64(ckSize) + (ckSize & 1);
    }
    if (!fValid) return false;
    if (!haveData) return true;

    // The WavPack header starts the data chunk body, eight bytes past that chunk's header at pos.
    const QByteArray wv = ReadAt(stream, pos + 8, 36);
    TByteReader w(wv);
    if (!w.peekIs("wvpk") || !w.has(36)) return true; // a plain WAVE: the fmt values stand
    w.skip(4);
    const quint32 headerSize = w.u32le();
    fVersion = w.u16le();
    const int bits = w.u16le();
    const quint16 flags = w.u16le();
    w.u16le(); // shift
    const quint32 totalSamples = w.u32le();

    fChannels = (flags & 0x1) ? 1 : 2;
    fSamples = totalSamples;
    // A nonzero bits field gives a lossy or hybrid text, printed as bits + 3; zero gives a
    // lossless one, flag 0x10 choosing normal or high over fast.
    if (bits != 0) {
        if (flags & 0x400) {
            fEncoder = QStringLiteral("Hybrid") +
                       ((flags & 0x80) ? QStringLiteral(" lossless") : QStringLiteral(" lossy"));
            if (flags & 0x8000) fEncoder += QStringLiteral(" (high)");
        } else if (flags & 0x12) {
            fEncoder = QStringLiteral("%1-bit lossy").arg(bits + 3) +
                       ((flags & 0x10) ? QStringLiteral(" high") : QStringLiteral(" fast"));
        } else {
            fEncoder = QStringLiteral("%1-bit lossy").arg(bits + 3);
        }
    } else if (!(flags & 0x10)) {
        fEncoder = QStringLiteral("Lossless (fast mode)");
    } else if (flags & 0x8000) {
        fEncoder = QStringLiteral("Lossless (high mode)");
    } else {
        fEncoder = QStringLiteral("Lossless");
    }
    if (fSampleRate <= 0) fSampleRate = 44100;
    fDuration = RoundDiv(double(fSamples) * 1000.0, fSampleRate);
    // The header size is left out along with the tail tags.
    fBitRate =
        RoundDiv(double(qMax<qint64>(0, fFileSize - fTagSize - qint64(headerSize))) * 8.0, double(fDuration));
    return true;
}

double TWavPackStream::Ratio() const {
    if (!fValid) return 0;
    const double raw = double(fSamples) * fChannels * fBits / 8.0 + 44.0;
    return raw > 0 ? double(fFileSize) / raw * 100.0 : 0;
}

QString TWavPackStream::ChannelMode() const {
    if (fChannels <= 0) return QStringLiteral("Unknown");
    if (fChannels == 1) return QStringLiteral("Mono");
    if (fChannels == 2) return QStringLiteral("Stereo");
    return QStringLiteral("Surround");
}

std::optional<TAudioProperties> TWavPackStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = fChannels;
    p.SampleRate = fSampleRate;
    p.LengthMs = fDuration;
    p.BitrateKbps = qint32(fBitRate);
    p.Mode = QString::number(fChannels) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("WavPack ") + QString::number(fVersion);
    p.Profile = fEncoder;
    p.Info =
        InfoText(fileSize, p,
                 {QStringLiteral("  ") + p.Profile, p.Codec, ChannelWords(fChannels), RatioWords(Ratio())});
    return p;
}
