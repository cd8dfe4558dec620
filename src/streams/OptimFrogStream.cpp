/*
 * Reads OptimFROG stream properties from the 23-byte main header at the audio start. Locate copies
 * the fields in file order and reports only whether all bytes were there; IsValid then checks the
 * magic and the field ranges, and samples, duration, bit rate and ratio are computed on demand
 * from the header and the file length.
 */
#include "streams/OptimFrogStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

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

void TOptimFrogStream::reset() {
    *this = TOptimFrogStream();
}

bool TOptimFrogStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    const qint64 start = bounds.AudioStart;
    const QByteArray h = ReadAt(stream, start, kHeaderSize);
    TByteReader r(h);
    if (!r.peekIs("OFR ") || !r.has(kHeaderSize)) return false;
    fFileLength = stream.size();
    std::memcpy(fHeader.ID, r.bytes(4).constData(), 4);
    fHeader.Size = r.u32le();
    fHeader.Length = r.u32le();
    fHeader.HiLength = r.u16le();
    fHeader.SampleType = r.u8();
    fHeader.ChannelMode = r.u8();
    fHeader.SampleRate = r.u32le();
    fHeader.EncoderID = r.u16le();
    fHeader.CompressionID = r.u8();
    return r.ok();
}

bool TOptimFrogStream::IsValid() const {
    // CompressionID below 80 keeps Compression's index, CompressionID / 8, within its ten entries;
    // SampleType up to 10 keeps Bits within its table.
    return std::memcmp(fHeader.ID, "OFR ", 4) == 0 && fHeader.SampleRate >= 1 && fHeader.SampleType <= 10 &&
           fHeader.ChannelMode <= 1 && fHeader.CompressionID < 80;
}

qint64 TOptimFrogStream::Samples() const {
    // The count is 48 bits, its high 16 stored apart; for stereo it covers both channels and is
    // halved, e.g. 882000 gives 441000, 10000 ms at 44100 Hz.
    const quint64 all = (quint64(fHeader.HiLength) << 32) | fHeader.Length;
    return qint64(all >> (fHeader.ChannelMode & 1));
}

qint64 TOptimFrogStream::DurationMs() const {
    return RoundDiv(double(Samples()) * 1000.0, double(fHeader.SampleRate));
}

qint64 TOptimFrogStream::BitRate() const {
    // The whole file length, tags included, over the milliseconds: bits per millisecond is kbit/s.
    return RoundDiv(double(fFileLength) * 8.0, double(DurationMs()));
}

int TOptimFrogStream::Bits() const {
    return fHeader.SampleType <= 10 ? kBits[fHeader.SampleType] : 0;
}

QString TOptimFrogStream::ChannelMode() const {
    switch (fHeader.ChannelMode) {
    case 0:
        return QStringLiteral("Mono");
    case 1:
        return QStringLiteral("Stereo");
    default:
        return QString();
    }
}

QString TOptimFrogStream::Compression() const {
    const int index = fHeader.CompressionID / 8;
    return index < 10 ? QString::fromLatin1(kCompression[index]) : QString();
}

QString TOptimFrogStream::VersionText() const {
    // E.g. EncoderID 0x140: 0x140 >> 4 = 20, plus 4500, over 1000 gives "4.520".
    return QString::asprintf("%5.3f", ((fHeader.EncoderID >> 4) + 4500) / 1000.0);
}

double TOptimFrogStream::Ratio() const {
    if (!IsValid()) return 0;
    // The uncompressed size: samples times channels times bytes per sample, floating point counted
    // by its magnitude, plus 44 bytes.
    const double raw = double(Samples()) * (fHeader.ChannelMode + 1) * std::abs(Bits()) / 8.0 + 44.0;
    return double(fFileLength) / raw * 100.0;
}

std::optional<TAudioProperties> TOptimFrogStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = DurationMs();
    p.BitrateKbps = qint32(BitRate());
    p.Mode = ChannelMode();
    p.Codec = QStringLiteral("OptimFROG");
    p.Profile = Compression();
    p.Info = InfoText(fileSize, p,
                      {QStringLiteral("  Profile: ") + p.Profile,
                       QStringLiteral("OptimFROG ") + VersionText(), p.Mode, RatioWords(Ratio())});
    return p;
}
