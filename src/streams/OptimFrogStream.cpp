#include "streams/OptimFrogStream.h"

#include "model/ByteReader.h"
#include "streams/StreamBytes.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QIODevice>
#include <cstdlib>
#include <cstring>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

constexpr int kBits[11] = {8, 8, 16, 16, 24, 24, 32, 32, -32, -32, -32};
const char* const kCompression[10] = {"fast",  "normal", "high",    "extra",    "best",
                                      "ultra", "insane", "highnew", "extranew", "bestnew"};
constexpr qint64 kHeaderSize = 23;

} // namespace

void TOptimFrogStream::Reset() {
    *this = TOptimFrogStream();
}

bool TOptimFrogStream::Locate(QIODevice& stream, qint64 /*tagSize*/) {
    Reset();
    const qint64 start = ID3v2SizeAtStart(stream);
    const QByteArray h = ReadAt(stream, start, kHeaderSize);
    TByteReader r(h);
    if (!r.peekIs("OFR ") || !r.has(kHeaderSize)) return false;
    FFileLength = stream.size();
    std::memcpy(FHeader.ID, r.bytes(4).constData(), 4);
    FHeader.Size = r.u32le();
    FHeader.Length = r.u32le();
    FHeader.HiLength = r.u16le();
    FHeader.SampleType = r.u8();
    FHeader.ChannelMode = r.u8();
    FHeader.SampleRate = r.u32le();
    FHeader.EncoderID = r.u16le();
    FHeader.CompressionID = r.u8();
    return r.ok();
}

bool TOptimFrogStream::GetValid() const {
    return std::memcmp(FHeader.ID, "OFR ", 4) == 0 && FHeader.SampleRate >= 1 && FHeader.SampleType <= 10 &&
           FHeader.ChannelMode <= 1 && FHeader.CompressionID < 80;
}

qint64 TOptimFrogStream::GetSamples() const {
    const quint64 all = (quint64(FHeader.HiLength) << 32) | FHeader.Length;
    return qint64(all >> (FHeader.ChannelMode & 1));
}

qint64 TOptimFrogStream::GetDuration() const {
    return RoundDiv(double(GetSamples()) * 1000.0, double(FHeader.SampleRate));
}

qint64 TOptimFrogStream::GetBitRate() const {
    return RoundDiv(double(FFileLength) * 8.0, double(GetDuration()));
}

int TOptimFrogStream::GetBits() const {
    return FHeader.SampleType <= 10 ? kBits[FHeader.SampleType] : 0;
}

QString TOptimFrogStream::GetChannelMode() const {
    switch (FHeader.ChannelMode) {
    case 0:
        return QStringLiteral("Mono");
    case 1:
        return QStringLiteral("Stereo");
    default:
        return QString();
    }
}

QString TOptimFrogStream::GetCompression() const {
    const int index = FHeader.CompressionID / 8;
    return index < 10 ? QString::fromLatin1(kCompression[index]) : QString();
}

QString TOptimFrogStream::GetVersion() const {
    return QString::asprintf("%5.3f", ((FHeader.EncoderID >> 4) + 4500) / 1000.0);
}

double TOptimFrogStream::GetRatio() const {
    if (!GetValid()) return 0;
    const double raw = double(GetSamples()) * (FHeader.ChannelMode + 1) * std::abs(GetBits()) / 8.0 + 44.0;
    return double(FFileLength) / raw * 100.0;
}

std::optional<TAudioProperties> TOptimFrogStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = GetChannels();
    p.SampleRate = GetSampleRate();
    p.LengthMs = GetDuration();
    p.BitrateKbps = qint32(GetBitRate());
    p.Mode = GetChannelMode();
    p.Codec = QStringLiteral("OptimFROG");
    p.Profile = GetCompression();
    p.Info = InfoHead(fileSize, p.LengthMs, QStringLiteral("  Profile: ") + p.Profile) + QLatin1Char('\r') +
             QStringLiteral("OptimFROG ") + GetVersion() + QStringLiteral("  ") +
             QString::number(p.SampleRate) + QStringLiteral(" Hz  ") + p.Mode + QStringLiteral("  ") +
             QString::number(p.BitrateKbps) + QStringLiteral(" kbps  Ratio: ") +
             QString::asprintf("%.2f", GetRatio()) + QLatin1Char('%');
    return p;
}
