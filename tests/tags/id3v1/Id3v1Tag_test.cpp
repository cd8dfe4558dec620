/*
 * Tests the 128-byte ID3v1 tag class: parsing hand-built images and files, editing fields through
 * SetValues, rendering back to bytes, and agreeing with mutagen in both directions. The Image
 * builder writes raw bytes at fixed offsets (title at 3, comment at 97, bytes 125 to 127 for the
 * v1.1 zero, track and genre) so each case places exactly the bytes under test. Cross-checks run
 * Python with mutagen on files written here, or parse bytes mutagen produced, and compare views
 * keyed by ID3v2 frame names. One test changes the process-wide ANSI code page and sets it back
 * before ending.
 */
#include "tags/id3v1/Id3v1Tag.h"

#include "common/TestUtil.h"
#include "model/CodePages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Turns UTF-8 literals into QString so expected texts with accented letters compare directly
// against field values.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A 128-byte tag image built field by field; fields are given as raw bytes.
struct Image {
    // Starts as 128 zero bytes with "TAG" at offset 0; every other byte stays zero until a builder
    // call sets it, so an untouched field reads as empty.
    QByteArray bytes = QByteArray(128, '\0');
    Image() { put(0, "TAG"); }
    // Copies b over the image from at, with no terminator added; the caller keeps at + b.size()
    // within 128.
    Image& put(int at, const QByteArray& b) {
        std::memcpy(bytes.data() + at, b.constData(), size_t(b.size()));
        return *this;
    }
    Image& title(const QByteArray& b) { return put(3, b); }
    Image& comment(const QByteArray& b) { return put(97, b); }
    // For single raw bytes such as 125, 126 (track) and 127 (genre), where zero is as meaningful
    // as any other value.
    Image& byte(int at, quint8 v) {
        bytes[at] = char(v);
        return *this;
    }
};

// Returns the first field with that id; a missing field and an empty one both give an empty
// string.
QString fieldOf(const TId3v1Tag& tag, const QString& key) {
    for (const TTagField& f : tag.Fields())
        if (f.id == key) return f.value;
    return {};
}

TId3v1Tag readPath(const QString& path) {
    // A file that cannot be opened leaves a default tag, which reports itself as not valid.
    QFile file(path);
    TId3v1Tag tag;
    if (file.open(QIODevice::ReadOnly)) tag.Read(file);
    return tag;
}

void set(TId3v1Tag& tag, const QString& key, const QStringList& values) {
    QString why;
    // ASSERT_TRUE leaves only this helper, so a refused value is reported while the calling test
    // goes on.
    ASSERT_TRUE(tag.SetValues(key, values, &why)) << why.toStdString();
}

// mutagen's reading of the last 128 bytes of each file: frame -> text; null without a tag.
QList<QJsonObject> mutagenViews(const QStringList& paths) {
    // One Python run over all paths, one printed line each; TCON comes out as its first genre
    // name, and a file without a tag prints null, which toObject turns into an empty object.
    const auto r = testutil::python("import sys, json\n"
                                    "from mutagen.id3 import ParseID3v1\n"
                                    "for p in sys.argv[1:]:\n"
                                    "    f = ParseID3v1(open(p, 'rb').read()[-128:])\n"
                                    "    print(json.dumps({'v1': None if f is None else "
                                    "{k: v.genres[0] if k == 'TCON' else str(v) for k, v in f.items()}}))\n",
                                    paths);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    QList<QJsonObject> out;
    for (const QJsonObject& o : testutil::jsonLines(r.out)) out << o["v1"].toObject();
    EXPECT_EQ(out.size(), paths.size());
    return out;
}

// Each row is an image and what parsing it must give; the rows that fail expect genre id 255 and
// empty texts, which is what a tag that did not parse shows.
TEST(ID3v1Load, EdgeCases) {
    const struct {
        const char* name;
        QByteArray buf;
        bool ok;
        // True when the tag must read as plain v1: the rows show v1.1 needs byte 125 zero and byte
        // 126 non-zero, so 29 'c' bytes from 97 reach byte 125 and keep it v1, the 7 at byte 126
        // being dropped as a trailing control.
        bool v1;
        const char* track;
        const char* title;
        const char* comment;
        // Genre 147 is the last id the rows expect a name for; 148 and 255 keep their id but show
        // no genre text.
        qint32 genreId;
        const char* genre;
    } cases[] = {
        {"127 bytes", QByteArray(Image().bytes.left(127)), false, true, "", "", "", 255, ""},
        {"bare TAG", Image().bytes, true, true, "", "", "", 0, "Blues"},
        {"v1.1 track 7", Image().comment(QByteArray(28, 'c')).byte(126, 7).byte(127, 17).bytes, true, false,
         "7", "", "cccccccccccccccccccccccccccc", 17, "Rock"},
        {"track byte 0 is v1", Image().comment("hi").byte(126, 0).bytes, true, true, "", "", "hi", 0,
         "Blues"},
        {"byte 125 set is v1", Image().comment(QByteArray(29, 'c')).byte(126, 7).bytes, true, true, "", "",
         "ccccccccccccccccccccccccccccc", 0, "Blues"},
        {"genre 255", Image().byte(127, 255).bytes, true, true, "", "", "", 255, ""},
        {"genre 147", Image().byte(127, 147).bytes, true, true, "", "", "", 147, "Synthpop"},
        {"genre 148", Image().byte(127, 148).bytes, true, true, "", "", "", 148, ""},
        {"trailing blanks", Image().title("abc   ").bytes, true, true, "", "abc", "", 0, "Blues"},
        {"trailing controls", Image().title("abc\t\x01 ").bytes, true, true, "", "abc", "", 0, "Blues"},
        {"30 bytes whole", Image().title(QByteArray(30, 'T')).bytes, true, true, "",
         "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "", 0, "Blues"},
        {"zero ends text", Image().title(QByteArray("ab\0cd", 5)).bytes, true, true, "", "ab", "", 0,
         "Blues"},
        {"code page 1252", Image().title("caf\xe9 \x80").bytes, true, true, "", "caf\u00e9 \u20ac", "", 0,
         "Blues"},
        {"lower-case tag", Image().put(0, "tag").bytes, false, true, "", "", "", 255, ""},
        {"APEv2 footer tail", Image().put(96, QByteArray("APETAGEX\xD0\x07\0\0", 12)).bytes, false, true, "",
         "", "", 255, ""},
        {"APEv1 footer tail", Image().put(96, QByteArray("APETAGEX\xE8\x03\0\0", 12)).bytes, false, true, "",
         "", "", 255, ""},
    };
    // Every row also checks that parsing alone marks nothing modified or damaged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TId3v1Tag tag;
        EXPECT_EQ(tag.Parse(c.buf), c.ok);
        EXPECT_EQ(tag.IsValid(), c.ok);
        EXPECT_FALSE(tag.IsModified());
        EXPECT_FALSE(tag.IsDamaged());
        // Rows that fail to parse expect IsV11 false as well.
        EXPECT_EQ(tag.IsV11(), !c.v1);
        EXPECT_EQ(fieldOf(tag, "TRACK"), c.track);
        EXPECT_EQ(fieldOf(tag, "TITLE"), U(c.title));
        EXPECT_EQ(fieldOf(tag, "COMMENT"), U(c.comment));
        EXPECT_EQ(tag.GenreID(), c.genreId);
        EXPECT_EQ(fieldOf(tag, "GENRE"), U(c.genre));
        // What is not a tag shows nothing.
        if (!c.ok) {
            EXPECT_TRUE(tag.Fields().isEmpty());
        }
    }
}

// Both fixtures carry the same v1.1 tag, and fields come out in the fixed order title, artist,
// album, year, comment, track, genre; mp3_cbr has no tag, and Read on a QFile never opened returns
// false.
TEST(ID3v1Load, Fixtures) {
    for (const char* name : {"mp3_id3v1.mp3", "mp3_apev2.mp3"}) {
        SCOPED_TRACE(name);
        const TId3v1Tag tag = readPath(testutil::fixturePath(name));
        ASSERT_TRUE(tag.IsValid());
        EXPECT_TRUE(tag.IsV11());
        QStringList shown;
        for (const TTagField& f : tag.Fields()) shown << f.id + "=" + f.value;
        EXPECT_EQ(shown, (QStringList{"TITLE=Test Tone", "ARTIST=Test Artist", "ALBUM=Test Album",
                                      "YEAR=2021", "COMMENT=ID3v1 comment", "TRACK=7", "GENRE=Rock"}));
        EXPECT_EQ(tag.GenreID(), 17);
    }
    EXPECT_FALSE(readPath(testutil::fixturePath("mp3_cbr.mp3")).IsValid());
    QFile closed(testutil::missingPath("no-such-file.mp3"));
    TId3v1Tag none;
    EXPECT_FALSE(none.Read(closed));
}

// A stream of exactly 128 bytes is enough; 127 bytes fails, and that failed Read also drops the
// fields left by the earlier successful one on the same object.
TEST(ID3v1Load, ExactlyOneTagLongStream) {
    QByteArray data = Image().title("x").bytes;
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    TId3v1Tag tag;
    EXPECT_TRUE(tag.Read(buf));
    EXPECT_EQ(fieldOf(tag, "TITLE"), "x");
    QByteArray shorter = data.left(127);
    QBuffer sbuf(&shorter);
    ASSERT_TRUE(sbuf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(tag.Read(sbuf));
    EXPECT_TRUE(tag.Fields().isEmpty());
}

// Texts longer than their field are cut to its width, 30 for the title and 4 for the year, and
// setting a value that cuts to what is already stored counts as no change.
TEST(ID3v1Edit, TextsAreCutAndTrackSwitchesVersion) {
    TId3v1Tag tag;
    set(tag, "TITLE", {QString(31, 'a')});
    EXPECT_EQ(fieldOf(tag, "TITLE"), QString(30, 'a'));
    EXPECT_TRUE(tag.IsModified());
    set(tag, "YEAR", {"20210"});
    EXPECT_EQ(fieldOf(tag, "YEAR"), "2021");

    TId3v1Tag again;
    again.Parse(tag.Render());
    EXPECT_FALSE(again.IsModified());
    set(again, "TITLE", {QString(40, 'a')}); // cuts to the stored text: no change
    EXPECT_FALSE(again.IsModified());

    set(tag, "COMMENT", {QString(30, 'c')});
    EXPECT_EQ(fieldOf(tag, "COMMENT").size(), 30);
    set(tag, "TRACK", {"5"});
    // Setting a track makes the tag v1.1 and shrinks the comment room from 30 to 28 bytes;
    // clearing the track gives the room back for later values without restoring text already cut.
    EXPECT_TRUE(tag.IsV11());
    EXPECT_EQ(fieldOf(tag, "COMMENT"), QString(28, 'c')) << "the track byte takes the comment's end";
    set(tag, "COMMENT", {QString(30, 'd')});
    EXPECT_EQ(fieldOf(tag, "COMMENT"), QString(28, 'd'));
    set(tag, "TRACK", {});
    EXPECT_FALSE(tag.IsV11());
    set(tag, "COMMENT", {QString(30, 'e')});
    EXPECT_EQ(fieldOf(tag, "COMMENT"), QString(30, 'e'));
    // Several values of a text are joined.
    set(tag, "ARTIST", {"One", "Two"});
    EXPECT_EQ(fieldOf(tag, "ARTIST"), "One/Two");
}

// Each row edits a fresh v1.1 tag with comment "keep", track 3 and genre byte 40, and the comment
// must survive every change; a track keeps the number before a slash and only 1 to 255, genre
// names match in any case, and "(13)" picks id 13 directly.
TEST(ID3v1Edit, TrackAndGenreValues) {
    struct Row {
        const char* key;
        QStringList values;
        const char* shown; // the field afterwards
        int genreId;       // -1: not checked
    };
    const Row rows[] = {
        {"TRACK", {"7"}, "7", -1},
        {"TRACK", {"7/9"}, "7", -1},
        {"TRACK", {"255"}, "255", -1},
        // What the byte cannot hold leaves no track rather than a stale one.
        {"TRACK", {"256"}, "", -1},
        {"TRACK", {"A1"}, "", -1},
        {"TRACK", {"0"}, "", -1},
        {"TRACK", {}, "", -1},
        {"GENRE", {"Rock"}, "Rock", 17},
        {"GENRE", {"ROCK"}, "Rock", 17},
        {"GENRE", {"(13)"}, "Pop", 13},
        {"GENRE", {"Synthpop"}, "Synthpop", 147},
        // A genre outside the list gives no genre, not the old one.
        {"GENRE", {"No Such Genre"}, "", 255},
        {"GENRE", {}, "", 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + " " + r.values.join(',').toStdString());
        TId3v1Tag tag;
        tag.Parse(Image().comment("keep").byte(126, 3).byte(127, 40).bytes);
        set(tag, r.key, r.values);
        EXPECT_EQ(fieldOf(tag, r.key), r.shown);
        if (r.genreId >= 0) {
            EXPECT_EQ(tag.GenreID(), r.genreId);
        }
        EXPECT_EQ(fieldOf(tag, "COMMENT"), "keep");
    }
}

// Keys outside the seven fixed fields are refused with a reason and leave the rendered image as it
// was; pictures are refused unless the list is empty; Clear drops every field, renders the same
// bytes as a new tag and counts as a change.
TEST(ID3v1Edit, WhatTheTagCannotHoldIsRefused) {
    TId3v1Tag tag;
    tag.Parse(Image().title("t").byte(126, 4).bytes);
    const QByteArray before = tag.Render();
    for (const char* key : {"TOTALTRACKS", "MOOD", "ALBUMARTIST", "DISC"}) {
        SCOPED_TRACE(key);
        QString why;
        EXPECT_FALSE(tag.SetValues(key, {"1"}, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(tag.Render(), before);
    }
    TEmbeddedArt art;
    art.PData = "x";
    QString why;
    EXPECT_FALSE(tag.SetPictures({art}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(tag.SetPictures({}, nullptr));
    EXPECT_TRUE(tag.Pictures().isEmpty());
    tag.Clear();
    EXPECT_TRUE(tag.Fields().isEmpty());
    EXPECT_EQ(tag.Render(), TId3v1Tag().Render());
    EXPECT_TRUE(tag.IsModified());
}

TEST(ID3v1Edit, UntouchedFieldsKeepTheirBytes) {
    // Bytes after a field's zero, as some writers leave them, are part of what is kept.
    const QByteArray image = Image()
                                 .title("Title")
                                 .put(33, QByteArray("Artist\0junk", 11))
                                 .put(63, "Album")
                                 .put(93, "1999")
                                 .comment(QByteArray("Comment\0more junk here  ", 24))
                                 .byte(126, 5)
                                 .byte(127, 150)
                                 .bytes;
    // Each range is the half-open byte span one edit may change; TRACK spans 125 and 126 since the
    // zero and the track byte go together, and everything outside the span, junk after zeros
    // included, must match the original.
    struct Range {
        const char* key;
        int from;
        int to; // the bytes the edit may change
    };
    const Range ranges[] = {{"TITLE", 3, 33},     {"ARTIST", 33, 63},  {"ALBUM", 63, 93},  {"YEAR", 93, 97},
                            {"COMMENT", 97, 125}, {"TRACK", 125, 127}, {"GENRE", 127, 128}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.key);
        TId3v1Tag tag;
        ASSERT_TRUE(tag.Parse(image));
        // Before any edit, parsing and rendering must give the image back byte for byte.
        EXPECT_EQ(tag.Render(), image);
        set(tag, r.key, {r.key == QString("TRACK") ? "9" : r.key == QString("GENRE") ? "Jazz" : "x"});
        const QByteArray after = tag.Render();
        EXPECT_EQ(after.left(r.from), image.left(r.from));
        EXPECT_EQ(after.mid(r.to), image.mid(r.to));
        // The edit must change something, so an ignored edit cannot pass the span checks alone.
        EXPECT_NE(after, image);
    }
}

// A 31-character artist fills all 30 bytes with no terminator, an unset album is 30 zeros, the
// track makes byte 125 zero and byte 126 the number, and genre "Jazz" lands as byte 8.
TEST(ID3v1Render, ImageLayout) {
    TId3v1Tag tag;
    set(tag, "TITLE", {"abc"});
    set(tag, "ARTIST", {QString(31, 'R')});
    set(tag, "YEAR", {"1999"});
    set(tag, "COMMENT", {"note"});
    set(tag, "TRACK", {"9"});
    set(tag, "GENRE", {"Jazz"});
    const QByteArray img = tag.Render();
    ASSERT_EQ(img.size(), 128);
    EXPECT_EQ(img.left(3), "TAG");
    EXPECT_EQ(img.mid(3, 30), QByteArray("abc") + QByteArray(27, '\0'));
    EXPECT_EQ(img.mid(33, 30), QByteArray(30, 'R'));
    EXPECT_EQ(img.mid(63, 30), QByteArray(30, '\0'));
    EXPECT_EQ(img.mid(93, 4), "1999");
    EXPECT_EQ(img.mid(97, 28), QByteArray("note") + QByteArray(24, '\0'));
    EXPECT_EQ(img[125], '\0');
    EXPECT_EQ(img[126], '\x09');
    EXPECT_EQ(quint8(img[127]), 8);

    // Rendering into a caller buffer needs at least 128 bytes and a non-null pointer; otherwise it
    // returns false.
    char buffer[128];
    EXPECT_TRUE(tag.Render(buffer, sizeof buffer));
    EXPECT_EQ(QByteArray(buffer, 128), img);
    char small[127];
    EXPECT_FALSE(tag.Render(small, sizeof small));
    EXPECT_FALSE(tag.Render(nullptr, 128));
}

TEST(ID3v1Render, RoundTrips) {
    // For each track, none included, parsing the render gives the same bytes and fields whatever
    // the current code page does to the accented title, and the tag is v1.1 only when a track is
    // set.
    for (const char* track : {"", "1", "255"}) {
        SCOPED_TRACE(track);
        TId3v1Tag tag;
        set(tag, "TITLE", {U("Caf\u00e9 \u20ac")});
        set(tag, "ARTIST", {"Artist"});
        set(tag, "ALBUM", {QString(30, 'L')});
        set(tag, "YEAR", {"2001"});
        set(tag, "TRACK", {track});
        set(tag, "COMMENT", {QString(30, 'm')});
        set(tag, "GENRE", {QString(track).isEmpty() ? "" : "Acid Jazz"});
        TId3v1Tag back;
        back.Parse(tag.Render());
        ASSERT_TRUE(back.IsValid());
        EXPECT_EQ(back.Render(), tag.Render());
        QStringList a, b;
        for (const TTagField& f : tag.Fields()) a << f.id + "=" + f.value;
        for (const TTagField& f : back.Fields()) b << f.id + "=" + f.value;
        EXPECT_EQ(a, b);
        EXPECT_EQ(fieldOf(back, "TRACK"), track);
        EXPECT_EQ(back.IsV11(), QString(track) != "");
    }
}

TEST(ID3v1Render, AnsiCodePages) {
    // The code page is process-wide, so it is saved here and set back at the end; under 1251 each
    // of the six letters becomes one byte, followed by the field's zero.
    const int saved = AnsiCodePage();
    SetAnsiCodePage(1251);
    TId3v1Tag tag;
    set(tag, "TITLE", {U("\u041f\u0440\u0438\u0432\u0435\u0442")});
    QByteArray img = tag.Render();
    EXPECT_EQ(img.mid(3, 7), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\0", 7));
    TId3v1Tag back;
    back.Parse(img);
    EXPECT_EQ(fieldOf(back, "TITLE"), fieldOf(tag, "TITLE"));

    // Double-byte text longer than the field is cut between characters, never inside one.
    SetAnsiCodePage(932);
    set(tag, "TITLE", {"a" + QString(15, QChar(0x65e5))});
    img = tag.Render();
    // Under 932, "a" plus 15 double-byte characters needs 1 + 30 = 31 bytes; the last character
    // cannot be split, so 29 bytes are kept and a single zero fills the field's last byte.
    EXPECT_EQ(img.mid(3, 30).count('\0'), 1);
    back.Parse(img);
    EXPECT_EQ(fieldOf(back, "TITLE"), "a" + QString(14, QChar(0x65e5)));
    // A track byte taking the end of a double-byte comment cuts it between characters too.
    TId3v1Tag dbcs;
    set(dbcs, "COMMENT", {QString(15, QChar(0x65e5))});
    set(dbcs, "TRACK", {"2"});
    // Fifteen double-byte characters fill the 30-byte comment; the track leaves 28 bytes, which
    // hold exactly 14 of them.
    EXPECT_EQ(fieldOf(dbcs, "COMMENT"), QString(14, QChar(0x65e5)));
    SetAnsiCodePage(saved);
}

// The audio file with an APEv2 tag (no header) whose last item's data puts "TAG"
// exactly 128 bytes before the end of the file.
QByteArray WithApeTrap(const QByteArray& audio) {
    // The value is 104 + 3 + 93 = 200 bytes; after "TAG" come 93 'y' bytes and the 32-byte footer,
    // 125 bytes, so "TAG" starts exactly 128 bytes from the end.
    const QByteArray value = QByteArray(104, 'x') + "TAG" + QByteArray(93, 'y');
    QByteArray item;
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    // The item is length, flags, key with its zero, then the value: 4 + 4 + 8 + 200 = 216 bytes,
    // and the footer's size field counts that plus its own 32.
    le32(item, quint32(value.size()));
    le32(item, 0);
    item += QByteArray("Comment", 8); // key and its terminating zero
    item += value;
    QByteArray footer("APETAGEX");
    le32(footer, 2000);
    le32(footer, quint32(item.size() + 32));
    le32(footer, 1);
    le32(footer, 0);
    footer += QByteArray(8, '\0');
    return audio + item + footer;
}

// The last 128 bytes pass a plain "TAG" check, yet IsTag and Parse must both refuse them, as with
// the APE footer rows of the edge cases.
TEST(ID3v1Load, ApeTailIsNotATag) {
    const QByteArray trapped = WithApeTrap(testutil::readFile(testutil::fixturePath("mp3_cbr.mp3")));
    ASSERT_EQ(trapped.mid(trapped.size() - 128, 3), "TAG");
    EXPECT_FALSE(TId3v1Tag::IsTag(trapped.right(128)));
    TId3v1Tag tag;
    EXPECT_FALSE(tag.Parse(trapped.right(128)));
    EXPECT_TRUE(tag.Fields().isEmpty()) << "the APE bytes never become fields";
}

// Edits of one field on real files: the tag put back in place of the old one, mutagen's
// view of it equal but for the edited frame, the other fields byte for byte.
TEST(ID3v1Edit, OneFieldOnRealFiles) {
    // Each source must already end in an ID3v1 tag; every edit writes its own copy with only the
    // last 128 bytes replaced, so views[0] is the untouched source and views[i + 1] belongs to
    // edits[i].
    NEED_ORACLE(testutil::haveMutagen());
    struct Edit {
        const char* key;
        QStringList values;
        const char* frame; // mutagen's frame of the field
        const char* shown; // mutagen's text afterwards; empty: the frame is gone
    };
    const Edit edits[] = {
        {"TITLE", {U("Caf\u00e9 edit")}, "TIT2", "Caf\u00e9 edit"},
        {"ARTIST", {"New Artist"}, "TPE1", "New Artist"},
        {"ALBUM", {"New Album"}, "TALB", "New Album"},
        {"YEAR", {"1987"}, "TDRC", "1987"},
        {"COMMENT", {"New comment"}, "COMM", "New comment"},
        {"TRACK", {"12"}, "TRCK", "12"},
        {"GENRE", {"Jazz"}, "TCON", "Jazz"},
        {"GENRE", {"Not A Genre"}, "TCON", ""},
        {"ARTIST", {}, "TPE1", ""},
    };
    const QStringList sources = {
        testutil::fixturePath("mp3_id3v1.mp3"),    testutil::fixturePath("mp3_apev2.mp3"),
        testutil::corpusPath("ape-id3v1.mp3"),     testutil::corpusPath("tagged.tta"),
        testutil::corpusPath("tagged.wv"),         testutil::corpusPath("rare_frames.mp3"),
        testutil::corpusPath("mac-399-tagged.ape")};
    testutil::ScratchDir dir;
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const QByteArray original = testutil::readFile(source);
        TId3v1Tag read;
        ASSERT_TRUE(read.Parse(original.right(128)));
        QStringList paths = {source};
        for (const Edit& e : edits) {
            TId3v1Tag tag = read;
            set(tag, e.key, e.values);
            // Prefixing the count of paths so far keeps names distinct: the first edit writes "1-"
            // plus the file name, the next "2-".
            const QString path =
                dir.path(QString("%1-%2").arg(paths.size()).arg(QFileInfo(source).fileName()));
            ASSERT_TRUE(testutil::writeFile(path, original.left(original.size() - 128) + tag.Render()));
            paths << path;
        }
        const QList<QJsonObject> views = mutagenViews(paths);
        ASSERT_EQ(views.size(), paths.size());
        for (int i = 0; i < int(std::size(edits)); ++i) {
            const Edit& e = edits[i];
            SCOPED_TRACE(e.key);
            QJsonObject before = views[0];
            QJsonObject after = views[i + 1];
            // A frame mutagen no longer shows reads as an empty string, which is what rows with an
            // empty shown text expect.
            EXPECT_EQ(after[e.frame].toString(), U(e.shown));
            before.remove(e.frame);
            after.remove(e.frame);
            // Apart from the edited frame, mutagen must see the same frames and texts as before
            // the edit.
            EXPECT_EQ(after, before);
            const QByteArray now = testutil::readFile(paths[i + 1]);
            // Everything before the tag stays byte for byte.
            EXPECT_EQ(now.left(now.size() - 128), original.left(original.size() - 128));
        }
    }
}

TEST(ID3v1CrossCheck, MutagenReadsWhatWeWrite) {
    // Appends a rendered tag to a file that has none and checks each frame mutagen reads back; the
    // 30-character album fills its field with no terminator.
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    const QString path = dir.path("written.mp3");
    TId3v1Tag tag;
    set(tag, "TITLE", {U("Caf\u00e9 au lait")});
    set(tag, "ARTIST", {"Some Artist"});
    set(tag, "ALBUM", {QString(30, 'A')});
    set(tag, "YEAR", {"1987"});
    set(tag, "TRACK", {"12"});
    set(tag, "COMMENT", {"short comment"});
    set(tag, "GENRE", {"Rock"});
    ASSERT_TRUE(
        testutil::writeFile(path, testutil::readFile(testutil::fixturePath("mp3_cbr.mp3")) + tag.Render()));
    const QJsonObject v = mutagenViews({path}).value(0);
    EXPECT_EQ(v["TIT2"].toString(), U("Caf\u00e9 au lait"));
    EXPECT_EQ(v["TPE1"].toString(), "Some Artist");
    EXPECT_EQ(v["TALB"].toString(), QString(30, 'A'));
    EXPECT_EQ(v["TDRC"].toString(), "1987");
    EXPECT_EQ(v["COMM"].toString(), "short comment");
    EXPECT_EQ(v["TRCK"].toString(), "12");
    EXPECT_EQ(v["TCON"].toString(), "Rock");
}

TEST(ID3v1CrossCheck, WeReadWhatMutagenWrites) {
    NEED_ORACLE(testutil::haveMutagen());
    // mutagen builds a 128-byte tag from ID3v2 frames and writes it raw to stdout, so r.out is the
    // tag image itself.
    const auto r =
        testutil::python("import sys\n"
                         "from mutagen.id3 import MakeID3v1, TIT2, TPE1, TALB, TDRC, COMM, TRCK, TCON\n"
                         "d = {'TIT2': TIT2(text=['Na\\u00efve']), 'TPE1': TPE1(text=['Band']),\n"
                         "     'TALB': TALB(text=['Record']), 'TDRC': TDRC(text=['1970']),\n"
                         "     'COMM': COMM(text=['words']), 'TRCK': TRCK(text=['4']),\n"
                         "     'TCON': TCON(text=['Jazz'])}\n"
                         "sys.stdout.buffer.write(MakeID3v1(d))\n");
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.out.size(), 128);
    TId3v1Tag tag;
    ASSERT_TRUE(tag.Parse(r.out));
    QStringList shown;
    for (const TTagField& f : tag.Fields()) shown << f.id + "=" + f.value;
    EXPECT_EQ(shown, (QStringList{U("TITLE=Na\u00efve"), "ARTIST=Band", "ALBUM=Record", "YEAR=1970",
                                  "COMMENT=words", "TRACK=4", "GENRE=Jazz"}));
}

// Corpus files may or may not hold a tag; each one that parses must stay within the field widths
// and render back to exactly the file's last 128 bytes, and at least one file overall must hold a
// tag.
TEST(ID3v1Corpus, EveryFileReadsWithoutCrash) {
    const QStringList files = testutil::corpusFiles();
    if (files.isEmpty()) GTEST_SKIP() << "no corpus";
    int tags = 0;
    for (const QString& f : files) {
        const TId3v1Tag tag = readPath(f);
        // Whatever was read stays within the field widths and renders back unchanged.
        if (tag.IsValid()) {
            ++tags;
            EXPECT_LE(fieldOf(tag, "TITLE").size(), 30) << f.toStdString();
            EXPECT_LE(fieldOf(tag, "COMMENT").size(), 30) << f.toStdString();
            EXPECT_LE(tag.GenreID(), 255);
            EXPECT_EQ(tag.Render(), testutil::readFile(f).right(128)) << f.toStdString();
        }
    }
    EXPECT_GT(tags, 0); // the corpus holds files with ID3v1 tags
}

} // namespace
