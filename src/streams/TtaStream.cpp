#include "streams/TtaStream.h"

#include "model/ByteReader.h"
#include "streams/StreamBytes.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QIODevice>

using streambytes::ReadAt;
using streambytes::RoundDiv;

void TTtaStream::Reset() {
    *this = TTtaStream();
}

bool TTtaStream::Locate(QIODevice& stream, qint64 /*tagSize*/) {
    Reset();
    const qint64 start = ID3v2SizeAtStart(stream);
    const QByteArray h = ReadAt(stream, start, 22);
    TByteReader r(h);
    if (!r.peekIs("TTA1") || !r.has(22)) return false;
    r.skip(4);
    FFileSize = stream.size();
    FAudioFormat = r.u16le();
    FChannels = r.u16le();
    FBits = r.u16le();
    FSampleRate = int(qMin<quint32>(r.u32le(), 0x7FFFFFFF));
    FSamples = r.u32le();
    FCRC32 = r.u32le();
    // Without a rate or channels the header describes no audio; an empty stream (no
    // samples) is still a valid file of length zero.
    FValid = r.ok() && FSampleRate > 0 && FChannels > 0;
    FDuration = RoundDiv(double(FSamples) * 1000.0, FSampleRate);
    FBitrate = RoundDiv(double(FFileSize) * 8.0 * FSampleRate, double(FSamples) * 1000.0);
    return FValid;
}

double TTtaStream::GetRatio() const {
    if (!FValid) return 0;
    const double raw = double(FSamples) * FChannels * FBits / 8.0 + 44.0;
    return raw > 0 ? double(FFileSize) / raw * 100.0 : 0;
}

std::optional<TAudioProperties> TTtaStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = FChannels;
    p.SampleRate = FSampleRate;
    p.LengthMs = FDuration;
    p.BitrateKbps = qint32(FBitrate);
    p.Mode = QString::number(FChannels) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("TrueAudio");
    p.Info = InfoHead(fileSize, p.LengthMs) + QLatin1Char('\r') + QStringLiteral("TrueAudio ") +
             QString::number(FAudioFormat) + QStringLiteral("  ") + QString::number(p.SampleRate) +
             QStringLiteral(" Hz  Channels: ") + QString::number(FChannels) + QStringLiteral("  ") +
             QString::number(p.BitrateKbps) + QStringLiteral(" kbps  Ratio: ") +
             QString::asprintf("%.2f", GetRatio()) + QLatin1Char('%');
    return p;
}
