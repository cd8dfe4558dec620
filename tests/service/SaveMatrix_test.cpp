// Every fixture kind under every write mode, with fields, pictures or both: what a save
// writes must read back through our reader and through mutagen, and the audio must stay.

#include "ServiceSupport.h"
#include "common/TestUtil.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace servicetest;

namespace {

// Which parts of the new record are filled. Pictures becomes the notag flag of the save, and
// Fields becomes the nopix flag.
enum class Content { Fields, Pictures, Both };

struct Case {
    const char* fixture;
    int writeMode;
    Content content;
};

// Which containers the save writes: the kind table's choice for the mode and what the file
// holds; in the automatic mode the kind's own choice of tag is added when the file has none or
// only an ID3v1 tag (which cannot hold the composer and the total of the new record).
struct Written {
    // own marks a kind with a tag format of its own, and expectedContainers then sets no other
    // flag.
    bool v1 = false, v2 = false, ape = false, own = false;
    // Only ID3v1 is written: the new record's composer and total find no place, and nothing is.
    bool refused() const { return v1 && !v2 && !ape && !own; }
};

// Probes the file before the save and asks TagsToWrite, counting an APE tag that holds only replay
// gain as absent. In automatic mode, when neither ID3v2 nor APE was chosen, the kind's fallback is
// added. A file holding only ID3v1 therefore still gets a tag able to take the composer and the
// total.
Written expectedContainers(const QString& file, int mode) {
    TFileProbe probe;
    probe.LoadFromFile(file);
    const TFileKind& kind = *probe.Kind();
    Written w;
    if (kind.OwnTag != TOwnTag::None) {
        w.own = true;
        return w;
    }
    const TTagSet t = TagsToWrite(kind, mode, probe.Id3v1().IsValid(), probe.Id3v2().IsValid(),
                                  probe.Ape().IsValid() && !probe.Ape().IsGainOnly());
    w.v1 = t.Id3v1;
    w.v2 = t.Id3v2;
    w.ape = t.Ape;
    if (mode == wmAuto && !w.v2 && !w.ape) (t.Fallback == THeadTail::Id3v2 ? w.v2 : w.ape) = true;
    return w;
}

// The accented title and artist test the text encodings. The total and the composer are what ID3v1
// cannot hold.
TMetaData newRecord(Content c) {
    TMetaData r;
    if (c != Content::Pictures) {
        r.SetField("TITLE", QStringLiteral("Grüße aus Köln"));
        r.SetField("ARTIST", QStringLiteral("Ärtist"));
        r.SetField("ALBUM", "Album Z");
        r.SetField("YEAR", "1999");
        r.SetField("TRACK", "3");
        r.SetField("TOTALTRACKS", "12");
        r.SetField("GENRE", "Pop");
        r.SetField("COMPOSER", "Comp Oser");
    }
    if (c != Content::Fields) {
        TEmbeddedArt art;
        art.MIME = "image/png";
        art.PType = 3;
        art.Description = "new";
        art.PData = testutil::readFile(testutil::fixturePath("cover.png"));
        r.AddPicture(art);
    }
    return r;
}

class SaveMatrix : public ::testing::TestWithParam<Case> {};

// Reads the old state in ID3v1 mode and keeps the file's bytes and audio hash. The containers are
// worked out before the save changes what the probe would find. A refused save must report an
// error and leave every byte as it was. Any other save must keep the audio hash and read back
// through the chosen container.
TEST_P(SaveMatrix, WritesReadBackAndKeepsAudio) {
    const Case c = GetParam();
    const bool notag = c.content == Content::Pictures;
    const bool nopix = c.content == Content::Fields;
    testutil::ScratchDir dir;
    const QString file = dir.copy(testutil::fixturePath(c.fixture));
    const QString kind = FileKind(file);

    TMetaData before;
    {
        ScopedReadMode rm(rmID3v1);
        before = ReadMetaData(file, true);
    }
    const QByteArray bytesBefore = testutil::readFile(file);
    const QByteArray audioBefore = audioHash(file);
    const Written w = expectedContainers(file, c.writeMode);

    TMetaData rec = newRecord(c.content);
    QString error;
    const bool ok = SaveMetaData(file, 0, rec, notag, nopix, &error, c.writeMode);
    if (w.refused()) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testutil::readFile(file), bytesBefore) << "nothing may be written";
        return;
    }
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(audioHash(file), audioBefore);

    // Read back through the container that shows what was written.
    const int readMode = w.v2 || w.own ? rmID3v2 : w.ape ? rmAPE : rmID3v1;
    // readMode reads own tags in ID3v2 mode as well. APE mode is used only when APE was written
    // without ID3v2, and ID3v1 mode otherwise.
    TMetaData after;
    {
        ScopedReadMode rm(readMode);
        after = ReadMetaData(file, true);
    }
    if (!notag) {
        EXPECT_EQ(after.GetField("TITLE"), QStringLiteral("Grüße aus Köln"));
        EXPECT_EQ(after.GetField("ARTIST"), QStringLiteral("Ärtist"));
        EXPECT_EQ(after.GetField("ALBUM"), "Album Z");
        EXPECT_EQ(after.GetField("YEAR"), "1999");
        EXPECT_EQ(after.GetField("TRACK"), "3");
        EXPECT_EQ(after.GetField("GENRE"), "Pop");
        EXPECT_EQ(after.GetField("TOTALTRACKS"), "12");
        EXPECT_EQ(after.GetField("COMPOSER"), "Comp Oser");
    } else {
        EXPECT_NE(after.GetField("TITLE"), QStringLiteral("Grüße aus Köln"))
            << "pictures only: no text written";
    }
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    if (!nopix) {
        ASSERT_FALSE(after.Pictures.isEmpty());
        EXPECT_EQ(after.Pictures.first().PData, png);
    }
    // A fields-only save to an own-tag kind must keep the file's pictures, in count and in order.
    if (nopix && w.own) {
        // The file's own pictures stay as they were.
        ASSERT_EQ(after.Pictures.size(), before.Pictures.size());
        for (int i = 0; i < after.Pictures.size(); ++i)
            EXPECT_EQ(after.Pictures[i].PData, before.Pictures[i].PData);
    }

    // Tag summary.
    if (w.own) {
        const QString expected = kind == "mp4" ? "mp4" : kind == "wma" ? "wma" : "vorbis";
        EXPECT_EQ(after.Tagver, expected);
    } else {
        // ID3v1 holds no pictures, so it is looked for only when text was written.
        if (w.v1 && !notag) {
            EXPECT_TRUE(after.Tagver.startsWith("id3v1")) << after.Tagver.toStdString();
        }
        if (w.v2) {
            EXPECT_TRUE(after.Tagver.contains("2.3")) << after.Tagver.toStdString();
        }
        if (w.ape) {
            EXPECT_TRUE(after.Tagver.contains("apev2")) << after.Tagver.toStdString();
        }
    }

    // mutagen on every container written that it reads.
    if (!testutil::haveMutagen()) return;
    QStringList containers;
    if (w.v2) containers << "id3";
    if (w.ape) containers << "ape";
    // mutagen's names for the own containers: mp4, asf for WMA, and vorbis for the rest.
    if (w.own) containers << (kind == "mp4" ? "mp4" : kind == "wma" ? "asf" : "vorbis");
    for (const QString& container : containers) {
        SCOPED_TRACE(container.toStdString());
        const QJsonObject m = mutagenTags(file, container);
        ASSERT_FALSE(m.contains("error")) << m.value("error").toString().toStdString();
        if (!notag) {
            EXPECT_EQ(m.value("title").toString(), QStringLiteral("Grüße aus Köln"));
            EXPECT_EQ(m.value("artist").toString(), QStringLiteral("Ärtist"));
            EXPECT_EQ(m.value("album").toString(), "Album Z");
            const QString track = m.value("track").toString();
            // In Vorbis comments the total is a field of its own, so mutagen shows track 3 there
            // and 3/12 in the other containers.
            EXPECT_EQ(track, container == "vorbis" ? "3" : "3/12");
        }
        if (!nopix) {
            EXPECT_GE(m.value("pictures").toInt(), 1);
        }
    }
}

// Sixteen fixtures, each crossed below with every write mode and every content.
const char* const kFixtures[] = {
    "mp3_cbr.mp3", "mp3_id3v23.mp3", "mp3_apev2.mp3", "vorbis.ogg",    "opus.opus", "speex.spx",
    "flac.flac",   "aac.m4a",        "alac.m4a",      "wma.wma",       "aac.aac",   "tta.tta",
    "wavpack.wv",  "musepack.mpc",   "monkey.ape",    "optimfrog.ofr",
};

// Every fixture with every write mode from wmID3v1 to wmAuto and each content. The loop counts on
// those modes being consecutive integers.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const char* f : kFixtures)
        for (int mode = wmID3v1; mode <= wmAuto; ++mode)
            for (Content c : {Content::Fields, Content::Pictures, Content::Both})
                cases.push_back({f, mode, c});
    return cases;
}

// gtest names may hold only letters, digits and underscores. So mp3_cbr.mp3 becomes mp3_cbr_mp3,
// and a plus in the mode name becomes an underscore. The contents array follows the order of
// Content.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n = info.param.fixture;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    static const char* contents[] = {"fields", "pictures", "both"};
    return n + "_" + WriteModeName(info.param.writeMode).replace('+', '_').toStdString() + "_" +
           contents[int(info.param.content)];
}

INSTANTIATE_TEST_SUITE_P(AllKinds, SaveMatrix, ::testing::ValuesIn(allCases()), caseName);

} // namespace
