/*
 * Reads TrueAudio properties from the 22-byte header at the audio start: format, channels, bits,
 * rate, sample count and CRC, little-endian, then derives duration and bit rate.
 */
#include "streams/TtaStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

#include <QIODevice>

using streambytes::ReadAt;
using streambytes::RoundDiv;

void TTtaStream::reset() {
    *this = TTtaStream();
}

bool TTtaStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    const qint64 start = bounds.AudioStart;
    const QByteArray h = ReadAt(stream, start, 22);
    TByteReader r(h);
    if (!r.peekIs("TTA1") || !r.has(22)) return false;
    r.skip(4);
    fFileSize = stream.size();
    fAudioFormat = r.u16le();
    fChannels = r.u16le();
    fBits = r.u16le();
    fSampleRate = int(qMin<quint32>(r.u32le(), 0x7FFFFFFF));
    fSamples = r.u32le();
    fCrc32 = r.u32le();
    // Without a rate or channels the header describes no audio; an empty stream (no
    // samples) is still a valid file of length zero.
    fValid = r.ok() && fSampleRate > 0 && fChannels > 0;
    fDuration = RoundDiv(double(fSamples) * 1000.0, fSampleRate);
    // File bytes times 8 over the milliseconds, e.g. 1764000 bytes and 441000 samples at 44100 Hz:
    // 14112000 * 44100 / 441000000 = 1411 kbit/s; zero samples give 0.
    fBitRate = RoundDiv(double(fFileSize) * 8.0 * fSampleRate, double(fSamples) * 1000.0);
    return fValid;
}

double TTtaStream::Ratio() const {
    if (!fValid) return 0;
    // Raw size is samples times channels times bytes per sample plus 44 bytes; the ratio is the
    // file size as a percentage of it.
    const double raw = double(fSamples) * fChannels * fBits / 8.0 + 44.0;
    return raw > 0 ? double(fFileSize) / raw * 100.0 : 0;
}

std::optional<TAudioProperties> TTtaStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = fChannels;
    p.SampleRate = fSampleRate;
    p.LengthMs = fDuration;
    p.BitrateKbps = qint32(fBitRate);
    p.Mode = QString::number(fChannels) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("TrueAudio");
    p.Info = InfoText(fileSize, p,
                      {{},
                       QStringLiteral("TrueAudio ") + QString::number(fAudioFormat),
                       ChannelWords(fChannels),
                       RatioWords(Ratio())});
    return p;
}
