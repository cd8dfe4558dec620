// Every corpus sample through every stream parser: valid files give the reference
// readers' figures, broken ones are rejected or read without a crash or a hang.

#include "common/TestUtil.h"
#include "streams/MonkeyStream.h"
#include "streams/StreamsSupport.h"
#include "streams/WavPackStream.h"

#include <QFile>

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace formatstest;

namespace {

enum class Oracle { Ffprobe, Mutagen, Fixed };

struct CorpusCase {
    const char* name;
    Parser parser;
    Oracle oracle;
    double seconds = 0; // Fixed only
    int sampleRate = 0;
    int channels = 0;
};

// Where a reference reader gets a file wrong, the figures are fixed by hand with the
// reason beside them.
const CorpusCase kValid[] = {
    {"click.mpc", Parser::Mpc, Oracle::Ffprobe},
    {"sv4_header.mpc", Parser::Mpc, Oracle::Mutagen},
    {"sv5_header.mpc", Parser::Mpc, Oracle::Mutagen},
    // ffprobe leaves out the decoder delay here; mutagen counts the header's samples.
    {"sv8_header.mpc", Parser::Mpc, Oracle::Mutagen},
    {"mac-390-hdr.ape", Parser::Ape, Oracle::Mutagen},
    {"mac-396.ape", Parser::Ape, Oracle::Mutagen},
    {"mac-399.ape", Parser::Ape, Oracle::Mutagen},
    {"mac-399-tagged.ape", Parser::Ape, Oracle::Mutagen},
    // mutagen does not skip the ID3v2 tag in front of this one.
    {"mac-399-id3v2.ape", Parser::Ape, Oracle::Ffprobe},
    {"click.wv", Parser::Wv, Oracle::Ffprobe},
    {"dsd_stereo.wv", Parser::Wv, Oracle::Ffprobe},
    // ffprobe reports 1 channel (with a warning about the channel mask) and mutagen a
    // boolean; the fmt chunk and the channel-info sub-block both say 4.
    {"four_channels.wv", Parser::Wv, Oracle::Fixed, 3.8329, 44100, 4},
    // No length in the header: ffprobe gives none, mutagen counts the last block.
    {"no_length.wv", Parser::Wv, Oracle::Mutagen},
    // mutagen fails on rates outside the table.
    {"non_standard_rate.wv", Parser::Wv, Oracle::Ffprobe},
    {"tagged.wv", Parser::Wv, Oracle::Ffprobe},
    {"empty1s.aac", Parser::Aac, Oracle::Ffprobe},
    {"empty.tta", Parser::Tta, Oracle::Ffprobe},
    {"tagged.tta", Parser::Tta, Oracle::Ffprobe},
};

const char* const kBroken[] = {"segfault.mpc", "segfault2.mpc", "infloop.mpc",
                               "zerodiv.mpc",  "zerodiv.ape",   "longloop.ape"};

} // namespace

TEST(FormatsCorpus, ValidFilesAgreeWithReferenceReaders) {
    for (const CorpusCase& c : kValid) {
        SCOPED_TRACE(c.name);
        const QString path = testutil::corpusPath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QFileInfo::exists(path));
        if (c.oracle == Oracle::Ffprobe) NEED_ORACLE(testutil::haveFfprobe());
        if (c.oracle == Oracle::Mutagen) NEED_ORACLE(testutil::haveMutagen());
        std::optional<Reference> ref;
        if (c.oracle == Oracle::Ffprobe) ref = Ffprobe(path);
        if (c.oracle == Oracle::Mutagen) ref = Mutagen(path);
        if (c.oracle == Oracle::Fixed) ref = Reference{c.seconds, c.sampleRate, c.channels};
        ASSERT_TRUE(ref.has_value()) << "the reference reader could not read the file";
        ASSERT_TRUE(ref->seconds.has_value());

        const Summary s = RunOnFile(c.parser, path);
        ASSERT_TRUE(s.valid);
        EXPECT_EQ(s.sampleRate, ref->sampleRate);
        if (ref->channels > 0) {
            EXPECT_EQ(s.channels, ref->channels);
        }
        EXPECT_NEAR(s.durationMs / 1000.0, *ref->seconds, *ref->seconds * 0.01);
    }
}

TEST(FormatsCorpus, BrokenFilesAreRejected) {
    for (const char* name : kBroken) {
        SCOPED_TRACE(name);
        const QString path = testutil::corpusPath(QString::fromLatin1(name));
        ASSERT_TRUE(QFileInfo::exists(path));
        for (Parser p : AllParsers()) {
            const Summary s = RunOnFile(p, path);
            EXPECT_FALSE(s.valid) << ParserName(p);
        }
    }
}

// Each parser runs on each sample, whatever its kind: nothing crashes or hangs, and a
// valid result is a plausible one.
TEST(FormatsCorpus, EveryParserOnEverySample) {
    const QStringList files = testutil::corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        for (Parser p : AllParsers()) {
            SCOPED_TRACE(
                QStringLiteral("%1 with %2").arg(QFileInfo(path).fileName(), ParserName(p)).toStdString());
            const Summary s = RunOnFile(p, path);
            if (!s.valid) continue;
            EXPECT_GT(s.sampleRate, 0);
            EXPECT_GT(s.channels, 0);
            EXPECT_GE(s.durationMs, 0);
            EXPECT_GE(s.bitrateKbps, 0);
        }
    }
}

// A parser accepting another kind's file would mislabel it (the per-file reader picks the
// parser by extension, so a misnamed file must not come out as plausible audio).
TEST(FormatsCorpus, ParsersAcceptOnlyTheirOwnKind) {
    const QHash<Parser, QStringList> own{
        {Parser::Mpc, {"mpc"}}, {Parser::Ape, {"ape"}}, {Parser::Wv, {"wv"}},
        {Parser::Aac, {"aac"}}, {Parser::Ofr, {"ofr"}}, {Parser::Tta, {"tta"}},
    };
    QStringList files = testutil::corpusFiles();
    const QDir fixtures(testutil::fixturePath(QString()));
    for (const QFileInfo& fi : fixtures.entryInfoList(QDir::Files)) files << fi.absoluteFilePath();
    for (const QString& path : files) {
        const QString ext = QFileInfo(path).suffix().toLower();
        for (Parser p : AllParsers()) {
            if (own.value(p).contains(ext)) continue;
            EXPECT_FALSE(RunOnFile(p, path).valid)
                << qPrintable(QFileInfo(path).fileName()) << " as " << ParserName(p);
        }
    }
}

// Inputs the fuzz targets found: each parser reads them, and the figures stay sane.
TEST(FormatsCorpus, FuzzRegressions) {
    const QDir regress(testutil::testDataPath(QStringLiteral("regress")));
    const QFileInfoList files = regress.entryInfoList({QStringLiteral("formats_*")}, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QFileInfo& fi : files) {
        for (Parser p : AllParsers()) {
            SCOPED_TRACE(QStringLiteral("%1 with %2").arg(fi.fileName(), ParserName(p)).toStdString());
            const Summary s = RunOnFile(p, fi.absoluteFilePath());
            EXPECT_GE(s.durationMs, 0);
            EXPECT_GE(s.bitrateKbps, 0);
        }
    }
}

// Frame count times blocks per frame beyond 64 bits saturates instead of wrapping.
TEST(FormatsCorpus, MonkeySampleCountSaturates) {
    QFile f(testutil::testDataPath(QStringLiteral("regress/formats_ape_sample_overflow.ape")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TMonkeyStream i;
    i.Locate(f, BoundsOf(f));
    EXPECT_GT(i.TotalSamples(), 0);
    EXPECT_GE(i.DurationMs(), 0);
    EXPECT_GE(i.BitRate(), 0);
}

// A DSD block whose own rate sub-block holds 2^31 - 1: four times that is no rate at all.
TEST(FormatsCorpus, WavPackDsdRateIsRefused) {
    QFile f(testutil::testDataPath(QStringLiteral("regress/formats_wavpack_dsd_rate.wv")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.size(), 38);
    TWavPackStream i;
    EXPECT_FALSE(i.Locate(f, BoundsOf(f)));
    EXPECT_FALSE(i.IsValid());
    EXPECT_EQ(i.SampleRate(), 0);
    EXPECT_FALSE(i.Properties(f.size()).has_value());
}
