#include "formats/ogg/OggFile.h"
#include "tags/vorbis/TagCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace testutil;
using namespace tagcheck;

namespace {
struct Fixture {
    const char* file;
    bool vorbis, opus, speex;
    int channels;
    quint32 rate;
    const char* title; // as the encoder stored it
};
const Fixture kFixtures[] = {
    {"vorbis.ogg", true, false, false, 2, 44100, "Test Tone"},
    {"opus.opus", false, true, false, 2, 48000, "Test Tone"},
    {"speex.spx", false, false, true, 1, 16000, "Test Tone"},
};

// What must hold after every write: our reader and mutagen see the same comments and
// pictures, pages of the stream are numbered without gaps with valid checksums, and
// the audio pages and the decoded audio are those of the original.
void expectSound(const QString& path, const QStringList& audioSignature, const QByteArray& audioMd5,
                 const QStringList& expectedComments) {
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path)) << path.toStdString();
    EXPECT_EQ(ogg.FVorbis.FComments, expectedComments);
    const auto pages = oggPages(readFile(path));
    ASSERT_FALSE(pages.isEmpty());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].crcOk) << "page " << i;
        EXPECT_EQ(pages[i].seq, pages[0].seq + quint32(i)) << "page " << i;
    }
    EXPECT_EQ(audioPageSignature(pages), audioSignature);
    EXPECT_EQ(decodedAudioMd5(path), audioMd5);
    if (haveMutagen()) {
        const MutagenView m = mutagenRead(path);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.comments, expectedComments);
        const auto ours = ogg.FVorbis.GetPictures();
        ASSERT_EQ(m.pictures.size(), ours.size());
        for (int i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(m.pictures[i].sha, sha256Hex(ours[i].PData));
            EXPECT_EQ(m.pictures[i].type, ours[i].PType);
            EXPECT_EQ(m.pictures[i].mime, ours[i].MIME);
            EXPECT_EQ(m.pictures[i].desc, ours[i].Description);
        }
    }
}

QByteArray page(quint8 flags, quint64 granule, quint32 seq, const QByteArray& lacing,
                const QByteArray& body) {
    TByteWriter w;
    w.bytes("OggS");
    w.u8(0);
    w.u8(flags);
    w.u64le(granule);
    w.u32le(77);
    w.u32le(seq);
    w.u32le(0);
    w.u8(quint8(lacing.size()));
    w.bytes(lacing);
    w.bytes(body);
    QByteArray d = w.data();
    const quint32 crc = oggCrcBitwise(d);
    for (int i = 0; i < 4; ++i) d[22 + i] = char(crc >> (8 * i));
    return d;
}

QByteArray vorbisIdPage() {
    TByteWriter id;
    id.u8(1);
    id.bytes("vorbis");
    id.u32le(0);
    id.u8(2);
    id.u32le(44100);
    id.u32le(0);
    id.u32le(128000);
    id.u32le(0);
    id.u8(0xB8);
    id.u8(1);
    return page(2, 0, 0, QByteArray(1, char(30)), id.data());
}
} // namespace

TEST(Ogg, ReadsTheFixtures) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(fixturePath(f.file)));
        EXPECT_EQ(ogg.isVorbis, f.vorbis);
        EXPECT_EQ(ogg.isOpus, f.opus);
        EXPECT_EQ(ogg.isSpeex, f.speex);
        EXPECT_EQ(ogg.Channels(), f.channels);
        EXPECT_EQ(ogg.GetChannelMode(), f.channels == 1 ? "Mono" : "Stereo");
        EXPECT_EQ(ogg.SampleRate(), f.rate);
        EXPECT_EQ(ogg.FVorbis.GetField("title"), f.title);
        EXPECT_TRUE(ogg.ValidMeta());
        EXPECT_TRUE(ogg.GetValid());
        EXPECT_FALSE(ogg.GetID3v2());
        EXPECT_EQ(ogg.FileSize(), QFileInfo(fixturePath(f.file)).size());
        EXPECT_FALSE(ogg.Vendor().isEmpty());
        EXPECT_GT(ogg.GetBitRate(), 10);
        if (haveMutagen()) {
            const MutagenView m = mutagenRead(fixturePath(f.file));
            EXPECT_NEAR(ogg.GetDuration(), m.length * 1000, m.length * 1000 * 0.015);
            EXPECT_EQ(ogg.FVorbis.FComments, m.comments);
        }
    }
    TOggFile opus;
    ASSERT_TRUE(opus.ReadFromFile(fixturePath("opus.opus")));
    const auto pics = opus.FVorbis.GetPictures();
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics[0].PType, 3);
    EXPECT_EQ(pics[0].Description, "front");
    EXPECT_EQ(pics[0].PData, readFile(fixturePath("cover.jpg")));
    TOggFile vorbis;
    ASSERT_TRUE(vorbis.ReadFromFile(fixturePath("vorbis.ogg")));
    EXPECT_GT(vorbis.BitRateNominal(), 0);
}

TEST(Ogg, EditsFieldsInEveryCodec) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        const QStringList signature = audioPageSignature(oggPages(readFile(path)));
        const QByteArray md5 = decodedAudioMd5(path);
        ASSERT_FALSE(md5.isEmpty());
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        ogg.FVorbis.SetField("TITLE", QString::fromUtf8("Новое название"));
        ogg.FVorbis.SetField("ARTIST", QString::fromUtf8("山田太郎とオーケストラ"));
        ogg.FVorbis.SetField("ALBUM", "");
        ogg.FVorbis.SetField("COMMENT", "line one\nline two\nline three");
        ogg.FVorbis.FComments.append("ARTIST=Second artist");
        const QStringList expected = ogg.FVorbis.FComments;
        QString error;
        ASSERT_TRUE(ogg.SaveToFile(path, &error)) << error.toStdString();
        expectSound(path, signature, md5, expected);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temp file left
    }
}

TEST(Ogg, CommentsGrowingOverSeveralPagesAndShrinkingBack) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        const QByteArray original = readFile(path);
        const int originalPages = int(oggPages(original).size());
        const QStringList signature = audioPageSignature(oggPages(original));
        const QByteArray md5 = decodedAudioMd5(path);

        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        const QStringList before = ogg.FVorbis.FComments;
        TEmbeddedArt art;
        art.PType = 3;
        art.MIME = "image/jpeg";
        art.Description = QString::fromUtf8("表紙");
        art.PData = fakePicture(100 * 1024, 1);
        ogg.FVorbis.SetPictures({art});
        const QStringList grown = ogg.FVorbis.FComments;
        QString error;
        ASSERT_TRUE(ogg.SaveToFile(path, &error)) << error.toStdString();
        // 100 KB of picture (136 KB base64) needs at least three pages of 255 segments.
        EXPECT_GE(oggPages(readFile(path)).size(), originalPages + 2);
        expectSound(path, signature, md5, grown);
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        ASSERT_EQ(back.FVorbis.GetPictures().size(), 1);
        EXPECT_EQ(back.FVorbis.GetPictures()[0].PData, art.PData);
        TOggFile fixture;
        ASSERT_TRUE(fixture.ReadFromFile(fixturePath(f.file)));
        EXPECT_EQ(back.GetDuration(), fixture.GetDuration());

        back.FVorbis.SetPictures({});
        ASSERT_TRUE(back.SaveToFile(path, &error)) << error.toStdString();
        QStringList shrunk = before;
        for (int i = int(shrunk.size()) - 1; i >= 0; --i)
            if (shrunk[i].startsWith("METADATA_BLOCK_PICTURE=", Qt::CaseInsensitive)) shrunk.removeAt(i);
        expectSound(path, signature, md5, shrunk);
        EXPECT_LE(oggPages(readFile(path)).size(), originalPages);
    }
}

TEST(Ogg, RemovingKeepsTheVendorAndAnEmptyList) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        const QByteArray md5 = decodedAudioMd5(path);
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        const QByteArray vendor = ogg.FVendor;
        ASSERT_TRUE(ogg.RemoveFromFile(path));
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.FVorbis.Count(), 0);
        EXPECT_FALSE(back.ValidMeta());
        EXPECT_EQ(back.FVendor, vendor);
        EXPECT_EQ(decodedAudioMd5(path), md5);
        if (haveMutagen()) {
            EXPECT_TRUE(mutagenRead(path).comments.isEmpty());
        }
    }
}

TEST(Ogg, CommentPacketFramingPerCodec) {
    // Vorbis: "\3vorbis" + list + framing 1; Opus: "OpusTags" + list; Speex: the list alone.
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        ogg.FVorbis.FComments = {"TITLE=x"};
        ogg.FVorbis.FVendor = "vendor";
        ASSERT_TRUE(ogg.SaveToFile(path));
        const auto pages = oggPages(readFile(path));
        ASSERT_GE(pages.size(), 2);
        const QByteArray list = ogg.FVorbis.SaveToBytes();
        QByteArray packet = f.vorbis ? QByteArray("\x03vorbis", 7) + list + QByteArray(1, '\x01')
                            : f.opus ? QByteArray("OpusTags") + list
                                     : list;
        EXPECT_TRUE(pages[1].body.startsWith(packet));
        if (!f.vorbis) {
            EXPECT_EQ(pages[1].body, packet); // nothing follows on the page
        }
    }
}

TEST(Ogg, LeadingId3v2TagStaysInFront) {
    ScratchDir dir;
    const QString path = dir.path("id3.ogg");
    const QByteArray id3 = smallId3v2();
    const QByteArray original = readFile(fixturePath("vorbis.ogg"));
    ASSERT_TRUE(writeFile(path, id3 + original));
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_TRUE(ogg.GetID3v2());
    EXPECT_EQ(ogg.FID3v2Size, id3.size());
    EXPECT_EQ(ogg.FVorbis.GetField("TITLE"), "Test Tone");
    ogg.FVorbis.SetField("TITLE", QString(3000, QChar('x'))); // also grows the header
    ASSERT_TRUE(ogg.SaveToFile(path));
    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.startsWith(id3));
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.FVorbis.GetField("TITLE"), QString(3000, QChar('x')));
    const QString bare = dir.path("bare.ogg");
    ASSERT_TRUE(writeFile(bare, after.mid(id3.size())));
    EXPECT_EQ(decodedAudioMd5(bare), decodedAudioMd5(fixturePath("vorbis.ogg")));
    EXPECT_EQ(audioPageSignature(oggPages(after)), audioPageSignature(oggPages(original)));
}

TEST(Ogg, InvalidInputIsReportedNotCrashed) {
    const QByteArray id = vorbisIdPage();
    // A comment packet whose pages go on with 255-byte segments until the file ends.
    QByteArray endless = id + page(0, 0, 1, QByteArray(255, char(255)), QByteArray(255 * 255, 'c'));
    for (quint32 s = 2; s < 40; ++s)
        endless += page(1, ~quint64(0), s, QByteArray(255, char(255)), QByteArray(255 * 255, 'c'));
    QByteArray beyond = id + page(0, 0, 1, QByteArray(1, char(200)), QByteArray(200, 'x'));
    beyond.chop(100); // second page body cut short
    QByteArray unknown = id;
    unknown[28] = 'X'; // "xorbis"
    struct Case {
        const char* what;
        QByteArray data;
        bool located;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"capture pattern only", "OggS", false},
        {"not Ogg", QByteArray(5000, 'a'), false},
        {"unknown codec", unknown, false},
        {"identification only", id, true},
        {"endless comment packet", endless, true},
        {"page beyond the end", beyond, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buf;
        buf.setData(c.data);
        buf.open(QIODevice::ReadOnly);
        TOggFile ogg;
        EXPECT_EQ(ogg.Locate(buf), c.located);
        EXPECT_FALSE(ogg.ValidMeta());
        if (!c.located) {
            EXPECT_EQ(ogg.Channels(), 0);
        }
        // Writing refuses and leaves the file as it was.
        ScratchDir dir;
        const QString path = dir.path("bad.ogg");
        ASSERT_TRUE(writeFile(path, c.data));
        ogg.FVorbis.SetField("TITLE", "x");
        QString error;
        EXPECT_FALSE(ogg.SaveToFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(Ogg, DurationFallsBackToTheNominalBitRate) {
    // No page start with a granule position near the end: the nominal bit rate decides.
    QByteArray data = vorbisIdPage() + QByteArray(16000 - 58, 'z');
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    TOggFile ogg;
    ASSERT_TRUE(ogg.Locate(buf));
    EXPECT_EQ(ogg.FSamples, 0);
    EXPECT_EQ(ogg.BitRateNominal(), 128);
    EXPECT_EQ(ogg.GetDuration(), 16000 * 8 / 128);
}

TEST(Ogg, EveryCorpusFileIsReadAndOggFilesSurviveAWrite) {
    for (const QString& file : corpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        TOggFile ogg;
        const bool located = ogg.ReadFromFile(file);
        const QString ext = QFileInfo(file).suffix().toLower();
        if (!located || !QStringList{"ogg", "oga", "spx", "opus"}.contains(ext)) continue;
        ScratchDir dir;
        const QString path = dir.copy(file);
        const QByteArray md5 = decodedAudioMd5(path);
        const QStringList signature = audioPageSignature(oggPages(readFile(path)));
        ogg.FVorbis.SetField("VELLUMTEST", QString::fromUtf8("проверка"));
        QString error;
        if (!ogg.SaveToFile(path, &error)) {
            EXPECT_EQ(readFile(path), readFile(file)) << error.toStdString();
            continue;
        }
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.FVorbis.GetField("VELLUMTEST"), QString::fromUtf8("проверка"));
        // A file whose own header checksums are wrong decodes only after our rewrite.
        if (!md5.isEmpty()) {
            EXPECT_EQ(decodedAudioMd5(path), md5);
        }
        EXPECT_EQ(audioPageSignature(oggPages(readFile(path))), signature);
    }
}
