#include "formats/asf/AsfFile.h"

#include "formats/asf/AsfTestHelpers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace testutil;
using namespace asftest;

namespace {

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
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    TAsfFile info;
    info.Locate(buffer);
    for (const char* f : {"TITLE", "ARTIST", "ALBUM", "TRACK", "COMMENT"}) info.GetField(QLatin1String(f));
}

} // namespace

TEST(WMAcorpus, RealFilesReadWithTheRightValues) {
    for (const Expected& e : kCorpus) {
        const QString path = corpusPath(QLatin1String(e.file));
        TAsfFile info;
        ASSERT_TRUE(info.ReadFromFile(path)) << e.file;
        EXPECT_TRUE(info.Valid()) << e.file;
        EXPECT_EQ(info.Duration(), e.durationMs) << e.file;
        EXPECT_EQ(info.BitRate(), e.bitRate) << e.file;
        EXPECT_EQ(info.SampleRate(), e.sampleRate) << e.file;
        EXPECT_EQ(info.Channels(), e.channels) << e.file;
        EXPECT_EQ(info.Version(), QLatin1String(e.version)) << e.file;
        EXPECT_EQ(info.GetField(QStringLiteral("TITLE")), QString::fromUtf8(e.title)) << e.file;
        EXPECT_EQ(info.GetField(QStringLiteral("ARTIST")), QString::fromUtf8(e.artist)) << e.file;
        EXPECT_EQ(info.GetField(QStringLiteral("ALBUM")), QString::fromUtf8(e.album)) << e.file;
        EXPECT_EQ(info.ExAttributeCount(), e.attributes) << e.file;
        EXPECT_EQ(info.FileSize(), QFileInfo(path).size()) << e.file;
        EXPECT_TRUE(info.Pictures.isEmpty()) << e.file;

        if (!haveMutagen()) continue;
        const QJsonObject m = mutagenRead(path);
        ASSERT_FALSE(m.isEmpty()) << e.file;
        const QJsonObject mi = m.value(QStringLiteral("info")).toObject();
        EXPECT_EQ(mi.value(QStringLiteral("length_ms")).toInt(), e.durationMs) << e.file;
        EXPECT_EQ(mi.value(QStringLiteral("sample_rate")).toInt(), e.sampleRate) << e.file;
        EXPECT_EQ(mi.value(QStringLiteral("channels")).toInt(), e.channels) << e.file;
        EXPECT_EQ(QString(mi.value(QStringLiteral("codec")).toString())
                      .replace(QStringLiteral("Windows Media Audio"), QStringLiteral("WMA")),
                  QLatin1String(e.version))
            << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QString::fromUtf8(e.title)) << e.file;
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/AlbumTitle")), QString::fromUtf8(e.album)) << e.file;
    }
    TAsfFile real;
    ASSERT_TRUE(real.ReadFromFile(corpusPath(QStringLiteral("real_example.wma"))));
    EXPECT_EQ(real.GetField(QStringLiteral("_TRACK")), QStringLiteral("1"));
    EXPECT_EQ(real.GetField(QStringLiteral("TRACK")), QStringLiteral("1")); // falls back to WM/TrackNumber
    EXPECT_EQ(real.GetField(QStringLiteral("GENRE")), QStringLiteral("Alternative"));
    EXPECT_EQ(real.GetField(QStringLiteral("ALBUMARTIST")), QStringLiteral("Shoji Meguro"));
    EXPECT_EQ(real.GetField(QStringLiteral("PeakValue")), QStringLiteral("32673"));
    EXPECT_EQ(real.GetField(QStringLiteral("ENCODINGTIME")), QStringLiteral("131452413620000000"));
    EXPECT_EQ(real.ExAttribute(real.IndexOfAttribute(QStringLiteral("WM/MCDI"))).BinSize(), 226);
}

// Rewrites each real file with new tags: the data object stays byte-identical and mutagen
// reads the new values.
TEST(WMAcorpus, RealFilesRoundTrip) {
    for (const Expected& e : kCorpus) {
        ScratchDir dir;
        const QString path = dir.copy(corpusPath(QLatin1String(e.file)));
        const QByteArray dataBefore = dataHash(path);
        ASSERT_FALSE(dataBefore.isEmpty()) << e.file;
        TAsfFile info;
        ASSERT_TRUE(info.ReadFromFile(path));
        const int attributes = info.ExAttributeCount();
        info.SetField(QStringLiteral("TITLE"), QStringLiteral("Заголовок 題名"));
        info.SetField(QStringLiteral("ALBUM"), QStringLiteral("Album\nsecond line"));
        QString error;
        ASSERT_TRUE(info.SaveToFile(path, &error)) << e.file << error.toStdString();
        EXPECT_EQ(dataHash(path), dataBefore) << e.file;
        TAsfFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.GetField(QStringLiteral("TITLE")), QStringLiteral("Заголовок 題名")) << e.file;
        EXPECT_EQ(back.GetField(QStringLiteral("ALBUM")), QStringLiteral("Album\nsecond line")) << e.file;
        EXPECT_EQ(back.ExAttributeCount(), attributes + (QByteArray(e.album).isEmpty() ? 1 : 0)) << e.file;
        EXPECT_EQ(back.Duration(), e.durationMs) << e.file;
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
        const bool asf = info.ReadFromFile(path);
        if (!path.endsWith(QLatin1String(".wma"))) {
            EXPECT_FALSE(asf) << path.toStdString();
            EXPECT_FALSE(info.Valid()) << path.toStdString();
        }
        EXPECT_LE(info.TagSize(), QFileInfo(path).size()) << path.toStdString();
    }
}

// Every prefix of a real header and many corrupted copies: the reader must return, never
// read outside its data, never allocate beyond the input.
TEST(WMAcorpus, DamagedHeadersNeverCrash) {
    QList<QByteArray> sources;
    for (const char* name : {"lossless.wma", "real_example.wma", "silence-1.wma"})
        sources << readFile(corpusPath(QLatin1String(name))).left(12000);
    sources << readFile(fixturePath(QStringLiteral("wma.wma")));
    for (const QByteArray& src : sources) {
        for (qsizetype n = 0; n <= std::min<qsizetype>(src.size(), 5000); ++n) readBytes(src.left(n));
        QRandomGenerator rng(1234);
        for (int round = 0; round < 3000; ++round) {
            QByteArray b = src;
            const int flips = 1 + int(rng.bounded(8));
            for (int i = 0; i < flips; ++i) {
                // Aim at the header, where every size and count lives.
                const qsizetype at = qsizetype(rng.bounded(quint32(std::min<qsizetype>(b.size(), 5000))));
                b[at] = char(rng.bounded(2) ? 0xFF : rng.bounded(256));
            }
            readBytes(b);
        }
    }
}
