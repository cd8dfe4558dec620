/*
 * Runs TId3v2Tag over a corpus of real and malformed files in four ways. One pass checks only that
 * reading, listing fields and listing pictures finish, and that no tag claims more than its file.
 * Another compares the tag size and the main text frames with mutagen's view, where that tool can
 * run. A table pins version, size, values and damage state for known files. A last pass edits the
 * title of every undamaged tag, renders it into a copy, and checks version, audio bytes, pictures
 * and every other frame mutagen reported.
 */
#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace id3test;

TEST(ID3v2Corpus, EveryFileReadsWithoutCrash) {
    const QStringList files = testutil::corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        TId3v2Tag t;
        t.ReadFromFile(path);
        // Fields and Pictures are called only to see that they complete on every file.
        EXPECT_LE(t.Size(), QFileInfo(path).size()) << path.toStdString();
        t.Fields();
        t.Pictures();
    }
}

// Where mutagen can read a tag, the main text frames agree with it.
TEST(ID3v2Corpus, AgreesWithMutagen) {
    // The test is skipped through NEED_ORACLE unless mutagen can be run.
    NEED_ORACLE(testutil::haveMutagen());
    const struct {
        const char* key;
        const char* frame;
    } kinds[] = {{"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"}, {"ALBUMARTIST", "TPE2"}};
    int compared = 0;
    for (const QString& path : testutil::corpusFiles()) {
        TId3v2Tag t;
        t.ReadFromFile(path);
        // Files without a valid tag, or with a tag of size 0, leave nothing to compare.
        if (!t.IsValid() || t.Size() == 0) continue;
        const QJsonObject m = mutagenView(path);
        // Files mutagen cannot read are left out rather than counted as disagreement.
        if (m.contains("error")) continue;
        EXPECT_EQ(t.Size(), m["size"].toInteger()) << path.toStdString();
        const QJsonObject frames = m["frames"].toObject();
        for (const auto& k : kinds) {
            if (!frames.contains(k.frame)) continue;
            QStringList texts;
            for (const auto& v : frames[k.frame].toArray()) texts << v.toString();
            // Empty strings in mutagen's list are dropped, so they are not expected among the
            // key's values.
            texts.removeAll(QString());
            EXPECT_EQ(values(t, k.key), texts) << path.toStdString() << " " << k.frame;
            ++compared;
        }
        // Track numbers split, dates put together as mutagen does.
        if (frames.contains("TRCK")) {
            const QString trck = frames["TRCK"].toArray()[0].toString();
            // Only the part before the slash is the track number, so "3/12" gives "3".
            EXPECT_EQ(value(t, "TRACK"), trck.section('/', 0, 0)) << path.toStdString();
            ++compared;
        }
        if (frames.contains("TDRC")) {
            EXPECT_EQ(value(t, "YEAR"), frames["TDRC"].toArray()[0].toString()) << path.toStdString();
            ++compared;
        }
    }
    // More than 20 comparisons are required, so the test cannot pass by skipping every file.
    EXPECT_GT(compared, 20);
}

TEST(ID3v2Corpus, KnownFiles) {
    struct Expect {
        const char* file;
        int version;
        qint64 size;
        const char* key;
        const char* value; // every value of the key, joined by "|"
        bool damaged;
    };
    // Damaged rows expect size 0, yet still expect the values read before the file ran out.
    const Expect cases[] = {
        {"unsynch.id3", 3, 186, "TITLE", "My babe just cares for me", false},
        {"unsynch.id3", 3, 186, "LENGTH", "216000", false},
        {"unsynch24.id3", 4, 28, "TITLE", "Hi", false},
        {"broken-tenc.id3", 4, 280, "TITLE", "Take On Me", false},
        {"broken-tenc.id3", 4, 280, "COMPILATION", "1", false},
        {"005411.id3", 4, 38402, "TITLE", "Sunshine Superman", false},
        {"005411.id3", 4, 38402, "WWWCOMMERCIAL",
         "http://www.amazon.com/exec/obidos/ASIN/B0000024VP/"
         "softpointer-20?dev-t=D17H5OIRRQ5XUC%26camp=2025%26link_code=xm2",
         false},
        {"id3v22-tda.mp3", 2, 512, "TRACK", "1", false},
        {"id3v22-tda.mp3", 2, 512, "YEAR", "2010-04-03", false}, // TYE with TDA
        {"rare_frames.mp3", 4, 1007, "COMMENT", "A COMMENT", false},
        {"rare_frames.mp3", 4, 1007, "userTextDescription1", "userTextData1|userTextData2", false},
        {"rare_frames.mp3", 4, 1007, "WWW", "http://a.user.url/with/empty/description", false},
        {"rare_frames.mp3", 4, 1007, "WWW userUrl", "http://a.user.url", false},
        {"itunes10.mp3", 2, 10433, "DISC", "1", false},
        {"itunes10.mp3", 2, 10433, "TOTALDISCS", "2", false},
        {"itunes10.mp3", 2, 10433, "LYRICS", "Lyrics", false},
        {"itunes10.mp3", 2, 10433, "ALBUMARTISTSORT", "Sort Album Artist", false},
        {"duplicate_id3v2.mp3", 3, 3943, "TITLE", "TitleXXXX", false},
        {"extended-header.mp3", 4, 159, "GENRE", "Folk/Power Metal", false},
        {"extended-header.mp3", 4, 159, "TRACK", "03", false},
        // Tags that claim more bytes than the file has: damaged, read as far as the file goes.
        {"excessive_alloc.mp3", 4, 0, "TITLE", "Bush", true},
        {"excessive_alloc.mp3", 4, 0, "YEAR", "2005-09-05", true},
        {"compressed_id3_frame.mp3", 4, 0, "TITLE", "Braveheart Theme (Techno remix", true},
        {"compressed_id3_frame_invalid.mp3", 3, 0, "ARTIST", "Moby", true},
        {"w000.mp3", 3, 0, "TITLE", "Knowing You", true},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.key);
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath(c.file)));
        EXPECT_TRUE(t.IsValid());
        EXPECT_EQ(t.Version(), c.version);
        EXPECT_EQ(t.Size(), c.size);
        // Several values are joined with "|" to match the table's value column.
        EXPECT_EQ(values(t, c.key).join('|'), QString::fromUtf8(c.value));
        EXPECT_EQ(t.IsDamaged(), c.damaged) << t.DamageReason().toStdString();
    }

    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("itunes10.mp3")));
    ASSERT_EQ(t.Pictures().size(), 1);
    EXPECT_EQ(t.Pictures()[0].MIME, "image/png");
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("005411.id3")));
    ASSERT_EQ(t.Pictures().size(), 1);
    EXPECT_EQ(t.Pictures()[0].MIME, "image/jpeg");
    EXPECT_EQ(t.Pictures()[0].PType, 3);
    // Chapter frames are not fields, and the file has nothing else.
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("toc_many_children.mp3")));
    EXPECT_EQ(t.Size(), 9646);
    EXPECT_TRUE(t.Fields().isEmpty());
    // These files read successfully yet hold no valid tag, so a true result from ReadFromFile
    // alone does not mean a tag was found.
    for (const char* name : {"garbage.mp3", "invalid-frames1.mp3", "xing.mp3"}) {
        ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath(name)));
        EXPECT_FALSE(t.IsValid()) << name;
    }
}

// Editing every real tag keeps its version, the audio and everything mutagen could read
// before, chapters included.
TEST(ID3v2Corpus, EditingKeepsVersionAudioAndOtherFrames) {
    int saved = 0;
    for (const QString& source : testutil::corpusFiles()) {
        TId3v2Tag t;
        t.ReadFromFile(source);
        // Only valid, undamaged tags are edited here; damaged ones are covered by the known-file
        // table.
        if (!t.IsValid() || t.IsDamaged()) continue;
        SCOPED_TRACE(source.toStdString());
        testutil::ScratchDir dir;
        const QString path = dir.path("edited.mp3");
        // Hashes what follows the tag, which is the audio. The hash must match after the rewrite
        // even when the new tag differs in size.
        const QByteArray audio = testutil::sha256OfRange(source, t.Size());
        const QJsonObject before = testutil::haveMutagen() ? mutagenView(source) : QJsonObject();
        QString why;
        ASSERT_TRUE(t.SetValues("TITLE", {"Saved title"}, &why)) << why.toStdString();
        ASSERT_TRUE(renderInto(t, source, path));
        TId3v2Tag r;
        ASSERT_TRUE(r.ReadFromFile(path));
        EXPECT_FALSE(r.IsDamaged()) << r.DamageReason().toStdString();
        // A version 2.2 tag is written back as 2.3, while 2.3 and 2.4 keep their own version.
        EXPECT_EQ(r.Version(), t.Version() == 2 ? 3 : t.Version());
        EXPECT_EQ(values(r, "TITLE"), QStringList{"Saved title"});
        EXPECT_EQ(testutil::sha256OfRange(path, r.Size()), audio);
        EXPECT_EQ(r.Pictures().size(), t.Pictures().size());
        ++saved;
        // The frame-by-frame check runs only when mutagen gave a view of the source without error.
        if (before.isEmpty() || before.contains("error")) continue;
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error"));
        const QJsonObject bf = before["frames"].toObject(), af = m["frames"].toObject();
        for (auto it = bf.begin(); it != bf.end(); ++it) {
            if (it.key() == "TIT2") continue; // changed on purpose
            EXPECT_EQ(af[it.key()], it.value()) << it.key().toStdString();
        }
        // A new TIT2 adds one key when the source had none; otherwise the frame count stays the
        // same.
        EXPECT_EQ(af.size(), bf.contains("TIT2") ? bf.size() : bf.size() + 1);
    }
    EXPECT_GT(saved, 10);
}
