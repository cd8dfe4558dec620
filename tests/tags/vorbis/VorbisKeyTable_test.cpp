// The key table both ways: comment lists read as record fields, and record keys written as
// comments; and the edit rules of SetValues on lists in memory.
#include "model/MetaData.h"
#include "tags/vorbis/VorbisComments.h"
#include "tags/vorbis/VorbisKeyTable.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {
// Builds a serialized comment list. Each length is written before its bytes: 6 for "vendor", then
// the number of comments, then the size and bytes of each comment. Loading it gives every test a
// parsed list whose Vendor() is "vendor".
TVorbisComments listOf(const QList<QByteArray>& comments) {
    TByteWriter w;
    w.u32le(6);
    w.bytes("vendor");
    w.u32le(quint32(comments.size()));
    for (const QByteArray& c : comments) {
        w.u32le(quint32(c.size()));
        w.bytes(c);
    }
    TVorbisComments t;
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void. A failed load is reported, and the caller carries on with whatever t holds.
    EXPECT_TRUE(t.LoadFromBytes(w.data()));
    return t;
}

QStringList fieldsOf(const TVorbisComments& t) {
    QStringList r;
    // Renders each field as "ID=value" in the order Fields() returns them, so the tests check both
    // the names and their order.
    for (const TTagField& f : t.Fields()) r << f.id + "=" + f.value;
    return r;
}

// Restores the album-artist setting after a test changed it.
struct AlbumArtistKeyGuard {
    QString saved = AlbumArtistKey();
    ~AlbumArtistKeyGuard() { SetAlbumArtistKey(saved); }
};
} // namespace

TEST(VorbisKeys, CommentsReadUnderRecordKeys) {
    struct Case {
        const char* what;
        QList<QByteArray> comments;
        QStringList fields;
    };
    // Synonyms with equal values become one field: both track-total spellings at 12 give a single
    // TOTALTRACKS, and DATE and YEAR at 2004 give a single YEAR. With different values they stay
    // two fields, as in the disc-total case. A split "1 / 2" is trimmed to DISC=1 and
    // TOTALDISCS=2. DESCRIPTION is read as COMMENT only when no COMMENT comment exists. Two equal
    // ARTIST comments still give two fields.
    const Case cases[] = {
        {"track with total", {"TRACKNUMBER=3/12"}, {"TRACK=3", "TOTALTRACKS=12"}},
        {"disc with total", {"discnumber=1 / 2"}, {"DISC=1", "TOTALDISCS=2"}},
        {"both total spellings, one value",
         {"tracknumber=3", "TRACKTOTAL=12", "TOTALTRACKS=12"},
         {"TRACK=3", "TOTALTRACKS=12"}},
        {"a split total and the same total comment",
         {"TRACKNUMBER=3/12", "TRACKTOTAL=12"},
         {"TRACK=3", "TOTALTRACKS=12"}},
        {"disc totals", {"DISCTOTAL=2", "TOTALDISCS=3"}, {"TOTALDISCS=2", "TOTALDISCS=3"}},
        {"dates", {"DATE=2004", "YEAR=2004"}, {"YEAR=2004"}},
        {"publisher", {"ORGANIZATION=Label", "PUBLISHER=Other"}, {"PUBLISHER=Label", "PUBLISHER=Other"}},
        {"grouping", {"GROUPING=g"}, {"CONTENTGROUP=g"}},
        {"lyrics", {"UNSYNCEDLYRICS=la la"}, {"LYRICS=la la"}},
        {"description without comment", {"DESCRIPTION=d"}, {"COMMENT=d"}},
        {"description beside a comment", {"DESCRIPTION=d", "comment=c"}, {"DESCRIPTION=d", "COMMENT=c"}},
        {"album artist, spaced", {"ALBUM ARTIST=aa"}, {"ALBUMARTIST=aa"}},
        {"album artist, both spellings",
         {"ALBUM ARTIST=b", "albumartist=a"},
         {"ALBUM ARTIST=b", "ALBUMARTIST=a"}},
        {"names that stay themselves",
         {"ENCODER=lame", "LOCATION=Berlin", "VERSION=Remix", "ENSEMBLE=Choir", "BAND=The Band",
          "ENCODEDBY=me", "WWW=http://x"},
         {"ENCODER=lame", "LOCATION=Berlin", "VERSION=Remix", "ENSEMBLE=Choir", "BAND=The Band",
          "ENCODEDBY=me", "WWW=http://x"}},
        {"compilation keeps its value", {"COMPILATION=0"}, {"COMPILATION=0"}},
        {"several values of one name",
         {"artist=a", "TITLE=t", "ARTIST=b"},
         {"ARTIST=a", "TITLE=t", "ARTIST=b"}},
        {"a repeated value is two values", {"ARTIST=a", "ARTIST=a"}, {"ARTIST=a", "ARTIST=a"}},
        {"custom names upper-cased", {"unusualtag=v", "My Key=w"}, {"UNUSUALTAG=v", "MY KEY=w"}},
        {"pictures, empty values and non-comments are no fields",
         {"METADATA_BLOCK_PICTURE=AAAA", "COVERART=AAAA", "COVERARTMIME=image/png",
          "TITLE=", "no equals sign"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE adds the case name to any failure, so a failing row in the table can be
        // found.
        EXPECT_EQ(fieldsOf(listOf(c.comments)), c.fields);
    }
}

TEST(VorbisKeys, TheAlbumArtistSettingNamesItsSource) {
    AlbumArtistKeyGuard guard;
    SetAlbumArtistKey("band");
    // With the key set to "band", a BAND comment is read as ALBUMARTIST, while ENSEMBLE keeps its
    // own name. "ALBUM ARTIST" still reads as ALBUMARTIST.
    EXPECT_EQ(fieldsOf(listOf({"BAND=b", "ENSEMBLE=e"})), (QStringList{"ALBUMARTIST=b", "ENSEMBLE=e"}));
    EXPECT_EQ(fieldsOf(listOf({"ALBUM ARTIST=x"})), QStringList{"ALBUMARTIST=x"});
    // A new album artist goes under the configured name.
    TVorbisComments t = listOf({});
    // A null pointer for the reason is accepted when the caller does not need a message.
    ASSERT_TRUE(t.SetValues("ALBUMARTIST", {"n"}, nullptr));
    EXPECT_EQ(t.Comments(), QStringList{"BAND=n"});
    // BAND itself cannot be written as another key: it would read back as the album artist.
    QString why;
    EXPECT_FALSE(listOf({}).SetValues("BAND", {"x"}, &why));
    EXPECT_FALSE(why.isEmpty());
}

// written maps each key that is stored under another comment name. Any key not in the map is
// stored under its own name, because value(key, key) returns the key itself.
TEST(VorbisKeys, EveryRecordKeyIsWrittenAndReadBack) {
    // Each key of the vocabulary lands under the name the table gives it and reads back
    // as that key.
    const QMap<QString, QString> written = {
        {"TRACK", "TRACKNUMBER"},
        {"TOTALTRACKS", "TRACKTOTAL"},
        {"DISC", "DISCNUMBER"},
        {"TOTALDISCS", "DISCTOTAL"},
        {"YEAR", "DATE"},
        {"PUBLISHER", "ORGANIZATION"},
        {"CONTENTGROUP", "GROUPING"},
        {"ALBUMARTIST", "ALBUMARTIST"},
        {"LYRICS", "LYRICS"},
        {"COMMENT", "COMMENT"},
    };
    for (const QString& key : TMetaData::FieldKeys()) {
        SCOPED_TRACE(key.toStdString());
        TVorbisComments t = listOf({"TITLE=keep"});
        QString why;
        // If the vocabulary contains DATE, writing it must fail with a reason that names YEAR,
        // since DATE is read back as YEAR.
        if (key == "DATE") {
            // Vorbis DATE is the record's YEAR.
            EXPECT_FALSE(t.SetValues(key, {"v"}, &why));
            EXPECT_TRUE(why.contains("YEAR")) << why.toStdString();
            continue;
        }
        // TITLE is skipped because every list already holds TITLE=keep, and writing TITLE would
        // replace that comment instead of appending to the list.
        if (key == "TITLE") continue;
        ASSERT_TRUE(t.SetValues(key, {"v1", "v2"}, &why)) << why.toStdString();
        const QString name = written.value(key, key);
        // Values for a key the list lacks are appended after the existing comments, one comment
        // per value, in the order given.
        EXPECT_EQ(t.Comments(), (QStringList{"TITLE=keep", name + "=v1", name + "=v2"}));
        EXPECT_EQ(fieldsOf(t), (QStringList{"TITLE=keep", key + "=v1", key + "=v2"}));
        // NativeName must agree with the name SetValues actually wrote.
        EXPECT_EQ(TVorbisKeyTable::NativeName(key), name);
    }
}

TEST(VorbisKeys, SynonymsCannotBeWrittenUnderTheirOwnName) {
    // Each synonym is refused. The reason is non-empty, and the list keeps its single TITLE
    // comment.
    for (const char* key : {"DATE", "TRACKNUMBER", "DISCNUMBER", "TRACKTOTAL", "DISCTOTAL", "ORGANIZATION",
                            "GROUPING", "UNSYNCEDLYRICS"}) {
        SCOPED_TRACE(key);
        TVorbisComments t = listOf({"TITLE=t"});
        QString why;
        EXPECT_FALSE(t.SetValues(key, {"x"}, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(t.Comments(), QStringList{"TITLE=t"});
    }
    struct Bad {
        const char* key;
        QList<QByteArray> comments;
    };
    // Also refused are a name containing '=', an empty name, the picture names, and DESCRIPTION
    // even when no COMMENT exists.
    for (const Bad& b : {Bad{"BAD=NAME", {}}, Bad{"", {}}, Bad{"METADATA_BLOCK_PICTURE", {}},
                         Bad{"COVERART", {}}, Bad{"DESCRIPTION", {"TITLE=t"}}}) {
        SCOPED_TRACE(b.key);
        TVorbisComments t = listOf(b.comments);
        QString why;
        EXPECT_FALSE(t.SetValues(b.key, {"x"}, &why));
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(VorbisKeys, EditsKeepEverythingTheyDoNotChange) {
    struct Case {
        const char* what;
        QList<QByteArray> comments;
        const char* key;
        QStringList values;
        QStringList after; // Comments() afterwards
    };
    // The first comment of the key is rewritten in place and keeps the case of its name. Later
    // comments of the key are removed. Extra values go straight after the first, ahead of the
    // other comments. Example: setting TOTALTRACKS to 15 on "TRACKNUMBER=3/12" writes the total
    // into the split comment, giving "3/15". Removing TRACK from the same comment leaves
    // "TRACKTOTAL=12" in its place. Empty or blank values count as none, so GENRE is removed.
    const Case cases[] = {
        {"in place, name case kept",
         {"title=Old", "ENCODER=x"},
         "TITLE",
         {"New"},
         {"title=New", "ENCODER=x"}},
        {"further comments of the key go",
         {"ARTIST=a", "TITLE=t", "artist=b"},
         "ARTIST",
         {"c"},
         {"ARTIST=c", "TITLE=t"}},
        {"several values after the first",
         {"ARTIST=a", "TITLE=t", "ARTIST=b"},
         "ARTIST",
         {"x", "y", "z"},
         {"ARTIST=x", "ARTIST=y", "ARTIST=z", "TITLE=t"}},
        {"new keys appended", {"TITLE=t"}, "MY_KEY", {"v"}, {"TITLE=t", "MY_KEY=v"}},
        {"removal takes every synonym",
         {"TRACKTOTAL=12", "TITLE=t", "totaltracks=12"},
         "TOTALTRACKS",
         {},
         {"TITLE=t"}},
        {"year in its date comment", {"date=2004"}, "YEAR", {"2005"}, {"date=2005"}},
        {"comment in its description", {"DESCRIPTION=d"}, "COMMENT", {"c"}, {"DESCRIPTION=c"}},
        {"track keeps its total", {"TRACKNUMBER=3/12"}, "TRACK", {"4"}, {"TRACKNUMBER=4/12"}},
        {"a number with its total", {"TRACKNUMBER=3/12"}, "TRACK", {"4/15"}, {"TRACKNUMBER=4/15"}},
        {"total inside the track", {"TRACKNUMBER=3/12"}, "TOTALTRACKS", {"15"}, {"TRACKNUMBER=3/15"}},
        {"total out of the track", {"TRACKNUMBER=3/12"}, "TOTALTRACKS", {}, {"TRACKNUMBER=3"}},
        {"track removed, total stays",
         {"TRACKNUMBER=3/12", "TITLE=t"},
         "TRACK",
         {},
         {"TRACKTOTAL=12", "TITLE=t"}},
        {"a total comment before the split one",
         {"TRACKNUMBER=3/12", "TRACKTOTAL=12"},
         "TOTALTRACKS",
         {"15"},
         {"TRACKNUMBER=3", "TRACKTOTAL=15"}},
        {"the same values change nothing",
         {"ARTIST=a", "ARTIST=b"},
         "ARTIST",
         {"a", "b"},
         {"ARTIST=a", "ARTIST=b"}},
        {"empty values are none", {"GENRE=g"}, "GENRE", {"", " "}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVorbisComments t = listOf(c.comments);
        QString why;
        ASSERT_TRUE(t.SetValues(c.key, c.values, &why)) << why.toStdString();
        EXPECT_EQ(t.Comments(), c.after);
        // Edits never touch the vendor string.
        EXPECT_EQ(t.Vendor(), "vendor");
    }
}

TEST(VorbisKeys, UntouchedCommentsKeepTheirBytes) {
    // Bytes a reader would trim or could not decode stay as they were.
    const QList<QByteArray> odd = {" ENCODER=x \x01", "BAD=\xFF\xFE", "TITLE=t"};
    TVorbisComments t = listOf(odd);
    // SaveToBytes is taken before any edit, so it can show that writing an unchanged value leaves
    // every byte as it was.
    const QByteArray before = t.SaveToBytes();
    ASSERT_TRUE(t.SetValues("TITLE", {"t"}, nullptr)); // unchanged
    EXPECT_EQ(t.SaveToBytes(), before);
    ASSERT_TRUE(t.SetValues("TITLE", {"new"}, nullptr));
    ASSERT_TRUE(t.SetValues("ARTIST", {"a"}, nullptr));
    // After real edits, the odd comments still match byte for byte a freshly built list that holds
    // the expected comments.
    EXPECT_EQ(t.SaveToBytes(),
              listOf({" ENCODER=x \x01", "BAD=\xFF\xFE", "TITLE=new", "ARTIST=a"}).SaveToBytes());
}
