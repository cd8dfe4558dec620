// The checked-in fixtures: figures agree with ffprobe (mutagen where ffprobe has none),
// the format texts with what the encoders were asked for, and no prefix of a fixture
// makes a parser misbehave.

#include "common/TestUtil.h"
#include "streams/AacStream.h"
#include "streams/MonkeyStream.h"
#include "streams/MusepackStream.h"
#include "streams/OptimFrogStream.h"
#include "streams/StreamsSupport.h"
#include "streams/TtaStream.h"
#include "streams/WavPackStream.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

struct FixtureCase {
    const char* name;
    Parser parser;
};

const FixtureCase kFixtures[] = {
    {"musepack.mpc", Parser::Mpc},    {"monkey.ape", Parser::Ape}, {"wavpack.wv", Parser::Wv},
    {"wavpack_plain.wv", Parser::Wv}, {"aac.aac", Parser::Aac},    {"tta.tta", Parser::Tta},
};

template <typename T> T Located(const QString& fixture, qint64 tailSize = 0) {
    T info;
    QFile f(testutil::fixturePath(fixture));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(info.Locate(f, BoundsOf(f, tailSize)));
    return info;
}

} // namespace

TEST(FormatsFixtures, AgreeWithFfprobe) {
    NEED_ORACLE(testutil::haveFfprobe());
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.name);
        const QString path = testutil::fixturePath(QString::fromLatin1(c.name));
        const auto probe = Ffprobe(path);
        ASSERT_TRUE(probe.has_value());
        std::optional<double> seconds = probe->seconds;
        // ffprobe gives no duration for Musepack SV8; mutagen reads the stream header.
        if (!seconds) {
            const auto mut = Mutagen(path);
            ASSERT_TRUE(mut.has_value());
            seconds = mut->seconds;
        }
        ASSERT_TRUE(seconds.has_value());
        const Summary s = RunOnFile(c.parser, path);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.sampleRate, probe->sampleRate);
        EXPECT_EQ(s.channels, probe->channels);
        EXPECT_NEAR(s.durationMs / 1000.0, *seconds, *seconds * 0.01);
        EXPECT_GT(s.bitrateKbps, 0);
    }
}

TEST(FormatsFixtures, MusepackTexts) {
    const auto i = Located<TMusepackStream>("musepack.mpc");
    EXPECT_EQ(i.StreamVersion(), 8);
    EXPECT_EQ(i.FrameCount(), 44100); // samples for SV8
    EXPECT_EQ(i.DurationMs(), 1000);
    EXPECT_EQ(i.ChannelMode(), "Channels: 2");
    EXPECT_EQ(i.Profile(), "Telephone"); // mpcenc --quality 2
    // 8003 bytes over one second: the same figure mutagen reports (64024 bit/s).
    EXPECT_EQ(i.BitRate(), 64);
    EXPECT_FALSE(i.IsCorrupted());
}

TEST(FormatsFixtures, MonkeyTexts) {
    const auto i = Located<TMonkeyStream>("monkey.ape", qint64(0));
    EXPECT_EQ(i.Version(), 3990);
    EXPECT_EQ(i.VersionText(), "3.99");
    EXPECT_EQ(i.CompressionMode(), 2000);
    EXPECT_EQ(i.CompressionModeText(), "Normal");
    EXPECT_EQ(i.Bits(), 16);
    EXPECT_EQ(i.TotalSamples(), 44100);
    EXPECT_EQ(i.ChannelMode(), "Stereo");
    EXPECT_EQ(i.BitRate(), 242); // 30216 bytes in one second
    EXPECT_NEAR(i.Ratio(), 30216.0 / (44100 * 4 + 44) * 100, 1e-9);
}

TEST(FormatsFixtures, WavPackTexts) {
    // wavpack.wv carries an APEv2 tag at its end; its size stays out of the bit rate.
    const qint64 fileSize = QFileInfo(testutil::fixturePath("wavpack.wv")).size();
    const qint64 plainSize = QFileInfo(testutil::fixturePath("wavpack_plain.wv")).size();
    const auto tagged = Located<TWavPackStream>("wavpack.wv", fileSize - plainSize);
    const auto plain = Located<TWavPackStream>("wavpack_plain.wv", qint64(0));
    for (const TWavPackStream* i : {&tagged, &plain}) {
        EXPECT_EQ(i->Version(), 4);
        EXPECT_EQ(i->Bits(), 16);
        EXPECT_EQ(i->Samples(), 44100);
        EXPECT_EQ(i->Encoder(), "lossless");
        EXPECT_EQ(i->ChannelMode(), "Stereo");
        EXPECT_EQ(i->BitRate(), 389); // 48630 audio bytes in one second
    }
    EXPECT_EQ(tagged.TagSize(), fileSize - plainSize);
}

TEST(FormatsFixtures, AacTexts) {
    const auto i = Located<TAacStream>("aac.aac", qint64(0));
    EXPECT_EQ(i.HeaderType(), "ADTS");
    EXPECT_EQ(i.MpegVersion(), "MPEG-4");
    EXPECT_EQ(i.Profile(), "AAC LC");
    EXPECT_EQ(i.BitRateType(), "VBR");
    // Every frame counted: 8405 bytes in 45 frames of 1024 samples.
    EXPECT_EQ(i.Frames(), 45);
    EXPECT_EQ(i.BitRateBps(), qRound64(44100.0 * 8405 * 8 / 1024 / 45));
}

TEST(FormatsFixtures, TtaTexts) {
    const auto i = Located<TTtaStream>("tta.tta", qint64(0));
    EXPECT_EQ(i.AudioFormat(), 1);
    EXPECT_EQ(i.Bits(), 16);
    EXPECT_EQ(i.Samples(), 44100);
    EXPECT_EQ(i.DurationMs(), 1000);
    EXPECT_EQ(i.BitRate(), qRound64(39922 * 8 / 1000.0));
}

// No encoder exists for this format: the fixture's header was built by hand, so its
// figures are the ones the fixture script wrote.
TEST(FormatsFixtures, OptimFrogKnownHeader) {
    const auto i = Located<TOptimFrogStream>("optimfrog.ofr", qint64(0));
    ASSERT_TRUE(i.IsValid());
    EXPECT_EQ(i.FileLength(), 339);
    EXPECT_EQ(i.Header().Size, 15u);
    EXPECT_EQ(i.Samples(), 44100);
    EXPECT_EQ(i.SampleRate(), 44100);
    EXPECT_EQ(i.Channels(), 2);
    EXPECT_EQ(i.ChannelMode(), "Stereo");
    EXPECT_EQ(i.Bits(), 16);
    EXPECT_EQ(i.DurationMs(), 1000);
    EXPECT_EQ(i.BitRate(), 3); // 339 bytes in a second
    EXPECT_EQ(i.Compression(), "normal");
    EXPECT_EQ(i.VersionText(), "4.520");
    EXPECT_NEAR(i.Ratio(), 339.0 / (44100 * 4 + 44) * 100, 1e-9);
    // mutagen reads the same header.
    if (const auto mut = Mutagen(testutil::fixturePath("optimfrog.ofr"))) {
        EXPECT_EQ(mut->sampleRate, i.SampleRate());
        EXPECT_EQ(mut->channels, i.Channels());
        EXPECT_NEAR(*mut->seconds * 1000, double(i.DurationMs()), 1);
    }
}

// Every prefix of every fixture: a truncated file is read without trouble and, where
// still accepted, gives plausible figures.
TEST(FormatsFixtures, TruncatedPrefixes) {
    QList<FixtureCase> all(std::begin(kFixtures), std::end(kFixtures));
    all << FixtureCase{"optimfrog.ofr", Parser::Ofr};
    for (const FixtureCase& c : all) {
        const QByteArray data = testutil::readFile(testutil::fixturePath(QString::fromLatin1(c.name)));
        ASSERT_FALSE(data.isEmpty());
        const qsizetype limit = qMin<qsizetype>(data.size(), 2048);
        for (qsizetype n = 0; n <= limit; ++n) {
            const Summary s = RunOnBytes(c.parser, data.left(n));
            if (s.valid) {
                EXPECT_GT(s.sampleRate, 0) << c.name << " at " << n;
                EXPECT_GT(s.channels, 0) << c.name << " at " << n;
            }
        }
    }
}

// A leading ID3v2 tag is skipped: the figures are those of the bare stream.
TEST(FormatsFixtures, LeadingId3v2IsSkipped) {
    QList<FixtureCase> all(std::begin(kFixtures), std::end(kFixtures));
    all << FixtureCase{"optimfrog.ofr", Parser::Ofr};
    for (const FixtureCase& c : all) {
        SCOPED_TRACE(c.name);
        const QByteArray data = testutil::readFile(testutil::fixturePath(QString::fromLatin1(c.name)));
        const Summary bare = RunOnBytes(c.parser, data);
        const Summary tagged = RunOnBytes(c.parser, Id3v2Tag(1024) + data);
        ASSERT_TRUE(bare.valid);
        ASSERT_TRUE(tagged.valid);
        EXPECT_EQ(tagged.sampleRate, bare.sampleRate);
        EXPECT_EQ(tagged.channels, bare.channels);
        EXPECT_EQ(tagged.durationMs, bare.durationMs);
    }
}
