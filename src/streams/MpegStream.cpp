/*
 * Finds the first MPEG audio frame between the leading and trailing tags. A header counts only
 * when a second, matching header sits at the computed frame distance. It then looks for a
 * Xing/Info or VBRI header in the same buffer; without one, it scans the end of the stream for an
 * encoder name. Bit rate, duration and frame count come from the VBR header when it is present,
 * and otherwise from the frame's table bit rate and the byte span of the audio. Locate finishes by
 * calling checkValid, which stores the verdict in fValid and fValidError. Static helpers decode
 * the header bits and map ids to names.
 */
#include "streams/MpegStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"

#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// Search block and how much of its end is kept for the next block: enough for the
// largest frame (2,881 bytes: MPEG 2.5 Layer II at 160 kbit/s and 8 kHz), the header
// after it, and a VBR header with its LAME extension. The first frame nearly always
// follows the tags directly, so the first block is small; the overlap makes the result
// the same whatever the block sizes.
constexpr qint64 kFirstSearchBlock = 16384;
// Every block after the first is this size; the last kSearchOverlap bytes of a non-final block are
// not searched and are read again at the start of the next block.
constexpr qint64 kSearchBlock = 65536;
constexpr qint64 kSearchOverlap = 4096;
// Encoder text search at the end of the stream.
constexpr qint64 kTailBlock = 3458;
// Caps how many byte positions the backward encoder-name scan tries.
constexpr int kTailWindowsMax = 3450;

// TableBitRate picks the row and indexes it by the header's bit rate id; e.g. MPEG 1 Layer III id
// 9 gives 128. Ids 0 and 15 give 0, so FrameSize rejects them.
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG 1 Layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // MPEG 1 Layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // MPEG 1 Layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},    // MPEG 2/2.5 Layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},         // MPEG 2/2.5 Layers II, III
};
// Rows follow the two-bit version field (0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1); e.g. version
// 3 with id 0 gives 44100.
constexpr int kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},  // MPEG 2.5
    {0, 0, 0, 0},             // reserved
    {22050, 24000, 16000, 0}, // MPEG 2
    {44100, 48000, 32000, 0}, // MPEG 1
};

bool isPrintable(char c) {
    return c >= 0x20 && c < 0x7F;
}

// Up to maxLen printable characters starting at pos, trailing blanks cut.
QString printableText(const QByteArray& buf, qsizetype pos, qsizetype maxLen) {
    // Stops at the first non-printable byte, so a NUL ends the text.
    QString s;
    for (qsizetype i = pos; i < buf.size() && i < pos + maxLen && isPrintable(buf[i]); ++i)
        s.append(QLatin1Char(buf[i]));
    while (s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s;
}

// Reads up to length bytes at offset; false only on a read error (a short read at the end
// of the file is fine).
bool readBlock(QIODevice& dev, qint64 offset, qint64 length, QByteArray& out) {
    // A short read only shrinks out to the bytes actually read.
    out.clear();
    if (!dev.seek(offset)) return false;
    out.resize(length);
    const qint64 got = dev.read(out.data(), length);
    if (got < 0) return false;
    out.resize(got);
    return true;
}

// Bit rate and padding may differ between two frames of one stream, so only version, layer and
// sample rate must agree.
bool sameStream(const TMpegFrame& a, const TMpegFrame& b) {
    return a.VersionID == b.VersionID && a.LayerID == b.LayerID && a.SampleRateID == b.SampleRateID;
}
} // namespace

void TMpegStream::reset() {
    *this = TMpegStream();
}

// Requires the 11 sync bits, a version that is not reserved, a layer other than 0, a bit rate id
// other than 0 and 15 (third byte 0x10 to 0xEF), a sample rate id other than 3 and an emphasis
// other than 2. The caller must make four bytes readable at b.
bool TMpegStream::IsFrameHeader(const quint8* b) {
    return b[0] == 0xFF && b[1] >= 0xE0 && ((b[1] >> 3) & 3) != kMpegReserved && ((b[1] >> 1) & 3) != 0 &&
           b[2] < 0xF0 && b[2] > 0x0F && ((b[2] >> 2) & 3) != 3 && (b[3] & 3) != 2;
}

TMpegFrame TMpegStream::DecodeHeader(const quint8* b) {
    TMpegFrame f;
    std::copy(b, b + 4, f.Data.begin());
    f.VersionID = (b[1] >> 3) & 3;
    f.LayerID = (b[1] >> 1) & 3;
    // The header bit is 0 when a CRC follows, so the stored value is inverted.
    f.ProtectionBit = (b[1] & 1) == 0 ? 1 : 0;
    f.BitRateID = b[2] >> 4;
    f.SampleRateID = (b[2] >> 2) & 3;
    f.PaddingBit = (b[2] >> 1) & 1;
    f.PrivateBit = b[2] & 1;
    f.ModeID = b[3] >> 6;
    f.ModeExtensionID = (b[3] >> 4) & 3;
    f.CopyrightBit = (b[3] >> 3) & 1;
    f.OriginalBit = (b[3] >> 2) & 1;
    f.EmphasisID = b[3] & 3;
    return f;
}

int TMpegStream::TableBitRate(const TMpegFrame& f) {
    if (f.VersionID == kMpegReserved || f.LayerID == 0 || f.BitRateID > 15) return 0;
    int row;
    if (f.VersionID == kMpeg1)
        row = f.LayerID == kLayer1 ? 0 : f.LayerID == kLayer2 ? 1 : 2;
    else
        row = f.LayerID == kLayer1 ? 3 : 4;
    return kBitRates[row][f.BitRateID];
}

int TMpegStream::SampleRateOf(const TMpegFrame& f) {
    // Masking keeps both indexes inside the table.
    return kSampleRates[f.VersionID & 3][f.SampleRateID & 3];
}

int TMpegStream::SamplesPerFrame(const TMpegFrame& f) {
    switch (f.LayerID) {
    case kLayer1:
        return 384;
    case kLayer2:
        return 1152;
    case kLayer3:
        return f.VersionID == kMpeg1 ? 1152 : 576;
    default:
        return 0;
    }
}

int TMpegStream::FrameSize(const TMpegFrame& f) {
    const int br = TableBitRate(f);
    const int sr = SampleRateOf(f);
    if (br == 0 || sr == 0) return 0;
    // Layer I frames are counted in 4-byte slots, the others in bytes.
    if (f.LayerID == kLayer1) return (12000 * br / sr + f.PaddingBit) * 4;
    return SamplesPerFrame(f) / 8 * 1000 * br / sr + f.PaddingBit;
}

bool TMpegStream::Locate(QIODevice& SourceFile, qint64 Pos, qint64 Foot) {
    reset();
    fFileLength = SourceFile.size();
    // A negative start is treated as the file start.
    if (Pos < 0) Pos = 0;
    // Frames are not looked for inside the tags that end the file (a cover picture may
    // hold sync-like bytes); a nonsensical Foot is ignored.
    qint64 end = fFileLength;
    // A Foot larger than the bytes after Pos is ignored, and the search runs to the end of the
    // file.
    if (Foot > 0 && Foot <= fFileLength - Pos) end = fFileLength - Foot;

    QByteArray buf;
    qint64 blockOffset = Pos;
    qsizetype at = -1;
    while (blockOffset < end && at < 0) {
        const qint64 block = blockOffset == Pos ? kFirstSearchBlock : kSearchBlock;
        const qint64 want = std::min(block, end - blockOffset);
        if (!readBlock(SourceFile, blockOffset, want, buf)) return false;
        const qsizetype n = buf.size();
        if (n < 4) break;
        // A block is the last when the read came back short or reaches the search end.
        const bool last = n < want || blockOffset + n >= end;
        // On the last block every offset that still has four header bytes is tried. On other
        // blocks the search stops kSearchOverlap early; e.g. the first 16384-byte block searches
        // 12288 offsets, and the next block starts 12288 bytes after Pos.
        const qsizetype limit = last ? n - 3 : n - kSearchOverlap;
        const auto* b = reinterpret_cast<const quint8*>(buf.constData());
        for (qsizetype i = 0; i < limit; ++i) {
            if (!IsFrameHeader(b + i)) continue;
            const TMpegFrame f = DecodeHeader(b + i);
            const int size = FrameSize(f);
            // A frame counts only when the next one follows at the computed distance.
            if (size <= 0 || i + size + 4 > n || !IsFrameHeader(b + i + size)) continue;
            if (!sameStream(f, DecodeHeader(b + i + size))) continue;
            fFrame = f;
            fFrame.Found = true;
            fFrame.Position = blockOffset + i;
            fFrame.Size = size;
            at = i;
            break;
        }
        if (last) break;
        if (at < 0) blockOffset += limit;
    }
    // No frame anywhere: checkValid records "frame not found". Locate returns false only on read
    // errors, so callers must use IsValid to tell that a file holds no MPEG audio.
    if (at < 0) {
        reset();
        fFileLength = SourceFile.size();
        checkValid();
        return true;
    }

    {
        TByteReader r(buf, at + 4, std::min<qsizetype>(6, buf.size() - at - 4));
        const QByteArray six = r.bytes(6);
        // Six zero bytes right after the header set the Xing flag that EncoderId weighs.
        fFrame.Xing = six.size() == 6 && six.count('\0') == 6;
    }
    fDataStart = fFrame.Position;
    // fDataEnd is never below fDataStart, so the byte span used for duration and frame count is
    // never negative.
    fDataEnd = std::max(fDataStart, end);

    // Xing/Info sits behind the side information; VBRI always 32 bytes after the header.
    const bool mono = fFrame.ModeID == kMono;
    // Offsets count from the frame start, including the 4-byte header; e.g. MPEG 1 stereo is 4 +
    // 32 = 36 and MPEG 2 mono is 4 + 9 = 13.
    const qsizetype side = fFrame.VersionID == kMpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    TByteReader x(buf);
    // Flag bits: 1 frames follow, 2 bytes follow, 4 a 100-byte table follows, 8 a scale follows,
    // in that order.
    if (x.seek(at + side) && (x.peekIs("Xing") || x.peekIs("Info"))) {
        TMpegVbrHeader v;
        v.ID = QString::fromLatin1(x.bytes(4));
        const quint32 flags = x.u32be();
        if (flags & 1) v.Frames = x.u32be();
        if (flags & 2) v.Bytes = x.u32be();
        if (flags & 4) x.skip(100);
        if (flags & 8) v.Scale = quint8(x.u32be() & 0xFF);
        // If any field ran past the buffer, the header is dropped completely.
        if (x.ok()) {
            // LAME's extension starts with its nine-character encoder version.
            v.VendorID = printableText(buf, x.pos(), 9);
            v.Found = true;
            fVbr = v;
        }
    } else {
        TByteReader r(buf);
        // Bytes and Frames are read big-endian after nine skipped bytes and a one-byte scale.
        if (r.seek(at + 36) && r.peekIs("VBRI")) {
            TMpegVbrHeader v;
            r.skip(8);
            r.skip(1);
            v.Scale = r.u8();
            v.Bytes = r.u32be();
            v.Frames = r.u32be();
            if (r.ok()) {
                v.ID = QStringLiteral("VBRI");
                v.Found = true;
                fVbr = v;
            }
        }
    }

    // Without a VBR header the encoder may have left its name in the last frames.
    if (!fVbr.Found && fDataEnd > fDataStart) {
        // Only the last kTailBlock bytes of the audio, or all of it if shorter, are read.
        const qint64 from = std::max(fDataStart, fDataEnd - kTailBlock);
        QByteArray tail;
        if (!readBlock(SourceFile, from, fDataEnd - from, tail)) return false;
        // Example: a 417-byte frame gives min(2085, 3450) + 1 = 2086 positions. The positions run
        // backwards, starting 8 bytes before the end of the tail.
        const qsizetype windows = std::min(5 * fFrame.Size, kTailWindowsMax) + 1;
        for (qsizetype k = 0; k < windows; ++k) {
            const qsizetype ws = tail.size() - 8 - k;
            // The scan stops when the tail is too short for the next window.
            if (ws < 0) break;
            const QByteArrayView word = QByteArrayView(tail).sliced(ws, 4);
            if (word == "LAME") {
                fVendorId = printableText(tail, ws, 9);
                break;
            }
            if (word == "GOGO") {
                fVendorId = QStringLiteral("GOGO");
                break;
            }
        }
    }
    checkValid();
    return true;
}

int TMpegStream::SampleRate() const {
    return fFrame.Found ? SampleRateOf(fFrame) : 0;
}

int TMpegStream::BitRate() const {
    if (!fFrame.Found) return 0;
    const int table = TableBitRate(fFrame);
    if (IsVbr() && fVbr.Frames > 0) {
        const int sr = SampleRateOf(fFrame);
        const int spf = SamplesPerFrame(fFrame);
        if (sr == 0 || spf == 0) return table;
        // A header without a byte count: the stream's length stands in for it.
        const double bytes = fVbr.Bytes > 0 ? double(fVbr.Bytes) : double(fDataEnd - fDataStart);
        // The first frame's padding (4 bytes for Layer I, 1 otherwise) is taken off the average
        // frame size.
        const int pad = fFrame.PaddingBit ? (fFrame.LayerID == kLayer1 ? 4 : 1) : 0;
        const double kbps = (bytes / fVbr.Frames - pad) * 8.0 * sr / spf / 1000.0;
        // A figure that is not finite, or is out of range, falls back to the table rate.
        if (!std::isfinite(kbps) || kbps < 0 || kbps > 1e6) return table;
        return int(std::lround(kbps));
    }
    return table;
}

qint64 TMpegStream::DurationMs() const {
    if (!fFrame.Found) return 0;
    if (fVbr.Found && fVbr.Frames > 0) {
        const int sr = SampleRateOf(fFrame);
        if (sr == 0) return 0;
        // Example: 10000 frames * 1152 * 1000 / 44100 = 261224 ms.
        return std::llround(double(fVbr.Frames) * SamplesPerFrame(fFrame) * 1000.0 / sr);
    }
    const int br = TableBitRate(fFrame);
    if (br == 0 || fDataEnd <= fDataStart) return 0;
    // Bytes * 8 / kbit/s gives ms; e.g. 4,000,000 bytes at 128 give 250000 ms.
    return std::llround(double(fDataEnd - fDataStart) * 8.0 / br);
}

qint64 TMpegStream::Frames() const {
    if (fVbr.Found) return fVbr.Frames;
    if (!fFrame.Found || fFrame.Size <= 0) return 0;
    // The span is divided by the first frame's size, so padded frames are not counted separately.
    return (fDataEnd - fDataStart) / fFrame.Size;
}

int TMpegStream::EncoderId() const {
    if (!fFrame.Found) return kUnknown;
    if (fVbr.Found) {
        const QString v = fVbr.VendorID.left(4);
        const bool lame = v == QLatin1String("LAME");
        const bool gogo = v == QLatin1String("GOGO") || v == QLatin1String("MPGE");
        int enc = gogo ? kGoGo : lame ? kLame : kUnknown;
        if (fVbr.ID == QLatin1String("Xing") && !lame && !gogo) enc = kXing;
        // A VBRI header always means FhG, whatever the vendor text says.
        if (fVbr.ID == QLatin1String("VBRI")) enc = kFhG;
        return enc;
    }
    const TMpegFrame& f = fFrame;
    // Each later test overrides the earlier ones, so the order sets their priority. A vendor name
    // found at the end of the stream overrides every header-bit guess.
    int enc = (f.OriginalBit && f.ProtectionBit) ? kLame : kFhG;
    if (TableBitRate(f) <= 160 && f.ModeID == kStereo) enc = kBlade;
    if (f.CopyrightBit && f.OriginalBit && !f.ProtectionBit) enc = kXing;
    if (f.Xing && f.OriginalBit) enc = kXing;
    if (f.LayerID == kLayer2) enc = kQDesign;
    if (f.ModeID == kDualChannel && f.ProtectionBit) enc = kShine;
    const QString v = fVendorId.left(4);
    if (v == QLatin1String("GOGO"))
        enc = kGoGo;
    else if (v == QLatin1String("LAME"))
        enc = kLame;
    return enc;
}

QString TMpegStream::Vendor() const {
    const int enc = EncoderId();
    QString name = EncoderName(enc);
    if (enc == kLame) {
        const QString text = !fVendorId.isEmpty() ? fVendorId : fVbr.VendorID;
        // "LAME3.99r", "LAME3.100": the version follows the four letters.
        static const QRegularExpression version(QStringLiteral("^\\d\\.\\d\\d+"));
        const auto m = version.match(text.mid(4));
        if (text.size() > 7 && m.hasMatch()) name += QLatin1Char(' ') + m.captured(0);
    }
    return name;
}

// The first failing check sets fValidError. Bit rates outside 8 to 448 kbit/s, or a zero duration,
// make the stream invalid.
void TMpegStream::checkValid() {
    fValid = false;
    if (!fFrame.Found) {
        fValidError = QStringLiteral("frame not found");
        return;
    }
    const int br = BitRate();
    if (br < 8) {
        fValidError = QStringLiteral("BitRate %1 < 8").arg(br);
        return;
    }
    if (br > 448) {
        fValidError = QStringLiteral("BitRate %1 > 448").arg(br);
        return;
    }
    const qint64 d = DurationMs();
    if (d <= 0) {
        fValidError = QStringLiteral("Duration %1 < 0.1").arg(d);
        return;
    }
    fValidError.clear();
    fValid = true;
}

QString TMpegStream::VersionName(int id) {
    // Indexed by the two-bit version field, like kSampleRates.
    static const char* const names[] = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
    return QString::fromLatin1(names[id & 3]);
}

QString TMpegStream::LayerName(int id) {
    static const char* const names[] = {"Layer ?", "Layer III", "Layer II", "Layer I"};
    return QString::fromLatin1(names[id & 3]);
}

QString TMpegStream::ChannelModeName(int id) {
    static const char* const names[] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono", "Unknown"};
    // Any id outside 0 to 4 gives "Unknown".
    return QString::fromLatin1(names[id >= 0 && id <= 4 ? id : 4]);
}

QString TMpegStream::EmphasisName(int id) {
    static const char* const names[] = {"None", "50/15 ms", "Unknown", "CCIT J.17"};
    return QString::fromLatin1(names[id & 3]);
}

QString TMpegStream::EncoderName(int id) {
    static const char* const names[] = {"Unknown", "Xing", "FhG",   "Lame",
                                        "Blade",   "GoGo", "Shine", "QDesign"};
    // Any id outside 0 to 7 gives the first name.
    return QString::fromLatin1(names[id >= 0 && id <= 7 ? id : 0]);
}

QString TMpegStream::VersionText() const {
    return VersionName(fFrame.VersionID) + QLatin1Char(' ') + LayerName(fFrame.LayerID);
}

QString TMpegStream::ChannelMode() const {
    return ChannelModeName(fFrame.ModeID);
}

QString TMpegStream::Emphasis() const {
    return EmphasisName(fFrame.EmphasisID);
}

std::optional<TAudioProperties> TMpegStream::Properties(qint64 fileSize) const {
    // An invalid stream yields no properties at all; a VBR stream gets the "v " marker.
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = DurationMs();
    p.BitrateKbps = BitRate();
    if (IsVbr()) p.Vbr = QStringLiteral("v ");
    p.Mode = ChannelMode();
    p.Codec = VersionText();
    p.Profile = Vendor();
    p.Info = InfoText(fileSize, p,
                      {QStringLiteral("  Offset: ") + QString::number(fFrame.Position) +
                           QStringLiteral("  Codec: ") + p.Profile,
                       p.Codec, p.Mode, IsVbr() ? QStringLiteral(" (VBR)") : QString()});
    return p;
}
