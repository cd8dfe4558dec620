#include "Mp4TestSupport.h"
#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

QString field(const TMp4File& info, const QString& id) {
    for (int i = 0; i < info.TagExCount(); ++i)
        if (info.FieldID(i) == id) return info.FieldValue(i);
    return {};
}

int countAtom(const TMp4File& info, const QByteArray& atom) {
    int n = 0;
    for (int i = 0; i < info.TagExCount(); ++i) n += info.Item(i).AtomType == atom ? 1 : 0;
    return n;
}

// Every chunk offset of every track, in file order.
QList<quint64> chunkOffsets(const QString& path) {
    TMp4File info;
    info.Locate(path);
    const QByteArray bytes = readFile(path);
    QList<quint64> out;
    for (const TMp4Atom& a : info.Atoms()) {
        if (a.type != "stco" && a.type != "co64") continue;
        TByteReader r(bytes, qsizetype(a.bodyPos()), qsizetype(a.bodySize()));
        r.skip(4);
        const quint32 n = r.u32be();
        for (quint32 i = 0; i < n && r.ok(); ++i) out.append(a.type == "stco" ? r.u32be() : r.u64be());
    }
    return out;
}

quint64 topLevelPos(const QString& path, const QByteArray& type) {
    TMp4File info;
    info.Locate(path);
    for (const TMp4Atom& a : info.Atoms())
        if (a.parent == -1 && a.type == type) return a.pos;
    return 0;
}

struct AudioState {
    QByteArray decoded;
    QByteArray mdat;
};

AudioState audioState(const QString& path) {
    return {mp4test::decodedHash(path), mp4test::mdatHash(path)};
}

void expectAudioUnchanged(const AudioState& before, const QString& path) {
    ASSERT_FALSE(before.decoded.isEmpty());
    EXPECT_EQ(mp4test::decodedHash(path), before.decoded);
    EXPECT_EQ(mp4test::mdatHash(path), before.mdat);
    EXPECT_TRUE(mp4test::ffprobeOpens(path));
}

// A valid JPEG of the wanted size: decoders stop at the end-of-image marker.
QByteArray bigJpeg(qsizetype size) {
    QByteArray jpg = readFile(fixturePath("cover.jpg"));
    jpg.append(size - jpg.size(), '\x5a');
    return jpg;
}

TEmbeddedArt picture(const QByteArray& data, const char* mime) {
    TEmbeddedArt art;
    art.PData = data;
    art.MIME = QString::fromLatin1(mime);
    return art;
}

const char* const kFixtures[] = {"aac.m4a", "alac.m4a", "aac_moov_first.m4a"};

class MP4Write : public ::testing::TestWithParam<const char*> {};

} // namespace

// Changed and added fields, multi-line and non-Latin texts, read back by us and by mutagen;
// the audio is untouched.
TEST_P(MP4Write, FieldsRoundTrip) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    const AudioState before = audioState(path);
    const QString title = QStringLiteral("Новое название\nвторая строка");
    const QString artist = QStringLiteral("アーティスト「テスト」");
    const QString comment = QStringLiteral("line one\nline two\r\nline three");
    {
        TMp4File info;
        ASSERT_TRUE(info.Locate(path));
        info.SetField("Title", title);
        info.SetField("Artist", artist);
        info.SetField("ALBUMARTIST", "Various");
        info.SetField("Comment", comment);
        info.SetField("Track", "5/9");
        info.SetField("DISC", "1/2");
        info.SetField("Genre", "Rock");
        info.SetField("Bpm", "128");
        info.SetField("COMPILATION", "1");
        info.SetField("Publisher", QStringLiteral("Label Ω"));
        QString error;
        ASSERT_TRUE(info.SaveToFile(path, &error)) << error.toStdString();
    }
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    EXPECT_EQ(field(info, "TITLE"), title);
    EXPECT_EQ(field(info, "ARTIST"), artist);
    EXPECT_EQ(field(info, "ALBUMARTIST"), "Various");
    EXPECT_EQ(field(info, "COMMENT"), comment);
    EXPECT_EQ(field(info, "TRACK"), "5/9");
    EXPECT_EQ(field(info, "DISC"), "1/2");
    EXPECT_EQ(info.GetGenreID(), 18);
    EXPECT_EQ(countAtom(info, "\251gen"), 0);
    EXPECT_EQ(field(info, "BPM"), "128");
    EXPECT_EQ(field(info, "COMPILATION"), "1");
    EXPECT_EQ(field(info, "PUBLISHER"), QStringLiteral("Label Ω"));
    if (QString(GetParam()) != "alac.m4a") {
        EXPECT_EQ(field(info, "ALBUM"), "Test Album");
    }

    if (haveMutagen()) {
        const QJsonObject m = mp4test::mutagenRead(path);
        ASSERT_FALSE(m.contains("error")) << m.value("error").toString().toStdString();
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9nam"), title);
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9ART"), artist);
        EXPECT_EQ(mp4test::mutagenValue(m, "aART"), "Various");
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9cmt"), comment);
        EXPECT_EQ(mp4test::mutagenValue(m, "trkn"), "5/9");
        EXPECT_EQ(mp4test::mutagenValue(m, "disk"), "1/2");
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9gen"), "Rock"); // mutagen names the gnre number
        EXPECT_EQ(mp4test::mutagenValue(m, "tmpo"), "128");
        EXPECT_EQ(mp4test::mutagenValue(m, "cpil"), "1");
        EXPECT_EQ(mp4test::mutagenValue(m, "----:com.apple.iTunes:PUBLISHER"), QStringLiteral("Label Ω"));
    }
    expectAudioUnchanged(before, path);
}

// A second picture is added (PNG after the JPEG), then all pictures are removed.
TEST_P(MP4Write, PicturesAddAndRemove) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    const AudioState before = audioState(path);
    const QByteArray jpg = readFile(fixturePath("cover.jpg"));
    const QByteArray png = readFile(fixturePath("cover.png"));
    {
        TMp4File info;
        ASSERT_TRUE(info.Locate(path));
        info.Pictures = {picture(jpg, "image/jpeg"), picture(png, "image/png")};
        info.PictureUpdated = true;
        ASSERT_TRUE(info.SaveToFile(path));
    }
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    ASSERT_EQ(info.PictureCount(), 2);
    EXPECT_EQ(info.Pictures[0].PData, jpg);
    EXPECT_EQ(info.Pictures[1].PData, png);
    EXPECT_EQ(info.Pictures[1].MIME, "image/png");
    if (haveMutagen()) {
        const QJsonArray covers = mp4test::mutagenRead(path).value("covers").toArray();
        ASSERT_EQ(covers.size(), 2);
        EXPECT_EQ(covers[0].toArray()[0].toInt(), 13);
        EXPECT_EQ(covers[0].toArray()[1].toString().toLatin1(), sha256(jpg));
        EXPECT_EQ(covers[1].toArray()[0].toInt(), 14);
        EXPECT_EQ(covers[1].toArray()[1].toString().toLatin1(), sha256(png));
    }
    // A save that does not touch the pictures keeps both.
    info.SetField("Title", "Two pictures");
    ASSERT_TRUE(info.SaveToFile(path));
    TMp4File again;
    again.Locate(path);
    EXPECT_EQ(again.PictureCount(), 2);

    again.Pictures.clear();
    again.PictureUpdated = true;
    ASSERT_TRUE(again.SaveToFile(path));
    TMp4File none;
    none.Locate(path);
    EXPECT_EQ(none.PictureCount(), 0);
    EXPECT_EQ(countAtom(none, "covr"), 0);
    EXPECT_EQ(field(none, "TITLE"), "Two pictures");
    if (haveMutagen()) {
        EXPECT_TRUE(mp4test::mutagenRead(path).value("covers").toArray().isEmpty());
    }
    expectAudioUnchanged(before, path);
}

// A 200 KB cover makes the tag grow far past any space; removing it shrinks the file again.
TEST_P(MP4Write, GrowAndShrink) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    const AudioState before = audioState(path);
    const qint64 originalSize = QFileInfo(path).size();
    const QByteArray big = bigJpeg(200 * 1024);
    {
        TMp4File info;
        ASSERT_TRUE(info.Locate(path));
        info.Pictures = {picture(big, "image/jpeg")};
        info.PictureUpdated = true;
        info.SetField("LYRICS", QString(5000, u'ж'));
        ASSERT_TRUE(info.SaveToFile(path));
    }
    EXPECT_GT(QFileInfo(path).size(), originalSize + 200 * 1024);
    {
        TMp4File info;
        ASSERT_TRUE(info.Locate(path));
        ASSERT_EQ(info.PictureCount(), 1);
        EXPECT_EQ(info.Pictures[0].PData, big);
        if (haveMutagen()) {
            const QJsonObject m = mp4test::mutagenRead(path);
            EXPECT_EQ(m.value("covers").toArray().at(0).toArray().at(2).toInt(), big.size());
        }
        expectAudioUnchanged(before, path);

        info.Pictures.clear();
        info.PictureUpdated = true;
        info.SetField("LYRICS", "");
        ASSERT_TRUE(info.SaveToFile(path));
    }
    EXPECT_LE(QFileInfo(path).size(), originalSize + 16); // our handler atom may differ by a few bytes
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    EXPECT_EQ(info.PictureCount(), 0);
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    if (haveMutagen()) {
        const QJsonObject m = mp4test::mutagenRead(path);
        EXPECT_FALSE(m.contains("error"));
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9nam"), "Test Tone");
    }
    expectAudioUnchanged(before, path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MP4Write, ::testing::ValuesIn(kFixtures));

// With the movie atom in front of the media data, every chunk offset moves with the data;
// with the media data first, none changes.
TEST(MP4WriteOffsets, ChunkOffsetsFollowTheMediaData) {
    for (const char* name : {"aac_moov_first.m4a", "aac.m4a"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(name));
        const QList<quint64> offsets = chunkOffsets(path);
        const quint64 mdatBefore = topLevelPos(path, "mdat");
        const AudioState before = audioState(path);
        TMp4File info;
        ASSERT_TRUE(info.Locate(path));
        info.SetField("LYRICS", QString(3000, u'x'));
        ASSERT_TRUE(info.SaveToFile(path));
        const qint64 shift = qint64(topLevelPos(path, "mdat")) - qint64(mdatBefore);
        const QList<quint64> after = chunkOffsets(path);
        ASSERT_EQ(after.size(), offsets.size());
        ASSERT_FALSE(offsets.isEmpty());
        for (int i = 0; i < offsets.size(); ++i) EXPECT_EQ(qint64(after[i]), qint64(offsets[i]) + shift);
        if (QString(name) == "aac.m4a") {
            EXPECT_EQ(shift, 0);
        } else {
            EXPECT_GE(shift, 3000 + 8 + 16); // the item, its data atom and header
        }
        expectAudioUnchanged(before, path);
    }
}

// Fragmented files carry absolute base offsets in each fragment header; they move too.
TEST(MP4WriteOffsets, FragmentBaseOffsets) {
    ScratchDir dir;
    const QString path = dir.path("frag.m4a");
    const ProcessResult made =
        run("ffmpeg", {"-v", "error", "-i", fixturePath("aac.m4a"), "-map", "0:a", "-c", "copy", "-movflags",
                       "frag_keyframe+empty_moov", "-frag_duration", "200000", path});
    if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg cannot make a fragmented file";
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    info.SetField("Title", QString(1000, u'f'));
    ASSERT_TRUE(info.SaveToFile(path));
    expectAudioUnchanged(before, path);
}

// Padding inside `meta` absorbs a small change: same file size, no offset changes.
TEST(MP4WriteOffsets, MetaPaddingAbsorbsSmallChanges) {
    if (!haveMutagen()) GTEST_SKIP();
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac_moov_first.m4a"));
    ASSERT_EQ(
        python("from mutagen.mp4 import MP4\nimport sys\nm=MP4(sys.argv[1])\nm.save(padding=lambda i: 2000)",
               {path})
            .exitCode,
        0);
    const qint64 size = QFileInfo(path).size();
    const QList<quint64> offsets = chunkOffsets(path);
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    info.SetField("Title", "A somewhat longer title than before");
    info.SetField("Comment", "fits in the padding");
    ASSERT_TRUE(info.SaveToFile(path));
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(chunkOffsets(path), offsets);
    TMp4File back;
    back.Locate(path);
    EXPECT_EQ(field(back, "TITLE"), "A somewhat longer title than before");
    EXPECT_EQ(mp4test::mutagenValue(mp4test::mutagenRead(path), "\u00a9cmt"), "fits in the padding");
    expectAudioUnchanged(before, path);
}

// The setter's forms, checked on the stored data bytes.
TEST(MP4Setter, ValueForms) {
    TMp4File info;
    info.SetField("Genre", "Rock");
    EXPECT_EQ(info.GetGenreID(), 18);
    EXPECT_EQ(countAtom(info, "\251gen"), 0);
    info.SetField("Genre", "Not A Listed Genre");
    EXPECT_EQ(info.GetGenreID(), 0);
    EXPECT_EQ(countAtom(info, "gnre"), 0);
    EXPECT_EQ(field(info, "GENRE"), "Not A Listed Genre");
    info.SetField("Genre", "");
    EXPECT_EQ(info.TagExCount(), 0);

    info.SetField("Track", "3/12");
    EXPECT_EQ(info.Item(0).Data.toHex(), "000000000000000000000003000c0000");
    info.SetField("Track", "3");
    EXPECT_EQ(info.Item(0).Data.toHex(), "00000000000000000000000300000000");
    EXPECT_EQ(info.FieldValue(0), "3");
    info.SetField("Track", "");

    info.SetField("COMPILATION", "1");
    EXPECT_EQ(info.Item(0).Data.toHex(), "000000150000000001");
    info.SetField("COMPILATION", "");
    EXPECT_EQ(countAtom(info, "cpil"), 0);

    info.SetField("Bpm", "120");
    EXPECT_EQ(info.Item(0).Data.toHex(), "00000015000000000078");
    info.SetField("bpm", "");

    info.SetField("Publisher", "Label");
    ASSERT_EQ(info.TagExCount(), 1);
    EXPECT_EQ(info.Item(0).AtomType, "----");
    EXPECT_EQ(info.Item(0).Name, "PUBLISHER");
    EXPECT_EQ(info.Item(0).Mean, "com.apple.iTunes");
    EXPECT_EQ(info.Item(0).Data, QByteArray::fromHex("0000000100000000") + "Label");
    info.SetTagsByNameString({}, "publisher", "Other"); // free-form names match in any case
    EXPECT_EQ(info.TagExCount(), 1);
    EXPECT_EQ(info.FieldValue(0), "Other");
    info.SetField("Publisher", "");
    EXPECT_EQ(info.TagExCount(), 0);
}

TEST(MP4Remove, OnlyTheToolItemSurvives) {
    ScratchDir dir;
    const QString path = dir.copy(corpusPath("empty_alac.m4a"));
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    ASSERT_GT(info.TagExCount(), 2);
    ASSERT_TRUE(info.RemoveFromFile(path));
    TMp4File back;
    ASSERT_TRUE(back.Locate(path));
    ASSERT_EQ(back.TagExCount(), 1);
    EXPECT_EQ(back.FieldID(0), "_TOOL");
    EXPECT_EQ(back.FieldValue(0), "iTunes 10.2.2.14");
    EXPECT_FALSE(back.ValidMeta());
    if (haveMutagen()) {
        const QJsonObject tags = mp4test::mutagenRead(path).value("tags").toObject();
        EXPECT_EQ(tags.keys(), QStringList{"\u00a9too"});
    }
    expectAudioUnchanged(before, path);
}

// Items of atom types outside the item table, and other children of `meta`, survive a save.
TEST(MP4Write, UnknownItemsAreKept) {
    if (!haveMutagen()) GTEST_SKIP();
    ScratchDir dir;
    const QString path = dir.copy(corpusPath("blank_video.m4v"));
    const QJsonObject tagsBefore = mp4test::mutagenRead(path).value("tags").toObject();
    ASSERT_TRUE(tagsBefore.contains("gsst"));
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    info.SetField("Title", "Blank");
    ASSERT_TRUE(info.SaveToFile(path));
    QJsonObject tagsAfter = mp4test::mutagenRead(path).value("tags").toObject();
    EXPECT_EQ(tagsAfter.value("\u00a9nam").toArray().at(0).toString(), "Blank");
    tagsAfter.remove("\u00a9nam");
    QJsonObject expected = tagsBefore;
    expected.remove("\u00a9nam");
    EXPECT_EQ(tagsAfter, expected);
}

TEST(MP4Write, QuickTimeMoviesAreNotWritten) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac.m4a"));
    QByteArray bytes = readFile(path);
    bytes.replace(8, 4, "qt  ");
    ASSERT_TRUE(writeFile(path, bytes));
    TMp4File info;
    ASSERT_TRUE(info.Locate(path));
    EXPECT_TRUE(info.Version().startsWith("qt  "));
    info.SetField("Title", "x");
    QString error;
    EXPECT_FALSE(info.SaveToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), bytes);
}

// A failure at any step of the rewrite leaves the original byte-identical and no stray file.
TEST(MP4Write, FailedRewriteLeavesTheOriginal) {
    using Step = TFileRewrite::Step;
    for (Step failing : {Step::Create, Step::Write, Step::Flush, Step::Replace}) {
        ScratchDir dir;
        const QString path = dir.copy(fixturePath("aac_moov_first.m4a"));
        const QByteArray original = readFile(path);
        TFileRewrite::setFaultHook([failing](Step s) { return s == failing; });
        TMp4File info;
        info.Locate(path);
        info.SetField("Title", QString(500, u't'));
        QString error;
        const bool ok = info.SaveToFile(path, &error);
        TFileRewrite::setFaultHook({});
        EXPECT_FALSE(ok) << int(failing);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"aac_moov_first.m4a"});
    }
}

// Every MP4 sample of the corpus that we can write keeps its audio and reads back.
TEST(MP4Write, CorpusSamples) {
    const QStringList mp4Ext = {"m4a", "mp4", "m4v", "3g2"};
    QStringList written;
    for (const QString& source : corpusFiles()) {
        if (!mp4Ext.contains(QFileInfo(source).suffix().toLower())) continue;
        SCOPED_TRACE(source.toStdString());
        ScratchDir dir;
        const QString path = dir.copy(source);
        TMp4File info;
        if (!info.Locate(path)) continue;
        const QByteArray decoded = mp4test::decodedHash(path);
        info.SetField("Title", QStringLiteral("Корпус"));
        if (!info.SaveToFile(path)) continue;
        written << QFileInfo(source).fileName();
        TMp4File back;
        EXPECT_TRUE(back.Locate(path));
        EXPECT_EQ(field(back, "TITLE"), QStringLiteral("Корпус"));
        EXPECT_EQ(back.TagExCount(), info.TagExCount());
        if (!decoded.isEmpty()) {
            EXPECT_EQ(mp4test::decodedHash(path), decoded);
        }
    }
    // Guards against the loop above silently skipping everything.
    EXPECT_TRUE(written.contains("infloop.m4a") && written.contains("zero-length-mdat.m4a") &&
                written.contains("non-full-meta.m4a") && written.contains("ilst-is-last.m4a"))
        << written.join(' ').toStdString();
}
