#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace id3test;

TEST(ID3v2Corpus, EveryFileReadsWithoutCrash) {
    const QStringList files = testutil::corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        TId3v2Tag t;
        try {
            t.ReadFromFile(path);
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << path.toStdString() << ": " << e.what();
        }
        EXPECT_LE(t.Size(), QFileInfo(path).size()) << path.toStdString();
    }
}

// Where mutagen can read a tag, the main text frames agree with it.
TEST(ID3v2Corpus, AgreesWithMutagen) {
    if (!testutil::haveMutagen()) GTEST_SKIP() << "mutagen missing";
    const struct {
        TId3v2FrameKind id;
        const char* key;
    } kinds[] = {
        {frmTitle, "TIT2"}, {frmAuthor, "TPE1"}, {frmAlbum, "TALB"}, {frmTrack, "TRCK"}, {frmBand, "TPE2"}};
    int compared = 0;
    for (const QString& path : testutil::corpusFiles()) {
        TId3v2Tag t;
        t.ReadFromFile(path);
        if (!t.Valid() || t.Size() == 0) continue;
        const QJsonObject m = mutagenView(path);
        if (m.contains("error")) continue;
        EXPECT_EQ(t.Size(), m["size"].toInteger()) << path.toStdString();
        const QJsonObject frames = m["frames"].toObject();
        for (const auto& k : kinds) {
            if (!frames.contains(k.key)) continue;
            QStringList texts;
            for (const auto& v : frames[k.key].toArray()) texts << v.toString();
            EXPECT_EQ(value(t, k.id), texts.join('/')) << path.toStdString() << " " << k.key;
            ++compared;
        }
    }
    EXPECT_GT(compared, 20);
}

TEST(ID3v2Corpus, KnownFiles) {
    struct Expect {
        const char* file;
        int version;
        qint64 size;
        TId3v2FrameKind id;
        const char* value;
    };
    const Expect cases[] = {
        {"unsynch.id3", 3, 186, frmTitle, "My babe just cares for me"},
        {"unsynch.id3", 3, 186, frmLength, "216000"},
        {"unsynch24.id3", 4, 28, frmTitle, "Hi"},
        {"broken-tenc.id3", 4, 280, frmTitle, "Take On Me"},
        {"broken-tenc.id3", 4, 280, frmITCompilation, "1"},
        {"005411.id3", 4, 38402, frmTitle, "Sunshine Superman"},
        {"005411.id3", 4, 38402, frmWCOM,
         "http://www.amazon.com/exec/obidos/ASIN/B0000024VP/"
         "softpointer-20?dev-t=D17H5OIRRQ5XUC%26camp=2025%26link_code=xm2"},
        {"id3v22-tda.mp3", 2, 512, frmTrack, "1"},
        {"id3v22-tda.mp3", 2, 512, frmYear, "2010"},
        {"rare_frames.mp3", 4, 1007, frmComment, "A COMMENT"},
        {"rare_frames.mp3", 4, 1007, frmUserTextOther, "userTextData1/userTextData2"},
        {"rare_frames.mp3", 4, 1007, frmLink, "http://a.user.url"},
        {"itunes10.mp3", 2, 10433, frmPartOfASet, "1/2"},
        {"itunes10.mp3", 2, 10433, frmUnsyncLyricis, "Lyrics"},
        {"duplicate_id3v2.mp3", 3, 3943, frmTitle, "TitleXXXX"},
        {"extended-header.mp3", 4, 159, frmGenre, "Folk/Power Metal"},
        {"extended-header.mp3", 4, 159, frmTrack, "03"},
        // Tags that claim more bytes than the file has: nothing is read from them.
        {"excessive_alloc.mp3", 4, 0, frmTitle, "<none>"},
        {"compressed_id3_frame.mp3", 4, 0, frmTitle, "<none>"},
        {"compressed_id3_frame_invalid.mp3", 3, 0, frmTitle, "<none>"},
        {"w000.mp3", 3, 0, frmTitle, "<none>"},
    };
    for (const Expect& c : cases) {
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath(c.file))) << c.file;
        EXPECT_TRUE(t.Valid()) << c.file;
        EXPECT_EQ(t.VersionID(), c.version) << c.file;
        EXPECT_EQ(t.Size(), c.size) << c.file;
        EXPECT_EQ(value(t, c.id), QString::fromUtf8(c.value)) << c.file;
    }

    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("itunes10.mp3")));
    ASSERT_EQ(t.Pictures.size(), 1);
    EXPECT_EQ(t.Pictures[0].MIME, "image/png");
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("005411.id3")));
    ASSERT_EQ(t.Pictures.size(), 1);
    EXPECT_EQ(t.Pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(t.Pictures[0].PType, 3);
    // Chapter frames are not text items, and the file has nothing else.
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("toc_many_children.mp3")));
    EXPECT_EQ(t.Size(), 9646);
    EXPECT_EQ(t.TagExCount(), 0);
    for (const char* name : {"garbage.mp3", "invalid-frames1.mp3", "xing.mp3"}) {
        ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath(name)));
        EXPECT_FALSE(t.Valid()) << name;
    }
}

// Saving into every real tag keeps the audio and everything mutagen could read before.
TEST(ID3v2Corpus, SavingKeepsAudioAndOtherFrames) {
    int saved = 0;
    for (const QString& source : testutil::corpusFiles()) {
        TId3v2Tag t;
        try {
            t.ReadFromFile(source);
        } catch (const std::runtime_error&) {
            continue;
        }
        if (!t.Valid() || t.Size() == 0 || t.VersionID() < 2 || t.VersionID() > 4) continue;
        testutil::ScratchDir dir;
        const QString path = dir.copy(source);
        const QByteArray audio = testutil::sha256OfRange(path, t.Size());
        const QJsonObject before = testutil::haveMutagen() ? mutagenView(path) : QJsonObject();
        t.setData("TIT2", "Saved title");
        QString error;
        ASSERT_TRUE(t.SaveToFile(path, &error)) << source.toStdString() << ": " << error.toStdString();
        TId3v2Tag r;
        ASSERT_TRUE(r.ReadFromFile(path));
        EXPECT_EQ(r.VersionID(), 3);
        EXPECT_EQ(value(r, frmTitle), "Saved title") << source.toStdString();
        EXPECT_EQ(testutil::sha256OfRange(path, r.Size()), audio) << source.toStdString();
        EXPECT_EQ(r.Pictures.size(), t.Pictures.size());
        ++saved;
        if (before.isEmpty() || before.contains("error")) continue;
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error")) << source.toStdString();
        const QJsonObject bf = before["frames"].toObject(), af = m["frames"].toObject();
        for (auto it = bf.begin(); it != bf.end(); ++it) {
            // The title was changed on purpose; chapter frames hold sub-frames in 2.4 form.
            if (it.key() == "TIT2" || it.key().startsWith("CHAP") || it.key().startsWith("CTOC")) continue;
            EXPECT_TRUE(af.contains(it.key())) << source.toStdString() << " lost " << it.key().toStdString();
        }
    }
    EXPECT_GT(saved, 10);
}
