/*
 * Reads the fixed header that follows any ID3v2 tag at the start of the stream, then derives
 * samples, duration, bit rate, bits, channel mode, compression name, encoder version and ratio
 * from its fields. Locate must run first: it resets all state and fills FHeader and the file
 * length, and every Get method only computes from those. Locate's result only says the header
 * bytes could be read; GetValid checks that the fields are in range.
 */
#include "streams/formats/OFRfmtInfo.h"

#include "model/ByteReader.h"
#include "model/TextHelpers.h"
#include "streams/formats/StreamBytes.h"

#include <QIODevice>
#include <cstdlib>
#include <cstring>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

constexpr int kBits[11] = {8, 8, 16, 16, 24, 24, 32, 32, -32, -32, -32};
const char* const kCompression[10] = {"fast",  "normal", "high",    "extra",    "best",
                                      "ultra", "insane", "highnew", "extranew", "bestnew"};
// The header fields below add up to 4+4+4+2+1+1+4+2+1 = 23 bytes.
constexpr qint64 kHeaderSize = 23;

} // namespace

void TOFRfmtInfo::Reset() {
    *this = TOFRfmtInfo();
}

bool TOFRfmtInfo::Locate(QIODevice& stream, qint64 /*tagSize*/) {
    Reset();
    const qint64 start = ID3v2SizeAtStart(stream);
    const QByteArray h = ReadAt(stream, start, kHeaderSize);
    TByteReader r(h);
    // The magic and the full length are both checked before anything is stored, so a short read
    // leaves the object reset.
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

bool TOFRfmtInfo::GetValid() const {
    return std::memcmp(FHeader.ID, "OFR ", 4) == 0 && FHeader.SampleRate >= 1 && FHeader.SampleType <= 10 &&
           FHeader.ChannelMode <= 1 && FHeader.CompressionID < 80;
}

qint64 TOFRfmtInfo::GetSamples() const {
    // The sample count is 48 bits, from HiLength above Length. For stereo (mode 1) it is halved: a
    // total of 200 gives 100.
    const quint64 all = (quint64(FHeader.HiLength) << 32) | FHeader.Length;
    return qint64(all >> (FHeader.ChannelMode & 1));
}

qint64 TOFRfmtInfo::GetDuration() const {
    return RoundDiv(double(GetSamples()) * 1000.0, double(FHeader.SampleRate));
}

qint64 TOFRfmtInfo::GetBitRate() const {
    // Bits per millisecond equals kbit/s. For example, 1,000,000 bytes over 10,000 ms gives 800.
    return RoundDiv(double(FFileLength) * 8.0, double(GetDuration()));
}

int TOFRfmtInfo::GetBits() const {
    return FHeader.SampleType <= 10 ? kBits[FHeader.SampleType] : 0;
}

QString TOFRfmtInfo::GetChannelMode() const {
    switch (FHeader.ChannelMode) {
    case 0:
        return QStringLiteral("Mono");
    case 1:
        return QStringLiteral("Stereo");
    default:
        return QString();
    }
}

QString TOFRfmtInfo::GetCompression() const {
    // Each name covers eight ids, so id 17 gives index 2, "high". GetValid's limit of under 80
    // keeps the index below 10.
    const int index = FHeader.CompressionID / 8;
    return index < 10 ? QString::fromLatin1(kCompression[index]) : QString();
}

QString TOFRfmtInfo::GetVersion() const {
    // Example: an EncoderID of 0x0010 gives 1 + 4500 = 4501, which is shown as "4.501".
    return QString::asprintf("%5.3f", ((FHeader.EncoderID >> 4) + 4500) / 1000.0);
}

double TOFRfmtInfo::GetRatio() const {
    if (!GetValid()) return 0;
    // The raw size is samples × channels × |bits| / 8, plus 44 bytes. Negative bit entries count
    // by their size.
    const double raw = double(GetSamples()) * (FHeader.ChannelMode + 1) * std::abs(GetBits()) / 8.0 + 44.0;
    return double(FFileLength) / raw * 100.0;
}
