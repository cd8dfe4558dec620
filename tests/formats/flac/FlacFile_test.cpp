#include "formats/flac/FlacFile.h"
#include "tags/vorbis/TagCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace testutil;
using namespace tagcheck;

namespace {
struct Block {
    int type = 0;
    qint64 length = 0;
    bool last = false;
};
struct Layout {
    bool ok = false;
    qint64 start = 0; // of "fLaC"
    QList<Block> blocks;
    qint64 audioOffset = 0;
};

// The metadata chain walked independently of the code under test.
Layout walk(const QByteArray& file) {
    Layout l;
    l.start = file.indexOf("fLaC");
    if (l.start < 0) return l;
    qint64 pos = l.start + 4;
    for (;;) {
        if (pos + 4 > file.size()) return l;
        Block b;
        b.type = quint8(file[pos]) & 0x7F;
        b.last = quint8(file[pos]) & 0x80;
        b.length =
            (qint64(quint8(file[pos + 1])) << 16) | (quint8(file[pos + 2]) << 8) | quint8(file[pos + 3]);
        l.blocks.append(b);
        pos += 4 + b.length;
        if (b.last) break;
    }
    l.audioOffset = pos;
    l.ok = pos <= file.size();
    return l;
}

QList<int> types(const Layout& l) {
    QList<int> t;
    for (const Block& b : l.blocks) t << b.type;
    return t;
}

// Exactly one block carries the last flag: the final one.
void expectLastFlagRight(const Layout& l) {
    ASSERT_FALSE(l.blocks.isEmpty());
    for (int i = 0; i < l.blocks.size(); ++i) EXPECT_EQ(l.blocks[i].last, i == l.blocks.size() - 1) << i;
}

bool flacTestPasses(const QString& path) {
    return run("flac", {"-t", "-s", path}).exitCode == 0;
}

QByteArray audioOf(const QString& path) {
    const QByteArray d = readFile(path);
    return d.mid(walk(d).audioOffset);
}

TEmbeddedArt picture(int size, quint32 seed, int type = 3) {
    TEmbeddedArt a;
    a.PType = type;
    a.MIME = "image/jpeg";
    a.Description = QString::fromUtf8("Передняя обложка");
    a.PData = fakePicture(size, seed);
    return a;
}

// Our reader and mutagen agree with what was written, and the frames are the original's.
void expectSound(const QString& path, const QByteArray& frames, const QStringList& comments,
                 const QList<TEmbeddedArt>& pictures) {
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_EQ(flac.FVorbisTag.FComments, comments);
    ASSERT_EQ(flac.Pictures.size(), pictures.size());
    for (int i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(flac.Pictures[i].PData, pictures[i].PData);
        EXPECT_EQ(flac.Pictures[i].Description, pictures[i].Description);
        EXPECT_EQ(flac.Pictures[i].PType, pictures[i].PType);
    }
    const Layout l = walk(readFile(path));
    ASSERT_TRUE(l.ok);
    expectLastFlagRight(l);
    EXPECT_EQ(l.blocks.first().type, 0);
    EXPECT_EQ(audioOf(path), frames);
    EXPECT_TRUE(flacTestPasses(path));
    if (haveMutagen()) {
        const MutagenView m = mutagenRead(path);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.comments, comments);
        ASSERT_EQ(m.pictures.size(), pictures.size());
        for (int i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(m.pictures[i].sha, sha256Hex(pictures[i].PData));
            EXPECT_EQ(m.pictures[i].desc, pictures[i].Description);
        }
    }
}
} // namespace

TEST(FLAC, ReadsTheFixtures) {
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(fixturePath("flac.flac")));
    EXPECT_TRUE(flac.GetValid());
    EXPECT_EQ(flac.Channels(), 2);
    EXPECT_EQ(flac.SampleRate(), 44100u);
    EXPECT_EQ(flac.BitsPerSample(), 16);
    EXPECT_EQ(flac.Samples(), 44100u);
    EXPECT_EQ(flac.GetDuration(), 1000);
    EXPECT_EQ(flac.FileLength(), 33939);
    EXPECT_GT(flac.Bitrate(), 100);
    EXPECT_GT(flac.GetRatio(), 1.0);
    EXPECT_LT(flac.GetRatio(), 100.0);
    EXPECT_TRUE(flac.ValidMeta());
    EXPECT_FALSE(flac.FHasID3v2);
    EXPECT_EQ(flac.FVorbisTag.GetField("TITLE"), "Test Tone");
    EXPECT_EQ(flac.FVorbisTag.GetField("tracknumber"), "3");
    EXPECT_EQ(flac.PictureCount, 1);
    ASSERT_EQ(flac.Pictures.size(), 1);
    EXPECT_EQ(flac.Pictures[0].PType, 3);
    EXPECT_EQ(flac.Pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(flac.Pictures[0].Description, "front");
    EXPECT_EQ(flac.Pictures[0].PData, readFile(fixturePath("cover.jpg")));
    if (haveMutagen()) {
        EXPECT_EQ(flac.FVorbisTag.FComments, mutagenRead(fixturePath("flac.flac")).comments);
    }

    TFlacFile plain;
    ASSERT_TRUE(plain.ReadFromFile(fixturePath("flac_plain.flac")));
    EXPECT_TRUE(plain.GetValid());
    EXPECT_EQ(plain.FVorbisTag.Count(), 0);
    EXPECT_FALSE(plain.FVorbisTag.Vendor().isEmpty());
    EXPECT_FALSE(plain.ValidMeta());
    EXPECT_TRUE(plain.Pictures.isEmpty());
}

TEST(FLAC, ChangedCommentsFitThePaddingInPlace) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    const QByteArray original = readFile(path);
    const Layout before = walk(original);
    const QByteArray frames = original.mid(before.audioOffset);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    const qint64 oldCommentSize = flac.FVorbisTag.Size();
    flac.FVorbisTag.SetField("TITLE", QString::fromUtf8("Тестовый тон"));
    flac.FVorbisTag.SetField("ARTIST", QString::fromUtf8("テストアーティスト"));
    flac.FVorbisTag.SetField("COMMENT", "first line\nsecond line");
    flac.FVorbisTag.SetField("GENRE", "");
    const QStringList comments = flac.FVorbisTag.FComments;
    QString error;
    ASSERT_TRUE(flac.SaveToFile(path, &error)) << error.toStdString();
    const Layout after = walk(readFile(path));
    EXPECT_EQ(QFileInfo(path).size(), original.size());
    EXPECT_EQ(after.audioOffset, before.audioOffset);
    // The padding absorbed exactly the growth of the comment block.
    auto padding = [](const Layout& l) {
        qint64 n = 0;
        for (const Block& b : l.blocks)
            if (b.type == 1) n += b.length;
        return n;
    };
    EXPECT_EQ(padding(before) - padding(after), flac.FVorbisTag.Size() - oldCommentSize);
    expectSound(path, frames, comments, flac.Pictures);
}

TEST(FLAC, GrowingPastTheMetadataAreaRewritesAndShrinkingFitsAgain) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac_plain.flac"));
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    const TEmbeddedArt big = picture(100 * 1024, 7);
    flac.Pictures = {big};
    flac.PictureUpdated = true;
    flac.FVorbisTag.SetField("TITLE", QString::fromUtf8("Большой"));
    QString error;
    ASSERT_TRUE(flac.SaveToFile(path, &error)) << error.toStdString();
    const Layout grown = walk(readFile(path));
    ASSERT_TRUE(grown.ok);
    EXPECT_EQ(grown.blocks.last().type, 1);
    EXPECT_EQ(grown.blocks.last().length, TFlacFile::kNewPadding);
    expectSound(path, frames, {QString::fromUtf8("TITLE=Большой")}, {big});
    const qint64 grownSize = QFileInfo(path).size();

    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    back.Pictures.clear();
    back.PictureUpdated = true;
    ASSERT_TRUE(back.SaveToFile(path, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), grownSize); // fits: written in place
    EXPECT_EQ(walk(readFile(path)).audioOffset, grown.audioOffset);
    expectSound(path, frames, {QString::fromUtf8("TITLE=Большой")}, {});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FLAC, PictureListReplacesEveryPictureBlock) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    ASSERT_EQ(run("metaflac", {"--import-picture-from=4||back||" + fixturePath("cover.png"), path}).exitCode,
              0);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    ASSERT_EQ(flac.Pictures.size(), 2);
    const QByteArray frames = audioOf(path);
    const QStringList comments = flac.FVorbisTag.FComments;

    // Without PictureUpdated the pictures are left alone.
    flac.FVorbisTag.SetField("ALBUM", "Other");
    ASSERT_TRUE(flac.SaveToFile(path));
    TFlacFile mid;
    ASSERT_TRUE(mid.ReadFromFile(path));
    expectSound(path, frames, flac.FVorbisTag.FComments, mid.Pictures);
    EXPECT_EQ(mid.Pictures.size(), 2);

    // A shorter list: the file holds exactly that list afterwards.
    const TEmbeddedArt only = picture(2000, 3, 3);
    flac.Pictures = {only};
    flac.PictureUpdated = true;
    ASSERT_TRUE(flac.SaveToFile(path));
    expectSound(path, frames, flac.FVorbisTag.FComments, {only});
    // A longer list: every picture, in order.
    const QList<TEmbeddedArt> three = {picture(500, 4, 3), picture(600, 5, 4), picture(700, 6, 8)};
    flac.Pictures = three;
    ASSERT_TRUE(flac.SaveToFile(path));
    expectSound(path, frames, flac.FVorbisTag.FComments, three);
    Q_UNUSED(comments);
}

TEST(FLAC, RemoveKeepsVendorAndOtherBlocks) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    const QByteArray frames = audioOf(path);
    const QList<int> before = types(walk(readFile(path)));
    ASSERT_TRUE(before.contains(3)); // SEEKTABLE
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    const QByteArray vendor = flac.FVorbisTag.FVendor;
    ASSERT_TRUE(flac.RemoveFromFile(path));
    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.FVorbisTag.FVendor, vendor);
    EXPECT_FALSE(back.ValidMeta());
    expectSound(path, frames, {}, {});
    EXPECT_EQ(types(walk(readFile(path))), (QList<int>{0, 4, 3, 1}));
}

TEST(FLAC, StreamInfoOnlyGetsCommentAndFinalPadding) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac_plain.flac"));
    ASSERT_EQ(run("metaflac", {"--remove-all", "--dont-use-padding", path}).exitCode, 0);
    ASSERT_EQ(types(walk(readFile(path))), QList<int>{0});
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_FALSE(flac.ValidMeta());
    flac.FVorbisTag.SetField("TITLE", "t");
    ASSERT_TRUE(flac.SaveToFile(path));
    const Layout l = walk(readFile(path));
    EXPECT_EQ(types(l), (QList<int>{0, 4, 1}));
    EXPECT_EQ(l.blocks.last().length, TFlacFile::kNewPadding);
    expectSound(path, frames, {"TITLE=t"}, {});
}

TEST(FLAC, LeadingId3v2TagIsKept) {
    ScratchDir dir;
    const QString path = dir.path("id3.flac");
    const QByteArray id3 = smallId3v2();
    ASSERT_TRUE(writeFile(path, id3 + readFile(fixturePath("flac.flac"))));
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_TRUE(flac.FHasID3v2);
    EXPECT_EQ(flac.FVorbisTag.GetField("TITLE"), "Test Tone");
    // In place, then a rewrite.
    flac.FVorbisTag.SetField("TITLE", "Small change");
    ASSERT_TRUE(flac.SaveToFile(path));
    EXPECT_TRUE(readFile(path).startsWith(id3 + "fLaC"));
    EXPECT_EQ(audioOf(path), frames);
    flac.Pictures = {picture(20000, 9)};
    flac.PictureUpdated = true;
    ASSERT_TRUE(flac.SaveToFile(path));
    EXPECT_TRUE(readFile(path).startsWith(id3 + "fLaC"));
    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.FVorbisTag.GetField("TITLE"), "Small change");
    ASSERT_EQ(back.Pictures.size(), 1);
    EXPECT_EQ(back.Pictures[0].PData, flac.Pictures[0].PData);
    EXPECT_EQ(audioOf(path), frames);
    const QString bare = dir.path("bare.flac");
    ASSERT_TRUE(writeFile(bare, readFile(path).mid(id3.size())));
    EXPECT_TRUE(flacTestPasses(bare));
}

TEST(FLAC, TotalSamplesUseAll36Bits) {
    // STREAMINFO: 48 kHz, 2 channels, 24 bits, 2^33 + 5 samples.
    TByteWriter w;
    w.bytes("fLaC");
    w.u8(0x80);
    w.u24be(34);
    w.zeros(10);
    const quint64 samples = (quint64(1) << 33) + 5;
    const quint32 rate = 48000;
    w.u8(quint8(rate >> 12));
    w.u8(quint8(rate >> 4));
    w.u8(quint8(((rate & 0x0F) << 4) | (1 << 1) | ((23 >> 4) & 1)));
    w.u8(quint8(((23 & 0x0F) << 4) | quint8(samples >> 32)));
    w.u32be(quint32(samples));
    w.zeros(16);
    w.zeros(1000);
    QBuffer buf;
    buf.setData(w.data());
    buf.open(QIODevice::ReadOnly);
    TFlacFile flac;
    ASSERT_TRUE(flac.Locate(buf));
    EXPECT_EQ(flac.SampleRate(), rate);
    EXPECT_EQ(flac.Channels(), 2);
    EXPECT_EQ(flac.BitsPerSample(), 24);
    EXPECT_EQ(flac.Samples(), samples);
    EXPECT_EQ(flac.GetDuration(), qint64(std::llround(double(samples) / rate * 1000)));
}

TEST(FLAC, DamagedFilesAreRefusedAndLeftAlone) {
    const QByteArray good = readFile(fixturePath("flac_plain.flac"));
    const Layout l = walk(good);
    QByteArray beyond = good;
    // The block after STREAMINFO claims more bytes than the file has.
    beyond[42 + 1] = char(0x7F);
    QByteArray endless = good.left(42);
    for (int i = 0; i < 200; ++i) endless += QByteArray("\x01\x00\x00\x00", 4); // never a last flag
    QByteArray badInfo = good;
    badInfo[7] = 33; // STREAMINFO of the wrong size
    struct Case {
        const char* what;
        QByteArray data;
        bool streamInfo; // STREAMINFO still read
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"not FLAC", QByteArray(300, 'x'), false},
        {"head only", good.left(20), false},
        {"STREAMINFO of the wrong size", badInfo, false},
        {"block beyond the file", beyond, true},
        {"chain without end", endless, true},
        {"chain cut before the audio", good.left(l.audioOffset - 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buf;
        buf.setData(c.data);
        buf.open(QIODevice::ReadOnly);
        TFlacFile flac;
        EXPECT_FALSE(flac.Locate(buf));
        EXPECT_EQ(flac.GetValid(), c.streamInfo);
        ScratchDir dir;
        const QString path = dir.path("bad.flac");
        ASSERT_TRUE(writeFile(path, c.data));
        flac.FVorbisTag.SetField("TITLE", "x");
        QString error;
        EXPECT_FALSE(flac.SaveToFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(FLAC, EveryCorpusFileIsReadAndFlacFilesSurviveAWrite) {
    for (const QString& file : corpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        TFlacFile flac;
        flac.ReadFromFile(file);
        if (QFileInfo(file).suffix().toLower() != "flac" || !flac.GetValid()) continue;
        ScratchDir dir;
        const QString path = dir.copy(file);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        const bool passed = flacTestPasses(path);
        const QByteArray frames = audioOf(path);
        flac.FVorbisTag.SetField("VELLUMTEST", QString::fromUtf8("проверка"));
        QString error;
        if (!flac.SaveToFile(path, &error)) {
            EXPECT_EQ(readFile(path), readFile(file)) << error.toStdString();
            continue;
        }
        TFlacFile back;
        back.ReadFromFile(path);
        EXPECT_EQ(back.FVorbisTag.GetField("VELLUMTEST"), QString::fromUtf8("проверка"));
        EXPECT_EQ(back.Pictures.size(), flac.Pictures.size());
        EXPECT_EQ(audioOf(path), frames);
        expectLastFlagRight(walk(readFile(path)));
        EXPECT_EQ(flacTestPasses(path), passed);
    }
}
