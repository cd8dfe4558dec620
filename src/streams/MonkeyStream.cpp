#include "streams/MonkeyStream.h"

#include "model/ByteReader.h"
#include "streams/StreamBytes.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QIODevice>
#include <cmath>
#include <limits>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

constexpr int kDescriptorSize = 52;
// The format allows at most 32 channels and samples of up to 32 bits; beyond that the
// header is garbage, whatever it says.
constexpr int kMaxChannels = 32;
constexpr int kMaxBits = 32;

const char* const kCompression[7] = {"Unknown",    "Fast",   "Normal",   "High",
                                     "Extra High", "Insane", "BrainDead"};

// Both factors come from the header unchecked: the product saturates instead of
// overflowing, and the validity checks then judge the figure.
qint64 TotalSamples(quint32 totalFrames, qint64 blocksPerFrame, quint32 finalFrameBlocks) {
    if (totalFrames == 0) return 0;
    qint64 samples = 0;
    if (__builtin_mul_overflow(qint64(totalFrames - 1), blocksPerFrame, &samples) ||
        __builtin_add_overflow(samples, qint64(finalFrameBlocks), &samples))
        return std::numeric_limits<qint64>::max();
    return samples;
}

} // namespace

void TMonkeyStream::Reset() {
    *this = TMonkeyStream();
}

bool TMonkeyStream::Locate(QIODevice& stream, qint64 tagSize) {
    Reset();
    const qint64 size = stream.size();
    const qint64 start = ID3v2SizeAtStart(stream);
    const QByteArray magic = ReadAt(stream, start, 6);
    if (magic.size() < 6 || !magic.startsWith("MAC ")) return false;
    FFileSize = size;
    FVersion = TByteReader(magic, 4, 2).u16le();
    FVersionStr = QString::number(FVersion / 1000.0, 'f', 2);

    quint32 totalFrames = 0, finalFrameBlocks = 0;
    qint64 blocksPerFrame = 0;
    if (FVersion < 3980) {
        const QByteArray h = ReadAt(stream, start + 6, 30);
        TByteReader r(h);
        FCompressionMode = r.u16le();
        FFormatFlags = r.u16le();
        FChannels = r.u16le();
        FSampleRate = int(qMin<quint32>(r.u32le(), 0x7FFFFFFF));
        r.u32le(); // header bytes
        r.u32le(); // terminating bytes
        totalFrames = r.u32le();
        finalFrameBlocks = r.u32le();
        FPeakLevel = r.u32le();
        if (!r.ok()) {
            Reset();
            return false;
        }
        FBits = (FFormatFlags & 0x1) ? 8 : (FFormatFlags & 0x8) ? 24 : 16;
        FHasSeekElements = FFormatFlags & 0x4;
        FWavNotStored = FFormatFlags & 0x10;
        FHasPeakLevel = FFormatFlags & 0x20;
        if (FHasPeakLevel) FPeakLevelRatio = FPeakLevel / std::ldexp(1.0, FBits - 1) * 100.0;
        if (FVersion >= 3950)
            blocksPerFrame = 294912;
        else if (FVersion >= 3900 || (FVersion >= 3800 && FCompressionMode == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
    } else {
        const QByteArray d = ReadAt(stream, start + 6, kDescriptorSize - 6);
        TByteReader r(d);
        r.skip(2);
        const quint32 descriptorSize = r.u32le();
        const quint32 headerSize = r.u32le();
        // A descriptor shorter than its own fixed fields would put the header inside it.
        if (!r.ok() || descriptorSize < quint32(kDescriptorSize) || descriptorSize > quint32(size)) {
            Reset();
            return false;
        }
        const QByteArray h = ReadAt(stream, start + descriptorSize, qMin<quint32>(headerSize, 24));
        TByteReader hr(h);
        // A header shorter than 24 bytes leaves the missing fields at zero.
        FCompressionMode = hr.has(2) ? hr.u16le() : 0;
        FFormatFlags = hr.has(2) ? hr.u16le() : 0;
        blocksPerFrame = hr.has(4) ? hr.u32le() : 0;
        finalFrameBlocks = hr.has(4) ? hr.u32le() : 0;
        totalFrames = hr.has(4) ? hr.u32le() : 0;
        FBits = hr.has(2) ? hr.u16le() : 0;
        FChannels = hr.has(2) ? hr.u16le() : 0;
        FSampleRate = hr.has(4) ? int(qMin<quint32>(hr.u32le(), 0x7FFFFFFF)) : 0;
        FHasSeekElements = FFormatFlags & 0x4;
        FWavNotStored = FFormatFlags & 0x10;
        FHasPeakLevel = FFormatFlags & 0x20;
    }
    FTotalSamples = TotalSamples(totalFrames, blocksPerFrame, finalFrameBlocks);

    if (FCompressionMode % 1000 == 0 && FCompressionMode <= 6000)
        FCompressionModeStr = QString::fromLatin1(kCompression[FCompressionMode / 1000]);
    else
        FCompressionModeStr = QString::number(FCompressionMode);

    FDuration = RoundDiv(double(FTotalSamples) * 1000.0, FSampleRate);
    FBitrate = RoundDiv(double(qMax<qint64>(0, size - start - tagSize)) * 8.0, double(FDuration));
    FValid = FBits > 0 && FBits <= kMaxBits && FSampleRate > 0 && FTotalSamples > 0 && FChannels > 0 &&
             FChannels <= kMaxChannels;
    return FValid;
}

double TMonkeyStream::GetRatio() const {
    if (!FValid) return 0;
    return double(FFileSize) / (double(FTotalSamples) * FChannels * FBits / 8.0 + 44.0) * 100.0;
}

QString TMonkeyStream::GetChannelMode() const {
    switch (FChannels) {
    case 1:
        return QStringLiteral("Mono");
    case 2:
        return QStringLiteral("Stereo");
    default:
        return QStringLiteral("Unknown");
    }
}

std::optional<TAudioProperties> TMonkeyStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = FChannels;
    p.SampleRate = FSampleRate;
    p.LengthMs = FDuration;
    p.BitrateKbps = qint32(FBitrate);
    p.Mode = GetChannelMode();
    p.Codec = QStringLiteral("Monkey") + FVersionStr;
    p.Profile = FCompressionModeStr;
    p.Info = InfoHead(fileSize, p.LengthMs, QStringLiteral("  Profile: ") + p.Profile) + QLatin1Char('\r') +
             QStringLiteral("Monkey ") + FVersionStr + QStringLiteral("  ") + QString::number(p.SampleRate) +
             QStringLiteral(" Hz  ") + p.Mode + QStringLiteral("  ") + QString::number(p.BitrateKbps) +
             QStringLiteral(" kbps  Ratio: ") + QString::asprintf("%.2f", GetRatio()) + QLatin1Char('%');
    return p;
}
