#include "tags/vorbis/VorbisComments.h"

#include <gtest/gtest.h>

namespace {
QByteArray binaryForm(const QByteArray& vendor, const QList<QByteArray>& comments) {
    TByteWriter w;
    w.u32le(quint32(vendor.size()));
    w.bytes(vendor);
    w.u32le(quint32(comments.size()));
    for (const QByteArray& c : comments) {
        w.u32le(quint32(c.size()));
        w.bytes(c);
    }
    return w.data();
}
} // namespace

TEST(VorbisTag, LoadsAndSavesTheBinaryFormUnchanged) {
    const QByteArray data = binaryForm("Xiph.Org libVorbis", {"TITLE=Тест", "artist=アーティスト",
                                                              "ARTIST=Second", "COMMENT=line one\nline two"});
    TVorbisComments t;
    ASSERT_TRUE(t.LoadFromBytes(data + QByteArray(1, '\x01')));
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.Vendor(), "Xiph.Org libVorbis");
    EXPECT_EQ(t.FPadding, 0); // only the framing byte followed
    EXPECT_EQ(t.FieldID(1), "ARTIST");
    EXPECT_EQ(t.FieldValue(1), QString::fromUtf8("アーティスト"));
    EXPECT_EQ(t.GetField("comment"), "line one\nline two");
    EXPECT_EQ(t.GetValues("Artist"), (QStringList{QString::fromUtf8("アーティスト"), "Second"}));
    EXPECT_EQ(t.SaveToBytes(), data);
    EXPECT_EQ(t.Size(), data.size());
}

TEST(VorbisTag, TrimsBlanksAndControlsButKeepsInnerLineBreaks) {
    TVorbisComments t;
    ASSERT_TRUE(t.LoadFromBytes(binaryForm("v", {" TITLE=a\r\nb \x01", "\tX=y\n"})));
    EXPECT_EQ(t.FComments, (QStringList{"TITLE=a\r\nb", "X=y"}));
}

TEST(VorbisTag, SetFieldWorksOnTheFirstOfSeveralEntries) {
    TVorbisComments t;
    t.FComments = {"ARTIST=One", "TITLE=T", "artist=Two"};
    t.SetField("Artist", "  New  ");
    EXPECT_EQ(t.FComments, (QStringList{"ARTIST=New", "TITLE=T", "artist=Two"})); // trimmed on change
    t.SetField("artist", "");
    EXPECT_EQ(t.FComments, (QStringList{"TITLE=T", "artist=Two"})); // only the first goes
    t.SetField("album", " As Given ");
    EXPECT_EQ(t.FComments.last(), "ALBUM= As Given "); // appended as given, name upper-cased
    t.SetField("GENRE", "");
    EXPECT_EQ(t.Count(), 3); // empty value for a missing name: nothing
    t.SetField("BAD=NAME", "x");
    t.SetField("", "x");
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.GetIndexOf("missing"), -1);
    t.DeleteI(17);
    t.DeleteI(-1);
    EXPECT_EQ(t.Count(), 3);
    t.Delete("TITLE");
    EXPECT_EQ(t.FComments, (QStringList{"artist=Two", "ALBUM= As Given "}));
    t.Clear();
    EXPECT_FALSE(t.Valid());
}

TEST(VorbisTag, DamagedInputKeepsWhatFitsAndNeverOverreads) {
    const QByteArray good = binaryForm("vendor", {"A=1", "B=2"});
    struct Case {
        const char* what;
        QByteArray data;
        int count;
    };
    QByteArray hugeCount = binaryForm("vendor", {"A=1"});
    hugeCount[10] = char(0xFF), hugeCount[11] = char(0xFF), hugeCount[12] = char(0xFF),
    hugeCount[13] = char(0x7F);
    QByteArray hugeLength = good;
    hugeLength[21] = char(0xF0); // length of the second comment
    const Case cases[] = {
        {"empty", {}, 0},
        {"vendor longer than data",
         QByteArray("\xFF\xFF\xFF\x0F"
                    "abc",
                    7),
         0},
        {"truncated in the second comment", good.left(good.size() - 1), 1},
        {"count beyond the entries", hugeCount, 1},
        {"comment length beyond the data", hugeLength, 1},
    };
    for (const Case& c : cases) {
        TVorbisComments t;
        EXPECT_FALSE(t.LoadFromBytes(c.data)) << c.what;
        EXPECT_EQ(t.Count(), c.count) << c.what;
    }
}

TEST(VorbisTag, PicturesRoundTripThroughBase64Comments) {
    TEmbeddedArt a;
    a.PType = 3;
    a.MIME = "image/jpeg";
    a.Description = QString::fromUtf8("Обложка");
    a.PData = QByteArray("\xFF\xD8jpegdata", 10);
    TEmbeddedArt b = a;
    b.PType = 4;
    b.MIME = "image/png";
    b.Description.clear();
    b.PData = QByteArray("\x89PNG", 4);

    TVorbisComments t;
    t.FComments = {"TITLE=x", "METADATA_BLOCK_PICTURE=old", "metadata_block_picture=!!notbase64"};
    EXPECT_TRUE(t.GetPictures().isEmpty()); // undecodable entries are skipped
    t.SetPictures({a, b});
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.FComments.first(), "TITLE=x");
    const auto pics = t.GetPictures();
    ASSERT_EQ(pics.size(), 2);
    EXPECT_EQ(pics[0].PType, 3);
    EXPECT_EQ(pics[0].MIME, "image/jpeg");
    EXPECT_EQ(pics[0].Description, a.Description);
    EXPECT_EQ(pics[0].PData, a.PData);
    EXPECT_EQ(pics[1].PData, b.PData);
    t.SetPictures({});
    EXPECT_EQ(t.FComments, QStringList{"TITLE=x"});
}

TEST(VorbisTag, PictureStructureRejectsLengthsBeyondTheData) {
    TEmbeddedArt a;
    a.MIME = "image/jpeg";
    a.PData = "data";
    const QByteArray good = FlacPictureToBytes(a);
    TEmbeddedArt out;
    ASSERT_TRUE(FlacPictureFromBytes(good, out));
    for (int cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(FlacPictureFromBytes(good.left(cut), out)) << cut;
    QByteArray bigMime = good;
    bigMime[4] = char(0x7F);
    EXPECT_FALSE(FlacPictureFromBytes(bigMime, out));
}
