/*
 * Checks the WMA reader against real files. Durations, rates, codec, tags and attribute counts are
 * compared with a fixed table and, when mutagen is present, with mutagen's reading. A round trip
 * rewrites tags and requires the data object's hash to stay the same. Files that are not .wma must
 * be rejected. Truncated and randomly corrupted headers are fed through readBytes, where the only
 * requirement is that reading returns.
 */
#include "formats/asf/AsfFile.h"
#include "formats/asf/AsfTestHelpers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace testutil;
using namespace asftest;

namespace {

// One row per corpus file; an empty title, artist or album means the tag reads back empty, and
// attributes is what contentAttributeCount reports.
struct Expected {
    const char* file;
    qint64 durationMs;
    qint32 bitRate; // kbit/s, from the File Properties maximum bit rate
    qint32 sampleRate;
    qint16 channels;
    const char* version;
    const char* title;
    const char* artist;
    const char* album;
    int attributes;
};

// Values checked against mutagen and ffprobe (real_example.wma is cut short after its
// header, so only the header's own duration is known).
const Expected kCorpus[] = {
    {"lossless.wma", 3549, 192, 44100, 2, "WMA 9.2 Lossless", "", "", "", 4},
    {"real_example.wma", 96502, 128, 44100, 2, "WMA 9.2", "Wake Up, Get Up, Get Out There", "Shoji Meguro",
     "Persona 5: Sounds of Rebellion", 17},
    {"silence-1.wma", 3712, 64, 48000, 2, "WMA 9.1", "test", "", "", 3},
};

// Reads a file from memory; the point is that it returns at all.
void readBytes(const QByteArray& bytes) {
    // Reading from a QBuffer exercises the reader without any file; the accessors afterwards make
    // sure the parsed results are walked as well.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TAsfFile info;
    info.Read(buffer, {});
    (void)info.Tag().Fields();
    (void)info.Tag().Pictures();
    (void)info.OwnTagInPlace();
}

} // namespace

TEST(WMAcorpus, RealFilesReadWithTheRightValues) {
    for (const Expected& e : kCorpus) {
        const QString path = corpusPath(QLatin1String(e.file));
        TAsfFile info;
        ASSERT_TRUE(info.ReadFile(path)) << e.file;
        EXPECT_TRUE(info.IsValid()) << e.file;
        EXPECT_EQ(info.DurationMs(), e.durationMs) << e.file;
        EXPECT_EQ(info.BitRate(), e.bitRate) << e.file;
        EXPECT_EQ(info.SampleRate(), e.sampleRate) << e.file;
        EXPECT_EQ(info.Channels(), e.channels) << e.file;
        EXPECT_EQ(info.Codec(), QLatin1String(e.version)) << e.file;
        EXPECT_EQ(value(info.Tag(), QStringLiteral("TITLE")), QString::fromUtf8(e.title)) << e.file;
        EXPECT_EQ(value(info.Tag(), QStringLiteral("ARTIST")), QString::fromUtf8(e.artist)) << e.file;
        EXPECT_EQ(value(info.Tag(), QStringLiteral("ALBUM")), QString::fromUtf8(e.album)) << e.file;
        EXPECT_EQ(contentAttributeCount(info.Tag()), e.attributes) << e.file;
        // The reported size must match the file on disk, including the cut-short real_example.wma.
        EXPECT_EQ(info.FileSize(), QFileInfo(path).size()) << e.file;
        EXPECT_TRUE(info.Tag().Pictures().isEmpty()) << e.file;
        EXPECT_TRUE(info.WriteProblem().isEmpty()) << e.file;

        // Without mutagen only the table checks run for this file.
        if (!haveMutagen()) continue;
        const QJsonObject m = mutagenRead(path);
        ASSERT_FALSE(m.isEmpty()) << e.file;
        const QJsonObject mi = m.value(QStringLiteral("info")).toObject();
        EXPECT_EQ(mi.value(QStringLiteral("length_ms")).toInt(), e.durationMs) << e.file;
        EXPECT_EQ(mi.value(QStringLiteral("sample_rate")).toInt(), e.sampleRate) << e.file;
        EXPECT_EQ(mi.value(QStringLiteral("channels")).toInt(), e.channels) << e.file;
        // mutagen's codec text has "Windows Media Audio" shortened to "WMA", so "Windows Media
        // Audio 9.2 Lossless" compares equal to "WMA 9.2 Lossless".
        EXPECT_EQ(QString(mi.value(QStringLiteral("codec")).toString())
                      .replace(QStringLiteral("Windows Media Audio"), QStringLiteral("WMA")),
                  QLatin1String(e.version))
            << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QString::fromUtf8(e.title)) << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/AlbumTitle")), QString::fromUtf8(e.album)) << e.file;
    }
    // Keys beyond the table's columns, checked on real_example.wma alone.
    TAsfFile real;
    ASSERT_TRUE(real.ReadFile(corpusPath(QStringLiteral("real_example.wma"))));
    EXPECT_EQ(values(real.Tag(), QStringLiteral("TRACK")), QStringList{"1"}); // WM/TrackNumber
    EXPECT_EQ(value(real.Tag(), QStringLiteral("GENRE")), QStringLiteral("Alternative"));
    EXPECT_EQ(value(real.Tag(), QStringLiteral("ALBUMARTIST")), QStringLiteral("Shoji Meguro"));
    EXPECT_EQ(value(real.Tag(), QStringLiteral("PeakValue")), QStringLiteral("32673"));
    EXPECT_EQ(value(real.Tag(), QStringLiteral("ENCODINGTIME")), QStringLiteral("131452413620000000"));
    EXPECT_EQ(value(real.Tag(), QStringLiteral("replaygain_track_gain")), QStringLiteral("-8.27 dB"));
    // Asserted first so the next line never dereferences a null attribute.
    ASSERT_NE(attribute(real.Tag(), QStringLiteral("WM/MCDI")), nullptr);
    EXPECT_EQ(attribute(real.Tag(), QStringLiteral("WM/MCDI"))->Value.size(), 226);
    // Attributes of single streams (in the header extension) are kept but are no fields.
    EXPECT_TRUE(values(real.Tag(), QStringLiteral("DeviceConformanceTemplate")).isEmpty());
}

// Rewrites each real file with new tags: the data object stays byte-identical and mutagen
// reads the new values.
TEST(WMAcorpus, RealFilesRoundTrip) {
    // Each file is copied into a fresh scratch folder, so the corpus itself is never written.
    for (const Expected& e : kCorpus) {
        ScratchDir dir;
        const QString path = dir.copy(corpusPath(QLatin1String(e.file)));
        const QByteArray dataBefore = dataHash(path);
        // An empty hash means the data object could not be located, and the comparison after the
        // write would prove nothing.
        ASSERT_FALSE(dataBefore.isEmpty()) << e.file;
        TAsfFile info;
        ASSERT_TRUE(info.ReadFile(path));
        const int attributes = contentAttributeCount(info.Tag());
        ASSERT_TRUE(
            info.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("Заголовок 題名")}, nullptr));
        ASSERT_TRUE(
            info.Tag().SetValues(QStringLiteral("ALBUM"), {QStringLiteral("Album\nsecond line")}, nullptr));
        QString error;
        ASSERT_TRUE(writeOwnTag(info, path, &error)) << e.file << error.toStdString();
        EXPECT_EQ(dataHash(path), dataBefore) << e.file;
        TAsfFile back;
        ASSERT_TRUE(back.ReadFile(path));
        EXPECT_EQ(value(back.Tag(), QStringLiteral("TITLE")), QStringLiteral("Заголовок 題名")) << e.file;
        EXPECT_EQ(value(back.Tag(), QStringLiteral("ALBUM")), QStringLiteral("Album\nsecond line")) << e.file;
        // TITLE does not change the count here, but an ALBUM on a file without one adds an
        // attribute: lossless.wma goes from 4 to 5 and silence-1.wma from 3 to 4, while
        // real_example.wma stays at 17.
        EXPECT_EQ(contentAttributeCount(back.Tag()), attributes + (QByteArray(e.album).isEmpty() ? 1 : 0))
            << e.file;
        EXPECT_EQ(back.DurationMs(), e.durationMs) << e.file;
        if (!haveMutagen()) continue;
        const QJsonObject m = mutagenRead(path);
        ASSERT_FALSE(m.isEmpty()) << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QStringLiteral("Заголовок 題名")) << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/AlbumTitle")), QStringLiteral("Album\nsecond line"))
            << e.file;
    }
}

TEST(WMAcorpus, EveryOtherFileIsRejectedOrReadWithoutHarm) {
    for (const QString& path : corpusFiles()) {
        TAsfFile info;
        const bool asf = info.ReadFile(path);
        // Only non-.wma files must fail; .wma files are held just to the tag-size bound below.
        if (!path.endsWith(QLatin1String(".wma"))) {
            EXPECT_FALSE(asf) << path.toStdString();
            EXPECT_FALSE(info.IsValid()) << path.toStdString();
            EXPECT_EQ(info.OwnTag(), nullptr) << path.toStdString();
        }
        // For every file, accepted or not, the reported tag size may not exceed the file's size.
        EXPECT_LE(info.TagSize(), QFileInfo(path).size()) << path.toStdString();
    }
}

// Every prefix of a real header and many corrupted copies: the reader must return, never
// read outside its data, never allocate beyond the input.
TEST(WMAcorpus, DamagedHeadersNeverCrash) {
    QList<QByteArray> sources;
    // 12000 bytes of each real file cover its header; the small fixture is used whole.
    for (const char* name : {"lossless.wma", "real_example.wma", "silence-1.wma"})
        sources << readFile(corpusPath(QLatin1String(name))).left(12000);
    sources << readFile(fixturePath(QStringLiteral("wma.wma")));
    for (const QByteArray& src : sources) {
        // Every prefix from zero bytes up to 5000 bytes, so each possible cut inside the header is
        // tried.
        for (qsizetype n = 0; n <= std::min<qsizetype>(src.size(), 5000); ++n) readBytes(src.left(n));
        // A fixed seed makes each source receive the same corruptions on every run.
        QRandomGenerator rng(1234);
        for (int round = 0; round < 3000; ++round) {
            QByteArray b = src;
            const int flips = 1 + int(rng.bounded(8));
            for (int i = 0; i < flips; ++i) {
                // Aim at the header, where every size and count lives.
                const qsizetype at = qsizetype(rng.bounded(quint32(std::min<qsizetype>(b.size(), 5000))));
                // Half the writes are 0xFF, which pushes sizes and counts to their largest values;
                // the rest are random bytes.
                b[at] = char(rng.bounded(2) ? 0xFF : rng.bounded(256));
            }
            readBytes(b);
        }
    }
}
