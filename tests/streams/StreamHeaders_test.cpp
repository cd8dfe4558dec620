// Headers built byte by byte for the cases no fixture or sample covers: the texts of
// each format, the rarer header variants, and the values that must never divide.

#include "model/ByteReader.h"
#include "streams/AacStream.h"
#include "streams/MonkeyStream.h"
#include "streams/MusepackStream.h"
#include "streams/OptimFrogStream.h"
#include "streams/StreamsSupport.h"
#include "streams/TtaStream.h"
#include "streams/WavPackStream.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

// Copies the bytes because QBuffer needs a pointer to a non-const array, then runs T::Locate over
// bounds from BoundsOf with tailSize bytes given as the tail. The object is returned whatever
// Locate answered, so tests can check the figures left behind by a failed Locate. located is
// optional: null skips it.
template <typename T> T LocateBytes(const QByteArray& data, bool* located, qint64 tailSize = 0) {
    QByteArray copy = data;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    T info;
    const bool r = info.Locate(b, BoundsOf(b, tailSize));
    if (located) *located = r;
    return info;
}

// --- Musepack -------------------------------------------------------------------------

QByteArray Sv7Header(quint8 versionByte, quint32 frames, quint8 byte10, quint8 byte11, quint8 encoder) {
    // Layout: "MP+" at 0, the version byte at 3, the frame count at 4..7, two zero bytes, byte10
    // and byte11 at offsets 10 and 11, zeros up to offset 27, the encoder byte there, then 1000
    // bytes of audio. The profile tests put the profile nibble in the high half of byte10.
    TByteWriter w;
    w.bytes("MP+");
    w.u8(versionByte);
    w.u32le(frames);
    w.u8(0);
    w.u8(0);
    w.u8(byte10);
    w.u8(byte11);
    // The size is 12 at this point, so 15 zero bytes put the encoder byte at offset 27.
    w.zeros(27 - w.size());
    w.u8(encoder);
    w.zeros(1000); // audio
    return w.data();
}

// Writes v big-endian in 7-bit groups, setting 0x80 on every byte but the last. It uses at most 9
// groups, and v = 0 still takes one byte. Example: 300 needs two groups, because 300 >> 7 = 2 and
// 300 >> 14 = 0, so it writes 0x82 then 0x2C.
void VarSize(TByteWriter& w, quint64 v) {
    int groups = 1;
    while (groups < 9 && (v >> (7 * groups)) != 0) ++groups;
    for (int i = groups - 1; i >= 0; --i) w.u8(quint8(((v >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0)));
}

void Packet(TByteWriter& w, const char* key, const QByteArray& payload) {
    w.bytes(key);
    // The size counts the key and itself; one size byte suffices below 126 bytes.
    VarSize(w, quint64(payload.size()) + 3);
    w.bytes(payload);
}

// SH payload: a CRC placeholder, version 8, sample and silence counts as variable-size numbers,
// the rate index in the top three bits of a byte whose low five bits are set, and channels - 1 in
// the high nibble. For example, rateIndex 1 gives 0x3F and 2 channels give 0x10. RG, EI and SE
// packets follow, then 4000 bytes standing for audio.
QByteArray Sv8File(quint64 samples, quint64 silence, int rateIndex, int channels, quint8 profileByte) {
    TByteWriter sh;
    sh.u32be(0x12345678); // CRC
    sh.u8(8);
    VarSize(sh, samples);
    VarSize(sh, silence);
    sh.u8(quint8(rateIndex << 5 | 0x1F));
    sh.u8(quint8((channels - 1) << 4));
    TByteWriter ei;
    ei.u8(profileByte);
    ei.u8(1);
    ei.u8(30);
    ei.u8(1);
    TByteWriter w;
    w.bytes("MPCK");
    Packet(w, "SH", sh.data());
    Packet(w, "RG", QByteArray(9, '\0'));
    Packet(w, "EI", ei.data());
    Packet(w, "SE", QByteArray(20, '\0'));
    w.zeros(4000);
    return w.data();
}

} // namespace

// Each case sets only the profile nibble and the encoder byte. A nibble outside the named profiles
// is expected as "--quality N", and encoder byte 0 is expected to give empty encoder text.
TEST(MusepackHeaders, Sv7ProfileAndEncoderTexts) {
    struct Case {
        quint8 nibble;
        quint8 encoder;
        const char* profile;
        const char* encoderText;
    };
    const Case cases[] = {
        {0xA, 116, "Standard", "Beta 1.16"},    {0xA, 110, "Standard", "Release 1.1"},
        {0xB, 115, "Xtreme", "--Alpha-- 1.15"}, {0x5, 0, "--quality 0", ""},
        {0x1, 0, "Experimental", ""},           {0x2, 0, "Unknown", ""},
        {0xF, 0, "--quality 10", ""},           {0x7, 0, "Telephone", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // Shifting the nibble into the high half of byte10 turns 0xA into 0xA0.
        const auto i =
            LocateBytes<TMusepackStream>(Sv7Header(0x07, 100, quint8(c.nibble << 4), 0, c.encoder), nullptr);
        ASSERT_TRUE(i.IsValid());
        EXPECT_EQ(i.Profile(), c.profile);
        EXPECT_EQ(i.Encoder(), c.encoderText);
    }
}

// Byte10 = 0x01 is expected to give 48000, and byte11 = 0x40 joint stereo. The file is 28 header
// bytes plus 1000 bytes of audio, so the bit rate is qRound(1028 * 8 * 48 / 100 / 1152) =
// qRound(3.43) = 3.
TEST(MusepackHeaders, Sv7RateModeFramesAndBitRate) {
    const QByteArray data = Sv7Header(0x07, 100, 0x01 /*48000*/, 0x40 /*joint*/, 0);
    const auto i = LocateBytes<TMusepackStream>(data, nullptr);
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.StreamVersion(), 7);
    EXPECT_EQ(i.SampleRate(), 48000);
    EXPECT_EQ(i.ChannelMode(), "Joint Stereo");
    EXPECT_EQ(i.FrameCount(), 100);
    EXPECT_EQ(i.DurationMs(), 2400); // 100 frames of 1152 samples at 48 kHz
    EXPECT_EQ(i.BitRate(), qRound(data.size() * 8 * 48.0 / 100 / 1152));
    EXPECT_EQ(i.Channels(), 2);

    // Version byte 0x17 reads as stream version 71, byte10 = 0x03 as 32000, and byte11 = 0 as
    // plain stereo.
    const auto v71 = LocateBytes<TMusepackStream>(Sv7Header(0x17, 10, 0x03, 0, 0), nullptr);
    EXPECT_EQ(v71.StreamVersion(), 71);
    EXPECT_EQ(v71.SampleRate(), 32000);
    EXPECT_EQ(v71.ChannelMode(), "Stereo");
}

// A frame count of zero must leave duration and bit rate at zero and mark the stream corrupted
// instead of dividing by zero.
TEST(MusepackHeaders, Sv7WithoutFramesDoesNotDivide) {
    const auto i = LocateBytes<TMusepackStream>(Sv7Header(0x07, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(i.DurationMs(), 0);
    EXPECT_EQ(i.BitRate(), 0);
    EXPECT_TRUE(i.IsCorrupted());
}

// 481000 samples minus 1000 of silence leave 480000, which is 10 s at 48 kHz. The bit rate is the
// whole file in bits over 10000 ms, giving kbit/s. Profile byte 0xA0 reads "Standard", as nibble
// 0xA does in SV7.
TEST(MusepackHeaders, Sv8At48kHz) {
    const QByteArray data = Sv8File(480000 + 1000, 1000, 1, 2, 0xA0);
    const auto i = LocateBytes<TMusepackStream>(data, nullptr);
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.StreamVersion(), 8);
    EXPECT_EQ(i.SampleRate(), 48000);
    EXPECT_EQ(i.FrameCount(), 480000); // silence at the start left out
    EXPECT_EQ(i.DurationMs(), 10000);
    EXPECT_EQ(i.BitRate(), qRound(data.size() * 8 / 10000.0));
    EXPECT_EQ(i.Profile(), "Standard");
    EXPECT_EQ(i.ChannelMode(), "Channels: 2");

    // One channel writes 0 in the channel nibble, and the text is expected to report the count,
    // not a mode name.
    const auto mono = LocateBytes<TMusepackStream>(Sv8File(44100, 0, 0, 1, 0), nullptr);
    EXPECT_EQ(mono.Channels(), 1);
    EXPECT_EQ(mono.ChannelMode(), "Channels: 1");
}

TEST(MusepackHeaders, Sv8BrokenHeadersAreRejected) {
    // Reserved rate index: no rate, so nothing to divide by.
    bool located = true;
    // Rate index 5 is expected to make Locate fail and leave the duration at zero.
    auto i = LocateBytes<TMusepackStream>(Sv8File(44100, 0, 5, 2, 0), &located);
    EXPECT_FALSE(located);
    EXPECT_FALSE(i.IsValid());
    EXPECT_EQ(i.DurationMs(), 0);
    // Silence longer than the stream.
    i = LocateBytes<TMusepackStream>(Sv8File(100, 1000, 0, 2, 0), nullptr);
    EXPECT_EQ(i.FrameCount(), 0);
    EXPECT_EQ(i.BitRate(), 0);
    // A packet size smaller than its own header, and a size that never ends.
    QByteArray small("MPCKSH\x02", 7);
    small.append(QByteArray(40, '\0'));
    EXPECT_FALSE(LocateBytes<TMusepackStream>(small, nullptr).IsValid());
    // Every 0xFF byte has its continuation bit set, so the packet size never ends within the data.
    QByteArray endless("MPCKSH", 6);
    endless.append(QByteArray(40, '\xFF'));
    EXPECT_FALSE(LocateBytes<TMusepackStream>(endless, nullptr).IsValid());
}

TEST(MusepackHeaders, OldVersionsAreAlways44100) {
    // SV5 word 0: bit rate 0, stream version 5 at bits 11..20, the band bits below it
    // as real files have them (0x2FC1 in the low half).
    TByteWriter w;
    // The low half is 0x2800 | 0x7C1. A 32-byte header and 5000 bytes follow, and 500 frames at
    // 44100 Hz give qRound64(13061.2) = 13061 ms.
    w.u32le((5u << 11) | 0x7C1u);
    w.u32le(500); // frames
    w.zeros(24);
    w.zeros(5000);
    const auto i = LocateBytes<TMusepackStream>(w.data(), nullptr);
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.StreamVersion(), 5);
    EXPECT_EQ(i.SampleRate(), 44100);
    EXPECT_EQ(i.DurationMs(), qRound64(500 * 1152 * 1000.0 / 44100));
    EXPECT_EQ(i.Profile(), "Unknown");
}

// One object is reused. A failed Locate on junk must clear every figure from the earlier valid
// stream, so nothing stale shows as the new file's data.
TEST(MusepackHeaders, ResetAfterAValidStream) {
    TMusepackStream i;
    QByteArray good = Sv8File(44100, 0, 0, 2, 0xA0);
    QBuffer b1(&good);
    b1.open(QIODevice::ReadOnly);
    ASSERT_TRUE(i.Locate(b1, BoundsOf(b1)));
    QByteArray junk(64, 'x');
    QBuffer b2(&junk);
    b2.open(QIODevice::ReadOnly);
    EXPECT_FALSE(i.Locate(b2, BoundsOf(b2)));
    EXPECT_FALSE(i.IsValid());
    EXPECT_EQ(i.SampleRate(), 0);
    EXPECT_EQ(i.DurationMs(), 0);
    EXPECT_TRUE(i.Profile().isEmpty());
}

// --- Monkey's Audio -------------------------------------------------------------------

namespace {

QByteArray MacNew(quint16 compression, quint16 channels, quint32 rate, quint32 frames, quint32 finalBlocks,
                  quint32 descriptorSize = 52, quint16 bits = 16) {
    TByteWriter w;
    w.bytes("MAC ");
    w.u16le(3990);
    w.u16le(0);
    w.u32le(descriptorSize);
    w.u32le(24);
    w.zeros(descriptorSize - w.size());
    w.u16le(compression);
    w.u16le(0);
    w.u32le(73728); // blocks per frame
    w.u32le(finalBlocks);
    w.u32le(frames);
    w.u16le(bits);
    w.u16le(channels);
    w.u32le(rate);
    w.zeros(1000);
    return w.data();
}

QByteArray MacOld(quint16 version, quint16 compression, quint16 flags, quint32 frames, quint32 finalBlocks,
                  quint32 peak = 0) {
    TByteWriter w;
    w.bytes("MAC ");
    w.u16le(version);
    w.u16le(compression);
    w.u16le(flags);
    w.u16le(2);
    w.u32le(44100);
    w.u32le(44);
    w.u32le(0);
    w.u32le(frames);
    w.u32le(finalBlocks);
    w.u32le(peak);
    w.zeros(1000);
    return w.data();
}

} // namespace

// Multiples of 1000 from 1000 to 6000 are expected to get names, 0 "Unknown", and any other value
// its number as text.
TEST(MonkeyHeaders, CompressionTexts) {
    const std::pair<quint16, const char*> cases[] = {
        {1000, "Fast"},      {2000, "Normal"}, {3000, "High"}, {4000, "Extra High"}, {5000, "Insane"},
        {6000, "BrainDead"}, {0, "Unknown"},   {2500, "2500"}, {7000, "7000"}};
    for (const auto& [mode, text] : cases) {
        const auto i = LocateBytes<TMonkeyStream>(MacNew(mode, 2, 44100, 2, 100), nullptr, qint64(0));
        EXPECT_EQ(i.CompressionModeText(), text) << mode;
    }
}

TEST(MonkeyHeaders, NewHeaderFigures) {
    // A descriptor of 60 bytes moves the header 8 bytes further on. The figures: (3 - 1) * 73728 +
    // 1000 = 148456 samples, which is 3093 ms at 48 kHz. The bit rate counts the 1084-byte file
    // minus the 100 tail bytes: qRound64(984 * 8 / 3093) = 3.
    const QByteArray data = MacNew(2000, 1, 48000, 3, 1000, 60);
    const auto i = LocateBytes<TMonkeyStream>(data, nullptr, qint64(100));
    ASSERT_TRUE(i.IsValid()); // the header sits after the longer descriptor
    EXPECT_EQ(i.TotalSamples(), 2 * 73728 + 1000);
    EXPECT_EQ(i.DurationMs(), qRound64((2 * 73728 + 1000) * 1000.0 / 48000));
    EXPECT_EQ(i.BitRate(), qRound64((data.size() - 100) * 8.0 / i.DurationMs()));
    EXPECT_EQ(i.ChannelMode(), "Mono");
    EXPECT_EQ(i.VersionText(), "3.99");
}

// Blocks per frame are expected to depend on version and compression: 294912 for 3970, 73728 for
// 3920 and for 3810 at 4000, and 9216 otherwise. Five frames mean four full frames plus the 77
// blocks of the last. Flags 0x8 and 0x1 are expected to change the bit depth to 24 and 8.
TEST(MonkeyHeaders, OldHeaderBlocksPerFrame) {
    struct Case {
        quint16 version, compression, flags;
        qint64 blocksPerFrame;
        int bits;
    };
    const Case cases[] = {
        {3970, 2000, 0, 294912, 16}, {3920, 2000, 0x8, 73728, 24}, {3810, 4000, 0x1, 73728, 8},
        {3810, 2000, 0, 9216, 16},   {3700, 1000, 0, 9216, 16},
    };
    for (const Case& c : cases) {
        const auto i =
            LocateBytes<TMonkeyStream>(MacOld(c.version, c.compression, c.flags, 5, 77), nullptr, qint64(0));
        ASSERT_TRUE(i.IsValid()) << c.version;
        EXPECT_EQ(i.TotalSamples(), 4 * c.blocksPerFrame + 77) << c.version;
        EXPECT_EQ(i.Bits(), c.bits) << c.version;
    }
    // With both flags set the header carries a peak of 16384, which is expected to read as 50
    // percent.
    const auto peak =
        LocateBytes<TMonkeyStream>(MacOld(3960, 2000, 0x20 | 0x4, 1, 100, 16384), nullptr, qint64(0));
    EXPECT_TRUE(peak.HasPeakLevel());
    EXPECT_TRUE(peak.HasSeekElements());
    EXPECT_DOUBLE_EQ(peak.PeakLevelRatio(), 50.0); // half of 16-bit full scale
}

TEST(MonkeyHeaders, ImplausibleHeadersAreInvalid) {
    bool located = true;
    // No rate: nothing to divide by.
    auto i = LocateBytes<TMonkeyStream>(MacNew(2000, 2, 0, 3, 100), &located, qint64(0));
    EXPECT_FALSE(located);
    EXPECT_EQ(i.DurationMs(), 0);
    EXPECT_EQ(i.BitRate(), 0);
    // No frames, and absurd channel or bit counts.
    EXPECT_FALSE(LocateBytes<TMonkeyStream>(MacNew(2000, 2, 44100, 0, 0), nullptr, qint64(0)).IsValid());
    EXPECT_FALSE(LocateBytes<TMonkeyStream>(MacNew(2000, 46003, 44100, 3, 10), nullptr, qint64(0)).IsValid());
    EXPECT_FALSE(
        LocateBytes<TMonkeyStream>(MacNew(2000, 2, 44100, 3, 10, 52, 900), nullptr, qint64(0)).IsValid());
    // A descriptor shorter than its fixed part.
    QByteArray shortDesc = MacNew(2000, 2, 44100, 3, 100);
    // Byte 8 is the low byte of the little-endian descriptor size that MacNew writes, so the size
    // now reads 20.
    shortDesc[8] = 20;
    EXPECT_FALSE(LocateBytes<TMonkeyStream>(shortDesc, nullptr, qint64(0)).IsValid());
    // A tag size beyond the file leaves the bit rate at zero.
    EXPECT_EQ(LocateBytes<TMonkeyStream>(MacNew(2000, 2, 44100, 3, 100), nullptr, qint64(1) << 40).BitRate(),
              0);
}

// --- WavPack --------------------------------------------------------------------------

namespace {

// An id and its raw payload. WvBlock adds the odd-length flag and the padding.
struct SubBlock {
    quint8 id;
    QByteArray data;
};

QByteArray WvBlock(quint32 totalSamples, quint32 blockIndex, quint32 blockSamples, quint32 flags,
                   const QList<SubBlock>& subs, quint16 version = 0x410) {
    TByteWriter body;
    for (const SubBlock& s : subs) {
        QByteArray d = s.data;
        quint8 id = s.id;
        if (d.size() & 1) {
            id |= 0x40;
            d.append('\0');
        }
        const int words = int(d.size() / 2);
        if (words > 255) {
            body.u8(id | 0x80);
            body.u8(quint8(words & 0xFF));
            body.u8(quint8((words >> 8) & 0xFF));
            body.u8(quint8((words >> 16) & 0xFF));
        } else {
            body.u8(id);
            body.u8(quint8(words));
        }
        body.bytes(d);
    }
    TByteWriter w;
    w.bytes("wvpk");
    w.u32le(quint32(body.size() + 24));
    w.u16le(version);
    w.u8(0);
    w.u8(0);
    w.u32le(totalSamples);
    w.u32le(blockIndex);
    w.u32le(blockSamples);
    w.u32le(flags);
    w.u32le(0);
    w.bytes(body.data());
    return w.data();
}

// With these flags the tests expect 16 bits and 44100 Hz; adding 0x4 gives the mono case.
constexpr quint32 k16BitStereo44k = 0x1 | (9u << 23);

// Writes bytes 1 to 3 of the config word, low first, and leaves out the lowest byte. The 3-byte
// result has odd length, so WvBlock pads it. Example: 0x200 gives 0x02 0x00 0x00.
QByteArray Config(quint32 config) {
    QByteArray d;
    d.append(char((config >> 8) & 0xFF));
    d.append(char((config >> 16) & 0xFF));
    d.append(char((config >> 24) & 0xFF));
    return d;
}

} // namespace

TEST(WavPackHeaders, Version4ChannelsAndModes) {
    struct Case {
        quint32 flags;
        QList<SubBlock> subs;
        int channels;
        const char* mode;
        const char* encoder;
    };
    const QList<Case> cases = {
        {k16BitStereo44k | 0x4, {}, 1, "Mono", "lossless"},
        {k16BitStereo44k, {{0x0D, QByteArray("\x06\x3F", 2)}}, 6, "Surround", "lossless"},
        {k16BitStereo44k, {{0x25, Config(0x200)}}, 2, "Stereo", "lossless, fast"},
        {k16BitStereo44k, {{0x25, Config(0x800)}}, 2, "Stereo", "lossless, high"},
        {k16BitStereo44k, {{0x25, Config(0x400 | 0x800)}}, 2, "Stereo", "lossless, very fast"},
        {k16BitStereo44k | 0x8, {{0x25, Config(0x1000000 | 0x800)}}, 2, "Stereo", "hybrid lossy, high"},
        // A large sub-block before the ones that matter is stepped over.
        {k16BitStereo44k,
         {{0x0A, QByteArray(1000, 'a')}, {0x25, Config(0x200)}},
         2,
         "Stereo",
         "lossless, fast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        // 441000 samples at 44100 Hz make 10 s, so the expected bit rate is the whole file in bits
        // over 10 s, in kbit/s.
        QByteArray data = WvBlock(441000, 0, 22050, c.flags, c.subs);
        data.append(QByteArray(5000, '\0'));
        const auto i = LocateBytes<TWavPackStream>(data, nullptr, qint64(0));
        ASSERT_TRUE(i.IsValid());
        EXPECT_EQ(i.Version(), 4);
        EXPECT_EQ(i.Channels(), c.channels);
        EXPECT_EQ(i.ChannelMode(), c.mode);
        EXPECT_EQ(i.Encoder(), c.encoder);
        EXPECT_EQ(i.Bits(), 16);
        EXPECT_EQ(i.SampleRate(), 44100);
        EXPECT_EQ(i.DurationMs(), 10000);
        EXPECT_EQ(i.FirstBlockSamples(), 22050);
        EXPECT_EQ(i.BitRate(), qRound64(data.size() * 8 / 10.0 / 1000));
    }
}

TEST(WavPackHeaders, Version4Rates) {
    // Table entry, index 15 without and with the rate sub-block, and DSD.
    auto rateOf = [](quint32 flags, const QList<SubBlock>& subs, qint64* duration = nullptr) {
        const auto i = LocateBytes<TWavPackStream>(WvBlock(96000, 0, 1000, flags, subs), nullptr, qint64(0));
        if (duration) *duration = i.DurationMs();
        return i.SampleRate();
    };
    EXPECT_EQ(rateOf(0x1 | (13u << 23), {}), 96000);
    EXPECT_EQ(rateOf(0x1 | (15u << 23), {}), 44100);
    qint64 duration = 0;
    EXPECT_EQ(rateOf(0x1 | (15u << 23), {{0x27, QByteArray("\xE8\x03\x00", 3)}}, &duration), 1000);
    EXPECT_EQ(duration, 96000);
    // With the DSD flag, index 12 is expected to give 352800 Hz, so 96000 samples last
    // qRound64(272.1) = 272 ms.
    EXPECT_EQ(rateOf(0x80000000u | (12u << 23), {}, &duration), 352800);
    EXPECT_EQ(duration, qRound64(96000 * 1000.0 / 352800));
}

TEST(WavPackHeaders, ImpossibleRatesAreRefused) {
    // The rate sub-block holds up to 31 bits; times four for DSD it no longer fits an int.
    struct Case {
        quint32 flags;
        QByteArray rate;
        bool valid;
        int sampleRate;
    };
    const quint32 own = 0x1 | (15u << 23);
    const quint32 dsd = 0x80000000u;
    // Rates are 4-byte little-endian. With and without the DSD factor, the accepted cases end at 1
    // << 26 Hz, and the one just above that after the factor is refused. Refused cases must leave
    // the rate at zero and the duration and bit rate non-negative.
    const QList<Case> cases = {
        {own | dsd, QByteArray("\x00\x00\x40\x00", 4), true, 1 << 24},
        {own | dsd, QByteArray("\x00\x00\x00\x01", 4), true, 1 << 26},
        {own | dsd, QByteArray("\x01\x00\x00\x01", 4), false, 0},
        {own | dsd, QByteArray("\xFF\xFF\xFF\x7F", 4), false, 0},
        {own, QByteArray("\xFF\xFF\xFF\x7F", 4), false, 0},
        {own, QByteArray("\x00\x00\x00\x04", 4), true, 1 << 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate.toHex().toStdString());
        const auto i = LocateBytes<TWavPackStream>(WvBlock(96000, 0, 1000, c.flags, {{0x27, c.rate}}),
                                                   nullptr, qint64(0));
        EXPECT_EQ(i.IsValid(), c.valid);
        EXPECT_EQ(i.SampleRate(), c.sampleRate);
        EXPECT_GE(i.DurationMs(), 0);
        EXPECT_GE(i.BitRate(), 0);
    }
}

TEST(WavPackHeaders, UnknownLengthFromTheLastBlock) {
    // Total 0xFFFFFFFF leaves the length to the last block: it starts at 88200 and holds 22050, so
    // 110250 samples, or 2500 ms at 44100 Hz.
    QByteArray data = WvBlock(0xFFFFFFFFu, 0, 44100, k16BitStereo44k, {});
    data.append(QByteArray(3000, '\0'));
    data.append(WvBlock(0xFFFFFFFFu, 44100, 44100, k16BitStereo44k, {}));
    data.append(QByteArray(3000, '\0'));
    data.append(WvBlock(0xFFFFFFFFu, 88200, 22050, k16BitStereo44k, {}));
    auto i = LocateBytes<TWavPackStream>(data, nullptr, qint64(0));
    EXPECT_EQ(i.Samples(), 110250);
    EXPECT_EQ(i.DurationMs(), 2500);
    // With no usable last block the length stays unknown: zero, never the 0xFFFFFFFF marker.
    QByteArray lone = WvBlock(0xFFFFFFFFu, 0, 0, k16BitStereo44k, {});
    i = LocateBytes<TWavPackStream>(lone, nullptr, qint64(0));
    EXPECT_EQ(i.Samples(), 0);
    EXPECT_EQ(i.DurationMs(), 0);
    EXPECT_EQ(i.BitRate(), 0);
}

TEST(WavPackHeaders, BrokenSubBlocksEndTheWalk) {
    // A sub-block claiming more than the block holds, and one with a huge size.
    QByteArray data = WvBlock(44100, 0, 44100, k16BitStereo44k, {{0x25, Config(0x200)}});
    // Byte 32 is the first sub-block id and byte 33 its word count. 0xFF claims 510 bytes, past
    // the block, so the walk stops before the config and the encoder text stays plain "lossless".
    data[33] = char(0xFF);
    data.append(QByteArray(100, '\0'));
    auto i = LocateBytes<TWavPackStream>(data, nullptr, qint64(0));
    EXPECT_TRUE(i.IsValid());
    EXPECT_EQ(i.Encoder(), "lossless");
    QByteArray huge = WvBlock(44100, 0, 44100, k16BitStereo44k, {});
    // Bytes 4..7 are the block size, set to 0x7FFFFFFF. The appended bytes open a long-form
    // sub-block with a 0xFFFFFF word count; the stream must still be valid.
    huge[4] = char(0xFF);
    huge[5] = char(0xFF);
    huge[6] = char(0xFF);
    huge[7] = char(0x7F);
    huge.append("\x80\xFF\xFF\xFF");
    EXPECT_TRUE(LocateBytes<TWavPackStream>(huge, nullptr, qint64(0)).IsValid());
}

namespace {

// A RIFF/WAVE file with a PCM fmt chunk for 2 channels, 16 bits and 4-byte frames, and a "data"
// chunk header. The version-3 "wvpk" header comes next, unless withWvpk is false, then 20000 zero
// bytes.
QByteArray Wv3File(quint32 rate, quint16 bits, quint16 flags, quint32 samples, bool withWvpk = true) {
    TByteWriter w;
    w.bytes("RIFF");
    w.u32le(0);
    w.bytes("WAVE");
    w.bytes("fmt ");
    w.u32le(16);
    w.u16le(1);
    w.u16le(2);
    w.u32le(rate);
    w.u32le(rate * 4);
    w.u16le(4);
    w.u16le(16);
    w.bytes("data");
    w.u32le(100000);
    if (withWvpk) {
        w.bytes("wvpk");
        w.u32le(28);
        w.u16le(3);
        w.u16le(bits);
        w.u16le(flags);
        w.u16le(0);
        w.u32le(samples);
        w.zeros(12);
    }
    w.zeros(20000);
    return w.data();
}

} // namespace

// 441000 samples at 44100 Hz make 10000 ms. The expected bit rate leaves out the 128 tail bytes
// and 28 more.
TEST(WavPackHeaders, Version3) {
    const QByteArray data = Wv3File(44100, 0, 0x10, 441000);
    const auto i = LocateBytes<TWavPackStream>(data, nullptr, qint64(128));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.Version(), 3);
    EXPECT_EQ(i.DurationMs(), 10000);
    EXPECT_EQ(i.Channels(), 2);
    EXPECT_EQ(i.Bits(), 16);
    EXPECT_EQ(i.FormatTag(), 1);
    EXPECT_EQ(i.Encoder(), "Lossless");
    EXPECT_EQ(i.BitRate(), qRound64((data.size() - 128 - 28) * 8 / 10000.0));

    struct Case {
        quint16 bits, flags;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Lossless (fast mode)"},
        {0, 0x10 | 0x8000, "Lossless (high mode)"},
        {5, 0x400 | 0x80, "Hybrid lossless"},
        {5, 0x400 | 0x8000, "Hybrid lossy (high)"},
        {5, 0x10, "8-bit lossy high"},
        {5, 0x2, "8-bit lossy fast"},
        {5, 0, "8-bit lossy"},
    };
    // The bits field and the flags together choose the encoder text. The cases with bits 0 read as
    // lossless, and those with 5 as hybrid or 8-bit lossy.
    for (const Case& c : cases)
        EXPECT_EQ(
            LocateBytes<TWavPackStream>(Wv3File(44100, c.bits, c.flags, 1000), nullptr, qint64(0)).Encoder(),
            c.text);
    // Flag 0x1 is expected to override the two channels of the fmt chunk.
    EXPECT_EQ(LocateBytes<TWavPackStream>(Wv3File(44100, 0, 0x1, 1000), nullptr, qint64(0)).Channels(), 1);
    // No rate in the fmt chunk: 44.1 kHz is assumed.
    EXPECT_EQ(LocateBytes<TWavPackStream>(Wv3File(0, 0, 0, 44100), nullptr, qint64(0)).DurationMs(), 1000);
    // A plain WAVE file keeps its fmt figures.
    const auto wav = LocateBytes<TWavPackStream>(Wv3File(48000, 0, 0, 0, false), nullptr, qint64(0));
    EXPECT_TRUE(wav.IsValid());
    EXPECT_EQ(wav.SampleRate(), 48000);
    // Without a wvpk header, the fmt byte rate gives the bit rate: 48000 * 4 bytes/s * 8 / 1000 =
    // 1536 kbit/s.
    EXPECT_EQ(wav.BitRate(), qRound64(48000 * 4 / 125.0));
}

// --- AAC ------------------------------------------------------------------------------

namespace {

class BitWriter {
public:
    // Packs value's low `bits` bits, highest first, into bytes filled from their top bit, and
    // appends a zero byte at each byte boundary. Example: put(5, 3) on an empty writer gives 0xA0.
    void put(quint64 value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (fBit % 8 == 0) fData.append('\0');
            if ((value >> i) & 1) fData[fData.size() - 1] = char(quint8(fData.back()) | (0x80 >> (fBit % 8)));
            ++fBit;
        }
    }
    QByteArray data() const { return fData; }

private:
    QByteArray fData;
    qint64 fBit = 0;
};

QByteArray AdtsFrame(int mpegId, int profile, int rateIndex, int channels, int length, int fullness,
                     bool legacy = false) {
    BitWriter b;
    b.put(0xFFF, 12);
    b.put(mpegId, 1);
    b.put(0, 2); // layer
    b.put(1, 1); // no CRC
    b.put(profile, 2);
    b.put(rateIndex, 4);
    b.put(0, 1);
    b.put(channels, 3);
    b.put(0, 4);             // original, home, copyright bits
    if (legacy) b.put(0, 2); // emphasis, as early MPEG-4 headers had
    b.put(length, 13);
    b.put(fullness, 11);
    b.put(0, 2);
    QByteArray f = b.data();
    f.append(QByteArray(length - f.size(), '\x11'));
    return f;
}

QByteArray Adif(bool copyright, bool vbr, quint32 bitRate, int objectType, int rateIndex, int front, int side,
                int back, int lfe) {
    BitWriter b;
    b.put(0x41444946, 32); // "ADIF"
    b.put(copyright ? 1 : 0, 1);
    if (copyright) b.put(0, 72);
    b.put(0, 2); // original, home
    b.put(vbr ? 1 : 0, 1);
    b.put(bitRate, 23);
    b.put(0, 4);            // program config elements - 1
    if (!vbr) b.put(0, 20); // buffer fullness
    b.put(0, 4);            // element tag
    b.put(objectType, 2);
    b.put(rateIndex, 4);
    b.put(front, 4);
    b.put(side, 4);
    b.put(back, 4);
    b.put(lfe, 2);
    b.put(0, 30);
    QByteArray d = b.data();
    d.append(QByteArray(20000, '\0'));
    return d;
}

} // namespace

TEST(AacHeaders, CbrAdtsUsesTheFirstFrame) {
    // Only the first frame's 372 bytes set the CBR rate: 44100 * 372 * 8 / 1024 = 128166 bit/s.
    // The duration then comes from the 10372-byte total, about 647 ms.
    QByteArray data = AdtsFrame(0, 1, 4, 2, 372, 0x100);
    for (int n = 0; n < 20; ++n) data.append(AdtsFrame(0, 1, 4, 2, 500, 0x100));
    const auto i = LocateBytes<TAacStream>(data, nullptr, qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.BitRateType(), "CBR");
    EXPECT_EQ(i.Frames(), 1);
    EXPECT_EQ(i.BitRateBps(), qRound64(44100.0 * 372 * 8 / 1024));
    EXPECT_EQ(i.DurationMs(), qRound64(data.size() * 8.0 * 1000 / i.BitRateBps()));
}

TEST(AacHeaders, VbrAdtsWalksEveryFrame) {
    QByteArray data;
    // Buffer fullness 0x7FF marks variable rate, so every frame is walked until the trailing text,
    // which isn't a frame. The bytes 200..229 sum to 6435, averaging to qRound64(80437.5) = 80438
    // bit/s at 48 kHz.
    for (int n = 0; n < 30; ++n) data.append(AdtsFrame(1, 0, 3, 1, 200 + n, 0x7FF));
    data.append("TAG trailing bytes that are no frame");
    const auto i = LocateBytes<TAacStream>(data, nullptr, qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.Frames(), 30);
    EXPECT_EQ(i.MpegVersion(), "MPEG-2");
    EXPECT_EQ(i.Profile(), "AAC Main");
    EXPECT_EQ(i.SampleRate(), 48000);
    EXPECT_EQ(i.Channels(), 1);
    qint64 sum = 0;
    for (int n = 0; n < 30; ++n) sum += 200 + n;
    EXPECT_EQ(i.BitRateBps(), qRound64(48000.0 * sum * 8 / 1024 / 30));
}

TEST(AacHeaders, EarlyMpeg4HeaderLayout) {
    QByteArray data;
    // The two extra bits shift the length field, and all ten 300-byte frames must still be found.
    for (int n = 0; n < 10; ++n) data.append(AdtsFrame(0, 1, 4, 2, 300, 0x7FF, true));
    const auto i = LocateBytes<TAacStream>(data, nullptr, qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.Frames(), 10);
    EXPECT_EQ(i.BitRateBps(), qRound64(44100.0 * 300 * 8 / 1024));
}

TEST(AacHeaders, BrokenAdts) {
    // Frame shorter than its header, reserved rate, MPEG audio layer bits.
    QByteArray zeroLength = AdtsFrame(0, 1, 4, 2, 100, 0x7FF);
    // The 13-bit length spans the low 2 bits of byte 3, all of byte 4 and the top 3 bits of byte
    // 5, so these edits make it zero.
    zeroLength[3] = char(quint8(zeroLength[3]) & 0xFC);
    zeroLength[4] = 0;
    zeroLength[5] = char(quint8(zeroLength[5]) & 0x1F);
    EXPECT_FALSE(LocateBytes<TAacStream>(zeroLength, nullptr, qint64(0)).IsValid());
    EXPECT_FALSE(LocateBytes<TAacStream>(AdtsFrame(0, 1, 13, 2, 100, 0x7FF), nullptr, qint64(0)).IsValid());
    QByteArray mp3 = AdtsFrame(1, 1, 4, 2, 100, 0x7FF);
    // 0xFB puts 01 in the layer bits, as an MPEG audio header would.
    mp3[1] = char(0xFB);
    EXPECT_FALSE(LocateBytes<TAacStream>(mp3, nullptr, qint64(0)).IsValid());
}

TEST(AacHeaders, Adif) {
    struct Case {
        bool copyright, vbr;
        int objectType, rateIndex;
        int front, side, back, lfe;
    };
    const Case cases[] = {
        {false, false, 1, 4, 1, 0, 0, 0},
        {true, false, 1, 3, 1, 1, 0, 0},
        {false, true, 0, 4, 2, 0, 1, 1},
        {true, true, 3, 8, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const QByteArray data =
            Adif(c.copyright, c.vbr, 128000, c.objectType, c.rateIndex, c.front, c.side, c.back, c.lfe);
        const auto i = LocateBytes<TAacStream>(data, nullptr, qint64(0));
        ASSERT_TRUE(i.IsValid());
        EXPECT_EQ(i.HeaderType(), "ADIF");
        EXPECT_EQ(i.MpegVersion(), "MPEG-4");
        EXPECT_EQ(i.BitRateType(), c.vbr ? "VBR" : "CBR");
        EXPECT_EQ(i.BitRateBps(), 128000);
        EXPECT_EQ(i.ProfileId(), c.objectType + 1);
        const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000};
        EXPECT_EQ(i.SampleRate(), rates[c.rateIndex]);
        EXPECT_EQ(i.Channels(), c.front + c.side + c.back + c.lfe);
        EXPECT_EQ(i.DurationMs(), qRound64(data.size() * 8.0 * 1000 / 128000));
    }
    // No bit rate: no duration.
    EXPECT_EQ(
        LocateBytes<TAacStream>(Adif(false, true, 0, 1, 4, 1, 0, 0, 0), nullptr, qint64(0)).DurationMs(), 0);
}

// --- OptimFROG and TTA ----------------------------------------------------------------

namespace {

QByteArray OfrHeader(quint64 samples, quint8 type, quint8 mode, quint32 rate, quint16 encoder,
                     quint8 compression) {
    TByteWriter w;
    w.bytes("OFR ");
    w.u32le(15);
    w.u32le(quint32(samples));
    w.u16le(quint16(samples >> 32));
    w.u8(type);
    w.u8(mode);
    w.u32le(rate);
    w.u16le(encoder);
    w.u8(compression);
    w.zeros(977);
    return w.data();
}

// "TTA1", format 1, channels, bits, rate, samples and a CRC: 22 bytes padded to exactly 1000.
QByteArray TtaHeader(quint16 channels, quint16 bits, quint32 rate, quint32 samples) {
    TByteWriter w;
    w.bytes("TTA1");
    w.u16le(1);
    w.u16le(channels);
    w.u16le(bits);
    w.u32le(rate);
    w.u32le(samples);
    w.u32le(0xDEADBEEF);
    w.zeros(978);
    return w.data();
}

} // namespace

TEST(OptimFrogHeaders, TextsAndFigures) {
    // With mode 1 the stored 882000 reads as 441000 samples, which is 10 s at 44100 Hz. The bit
    // rate is then 1000 bytes * 8 / 10000 ms, rounding to 1.
    const auto i =
        LocateBytes<TOptimFrogStream>(OfrHeader(882000, 4, 1, 44100, 0x0140, 17), nullptr, qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.Compression(), "high");
    EXPECT_EQ(i.VersionText(), "4.520");
    EXPECT_EQ(i.Bits(), 24);
    EXPECT_EQ(i.Samples(), 441000);
    EXPECT_EQ(i.DurationMs(), 10000);
    EXPECT_EQ(i.BitRate(), qRound64(1000 * 8 / 10000.0));

    // With mode 0 the stored count is taken as it is.
    const auto mono = LocateBytes<TOptimFrogStream>(OfrHeader(44100, 9, 0, 44100, 0, 79), nullptr, qint64(0));
    ASSERT_TRUE(mono.IsValid());
    EXPECT_EQ(mono.Samples(), 44100);
    EXPECT_EQ(mono.ChannelMode(), "Mono");
    EXPECT_EQ(mono.Bits(), -32);
    EXPECT_EQ(mono.Compression(), "bestnew");
    EXPECT_EQ(mono.VersionText(), "4.500");

    // 48-bit sample counts.
    const auto longOne =
        LocateBytes<TOptimFrogStream>(OfrHeader(quint64(3) << 32, 2, 0, 48000, 0, 0), nullptr, qint64(0));
    EXPECT_EQ(longOne.Samples(), qint64(3) << 32);
}

TEST(OptimFrogHeaders, InvalidHeadersNeverDivide) {
    const QByteArray cases[] = {
        OfrHeader(44100, 2, 1, 0, 0, 8),      // no rate
        OfrHeader(44100, 11, 1, 44100, 0, 8), // sample type
        OfrHeader(44100, 2, 2, 44100, 0, 8),  // channel mode
        OfrHeader(44100, 2, 1, 44100, 0, 80), // compression
    };
    // Each header breaks one field but keeps the magic, so Locate succeeds while the stream is
    // invalid and the ratio stays zero.
    for (const QByteArray& d : cases) {
        bool located = false;
        const auto i = LocateBytes<TOptimFrogStream>(d, &located, qint64(0));
        EXPECT_TRUE(located); // the magic is there
        EXPECT_FALSE(i.IsValid());
        EXPECT_EQ(i.Ratio(), 0);
    }
    const auto noRate = LocateBytes<TOptimFrogStream>(cases[0], nullptr, qint64(0));
    EXPECT_EQ(noRate.DurationMs(), 0);
    EXPECT_EQ(noRate.BitRate(), 0);
    const auto noSamples = LocateBytes<TOptimFrogStream>(OfrHeader(0, 2, 1, 44100, 0, 8), nullptr, qint64(0));
    EXPECT_EQ(noSamples.DurationMs(), 0);
    EXPECT_EQ(noSamples.BitRate(), 0);
    bool located = true;
    // 22 bytes end before the 23-byte fixed header does, so Locate fails.
    LocateBytes<TOptimFrogStream>(OfrHeader(1, 2, 1, 44100, 0, 8).left(22), &located, qint64(0));
    EXPECT_FALSE(located);
}

TEST(TtaHeaders, Figures) {
    // 480000 samples at 48 kHz make 10 s, and 1000 bytes give a bit rate of 0.8, rounding to 1.
    // The ratio is the file size over 480000 * 4 + 44 bytes, in percent.
    const auto i = LocateBytes<TTtaStream>(TtaHeader(2, 16, 48000, 480000), nullptr, qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.DurationMs(), 10000);
    EXPECT_EQ(i.BitRate(), qRound64(1000 * 8 / 10.0 / 1000));
    EXPECT_EQ(i.Crc32(), 0xDEADBEEFu);
    EXPECT_NEAR(i.Ratio(), 1000.0 / (480000.0 * 4 + 44) * 100, 1e-9);

    bool located = true;
    auto zeroRate = LocateBytes<TTtaStream>(TtaHeader(2, 16, 0, 480000), &located, qint64(0));
    EXPECT_FALSE(located);
    EXPECT_FALSE(zeroRate.IsValid());
    EXPECT_EQ(zeroRate.DurationMs(), 0);
    EXPECT_EQ(zeroRate.BitRate(), 0);
    EXPECT_EQ(zeroRate.Ratio(), 0);
    // Zero samples are still valid, but the duration and bit rate stay zero instead of being
    // divided.
    const auto empty = LocateBytes<TTtaStream>(TtaHeader(2, 16, 44100, 0), nullptr, qint64(0));
    EXPECT_TRUE(empty.IsValid());
    EXPECT_EQ(empty.DurationMs(), 0);
    EXPECT_EQ(empty.BitRate(), 0);
    EXPECT_FALSE(LocateBytes<TTtaStream>(TtaHeader(0, 16, 44100, 10), nullptr, qint64(0)).IsValid());
    // 21 bytes cut the 22-byte header short.
    EXPECT_FALSE(LocateBytes<TTtaStream>(TtaHeader(2, 16, 44100, 10).left(21), nullptr, qint64(0)).IsValid());
}
