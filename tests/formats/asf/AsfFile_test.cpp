/*
 * Exercises reading and rewriting ASF/WMA tags with TAsfFile and TAsfTag, checking the results
 * against the file's own header bytes, against hashes of the audio, and, where available, against
 * mutagen and ffprobe. Most tests follow one path: copy a fixture into a ScratchDir, read it with
 * readAsf, change keys or pictures through set or SetPictures, write with save, then read the file
 * again. walkHeader parses the rewritten header independently of the code under test, so object
 * counts, sizes and the recorded file size can be checked against each other. The fault hook of
 * TFileRewrite is process-wide state; the one test that sets it clears it again before it checks
 * anything.
 */
#include "formats/asf/AsfFile.h"
#include "formats/asf/AsfKeyTable.h"
#include "formats/asf/AsfTestHelpers.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace testutil;
using namespace asftest;

namespace {

const QString kFixture = QStringLiteral("wma.wma");

// Uses EXPECT rather than ASSERT, so a failed read is reported but the half-read object is still
// returned, and the calling test goes on to report its own mismatches.
TAsfFile readAsf(const QString& path) {
    TAsfFile info;
    EXPECT_TRUE(info.ReadFile(path)) << path.toStdString();
    return info;
}

// Reports the key and the tag's reason text on failure, so a rejected key in a loop of cases says
// which key and why.
void set(TAsfFile& info, const QString& key, const QStringList& values) {
    QString why;
    EXPECT_TRUE(info.Tag().SetValues(key, values, &why)) << key.toStdString() << ": " << why.toStdString();
}
// An empty string becomes an empty list rather than a list holding "", which is how the tests
// remove a key (see EmptyValuesRemoveTheKey).
void set(TAsfFile& info, const QString& key, const QString& value) {
    set(info, key, value.isEmpty() ? QStringList() : QStringList{value});
}

void save(const TAsfFile& info, const QString& path) {
    QString why;
    ASSERT_TRUE(writeOwnTag(info, path, &why)) << why.toStdString();
}

// Header objects of a file as (GUID bytes, size), walked from the header's own fields.
struct HeaderObjects {
    quint64 headSize = 0;
    quint32 count = 0;
    QList<QPair<QByteArray, quint64>> objects;
    quint64 filePropertiesFileSize = 0;
};

// Reads the 16-byte header GUID, the 64-bit header size and the 32-bit object count, then walks
// child objects from offset 30, each with a 16-byte GUID and a 64-bit little-endian size.
HeaderObjects walkHeader(const QString& path) {
    HeaderObjects h;
    const QByteArray bytes = testutil::readFile(path);
    TByteReader r(bytes);
    r.skip(16);
    h.headSize = r.u64le();
    h.count = r.u32le();
    // Children start at 30: 16 bytes of GUID, 8 of size and 4 of count have been read, and the
    // reader skips the 2 bytes that follow.
    qint64 pos = 30;
    // Stops when the next 24-byte object header would run past the declared header size or the end
    // of the file, so a damaged size cannot make it read out of range.
    while (r.ok() && pos + 24 <= qint64(h.headSize) && pos + 24 <= bytes.size()) {
        TByteReader o(bytes, pos, 24);
        const QByteArray id = o.bytes(16);
        const quint64 size = o.u64le();
        // A size under 24 could not even hold the object's own GUID and size; breaking here also
        // stops a zero size from looping forever on the same position.
        if (size < 24) break;
        h.objects.append({id, size});
        // For the object with this GUID, the 8 bytes 40 bytes into the object are taken as the
        // file size it records; tests compare it with the size on disk.
        if (id == QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365")) {
            TByteReader fp(bytes, pos + 40, 8);
            h.filePropertiesFileSize = fp.u64le();
        }
        // Advances by the declared size, so the sum of the sizes walked should add up to headSize
        // minus 30 (checked in RewrittenHeaderKeepsItsSizesAndCountsRight).
        pos += qint64(size);
    }
    return h;
}

QStringList tempFilesIn(const QString& dir) {
    // Finds leftover temporary files of a rewrite; Hidden is included so dot-named temp files are
    // counted too. Tests expect this list to be empty after both successful and failed writes.
    return QDir(dir).entryList(QStringList{QStringLiteral("*.vellum-*")}, QDir::Files | QDir::Hidden);
}

// Builds a picture of exactly size bytes by padding the real cover JPEG with 0x5A bytes; std::max
// keeps the pad count at zero when size is smaller than the JPEG, which then stays whole. For
// example, size 64001 with a 20000-byte cover adds 44001 bytes.
TEmbeddedArt jpegOf(int size, const QString& description = {}) {
    const QByteArray jpeg = readFile(fixturePath(QStringLiteral("cover.jpg")));
    TEmbeddedArt art;
    art.PType = 3;
    art.MIME = QStringLiteral("image/jpeg");
    art.Description = description;
    art.PData = jpeg + QByteArray(std::max<qsizetype>(0, size - jpeg.size()), '\x5A');
    return art;
}

} // namespace

TEST(WMAfmtInfo, ReadsFixtureFieldsAndAudioProperties) {
    // The fixture is read as is, with no copy, since nothing is written here.
    TAsfFile info = readAsf(fixturePath(kFixture));
    EXPECT_TRUE(info.IsValid());
    // The fixture repeats its title and artist as attributes: further values of the keys.
    EXPECT_EQ(values(info.Tag(), QStringLiteral("title")), QStringList({"Test Tone", "Test Tone"}));
    EXPECT_EQ(values(info.Tag(), QStringLiteral("ARTIST")), QStringList({"Test Artist", "Test Artist"}));
    EXPECT_EQ(values(info.Tag(), QStringLiteral("Album")), QStringList{"Test Album"});
    // Description index 0 holds the title string of the Content Description.
    EXPECT_EQ(info.Tag().Description(0), QStringLiteral("Test Tone"));
    EXPECT_EQ(contentAttributeCount(info.Tag()), 3);
    EXPECT_TRUE(info.HasOwnTag());
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.DurationMs(), 1021); // play duration minus preroll, as mutagen and ffprobe give
    EXPECT_EQ(info.BitRate(), 64);
    EXPECT_EQ(info.FileSize(), 10286);
    EXPECT_EQ(info.TagSize(), 78 + 164);
    EXPECT_FALSE(info.Codec().isEmpty());
    ASSERT_NE(attribute(info.Tag(), QStringLiteral("wm/albumtitle")), nullptr);
    EXPECT_EQ(attribute(info.Tag(), QStringLiteral("wm/albumtitle"))->Type, TAsfAttribute::Text);
}

// The table both ways, in any case: a key written into an empty tag lands in its attribute
// (or string) and reads back under the same key.
TEST(WMAfmtInfo, KeyTableMapsBothWays) {
    // Each row gives a key in arbitrary case, the attribute it should create, and that attribute's
    // type code; COMPILATION is the only row with type 2, the boolean type mutagen reports for
    // WM/IsCompilation.
    const struct {
        const char* key;
        const char* name; // attribute name; empty for a Content Description string
        quint16 type;
    } cases[] = {
        {"TITLE", "", 0},
        {"artist", "", 0},
        {"COMMENT", "", 0},
        {"ALBUM", "WM/AlbumTitle", 0},
        {"ALBUMARTIST", "WM/AlbumArtist", 0},
        {"Year", "WM/Year", 0},
        {"GENRE", "WM/Genre", 0},
        {"TRACK", "WM/TrackNumber", 0},
        {"DISC", "WM/PartOfSet", 0},
        {"COMPOSER", "WM/Composer", 0},
        {"PUBLISHER", "WM/Publisher", 0},
        {"LYRICS", "WM/Lyrics", 0},
        {"MOOD", "WM/Mood", 0},
        {"INITIALKEY", "WM/InitialKey", 0},
        {"COMPILATION", "WM/IsCompilation", 2},
        {"LYRICIST", "WM/Writer", 0},
        {"REMIXEDBY", "WM/ModifiedBy", 0},
        {"ALBUMSORT", "WM/AlbumSortOrder", 0},
        {"ALBUMARTISTSORT", "WM/AlbumArtistSortOrder", 0},
        {"WWWAUDIOFILE", "WM/AudioFileURL", 0},
        {"ENCODEDBY", "WM/EncodedBy", 0},
        {"MY OWN KEY", "MY OWN KEY", 0},
    };
    // Every case starts from a fresh, empty tag, so exactly one attribute or description string
    // can appear.
    for (const auto& c : cases) {
        TAsfTag tag;
        ASSERT_TRUE(tag.SetValues(QLatin1String(c.key), {QStringLiteral("1")}, nullptr)) << c.key;
        // An empty name marks a key kept in the Content Description, which must add no attribute
        // at all.
        if (QByteArray(c.name).isEmpty()) {
            EXPECT_TRUE(tag.Attributes().isEmpty()) << c.key;
        } else {
            ASSERT_EQ(tag.Attributes().size(), 1) << c.key;
            EXPECT_EQ(tag.Attributes()[0].Name, QLatin1String(c.name));
            EXPECT_EQ(tag.Attributes()[0].Type, c.type) << c.key;
            // The table must know a key and its attribute name together: for "MY OWN KEY" both
            // lookups fail, for table rows both succeed.
            EXPECT_EQ(TAsfKeyTable::ForName(QString::fromLatin1(c.name).toLower()) != nullptr,
                      TAsfKeyTable::ForKey(QLatin1String(c.key)) != nullptr);
        }
        ASSERT_EQ(tag.Fields().size(), 1) << c.key;
        // Whatever case the key was given in, the field reads back under the upper-case key.
        EXPECT_EQ(tag.Fields()[0].id, QString::fromLatin1(c.key).toUpper()) << c.key;
        EXPECT_EQ(tag.Fields()[0].value, QStringLiteral("1"));
    }
    // An attribute name of the table stands for its key.
    TAsfTag tag;
    // Setting by a table attribute name, in lower case, yields the field under the table key
    // ALBUM, not under the attribute name.
    ASSERT_TRUE(tag.SetValues(QStringLiteral("wm/albumtitle"), {QStringLiteral("A")}, nullptr));
    EXPECT_EQ(tag.Fields().at(0).id, QStringLiteral("ALBUM"));
    // WM/SharedUserRating is not in the table, so it stays a key of its own (see
    // OlderTrackAndRatingAttributes).
    EXPECT_EQ(TAsfKeyTable::ForName(QStringLiteral("WM/SharedUserRating")), nullptr);
}

// Each case sets fields on a copy, saves, and expects our reader and mutagen to agree.
TEST(WMAfmtInfo, RoundTripsFieldsThroughOursAndMutagen) {
    struct Case {
        QString field; // record key
        QString value;
        QString mutagenKey; // where mutagen finds it
        QString mutagenValue;
    };
    // The values mix scripts, embedded LF and CRLF line breaks and a character outside the BMP, so
    // text encoding and lengths are exercised. TRACK and TOTALTRACKS share one attribute: 3 and 12
    // are written as the text "3/12", and DISC with TOTALDISCS as "1/2".
    const QList<Case> cases = {
        {"Title", "Первая строка\nвторая строка", "Title", ""},
        {"Artist", "坂本龍一", "Author", ""},
        {"Album", "アルバム — Альбом", "WM/AlbumTitle", ""},
        {"ALBUMARTIST", "Various", "WM/AlbumArtist", ""},
        {"Year", "1999", "WM/Year", ""},
        {"Track", "3", "WM/TrackNumber", "3/12"},
        {"TotalTracks", "12", "WM/TrackNumber", "3/12"}, // beside the number, in a text number
        {"DISC", "1", "WM/PartOfSet", "1/2"},
        {"TOTALDISCS", "2", "WM/PartOfSet", "1/2"},
        {"Comment", "line one\r\nline two\r\n\r\nline four", "Description", ""},
        {"Genre", "Rock", "WM/Genre", ""},
        {"Copyright", "© 2024", "Copyright", ""},
        {"LYRICS", "La la la\nЛа ла ла\nラララ", "WM/Lyrics", ""},
        {"COMPILATION", "1", "WM/IsCompilation", ""},
        {"Composer", "\U0001F3B5 surrogate pair", "WM/Composer", ""},
    };
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    // dataHash and decodedAudioHash are taken before any edit so the rewrite can be shown to leave
    // the audio untouched.
    const QByteArray dataBefore = dataHash(path);
    const QByteArray audioBefore = decodedAudioHash(path);
    ASSERT_FALSE(dataBefore.isEmpty());

    TAsfFile info = readAsf(path);
    // All fields are set on one object and saved once, so one rewrite has to carry every change
    // together.
    for (const Case& c : cases) set(info, c.field, c.value);
    save(info, path);

    TAsfFile back = readAsf(path);
    EXPECT_TRUE(back.IsValid());
    for (const Case& c : cases)
        EXPECT_EQ(values(back.Tag(), c.field), QStringList{c.value}) << c.field.toStdString();
    EXPECT_EQ(back.DurationMs(), 1021);

    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty());

    // Everything after this line compares with mutagen's view of the same file.
    NEED_ORACLE(haveMutagen());
    const QJsonObject m = mutagenRead(path);
    ASSERT_FALSE(m.isEmpty());
    for (const Case& c : cases)
        EXPECT_EQ(mutagenText(m, c.mutagenKey), c.mutagenValue.isEmpty() ? c.value : c.mutagenValue)
            << c.field.toStdString();
    // The combined track number is stored as Unicode text, while the compilation flag is stored as
    // a boolean.
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("ASFUnicodeAttribute"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/IsCompilation")), QStringLiteral("ASFBoolAttribute"));
    EXPECT_EQ(m.value(QStringLiteral("info")).toObject().value(QStringLiteral("length_ms")).toInt(), 1021);
}

TEST(WMAfmtInfo, RewrittenHeaderKeepsItsSizesAndCountsRight) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("LYRICS"), QString(3000, QChar(u'ж')));
    save(info, path);
    const HeaderObjects h = walkHeader(path);
    // The header size must end exactly where the data object begins.
    EXPECT_EQ(qint64(h.headSize), dataObjectOffset(path));
    // The count field must match the objects actually present after the rewrite.
    EXPECT_EQ(h.count, quint32(h.objects.size()));
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    // 30 bytes of header plus every child object's size must equal the declared header size,
    // leaving no gap or overlap.
    qint64 sum = 30;
    for (const auto& o : h.objects) sum += qint64(o.second);
    EXPECT_EQ(sum, qint64(h.headSize));
}

// The fixture holds "title" and "Author" attributes beside the Content Description: further
// values of TITLE and ARTIST. Setting one value leaves no stale copy behind.
TEST(WMAfmtInfo, AttributeCopiesOfTitleAndAuthorFollowTheDescription) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("Title"), QStringLiteral("New title"));
    set(info, QStringLiteral("Artist"), QString());
    save(info, path);
    TAsfFile back = readAsf(path);
    EXPECT_EQ(values(back.Tag(), QStringLiteral("TITLE")), QStringList{"New title"});
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("title")), nullptr);
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("Author")), nullptr);
    EXPECT_TRUE(values(back.Tag(), QStringLiteral("ARTIST")).isEmpty());
    if (!haveMutagen()) return;
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenTexts(m, QStringLiteral("Title")), QStringList{"New title"});
    EXPECT_EQ(mutagenCount(m, QStringLiteral("title")), 0);
    EXPECT_EQ(mutagenText(m, QStringLiteral("Author")), QString());
    // The description object may still hold an empty author string, so mutagen may report one
    // empty Author entry but not more.
    EXPECT_LE(mutagenCount(m, QStringLiteral("Author")), 1); // the empty string of the description
}

TEST(WMAfmtInfo, PicturesAreWrittenReplacedAndRemoved) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    const QByteArray dataBefore = dataHash(path);
    const QByteArray jpeg = readFile(fixturePath(QStringLiteral("cover.jpg")));
    const QByteArray png = readFile(fixturePath(QStringLiteral("cover.png")));

    TAsfFile info = readAsf(path);
    TEmbeddedArt art;
    art.PType = 3;
    art.MIME = QStringLiteral("image/jpeg");
    art.Description = QStringLiteral("Обложка");
    art.PData = jpeg;
    // SetPictures replaces the whole picture list; passing one picture gives one WM/Picture
    // attribute.
    ASSERT_TRUE(info.Tag().SetPictures({art}, nullptr));
    save(info, path);

    TAsfFile back = readAsf(path);
    QList<TEmbeddedArt> pictures = back.Tag().Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].PData, jpeg);
    EXPECT_EQ(pictures[0].MIME, QStringLiteral("image/jpeg"));
    EXPECT_EQ(pictures[0].Description, QStringLiteral("Обложка"));
    EXPECT_EQ(pictures[0].PType, 3);
    // Adding a picture must not disturb unrelated fields read from the fixture.
    EXPECT_EQ(value(back.Tag(), QStringLiteral("ALBUM")), QStringLiteral("Test Album"));
    EXPECT_EQ(dataHash(path), dataBefore);
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        // Digs out the first WM/Picture entry from mutagen's JSON; mutagen reports the picture
        // bytes as a hash, compared with sha256 of the JPEG.
        const QJsonObject p = m.value(QStringLiteral("tags"))
                                  .toObject()
                                  .value(QStringLiteral("WM/Picture"))
                                  .toArray()
                                  .first()
                                  .toObject()
                                  .value(QStringLiteral("value"))
                                  .toObject();
        EXPECT_EQ(p.value(QStringLiteral("mime")).toString(), QStringLiteral("image/jpeg"));
        EXPECT_EQ(p.value(QStringLiteral("desc")).toString(), QStringLiteral("Обложка"));
        EXPECT_EQ(p.value(QStringLiteral("type")).toInt(), 3);
        EXPECT_EQ(p.value(QStringLiteral("sha")).toString().toLatin1(), sha256(jpeg));
    }

    // Two pictures: each gets its own attribute.
    TEmbeddedArt second = art;
    second.PType = 4;
    second.MIME = QStringLiteral("image/png");
    second.Description.clear();
    second.PData = png;
    // The order given is the order read back: the PNG first, then the JPEG.
    ASSERT_TRUE(back.Tag().SetPictures({second, art}, nullptr));
    save(back, path);
    TAsfFile two = readAsf(path);
    pictures = two.Tag().Pictures();
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].PData, png);
    EXPECT_EQ(pictures[0].PType, 4);
    EXPECT_EQ(pictures[1].PData, jpeg);

    // An empty list removes all pictures and the WM/Picture attribute itself.
    ASSERT_TRUE(two.Tag().SetPictures({}, nullptr));
    save(two, path);
    TAsfFile none = readAsf(path);
    EXPECT_TRUE(none.Tag().Pictures().isEmpty());
    EXPECT_EQ(attribute(none.Tag(), QStringLiteral("WM/Picture")), nullptr);
    EXPECT_EQ(dataHash(path), dataBefore);
}

// Pictures up to 64,000 bytes go into Extended Content Description attributes, larger ones
// into the Metadata Library object; none is dropped, and every reader finds them.
TEST(WMAfmtInfo, LargePicturesGoToTheMetadataLibrary) {
    struct Case {
        int size;
        TAsfAttribute::TPlace where;
    };
    // 64000 and 64001 bracket the limit described above: the last size that stays in Extended
    // Content Description and the first that moves to the Metadata Library.
    const Case cases[] = {{50000, TAsfAttribute::TPlace::ExtendedContent},
                          {64000, TAsfAttribute::TPlace::ExtendedContent},
                          {64001, TAsfAttribute::TPlace::Library},
                          {300000, TAsfAttribute::TPlace::Library}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(kFixture));
        const QByteArray dataBefore = dataHash(path);
        TAsfFile info = readAsf(path);
        // A 1000-byte picture is saved first, so the second save has to replace an existing
        // WM/Picture rather than add one.
        ASSERT_TRUE(info.Tag().SetPictures({jpegOf(1000)}, nullptr));
        save(info, path);

        TAsfFile again = readAsf(path);
        // The 100-character description also tests truncation: only 62 characters are expected
        // back.
        const TEmbeddedArt big = jpegOf(c.size, QString(100, QChar(u'd')));
        ASSERT_TRUE(again.Tag().SetPictures({big}, nullptr));
        set(again, QStringLiteral("ALBUM"), QStringLiteral("changed"));
        save(again, path);

        TAsfFile back = readAsf(path);
        const QList<TEmbeddedArt> pictures = back.Tag().Pictures();
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_EQ(pictures[0].PData, big.PData);
        EXPECT_EQ(pictures[0].Description, QString(62, QChar(u'd')));
        EXPECT_EQ(value(back.Tag(), QStringLiteral("ALBUM")), QStringLiteral("changed"));
        ASSERT_NE(attribute(back.Tag(), QStringLiteral("WM/Picture")), nullptr);
        // Where reports which header object the picture attribute was read from.
        EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/Picture"))->Where, c.where);
        EXPECT_EQ(dataHash(path), dataBefore);
        EXPECT_TRUE(ffprobeOpens(path));
        const HeaderObjects h = walkHeader(path);
        EXPECT_EQ(h.count, quint32(h.objects.size()));
        EXPECT_EQ(qint64(h.headSize), dataObjectOffset(path));
        if (haveMutagen()) {
            const QJsonObject m = mutagenRead(path);
            const QJsonArray p =
                m.value(QStringLiteral("tags")).toObject().value(QStringLiteral("WM/Picture")).toArray();
            ASSERT_EQ(p.size(), 1);
            EXPECT_EQ(p[0].toObject()
                          .value(QStringLiteral("value"))
                          .toObject()
                          .value(QStringLiteral("sha"))
                          .toString()
                          .toLatin1(),
                      sha256(big.PData));
        }
    }
}

// Grows the header by well over 100 KB and shrinks it back: the file stays valid for
// every reader and the audio stays byte-identical.
TEST(WMAfmtInfo, GrowsALotAndShrinksBack) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    const qint64 sizeBefore = QFile(path).size();
    const QByteArray dataBefore = dataHash(path);
    const QByteArray audioBefore = decodedAudioHash(path);
    const QByteArray big = readFile(fixturePath(QStringLiteral("big_cover.jpg")));

    TAsfFile info = readAsf(path);
    TEmbeddedArt art;
    art.PType = 3;
    art.MIME = QStringLiteral("image/jpeg");
    // Pads the large cover with zero bytes up to 60000 bytes, so the picture stays within the
    // Extended Content Description limit.
    art.PData = big + QByteArray(60000 - big.size(), '\0');
    ASSERT_TRUE(info.Tag().SetPictures({art}, nullptr));
    const QString lyrics = QString(30000, QChar(u'я'));
    const QString notes = QString(20000, QChar(u'x'));
    set(info, QStringLiteral("LYRICS"), lyrics);
    set(info, QStringLiteral("WM/Text"), notes);
    save(info, path);
    // The growth adds up to about 160000 bytes: a 60000-byte picture, 30000 Cyrillic characters of
    // lyrics at 2 bytes each (60000) and 20000 'x' characters (40000), so 150000 is a safe lower
    // bound.
    EXPECT_GT(QFile(path).size(), sizeBefore + 150000);
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(ffprobeOpens(path));
    TAsfFile grown = readAsf(path);
    EXPECT_EQ(value(grown.Tag(), QStringLiteral("LYRICS")), lyrics);
    EXPECT_EQ(grown.Tag().Pictures().value(0).PData, art.PData);
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Lyrics")), lyrics);
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/AlbumTitle")), QStringLiteral("Test Album"));
    }

    set(grown, QStringLiteral("LYRICS"), QString());
    set(grown, QStringLiteral("WM/Text"), QString());
    // All three large items are removed in one save, so the header has to shrink back.
    ASSERT_TRUE(grown.Tag().SetPictures({}, nullptr));
    save(grown, path);
    // Back to the old size, but for the 1 KB of padding a moved header gets.
    EXPECT_LE(QFile(path).size(), sizeBefore + 1024);
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(ffprobeOpens(path));
    const HeaderObjects h = walkHeader(path);
    // After shrinking, the size recorded in the header must follow the smaller file.
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        ASSERT_FALSE(m.isEmpty());
        EXPECT_EQ(mutagenCount(m, QStringLiteral("WM/Lyrics")), 0);
        EXPECT_EQ(mutagenCount(m, QStringLiteral("WM/Picture")), 0);
        // The fixture's title survives both rewrites.
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QStringLiteral("Test Tone"));
    }
}

// Texts too long for a 16-bit length are not cut: a long title fills the Content Description
// string, long lyrics move to the Metadata Library object.
TEST(WMAfmtInfo, LongTextsAreKeptWhole) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("TITLE"), QString(5000, QChar(u't')));
    set(info, QStringLiteral("LYRICS"), QString(40000, QChar(u'l')));
    save(info, path);
    TAsfFile back = readAsf(path);
    EXPECT_EQ(value(back.Tag(), QStringLiteral("TITLE")), QString(5000, QChar(u't')));
    EXPECT_EQ(value(back.Tag(), QStringLiteral("LYRICS")), QString(40000, QChar(u'l')));
    // 40000 characters need 80000 bytes as UTF-16 text, more than a 16-bit length can hold, so the
    // attribute is placed in the Metadata Library.
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/Lyrics"))->Where, TAsfAttribute::TPlace::Library);
    EXPECT_TRUE(ffprobeOpens(path));
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")).size(), 5000);
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Lyrics")).size(), 40000);
    }
    // A Content Description string holds at most 32767 characters.
    QString why;
    // 40000 characters exceed the limit, so SetValues refuses and must give a reason instead of
    // cutting the text.
    EXPECT_FALSE(back.Tag().SetValues(QStringLiteral("TITLE"), {QString(40000, QChar(u't'))}, &why));
    EXPECT_FALSE(why.isEmpty());
}

// Attributes of every value type, written by mutagen, keep their type and bytes through an
// edit of another key; a changed number stays a number.
TEST(WMAfmtInfo, EveryValueTypeSurvivesAnEdit) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    // mutagen writes one attribute of each value type, including two with WM/ names, before our
    // code touches the file.
    ASSERT_TRUE(mutagenEdit(path, QStringLiteral(R"(
a['Dword'] = [ASFDWordAttribute(70000)]
a['Qword'] = [ASFQWordAttribute(131452413620000000)]
a['Word'] = [ASFWordAttribute(65535)]
a['Bool'] = [ASFBoolAttribute(True)]
a['Bytes'] = [ASFByteArrayAttribute(b'\x00\xff\x10')]
a['Guid'] = [ASFGUIDAttribute(b'\x11' * 16)]
a['WM/BeatsPerMinute'] = [ASFWordAttribute(120)]
a['WM/SharedUserRating'] = [ASFDWordAttribute(50)]
)")));
    const QJsonObject before = mutagenRead(path);
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("TITLE"), QStringLiteral("Other"));
    save(info, path);
    QJsonObject after = mutagenRead(path);
    QJsonObject tagsBefore = before.value(QStringLiteral("tags")).toObject();
    QJsonObject tagsAfter = after.value(QStringLiteral("tags")).toObject();
    // Title is the key edited, and the fixture also holds a "title" attribute, so both are dropped
    // from each side before comparing; every other tag must be identical.
    for (const char* edited : {"Title", "title"}) {
        tagsBefore.remove(QLatin1String(edited));
        tagsAfter.remove(QLatin1String(edited));
    }
    EXPECT_EQ(tagsAfter, tagsBefore);

    TAsfFile back = readAsf(path);
    const struct {
        const char* key;
        quint16 type;
        const char* value;
    } expected[] = {{"Dword", 3, "70000"}, {"Qword", 4, "131452413620000000"},
                    {"Word", 5, "65535"},  {"Bool", 2, "1"},
                    {"BPM", 5, "120"},     {"WM/SharedUserRating", 3, "50"}};
    for (const auto& e : expected)
        EXPECT_EQ(value(back.Tag(), QLatin1String(e.key)), QLatin1String(e.value)) << e.key;
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("Bytes"))->Value, QByteArray::fromHex("00ff10"));
    // The GUID attribute keeps its type 6, matching mutagen's GUID attribute.
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("Guid"))->Type, 6);
    // A byte-array attribute keeps its raw bytes but is not offered as a text field.
    EXPECT_TRUE(values(back.Tag(), QStringLiteral("Bytes")).isEmpty()); // raw bytes are no field

    // A number keeps its type while the new text is a number, and becomes text otherwise.
    set(back, QStringLiteral("BPM"), QStringLiteral("128"));
    set(back, QStringLiteral("WM/SharedUserRating"), QStringLiteral("not a number"));
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/BeatsPerMinute"))->Type, TAsfAttribute::Word);
    // 128 is 0x80, stored as a 2-byte little-endian WORD: 80 00.
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/BeatsPerMinute"))->Value, QByteArray::fromHex("8000"));
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/SharedUserRating"))->Type, TAsfAttribute::Text);
    save(back, path);
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/BeatsPerMinute")), QStringLiteral("ASFWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/BeatsPerMinute")), QStringLiteral("128"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/SharedUserRating")), QStringLiteral("not a number"));
    // An attribute that was not edited keeps its QWORD type through the second save.
    EXPECT_EQ(mutagenType(m, QStringLiteral("Qword")), QStringLiteral("ASFQWordAttribute"));
}

TEST(WMAfmtInfo, EmptyValuesRemoveTheKey) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("Album"), QString());
    set(info, QStringLiteral("Genre"), QString()); // absent: nothing added
    save(info, path);
    TAsfFile back = readAsf(path);
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/AlbumTitle")), nullptr);
    EXPECT_EQ(attribute(back.Tag(), QStringLiteral("WM/Genre")), nullptr);
    // Removing keys leaves the Content Description title in place.
    EXPECT_EQ(value(back.Tag(), QStringLiteral("TITLE")), QStringLiteral("Test Tone"));
}

// WM/Track (zero-based) stands in for a missing WM/TrackNumber; the Content Description's
// Rating is RATING, WM/SharedUserRating keeps its own name.
TEST(WMAfmtInfo, OlderTrackAndRatingAttributes) {
    TAsfTag tag;
    ASSERT_TRUE(tag.SetValues(QStringLiteral("WM/Track"), {QStringLiteral("7")}, nullptr));
    // WM/Track is stored as a DWORD number rather than text.
    EXPECT_EQ(tag.Attributes().at(0).Type, TAsfAttribute::DWord);
    // WM/Track counts from zero, so the stored 7 reads as track 8.
    EXPECT_EQ(values(tag, QStringLiteral("TRACK")), QStringList{"8"});
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TRACK"), {QStringLiteral("5")}, nullptr));
    EXPECT_EQ(values(tag, QStringLiteral("TRACK")), QStringList{"5"});
    // Setting TRACK to 5 writes both: 4 into WM/Track (zero-based) and 5 into WM/TrackNumber.
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/Track"))), QStringLiteral("4"));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/TrackNumber"))), QStringLiteral("5"));
    ASSERT_TRUE(tag.SetValues(QStringLiteral("WM/SharedUserRating"), {QStringLiteral("99")}, nullptr));
    ASSERT_TRUE(tag.SetValues(QStringLiteral("RATING"), {QStringLiteral("PG")}, nullptr));
    EXPECT_EQ(values(tag, QStringLiteral("RATING")), QStringList{"PG"});
    EXPECT_EQ(values(tag, QStringLiteral("WM/SharedUserRating")), QStringList{"99"});
    // Index 4 of the Content Description holds the RATING string, kept apart from
    // WM/SharedUserRating.
    EXPECT_EQ(tag.Description(4), QStringLiteral("PG"));
    // An empty list for TRACK removes both track attributes.
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TRACK"), {}, nullptr));
    EXPECT_EQ(attribute(tag, QStringLiteral("WM/Track")), nullptr);
    EXPECT_EQ(attribute(tag, QStringLiteral("WM/TrackNumber")), nullptr);
}

TEST(WMAfmtInfo, ClearKeepsOnlyTheSdkAttributes) {
    ScratchDir dir;
    const QString path = dir.copy(corpusPath(QStringLiteral("real_example.wma")));
    const QByteArray dataBefore = dataHash(path);
    TAsfFile info = readAsf(path);
    info.Tag().Clear();
    save(info, path);
    TAsfFile back = readAsf(path);
    QStringList names;
    for (const TAsfAttribute& a : back.Tag().Attributes())
        if (a.Stream == 0) names << a.Name;
    // Clear keeps exactly these two attributes, in this order, and removes all others.
    EXPECT_EQ(names, QStringList({"WMFSDKVersion", "WMFSDKNeeded"}));
    EXPECT_EQ(value(back.Tag(), QStringLiteral("WMFSDKVersion")), QStringLiteral("12.0.15063.332"));
    EXPECT_EQ(value(back.Tag(), QStringLiteral("WMFSDKNeeded")), QStringLiteral("0.0.0.0000"));
    EXPECT_TRUE(value(back.Tag(), QStringLiteral("TITLE")).isEmpty());
    EXPECT_TRUE(value(back.Tag(), QStringLiteral("ALBUM")).isEmpty());
    // With only the two SDK attributes left, the file no longer counts as having a tag of its own.
    EXPECT_FALSE(back.HasOwnTag());
    // Clearing the tag leaves the duration read from the file's properties unchanged.
    EXPECT_EQ(back.DurationMs(), 96502);
    EXPECT_EQ(dataHash(path), dataBefore);
}

TEST(WMAfmtInfo, ReadingAgainForgetsTheEarlierFile) {
    TAsfFile info;
    ASSERT_TRUE(info.ReadFile(corpusPath(QStringLiteral("real_example.wma"))));
    // The second read must replace everything from the first: the counts and SDK version below
    // come from silence-1.wma alone.
    ASSERT_TRUE(info.ReadFile(corpusPath(QStringLiteral("silence-1.wma"))));
    EXPECT_EQ(contentAttributeCount(info.Tag()), 3);
    EXPECT_EQ(value(info.Tag(), QStringLiteral("WMFSDKVersion")), QStringLiteral("10.00.00.3646"));
}

TEST(WMAfmtInfo, WritesIntoAFileWithoutDescriptionObjects) {
    // lossless.wma has no Content Description object.
    ScratchDir dir;
    // A file with no Content Description object makes the writer create one for TITLE and ARTIST.
    const QString path = dir.copy(corpusPath(QStringLiteral("lossless.wma")));
    const QByteArray dataBefore = dataHash(path);
    const QByteArray audioBefore = decodedAudioHash(path);
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("TITLE"), QStringLiteral("Lossless title"));
    set(info, QStringLiteral("ARTIST"), QStringLiteral("Артист"));
    save(info, path);
    const HeaderObjects h = walkHeader(path);
    EXPECT_EQ(h.count, quint32(h.objects.size()));
    // Adding an object must also update the object count and the file size recorded in the header.
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    TAsfFile back = readAsf(path);
    EXPECT_EQ(value(back.Tag(), QStringLiteral("TITLE")), QStringLiteral("Lossless title"));
    EXPECT_EQ(value(back.Tag(), QStringLiteral("WMFSDKVersion")), QStringLiteral("12.0.9600.17415"));
    if (!haveMutagen()) return;
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QStringLiteral("Lossless title"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("Author")), QStringLiteral("Артист"));
    // Attributes of the header extension's metadata are carried over.
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/WMADRCPeakReference")), QStringLiteral("23171"));
}

TEST(WMAfmtInfo, RefusesFilesItCannotRewriteSafely) {
    const QByteArray good = readFile(fixturePath(kFixture));
    // Writes v as 8 little-endian bytes at offset at of a copy of b. Offset 16 is the header size,
    // as walkHeader reads it; 30 + 16 is the size field of the first child object, after its
    // 16-byte GUID.
    auto withU64 = [](QByteArray b, int at, quint64 v) {
        for (int i = 0; i < 8; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    QByteArray noData = good;
    // Overwrites 16 bytes at a fixed offset of the fixture with 'x'; the case list below labels
    // the result as having no data object.
    noData.replace(636, 16, QByteArray(16, 'x'));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"not asf", readFile(fixturePath(QStringLiteral("mp3_cbr.mp3")))},
        {"header beyond file", withU64(good, 16, quint64(good.size()) + 1)},
        {"object beyond header", withU64(good, 30 + 16, 5000)},
        {"zero-size object", withU64(good, 30 + 16, 0)},
        {"no data object", noData},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const QString path = dir.path(QStringLiteral("x.wma"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        TAsfFile info;
        // The result of the read is ignored: some of these inputs fail to read and some read but
        // must still not be written.
        info.ReadFile(path);
        // A title is only set when the read produced a tag, so the write has a change to attempt
        // where possible.
        if (info.OwnTag()) set(info, QStringLiteral("TITLE"), QStringLiteral("x"));
        QString error;
        EXPECT_FALSE(writeOwnTag(info, path, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(info.OwnTagInPlace().has_value()) << c.name;
        // A refused write must leave the file byte for byte as it was and leave no temp file
        // behind.
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
        EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty()) << c.name;
    }
}

TEST(WMAfmtInfo, FailedRewriteLeavesTheOriginal) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    const QByteArray before = readFile(path);
    TAsfFile info = readAsf(path);
    set(info, QStringLiteral("TITLE"), QStringLiteral("never written"));
    // The hook makes the rewrite fail at its Flush step; it is cleared right after the call so
    // later writes in the process run normally.
    TFileRewrite::setFaultHook([](TFileRewrite::TStep s) { return s == TFileRewrite::TStep::Flush; });
    QString error;
    const bool ok = writeOwnTag(info, path, &error);
    TFileRewrite::setFaultHook({});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    // The failure comes after data has been written to a temporary file, yet the original file is
    // unchanged and the temp file is removed.
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty());
}

TEST(WMAfmtInfo, ReadRejectsOtherStreams) {
    TAsfFile info;
    // A FLAC file fails to read, leaves the object invalid and exposes no tag.
    EXPECT_FALSE(info.ReadFile(fixturePath(QStringLiteral("flac.flac"))));
    EXPECT_FALSE(info.IsValid());
    EXPECT_EQ(info.OwnTag(), nullptr);
    EXPECT_FALSE(info.ReadFile(QStringLiteral("/nonexistent/file.wma")));
    QFile closed(fixturePath(kFixture));
    // The QFile was never opened, so Read must fail rather than read from it.
    EXPECT_FALSE(info.Read(closed, {}));
}

// After one rewrite, the header's padding takes later edits of the tag in place.
TEST(WMAfmtInfo, PaddingTakesLaterEditsInPlace) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("wma.wma"));
    {
        TAsfFile info = readAsf(path);
        set(info, QStringLiteral("ALBUM"), QStringLiteral("An album title long enough to move the header"));
        save(info, path);
    }
    // Size and audio hash after that first save are the baseline; later edits must keep both.
    const qint64 size = QFile(path).size();
    const QByteArray dataBefore = dataHash(path);
    for (const QString& album :
         {QStringLiteral("Short"), QStringLiteral("Somewhat longer than short"), QStringLiteral("x")}) {
        TAsfFile info = readAsf(path);
        set(info, QStringLiteral("ALBUM"), album);
        // OwnTagInPlace has a value when the edit fits the existing header, so the save needs no
        // full rewrite and the file size stays as it was.
        EXPECT_TRUE(info.OwnTagInPlace().has_value()) << album.toStdString();
        save(info, path);
        EXPECT_EQ(QFile(path).size(), size);
        EXPECT_EQ(dataHash(path), dataBefore);
        EXPECT_EQ(value(readAsf(path).Tag(), QStringLiteral("ALBUM")), album);
        EXPECT_TRUE(ffprobeOpens(path));
        if (haveMutagen()) {
            EXPECT_EQ(mutagenText(mutagenRead(path), QStringLiteral("WM/AlbumTitle")), album);
        }
    }
}
