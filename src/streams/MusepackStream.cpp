/*
 * Reads Musepack stream properties from the header at the audio start. Locate picks the version
 * from the first bytes: "MPCK" sends the rest to readSV8, which walks the packets that follow,
 * while "MP+" with 0x07 or 0x17 as its fourth byte, or a version field in the first word for 4 to
 * 6, sends the 32 bytes read to readOld. Either reader fills rate, channels, frame count, duration
 * and bit rate, and finish then sets validity and the profile and mode texts. A failure resets
 * every field.
 */
#include "streams/MusepackStream.h"

#include "model/ByteReader.h"
#include "model/InfoText.h"
#include "streams/StreamBytes.h"

#include <QIODevice>

using streambytes::ReadAt;
using streambytes::RoundDiv;

namespace {

constexpr int kSampleRates[4] = {44100, 48000, 37800, 32000};
constexpr qint64 kFrameSamples = 1152;

const char* const kChannelModes[3] = {"Unknown", "Stereo", "Joint Stereo"};
const char* const kProfiles[13] = {"Unknown",     "Thumb",     "Radio",       "Standard",     "Xtreme",
                                   "Insane",      "BrainDead", "--quality 9", "--quality 10", "--quality 0",
                                   "--quality 1", "Telephone", "Experimental"};

// Maps the top nibble of the profile byte to an index into kProfiles, e.g. 0xA gives 3,
// "Standard", and 0x1 gives 12, "Experimental"; nibbles 0, 2, 3 and 4 give "Unknown".
quint8 ProfileFromNibble(int nibble) {
    switch (nibble) {
    case 0x1:
        return 12;
    case 0x5:
        return 9;
    case 0x6:
        return 10;
    case 0x7:
        return 11;
    case 0x8:
        return 1;
    case 0x9:
        return 2;
    case 0xA:
        return 3;
    case 0xB:
        return 4;
    case 0xC:
        return 5;
    case 0xD:
        return 6;
    case 0xE:
        return 7;
    case 0xF:
        return 8;
    default:
        return 0;
    }
}

// A multiple of ten is a release, another even value a beta and an odd one an alpha: 120 gives
// "Release 1.2", 116 "Beta 1.16" and 117 "--Alpha-- 1.17".
QString EncoderText(uint v) {
    const uint major = v / 100;
    if (v % 10 == 0) return QString::asprintf("Release %u.%u", major, v / 10 % 10);
    if (v % 2 == 0) return QString::asprintf("Beta %u.%.2u", major, v % 100);
    return QString::asprintf("--Alpha-- %u.%.2u", major, v % 100);
}

// Packet sizes of version 8: 7 bits per byte, most significant first, at most 9 bytes.
bool ReadVarSize(TByteReader& r, quint64& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        const quint8 b = r.u8();
        if (!r.ok()) return false;
        // E.g. 0x81 0x05: the first byte's top bit asks for another byte, giving (1 << 7) | 5 =
        // 133.
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

} // namespace

void TMusepackStream::reset() {
    *this = TMusepackStream();
}

int TMusepackStream::Channels() const {
    if (!fValid) return 0;
    return fStreamVersion == 8 ? fChannelModeId : 2;
}

bool TMusepackStream::Locate(QIODevice& stream, const TTagBounds& bounds) {
    reset();
    const qint64 size = stream.size();
    if (size <= 0) return false;
    const qint64 start = bounds.AudioStart;
    const QByteArray header = ReadAt(stream, start, 32);
    if (header.size() < 32) return false;
    fFileSize = size;

    bool ok = false;
    if (header.startsWith("MPCK")) {
        fStreamVersion = 8;
        ok = readSV8(stream, start);
    } else {
        if (header.startsWith("MP+") && quint8(header[3]) == 0x07) {
            fStreamVersion = 7;
        } else if (header.startsWith("MP+") && quint8(header[3]) == 0x17) {
            fStreamVersion = 71;
        } else {
            // Versions 4 to 6 carry no magic; bits 9 to 12 of the little-endian first word give a
            // first guess, e.g. 3 for version 4.
            switch ((quint8(header[1]) >> 1) & 0x0F) {
            case 3:
                fStreamVersion = 4;
                break;
            case 7:
                fStreamVersion = 5;
                break;
            case 11:
                fStreamVersion = 6;
                break;
            default:
                break;
            }
            // Those four bits match a quarter of all byte values; the full 10-bit version
            // field must agree, or any other stream would pass for an old Musepack one.
            const quint32 word0 = TByteReader(header).u32le();
            if (fStreamVersion != 0 && ((word0 >> 11) & 0x3FF) != fStreamVersion) fStreamVersion = 0;
        }
        ok = fStreamVersion != 0 && readOld(header, start);
    }
    if (!ok) {
        reset();
        return false;
    }
    finish();
    return fValid;
}

bool TMusepackStream::readOld(const QByteArray& header, qint64 start) {
    TByteReader r(header);
    const bool sv7 = fStreamVersion == 7 || fStreamVersion == 71;

    r.seek(27);
    const quint8 encoder = r.u8();
    if (sv7 && encoder != 0) fEncoder = EncoderText(encoder);

    r.seek(10);
    const quint8 b10 = r.u8();
    const quint8 b11 = r.u8();
    r.seek(2);
    const quint8 b2 = r.u8();
    // Versions 4 to 6 have no rate field: they are always 44.1 kHz.
    fSampleRate = sv7 ? kSampleRates[b10 & 3] : 44100;
    // Bit 6 of byte 11 in version 7, or any of the low seven bits of byte 2 in older versions,
    // gives mode id 2, "Joint Stereo" after finish; otherwise 1, "Stereo".
    if (sv7)
        fChannelModeId = (b11 & 0x40) ? 2 : 1;
    else
        fChannelModeId = (b2 & 0x7F) ? 2 : 1;

    r.seek(0);
    const quint32 word0 = r.u32le();
    const quint32 word4 = r.u32le();
    // Version 4 keeps the frame count in the upper 16 bits of the second word; later versions use
    // the whole word.
    fFrameCount = fStreamVersion == 4 ? (word4 >> 16) : word4;
    fProfileId = sv7 ? ProfileFromNibble(b10 >> 4) : 0;

    // Versions 4 and 5 hold the bit rate in the top nine bits of the first word. Otherwise, or
    // when that is zero, it is the bytes from the audio start to the end over the length: 1000
    // frames at 44100 Hz last about 26122 ms, and 500000 bytes give round(4000000 / 26122.4) = 153
    // kbit/s.
    qint64 bitRate = (fStreamVersion == 4 || fStreamVersion == 5) ? (word0 >> 23) : 0;
    if (bitRate == 0 && fFrameCount > 0)
        bitRate = RoundDiv(double(fFileSize - start) * 8.0 * (fSampleRate / 1000.0),
                           double(fFrameCount) * kFrameSamples);
    fBitRate = quint16(qMin<qint64>(bitRate, 0xFFFF));
    fDuration = RoundDiv(double(fFrameCount) * kFrameSamples * 1000.0, fSampleRate);
    return r.ok();
}

bool TMusepackStream::readSV8(QIODevice& stream, qint64 start) {
    // Only 128 bytes after the magic are scanned; a packet whose payload runs past them ends the
    // walk.
    const QByteArray packets = ReadAt(stream, start + 4, 128);
    TByteReader r(packets);
    bool haveHeader = false;
    quint64 samples = 0;
    while (r.remaining() >= 3) {
        const qint64 packetStart = r.pos();
        const QByteArray key = r.bytes(2);
        // Keys are two upper-case letters; anything else is not a packet.
        if (key[0] < 'A' || key[0] > 'Z' || key[1] < 'A' || key[1] > 'Z') break;
        quint64 packetSize = 0;
        if (!ReadVarSize(r, packetSize)) break;
        // E.g. key "SH" with size byte 0x10 has a header length of 3 and 13 payload bytes.
        const qint64 headerLength = r.pos() - packetStart;
        // The size counts the key and the size bytes too, so anything shorter is broken.
        if (packetSize < quint64(headerLength)) break;
        const quint64 payload = packetSize - quint64(headerLength);
        if (key == "SH") {
            // CRC-32, stream version, sample count, beginning silence, then the rate and
            // channel bytes.
            const qint64 avail = qMin<qint64>(r.remaining(), qint64(qMin<quint64>(payload, 1 << 20)));
            TByteReader sh(packets, r.pos(), avail);
            sh.skip(4);
            sh.u8();
            quint64 count = 0, silence = 0;
            if (!ReadVarSize(sh, count) || !ReadVarSize(sh, silence)) break;
            const quint8 rateByte = sh.u8();
            const quint8 channelByte = sh.u8();
            if (!sh.ok()) break;
            // Leading silence is taken off the count; a silence larger than the count gives zero
            // rather than wrapping.
            samples = count >= silence ? count - silence : 0;
            const int rateIndex = rateByte >> 5;
            // Indices 4 to 7 are reserved by the format: no usable rate.
            fSampleRate = rateIndex < 4 ? kSampleRates[rateIndex] : 0;
            // The top nibble holds the channel count minus one, e.g. 0x10 gives 2; the text is set
            // here because finish writes it only for older versions.
            fChannelModeId = quint8((channelByte >> 4) + 1);
            fChannelMode = QStringLiteral("Channels: %1").arg(fChannelModeId);
            haveHeader = true;
        } else if (key == "EI") {
            if (payload >= 1 && r.has(1)) fProfileId = ProfileFromNibble(quint8(packets[r.pos()]) >> 4);
        } else if (key == "AP" || key == "SE") {
            break; // audio starts: no more header packets
        }
        // A payload past the buffer stops the walk; what was already read still counts.
        if (payload > quint64(r.remaining())) break;
        r.skip(qint64(payload));
    }
    if (!haveHeader || fSampleRate == 0) return false;
    fFrameCount = qint64(qMin<quint64>(samples, quint64(1) << 53));
    fDuration = RoundDiv(double(fFrameCount) * 1000.0, fSampleRate);
    // Bytes from the audio start to the end over the milliseconds is kbit/s, e.g. 441000 samples
    // at 44100 Hz last 10000 ms, and 200000 bytes give 1600000 / 10000 = 160; a zero duration
    // gives 0.
    fBitRate = quint16(qMin<qint64>(RoundDiv(double(fFileSize - start) * 8.0, double(fDuration)), 0xFFFF));
    return true;
}

void TMusepackStream::finish() {
    fValid = fSampleRate > 0;
    // An id outside a table falls back to entry 0, "Unknown", so no table is indexed past its end.
    fProfile = QString::fromLatin1(kProfiles[fProfileId < 13 ? fProfileId : 0]);
    if (fStreamVersion != 8)
        fChannelMode = QString::fromLatin1(kChannelModes[fChannelModeId < 3 ? fChannelModeId : 0]);
}

std::optional<TAudioProperties> TMusepackStream::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    const QString version = fStreamVersion == 71 ? QStringLiteral("7.1") : QString::number(fStreamVersion);
    p.SampleRate = fSampleRate;
    p.LengthMs = fDuration;
    p.BitrateKbps = fBitRate;
    p.Mode = fChannelMode;
    p.Codec = QStringLiteral("Musepack SV") + version;
    p.Profile = fProfile;
    p.Info = InfoText(fileSize, p, {QStringLiteral("  Profile: ") + p.Profile, p.Codec, p.Mode, {}});
    return p;
}
