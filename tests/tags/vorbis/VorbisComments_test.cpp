/*
 * Tests TVorbisComments against comment lists built byte by byte: loading as a stream or as an
 * exact block, showing entries trimmed while saving them as read, the rules of SetField, damaged
 * input, pictures in both the METADATA_BLOCK_PICTURE and the COVERARTMIME/COVERART forms, and
 * Clear. binaryForm builds the input, listOf loads it, and art builds the pictures that are
 * compared after a round trip.
 */
#include "tags/vorbis/VorbisComments.h"

#include <gtest/gtest.h>

namespace {
// Layout: a u32le vendor length, the vendor, a u32le count, then a u32le length and the bytes of
// each comment. For vendor "vendor" with {"A=1","B=2"}, the count sits at offsets 10..13, the
// first length at 14 and the second at 21, for 28 bytes in all.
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

// Uses EXPECT_TRUE because gtest's ASSERT macros can only be used in functions that return void.
TVorbisComments listOf(const QList<QByteArray>& comments, const QByteArray& vendor = "vendor") {
    TVorbisComments t;
    EXPECT_TRUE(t.LoadFromBytes(binaryForm(vendor, comments)));
    return t;
}

TEmbeddedArt art(int type, const char* mime, const QString& desc, const QByteArray& data) {
    TEmbeddedArt a;
    a.PType = type;
    a.MIME = mime;
    a.Description = desc;
    a.PData = data;
    return a;
}
} // namespace

TEST(VorbisTag, LoadsAndSavesTheBinaryFormUnchanged) {
    const QByteArray data = binaryForm("Xiph.Org libVorbis", {"TITLE=Тест", "artist=アーティスト",
                                                              "ARTIST=Second", "COMMENT=line one\nline two"});
    TVorbisComments t;
    // The extra 0x01 stands after the list, where a stream load must stop.
    const QByteArray packet = data + QByteArray(1, '\x01');
    TByteReader r(packet);
    ASSERT_TRUE(t.LoadFromStream(r));
    EXPECT_EQ(r.remaining(), 1); // only the framing byte followed
    EXPECT_FALSE(t.IsDamaged());
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.Vendor(), "Xiph.Org libVorbis");
    // Index 1 is stored as "artist" but its name is reported upper-cased, while the value keeps
    // its UTF-8 text.
    EXPECT_EQ(t.FieldID(1), "ARTIST");
    EXPECT_EQ(t.FieldValue(1), QString::fromUtf8("アーティスト"));
    EXPECT_EQ(t.GetField("comment"), "line one\nline two");
    EXPECT_EQ(t.GetValues("Artist"), (QStringList{QString::fromUtf8("アーティスト"), "Second"}));
    // The save reproduces the input byte for byte, and Size agrees with it.
    EXPECT_EQ(t.SaveToBytes(), data);
    EXPECT_EQ(t.Size(), data.size());

    // A block that must hold exactly the list (FLAC): a byte left over is damage.
    TVorbisComments block;
    // The same bytes loaded as a whole block fail because of the trailing byte, yet all four
    // entries are still kept.
    EXPECT_FALSE(block.LoadFromBytes(packet));
    EXPECT_TRUE(block.IsDamaged());
    EXPECT_EQ(block.Count(), 4);
}

TEST(VorbisTag, TrimsBlanksAndControlsButKeepsInnerLineBreaks) {
    // Leading blanks, trailing blanks and control bytes are trimmed from each entry, but the CR LF
    // inside the value stays.
    const QByteArray data = binaryForm("v", {" TITLE=a\r\nb \x01", "\tX=y\n"});
    TVorbisComments t;
    ASSERT_TRUE(t.LoadFromBytes(data));
    EXPECT_EQ(t.Comments(), (QStringList{"TITLE=a\r\nb", "X=y"}));
    EXPECT_EQ(t.Fields().first().value, "a\r\nb");
    EXPECT_EQ(t.SaveToBytes(), data); // shown trimmed, kept as read
}

TEST(VorbisTag, SetFieldWorksOnTheFirstOfSeveralEntries) {
    // Name matching is case-insensitive, and only the first matching entry is changed or removed.
    TVorbisComments t = listOf({"ARTIST=One", "TITLE=T", "artist=Two"});
    t.SetField("Artist", "  New  ");
    EXPECT_EQ(t.Comments(), (QStringList{"ARTIST=New", "TITLE=T", "artist=Two"})); // trimmed on change
    t.SetField("artist", "");
    EXPECT_EQ(t.Comments(), (QStringList{"TITLE=T", "artist=Two"})); // only the first goes
    t.SetField("album", " As Given ");
    EXPECT_TRUE(t.SaveToBytes().endsWith("ALBUM= As Given ")); // appended as given, name upper-cased
    t.SetField("GENRE", "");
    EXPECT_EQ(t.Count(), 3); // empty value for a missing name: nothing
    // A name containing '=' and an empty name are both ignored.
    t.SetField("BAD=NAME", "x");
    t.SetField("", "x");
    EXPECT_EQ(t.Count(), 3);
    t.SetField("TITLE", "");
    // Comments() trims the whole entry, not just the value, so the blank after '=' remains and
    // only the trailing one goes.
    EXPECT_EQ(t.Comments(), (QStringList{"artist=Two", "ALBUM= As Given"}));
    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_EQ(t.Vendor(), "vendor");
}

TEST(VorbisTag, DamagedInputKeepsWhatFitsAndNeverOverreads) {
    const QByteArray good = binaryForm("vendor", {"A=1", "B=2"});
    struct Case {
        const char* what;
        QByteArray data;
        int count;
    };
    // Count bytes FF FF FF 7F read as 0x7FFFFFFF, but only one entry follows.
    QByteArray hugeCount = binaryForm("vendor", {"A=1"});
    hugeCount[10] = char(0xFF), hugeCount[11] = char(0xFF), hugeCount[12] = char(0xFF),
    hugeCount[13] = char(0x7F);
    QByteArray hugeLength = good;
    // Offset 21 is the low byte of the second length, so it becomes 0xF0 (240) where only 3 bytes
    // remain.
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
        {"bytes after the list", good + "xx", 2},
    };
    // Each case fails and is marked damaged, keeping only the entries that were read whole before
    // the fault.
    for (const Case& c : cases) {
        TVorbisComments t;
        EXPECT_FALSE(t.LoadFromBytes(c.data)) << c.what;
        EXPECT_EQ(t.Count(), c.count) << c.what;
        EXPECT_TRUE(t.IsDamaged()) << c.what;
        EXPECT_EQ(t.Fields().size(), c.count) << c.what; // what could be read is shown
    }
}

TEST(VorbisTag, PicturesRoundTripThroughBase64Comments) {
    const TEmbeddedArt a =
        art(3, "image/jpeg", QString::fromUtf8("Обложка"), QByteArray("\xFF\xD8jpegdata", 10));
    const TEmbeddedArt b = art(4, "image/png", {}, QByteArray("\x89PNG", 4));

    TVorbisComments t =
        listOf({"TITLE=x", "METADATA_BLOCK_PICTURE=old", "metadata_block_picture=!!notbase64"});
    EXPECT_TRUE(t.Pictures().isEmpty()); // undecodable entries are skipped
    EXPECT_EQ(t.Fields().size(), 1);     // and never shown as fields
    // The two undecodable picture entries are replaced as well, which leaves TITLE plus two
    // pictures.
    ASSERT_TRUE(t.SetPictures({a, b}, nullptr));
    EXPECT_EQ(t.Count(), 3);
    EXPECT_EQ(t.Comments().first(), "TITLE=x");
    const auto pics = t.Pictures();
    ASSERT_EQ(pics.size(), 2);
    EXPECT_EQ(pics[0].PType, 3);
    EXPECT_EQ(pics[0].MIME, "image/jpeg");
    EXPECT_EQ(pics[0].Description, a.Description);
    EXPECT_EQ(pics[0].PData, a.PData);
    EXPECT_EQ(pics[1].PData, b.PData);
    // An empty list removes every picture comment.
    ASSERT_TRUE(t.SetPictures({}, nullptr));
    EXPECT_EQ(t.Comments(), QStringList{"TITLE=x"});
}

TEST(VorbisTag, PictureStructureRejectsLengthsBeyondTheData) {
    TEmbeddedArt a;
    a.MIME = "image/jpeg";
    a.PData = "data";
    const QByteArray good = FlacPictureToBytes(a);
    TEmbeddedArt out;
    ASSERT_TRUE(FlacPictureFromBytes(good, out));
    // Every proper prefix of a valid picture is rejected.
    for (int cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(FlacPictureFromBytes(good.left(cut), out)) << cut;
    QByteArray bigMime = good;
    // Byte 4 is the high byte of the big-endian MIME length, so the length now points far past the
    // data.
    bigMime[4] = char(0x7F);
    EXPECT_FALSE(FlacPictureFromBytes(bigMime, out));
}

TEST(VorbisTag, OldCoverArtFormIsReadAndWrittenOnRequest) {
    const QByteArray jpeg("\xFF\xD8one", 5);
    const QByteArray png("\x89PNGtwo", 7);
    // Each COVERARTMIME/COVERART pair makes one picture, matched case-insensitively; only TITLE
    // remains a field.
    TVorbisComments t = listOf({"COVERARTMIME=image/jpeg", "COVERART=" + jpeg.toBase64(), "TITLE=t",
                                "coverartmime=image/png", "coverart=" + png.toBase64()});
    auto pics = t.Pictures();
    ASSERT_EQ(pics.size(), 2);
    EXPECT_EQ(pics[0].MIME, "image/jpeg");
    EXPECT_EQ(pics[0].PData, jpeg);
    EXPECT_EQ(pics[1].MIME, "image/png");
    EXPECT_EQ(pics[1].PData, png);
    EXPECT_EQ(t.Fields().size(), 1);

    // Replacing: the block form by default, in the place of the first old picture comment.
    const TEmbeddedArt front = art(3, "image/jpeg", "front", jpeg);
    ASSERT_TRUE(t.SetPictures({front}, nullptr));
    EXPECT_EQ(t.Count(), 2);
    EXPECT_TRUE(t.Comments()[0].startsWith("METADATA_BLOCK_PICTURE="));
    EXPECT_EQ(t.Comments()[1], "TITLE=t");
    ASSERT_EQ(t.Pictures().size(), 1);
    EXPECT_EQ(t.Pictures()[0].Description, "front");

    // The old form when asked for, by parameter or by the list's setting.
    ASSERT_TRUE(t.SetPictures({art(0, "image/png", {}, png)}, TVorbisPictureForm::CoverArt, nullptr));
    EXPECT_EQ(t.Comments(), (QStringList{"COVERARTMIME=image/png", "COVERART=" + png.toBase64(), "TITLE=t"}));
    // The stored setting lasts, so later SetPictures calls without a form use it.
    t.SetPictureForm(TVorbisPictureForm::CoverArt);
    ASSERT_TRUE(t.SetPictures({art(0, "image/jpeg", {}, jpeg)}, nullptr));
    EXPECT_EQ(t.Comments(),
              (QStringList{"COVERARTMIME=image/jpeg", "COVERART=" + jpeg.toBase64(), "TITLE=t"}));
}

TEST(VorbisTag, AnUnchangedPictureKeepsTheBytesOfItsComment) {
    // Width and height fields that we would write as zeros.
    const TEmbeddedArt a = art(3, "image/jpeg", "a",
                               QByteArray("\xFF\xD8"
                                          "aaaa",
                                          6));
    QByteArray body = FlacPictureToBytes(a);
    // The width field follows type 4, MIME length 4, "image/jpeg" 10, description length 4 and "a"
    // 1; adding 3 reaches its low big-endian byte, giving width 7.
    body[4 + 4 + 10 + 4 + 1 + 3] = 7; // width 7
    const QByteArray comment = "METADATA_BLOCK_PICTURE=" + body.toBase64();
    TVorbisComments t = listOf({comment});
    const TEmbeddedArt b = art(4, "image/png", "b", "\x89PNG");
    // a matches the existing picture, so its original comment, width included, is reused at its
    // new index 1 rather than being re-encoded.
    ASSERT_TRUE(t.SetPictures({b, a}, nullptr));
    EXPECT_EQ(t.Comments()[1].toLatin1(), comment);
    ASSERT_TRUE(t.SetPictures({a}, nullptr));
    // Keeping only a reproduces the original list exactly.
    EXPECT_EQ(t.SaveToBytes(), binaryForm("vendor", {comment}));
}

TEST(VorbisTag, ClearKeepsOnlyTheVendor) {
    TVorbisComments t = listOf({"TITLE=t", "METADATA_BLOCK_PICTURE=x", "ENCODER=e"}, "my vendor");
    // The undecodable picture entry goes too; only the vendor survives.
    t.Clear();
    EXPECT_TRUE(t.Fields().isEmpty());
    EXPECT_TRUE(t.Pictures().isEmpty());
    EXPECT_EQ(t.SaveToBytes(), binaryForm("my vendor", {}));
}
