/*
 * Reads the version, profile, sample rate, channels and bit rate of an AAC stream at the audio
 * start, from an ADIF header or from a run of ADTS frame headers. Locate picks the reader from the
 * first four bytes and clears every field again when reading fails. The accessors turn the numeric
 * ids into texts, showing out-of-range ids as "Unknown", and Properties gathers them into the
 * common audio properties.
 */
#include "streams/AacStream.h"

#include <cmath>

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

#include <QIODevice>

using streambytes::ReadAt;
using streambytes::RoundClamp;
using streambytes::RoundDiv;

namespace {

// This table is indexed by the 4-bit sampling frequency index of both header kinds, and its last
// four indexes give 0.
constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  0,     0,     0,     0};
constexpr qint64 kAdtsHeaderSize = 7;
// Enough for the ADIF header up to the first program config element's channel counts.
constexpr qint64 kAdifHeaderBytes = 32;

// A big-endian bit field of up to 25 bits at a bit position of a buffer; clears ok
// when the field runs past the end.
quint32 Bits(const QByteArray& data, qint64 bitPos, int count, bool& ok) {
    TByteReader r(data);
    if (!r.seek(bitPos / 8)) {
        ok = false;
        return 0;
    }
    // ok is only ever cleared, so callers set it true and check it once after several fields.
    // Example: for bit 13 and 2 bits, shift is 5 and one byte is read, shifted right by 8-5-2 = 1
    // and masked with 3.
    const int shift = int(bitPos % 8);
    const int bytes = (shift + count + 7) / 8;
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | r.u8();
    if (!r.ok()) {
        ok = false;
        return 0;
    }
    v >>= bytes * 8 - shift - count;
    return quint32(v & ((quint64(1) << count) - 1));
}

struct TAdtsFrame {
    int mpegVersion = 0;
    int profile = 0;
    int rateIndex = 0;
    int channels = 0;
    qint64 length = 0;
    bool vbr = false;
};

// legacyLength: early MPEG-4 headers carried a 2-bit emphasis field before the frame
// length; current ones (and every MPEG-2 header) do not.
bool ParseAdts(const QByteArray& h, bool legacyLength, TAdtsFrame& f) {
    bool ok = true;
    // The layer is always 0 in ADTS; MPEG audio frames share the sync word but not that.
    if (Bits(h, 0, 12, ok) != 0xFFF || Bits(h, 13, 2, ok) != 0 || !ok) return false;
    // A set ID bit gives id 1, shown as "MPEG-2", and a clear one gives 2, shown as "MPEG-4". Only
    // the frame length and what follows it move with the layout.
    f.mpegVersion = Bits(h, 12, 1, ok) ? 1 : 2;
    f.profile = int(Bits(h, 16, 2, ok)) + 1;
    f.rateIndex = int(Bits(h, 18, 4, ok));
    f.channels = int(Bits(h, 23, 3, ok));
    const int lengthPos = (legacyLength && f.mpegVersion == 2) ? 32 : 30;
    f.length = Bits(h, lengthPos, 13, ok);
    // A buffer fullness of all ones marks the stream as variable rate.
    f.vbr = Bits(h, lengthPos + 13, 11, ok) == 0x7FF;
    return ok;
}

} // namespace

void TAacStream::reset() {
    *this = TAacStream();
}

bool TAacStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    fStart = bounds.AudioStart;
    fFileSize = stream.size();
    const QByteArray magic = ReadAt(stream, fStart, 4);
    if (magic.size() < 4) {
        reset();
        return false;
    }
    bool ok = false;
    // Four bytes are needed to tell the header kinds apart; a first byte of 0xFF is only taken as
    // ADTS here, and ParseAdts checks the rest.
    if (magic == "ADIF") {
        fHeaderTypeId = 1;
        ok = readADIF(stream);
    } else if (quint8(magic[0]) == 0xFF) {
        fHeaderTypeId = 2;
        ok = readADTS(stream);
    }
    if (!ok) {
        reset();
        return false;
    }
    return IsValid();
}

bool TAacStream::readADIF(QIODevice& stream) {
    const QByteArray h = ReadAt(stream, fStart, kAdifHeaderBytes);
    bool ok = true;
    qint64 b = Bits(h, 32, 1, ok) ? 107 : 35;
    fBitRateTypeId = Bits(h, b, 1, ok) ? 2 : 1;
    fBitRate = Bits(h, b + 1, 23, ok);
    // Before the first program config element, the constant-rate layout is 20 bits longer than the
    // variable one.
    b += fBitRateTypeId == 1 ? 52 : 32;
    fMpegVersionId = 2;
    // b now points at the object type of the first program config element.
    fProfileId = int(Bits(h, b, 2, ok)) + 1;
    fSampleRate = kSampleRates[Bits(h, b + 2, 4, ok) & 0xF];
    // The channel count is the sum of the front, side, back and LFE element counts.
    fChannels =
        int(Bits(h, b + 6, 4, ok) + Bits(h, b + 10, 4, ok) + Bits(h, b + 14, 4, ok) + Bits(h, b + 18, 2, ok));
    return ok;
}

bool TAacStream::readADTS(QIODevice& stream) {
    qint64 pos = fStart;
    qint64 byteSum = 0;
    bool legacyLength = false;
    streambytes::TWindowReader window(stream);
    // Stops at the first header that does not parse or is shorter than a header. A constant-rate
    // stream stops after its first frame, so its bit rate comes from that frame alone.
    while (pos <= fFileSize - kAdtsHeaderSize) {
        const QByteArray h = window.Get(pos, kAdtsHeaderSize + 2);
        TAdtsFrame f;
        if (!ParseAdts(h, legacyLength, f)) break;
        if (fFrames == 0) {
            // Decide the header layout once: the 30-bit position unless only the old
            // layout leads to the next frame.
            if (f.mpegVersion == 2) {
                TAdtsFrame old;
                ParseAdts(h, true, old);
                auto syncAt = [&](qint64 at) {
                    const QByteArray n = window.Get(at, 2);
                    return n.size() == 2 && quint8(n[0]) == 0xFF && (quint8(n[1]) & 0xF6) == 0xF0;
                };
                // The old layout wins only when the current length does not reach a sync word
                // (0xFFF with layer 0) and the old one does.
                if (!syncAt(pos + f.length) && old.length >= kAdtsHeaderSize && syncAt(pos + old.length)) {
                    legacyLength = true;
                    f = old;
                }
            }
            fMpegVersionId = f.mpegVersion;
            fProfileId = f.profile;
            fSampleRate = kSampleRates[f.rateIndex & 0xF];
            fChannels = f.channels;
            fBitRateTypeId = f.vbr ? 2 : 1;
        }
        // A frame shorter than its own header cannot be stepped over.
        if (f.length < kAdtsHeaderSize) break;
        byteSum += f.length;
        ++fFrames;
        if (fBitRateTypeId == 1) break;
        pos += f.length;
    }
    // Each AAC frame holds 1024 samples, so the rate is the sample rate times the average frame
    // bits over 1024. Example: 44100 Hz with 372-byte frames gives 128166 bit/s, shown as 128
    // kbps.
    if (fFrames > 0) fBitRate = RoundClamp(fSampleRate * (double(byteSum) * 8.0 / 1024.0 / double(fFrames)));
    // Returns true even when no frame was read, and Locate then leaves the verdict to IsValid.
    return true;
}

qint64 TAacStream::BitRate() const {
    return std::lround(double(fBitRate) / 1000.0);
}

qint64 TAacStream::DurationMs() const {
    // The duration spreads the bit rate over every byte from the audio start to the file end:
    // 4,000,000 bytes at 128166 bit/s give about 249676 ms.
    return RoundDiv(double(qMax<qint64>(0, fFileSize - fStart)) * 8.0 * 1000.0, double(fBitRate));
}

QString TAacStream::HeaderType() const {
    static const char* const texts[3] = {"Unknown", "ADIF", "ADTS"};
    return QString::fromLatin1(texts[fHeaderTypeId >= 0 && fHeaderTypeId < 3 ? fHeaderTypeId : 0]);
}
QString TAacStream::MpegVersion() const {
    static const char* const texts[3] = {"Unknown", "MPEG-2", "MPEG-4"};
    return QString::fromLatin1(texts[fMpegVersionId >= 0 && fMpegVersionId < 3 ? fMpegVersionId : 0]);
}
QString TAacStream::Profile() const {
    static const char* const texts[5] = {"Unknown", "AAC Main", "AAC LC", "AAC SSR", "AAC LTP"};
    return QString::fromLatin1(texts[fProfileId >= 0 && fProfileId < 5 ? fProfileId : 0]);
}
QString TAacStream::BitRateType() const {
    static const char* const texts[3] = {"Unknown", "CBR", "VBR"};
    return QString::fromLatin1(texts[fBitRateTypeId >= 0 && fBitRateTypeId < 3 ? fBitRateTypeId : 0]);
}

std::optional<TAudioProperties> TAacStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = fChannels;
    p.SampleRate = fSampleRate;
    p.LengthMs = DurationMs();
    p.BitrateKbps = qint32(BitRate());
    if (BitRateType() == QLatin1String("VBR")) p.Vbr = QStringLiteral("v");
    p.Mode = QString::number(fChannels) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("AAC ") + MpegVersion();
    p.Profile = Profile();
    p.Info = InfoText(fileSize, p,
                      {QStringLiteral("  Profile: ") + p.Profile, p.Codec + QLatin1Char(' ') + HeaderType(),
                       QStringLiteral("Mode: ") + QString::number(fChannels),
                       QStringLiteral(" (") + BitRateType() + QLatin1Char(')')});
    return p;
}
