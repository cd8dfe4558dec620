/*
 * Reads Monkey's Audio stream properties. It checks the "MAC " magic at the audio start and reads
 * the version number. Versions below 3980 are parsed from the old fixed header; later ones from a
 * descriptor whose size field locates the header. Total samples, duration, bit rate and validity
 * are derived from either layout. Locate resets the object first, so every accessor, Ratio,
 * ChannelMode and Properties reflect only the last Locate call.
 */
#include "streams/MonkeyStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

#include <QIODevice>
#include <cmath>
#include <limits>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

// Size of the fixed descriptor; it is both the smallest descriptorSize accepted and the length of
// the first read (46 bytes after the magic and version).
constexpr int kDescriptorSize = 52;
// The format allows at most 32 channels and samples of up to 32 bits; beyond that the
// header is garbage, whatever it says.
constexpr int kMaxChannels = 32;
constexpr int kMaxBits = 32;

// Indexed by compression mode / 1000, so only multiples of 1000 from 0 to 6000 get a name; e.g.
// 2000 gives "Normal".
const char* const kCompression[7] = {"Unknown",    "Fast",   "Normal",   "High",
                                     "Extra High", "Insane", "BrainDead"};

// Both factors come from the header unchecked: the product saturates instead of
// overflowing, and the validity checks then judge the figure.
qint64 SamplesOfFrames(quint32 totalFrames, qint64 blocksPerFrame, quint32 finalFrameBlocks) {
    // Samples = (totalFrames - 1) * blocksPerFrame + finalFrameBlocks; e.g. 10 frames of 73728
    // blocks with 1000 in the last gives 9 * 73728 + 1000 = 664552. Zero frames give zero samples,
    // which then fails the validity check.
    if (totalFrames == 0) return 0;
    qint64 samples = 0;
    if (__builtin_mul_overflow(qint64(totalFrames - 1), blocksPerFrame, &samples) ||
        __builtin_add_overflow(samples, qint64(finalFrameBlocks), &samples))
        return std::numeric_limits<qint64>::max();
    return samples;
}

} // namespace

void TMonkeyStream::reset() {
    *this = TMonkeyStream();
}

bool TMonkeyStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    const qint64 size = stream.size();
    const qint64 start = bounds.AudioStart;
    const QByteArray magic = ReadAt(stream, start, 6);
    if (magic.size() < 6 || !magic.startsWith("MAC ")) return false;
    fFileSize = size;
    fVersion = TByteReader(magic, 4, 2).u16le();
    // Example: version 3990 becomes "3.99".
    fVersionText = QString::number(fVersion / 1000.0, 'f', 2);

    quint32 totalFrames = 0, finalFrameBlocks = 0;
    qint64 blocksPerFrame = 0;
    if (fVersion < 3980) {
        const QByteArray h = ReadAt(stream, start + 6, 30);
        TByteReader r(h);
        fCompressionMode = r.u16le();
        fFormatFlags = r.u16le();
        fChannels = r.u16le();
        // Clamped to INT_MAX so that the cast to int cannot turn a huge header value negative.
        fSampleRate = int(qMin<quint32>(r.u32le(), 0x7FFFFFFF));
        r.u32le(); // header bytes
        r.u32le(); // terminating bytes
        totalFrames = r.u32le();
        finalFrameBlocks = r.u32le();
        fPeakLevel = r.u32le();
        // Any field read past the end of the 30 bytes fails the whole header and clears what was
        // already set.
        if (!r.ok()) {
            reset();
            return false;
        }
        // Flag 0x1 means 8-bit samples, 0x8 means 24-bit, and neither means 16-bit.
        fBits = (fFormatFlags & 0x1) ? 8 : (fFormatFlags & 0x8) ? 24 : 16;
        fHasSeekElements = fFormatFlags & 0x4;
        fWavNotStored = fFormatFlags & 0x10;
        fHasPeakLevel = fFormatFlags & 0x20;
        // Peak as a share of full scale: e.g. 16-bit audio with peak 16384 gives 16384 / 2^15 *
        // 100 = 50.
        if (fHasPeakLevel) fPeakLevelRatio = fPeakLevel / std::ldexp(1.0, fBits - 1) * 100.0;
        // Frame length in blocks depends on the version; between 3800 and 3899 it also depends on
        // compression mode 4000.
        if (fVersion >= 3950)
            blocksPerFrame = 294912;
        else if (fVersion >= 3900 || (fVersion >= 3800 && fCompressionMode == 4000))
            blocksPerFrame = 73728;
        else
            blocksPerFrame = 9216;
    } else {
        const QByteArray d = ReadAt(stream, start + 6, kDescriptorSize - 6);
        TByteReader r(d);
        // Skips the two bytes after the magic and version; the descriptor size and header size
        // follow.
        r.skip(2);
        const quint32 descriptorSize = r.u32le();
        const quint32 headerSize = r.u32le();
        // A descriptor shorter than its own fixed fields would put the header inside it.
        if (!r.ok() || descriptorSize < quint32(kDescriptorSize) || descriptorSize > quint32(size)) {
            reset();
            return false;
        }
        // At most 24 header bytes are read, and they are read at the end of the descriptor.
        const QByteArray h = ReadAt(stream, start + descriptorSize, qMin<quint32>(headerSize, 24));
        TByteReader hr(h);
        // A header shorter than 24 bytes leaves the missing fields at zero.
        fCompressionMode = hr.has(2) ? hr.u16le() : 0;
        fFormatFlags = hr.has(2) ? hr.u16le() : 0;
        blocksPerFrame = hr.has(4) ? hr.u32le() : 0;
        finalFrameBlocks = hr.has(4) ? hr.u32le() : 0;
        totalFrames = hr.has(4) ? hr.u32le() : 0;
        fBits = hr.has(2) ? hr.u16le() : 0;
        fChannels = hr.has(2) ? hr.u16le() : 0;
        fSampleRate = hr.has(4) ? int(qMin<quint32>(hr.u32le(), 0x7FFFFFFF)) : 0;
        fHasSeekElements = fFormatFlags & 0x4;
        fWavNotStored = fFormatFlags & 0x10;
        fHasPeakLevel = fFormatFlags & 0x20;
    }
    fTotalSamples = SamplesOfFrames(totalFrames, blocksPerFrame, finalFrameBlocks);

    // Modes that are not a named multiple show as their number, e.g. 2500 gives "2500".
    if (fCompressionMode % 1000 == 0 && fCompressionMode <= 6000)
        fCompressionModeText = QString::fromLatin1(kCompression[fCompressionMode / 1000]);
    else
        fCompressionModeText = QString::number(fCompressionMode);

    // Duration in ms = samples * 1000 / sample rate; e.g. 441000 samples at 44100 Hz give 10000
    // ms.
    fDuration = RoundDiv(double(fTotalSamples) * 1000.0, fSampleRate);
    // Bytes between the audio start and the end tags, times 8, divided by ms, gives kbit/s; e.g.
    // 1,250,000 bytes over 10000 ms give 1000. qMax keeps the byte count at zero when the start
    // and tail together exceed the file.
    fBitRate = RoundDiv(double(qMax<qint64>(0, size - start - bounds.TailSize)) * 8.0, double(fDuration));
    fValid = fBits > 0 && fBits <= kMaxBits && fSampleRate > 0 && fTotalSamples > 0 && fChannels > 0 &&
             fChannels <= kMaxChannels;
    return fValid;
}

double TMonkeyStream::Ratio() const {
    if (!fValid) return 0;
    // File size over the uncompressed PCM size plus 44 bytes; e.g. 441000 stereo 16-bit samples
    // are 1,764,000 bytes, so a file of 882,022 bytes gives about 50.
    return double(fFileSize) / (double(fTotalSamples) * fChannels * fBits / 8.0 + 44.0) * 100.0;
}

QString TMonkeyStream::ChannelMode() const {
    // Only one and two channels have names; any other count reports "Unknown".
    switch (fChannels) {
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
    p.Channels = fChannels;
    p.SampleRate = fSampleRate;
    p.LengthMs = fDuration;
    p.BitrateKbps = qint32(fBitRate);
    p.Mode = ChannelMode();
    p.Codec = QStringLiteral("Monkey") + fVersionText;
    p.Profile = fCompressionModeText;
    p.Info = InfoText(fileSize, p,
                      {QStringLiteral("  Profile: ") + p.Profile, QStringLiteral("Monkey ") + fVersionText,
                       p.Mode, RatioWords(Ratio())});
    return p;
}
