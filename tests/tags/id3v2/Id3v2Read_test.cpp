/*
 * Reads ID3v2 tags with TId3v2Tag, from fixture files and from byte strings built with the support
 * helpers (tag, frame22/23/24, latin1Text, synchsafe, be32), and checks the fields, pictures,
 * size, version and damage flag it reports. One parameterised test reads a fixture of each version
 * from 2.2 to 2.4 and, when mutagen is available, compares size and title with it. Other tests
 * cover header and extended-header sizes, unsynchronisation, length indicators, compression, text
 * encodings, frame kinds, junk and bad sizes. A damaged tag must refuse Render and give a reason.
 * Several tests reuse one TId3v2Tag across readBytes calls, so each read must replace the previous
 * result.
 */
#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

// Expected values for one fixture. fixtureTag is the value of the TXXX frame described as FIXTURE,
// and unicode is what UnicodeName should report ("" for 2.2).
struct FixtureCase {
    const char* file;
    int version;
    const char* title;
    const char* comment;
    const char* fixtureTag;
    const char* unicode;
};

class ID3v2Fixture : public ::testing::TestWithParam<FixtureCase> {};

} // namespace

TEST_P(ID3v2Fixture, ReadsEveryField) {
    const FixtureCase& c = GetParam();
    const QString path = testutil::fixturePath(c.file);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    ASSERT_TRUE(t.IsValid());
    EXPECT_FALSE(t.IsDamaged()) << t.DamageReason().toStdString();
    EXPECT_EQ(t.Version(), c.version);
    // A 2.2 tag is not written back as 2.2. It gets 3, like a 2.3 tag.
    EXPECT_EQ(t.WriteVersion(), c.version == 4 ? 4 : 3);
    EXPECT_EQ(value(t, "TITLE"), QString::fromUtf8(c.title));
    EXPECT_EQ(value(t, "ARTIST"), "Test Artist");
    EXPECT_EQ(value(t, "ALBUM"), "Test Album");
    EXPECT_EQ(value(t, "YEAR"), "2021");
    EXPECT_EQ(value(t, "TRACK"), "3");
    EXPECT_EQ(value(t, "TOTALTRACKS"), "12");
    EXPECT_EQ(values(t, "GENRE"), QStringList{"Rock"}) << "(17) and Rock alike";
    EXPECT_EQ(value(t, "COMMENT"), c.comment);
    EXPECT_EQ(values(t, "FIXTURE"), QStringList{c.fixtureTag}) << "TXXX under its description";
    EXPECT_EQ(t.UnicodeName(), c.unicode);

    const QList<TEmbeddedArt> pictures = t.Pictures();
    ASSERT_EQ(pictures.size(), 1);
    const TEmbeddedArt& p = pictures[0];
    EXPECT_EQ(p.PType, 3);
    EXPECT_EQ(p.MIME, "image/jpeg");
    EXPECT_EQ(p.Description, "front");
    EXPECT_EQ(p.PData, testutil::readFile(testutil::fixturePath("cover.jpg")));

    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
        // Size is the full tag length that mutagen reports, header included.
        EXPECT_EQ(t.Size(), m["size"].toInteger());
        EXPECT_EQ(value(t, "TITLE"), m["frames"].toObject()["TIT2"].toArray()[0].toString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ID3v2Fixture,
    ::testing::Values(FixtureCase{"mp3_id3v22.mp3", 2, "Test Tone", "ID3v2.2 comment", "id3v22", ""},
                      FixtureCase{"mp3_id3v23.mp3", 3, "Тестовый тон", "ID3v2.3 comment", "id3v23", "utf16"},
                      FixtureCase{"mp3_id3v24.mp3", 4, "Test Tone ✓ Ünicode", "ID3v2.4 comment", "id3v24",
                                  "utf8"}),
    [](const auto& info) { return std::string(QByteArray(info.param.file).replace('.', '_').constData()); });

TEST(ID3v2Read, NoTagAndShortFiles) {
    TId3v2Tag t;
    // A file with no tag still reads successfully, but gives an invalid, empty, undamaged tag.
    ASSERT_TRUE(t.ReadFromFile(testutil::fixturePath("mp3_cbr.mp3")));
    EXPECT_FALSE(t.IsValid());
    EXPECT_FALSE(t.IsDamaged());
    EXPECT_TRUE(t.Fields().isEmpty());
    // A header cut short is a damaged tag, not the absence of one: writing a new tag in
    // front of it would leave its bytes in the file.
    for (const QByteArray& cut : {QByteArray("ID3\x03"), QByteArray("ID3\x04\0\0\0\0\0", 9)}) {
        EXPECT_TRUE(readBytes(t, cut));
        EXPECT_TRUE(t.IsValid());
        EXPECT_TRUE(t.IsDamaged());
        EXPECT_EQ(t.Size(), 0);
    }
    // An unreadable path makes ReadFromFile fail and leaves the tag invalid.
    EXPECT_FALSE(t.ReadFromFile(QStringLiteral("/nonexistent/file.mp3")));
    EXPECT_FALSE(t.IsValid());
}

TEST(ID3v2Read, HeaderSizeRules) {
    // Version 5: valid, no frames, size from the header; not ours to write.
    TId3v2Tag t;
    // Byte 3 of the header holds version 5. The last argument adds 20 padding bytes inside the
    // declared size, and the appended 'A's lie beyond it.
    QByteArray v5 = tag(5, 0, frame23("TIT2", latin1Text("x")), 20);
    v5.append(QByteArray(100, 'A'));
    ASSERT_TRUE(readBytes(t, v5));
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.Version(), 5);
    EXPECT_TRUE(t.Fields().isEmpty());
    // 10 header bytes, a 12-byte TIT2 frame (10 header bytes plus encoding byte and "x") and 20
    // padding bytes.
    EXPECT_EQ(t.Size(), 10 + 12 + 20);
    EXPECT_TRUE(t.IsDamaged());

    // Declared size beyond the file: size 0, damaged, the frames read as far as the file goes.
    QByteArray big =
        tag(3, 0, frame23("TIT2", latin1Text("x")) + frame23("TPE1", latin1Text("cut off")), 1000);
    // Keeps the 10-byte header, the 12-byte TIT2 frame and 13 bytes of TPE1, which is its 10-byte
    // header and 3 of its 8 data bytes. So only the title survives.
    big.truncate(35);
    ASSERT_TRUE(readBytes(t, big));
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.Size(), 0);
    EXPECT_TRUE(t.IsDamaged());
    EXPECT_EQ(value(t, "TITLE"), "x");
    EXPECT_EQ(value(t, "ARTIST"), "<none>");

    // A tag that fills the whole file exactly is read in full.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("TIT2", latin1Text("whole")))));
    EXPECT_EQ(value(t, "TITLE"), "whole");
    EXPECT_FALSE(t.IsDamaged());

    // Footer flag adds 10 more bytes.
    QByteArray withFooter = tag(4, 0x10, frame24("TIT2", latin1Text("f")));
    // The footer is "3DI", version 4, revision 0, flags 0x10 and the synchsafe body size of 12.
    withFooter.append(QByteArray("3DI\x04\x00\x10", 6) + synchsafe(12));
    ASSERT_TRUE(readBytes(t, withFooter));
    EXPECT_EQ(t.Size(), 10 + 12 + 10);
    EXPECT_EQ(value(t, "TITLE"), "f");
}

TEST(ID3v2Read, Unsynchronisation) {
    TId3v2Tag t;
    // Version 2.3: the whole tag; FF 00 E0 reads as FF E0.
    // Frame sizes count the bytes before unsynchronisation was applied to the whole tag.
    QByteArray body23 = frame23("TIT2", QByteArray("\x00"
                                                   "a\xFF\xE0"
                                                   "b",
                                                   5)) +
                        frame23("TPE1", latin1Text("c"));
    // Frame sizes still count the 5 original bytes. The 0x80 header flag makes the reader drop the
    // 00 after FF before it walks the frames.
    body23.replace(QByteArray("\xFF\xE0"), QByteArray("\xFF\x00\xE0", 3));
    const QByteArray v23 = tag(3, 0x80, body23);
    ASSERT_TRUE(readBytes(t, v23));
    EXPECT_EQ(value(t, "TITLE"), QString::fromLatin1("a\xFF\xE0"
                                                     "b"));
    EXPECT_EQ(value(t, "ARTIST"), "c");

    // Version 2.4: per frame, by the frame's flag or the tag's flag.
    const QByteArray data = QByteArray("\x00"
                                       "a\xFF\x00\xE0",
                                       5);
    // Frame flag 0x0002 undoes unsynchronisation for TIT2 only. TPE1 keeps the 00, which in
    // Latin-1 text separates two values.
    ASSERT_TRUE(readBytes(t, tag(4, 0, frame24("TIT2", data, 0x0002) + frame24("TPE1", data))));
    EXPECT_EQ(value(t, "TITLE"), QString::fromLatin1("a\xFF\xE0"));
    EXPECT_EQ(values(t, "ARTIST"), (QStringList{QString::fromLatin1("a\xFF"), QString::fromLatin1("\xE0")}))
        << "no unsync on TPE1";
    ASSERT_TRUE(readBytes(t, tag(4, 0x80, frame24("TIT2", data))));
    EXPECT_EQ(value(t, "TITLE"), QString::fromLatin1("a\xFF\xE0"));
}

TEST(ID3v2Read, ExtendedHeaders) {
    TId3v2Tag t;
    // 2.3: size without its own 4 bytes (here 10 = flags, padding size and CRC).
    const QByteArray ext23 = be32(10) + QByteArray("\x80\x00"
                                                   "\x00\x00\x00\x00"
                                                   "CRCX",
                                                   10);
    ASSERT_TRUE(readBytes(t, tag(3, 0x40, ext23 + frame23("TIT2", latin1Text("e3")))));
    EXPECT_EQ(value(t, "TITLE"), "e3");
    EXPECT_FALSE(t.IsDamaged());
    // 2.4: synchsafe size including itself; CRC bytes that look like a frame ID.
    const QByteArray ext24 = synchsafe(12) + QByteArray("\x01\x20"
                                                        "ABCDE\x00",
                                                        8);
    ASSERT_TRUE(readBytes(t, tag(4, 0x40, ext24 + frame24("TIT2", latin1Text("e4")))));
    EXPECT_EQ(value(t, "TITLE"), "e4");
    EXPECT_FALSE(t.IsDamaged());
    // Sizes an extended header cannot have (below its minimum, past the tag): damaged, and
    // nothing is thrown.
    for (const QByteArray& bad : {tag(4, 0x40, synchsafe(5) + frame24("TIT2", latin1Text("x"))),
                                  tag(4, 0x40, synchsafe(500) + frame24("TIT2", latin1Text("x"))),
                                  tag(3, 0x40, be32(2) + frame23("TIT2", latin1Text("x")))}) {
        ASSERT_TRUE(readBytes(t, bad));
        EXPECT_TRUE(t.IsValid());
        EXPECT_TRUE(t.IsDamaged());
        QString why;
        // Render takes the room the tag may fill, and here returns nothing, with a reason naming
        // the extended header.
        EXPECT_TRUE(t.Render(t.Size(), &why).isEmpty());
        EXPECT_TRUE(why.contains("extended header")) << why.toStdString();
    }
}

TEST(ID3v2Read, DataLengthIndicatorAndCompression) {
    TId3v2Tag t;
    // Data length indicator: data starts 4 bytes later; the next frame follows directly.
    ASSERT_TRUE(readBytes(t, tag(4, 0,
                                 frame24("TIT2", synchsafe(4) + latin1Text("dli"), 0x0001) +
                                     frame24("TPE1", latin1Text("next")))));
    EXPECT_EQ(value(t, "TITLE"), "dli");
    EXPECT_EQ(value(t, "ARTIST"), "next");

    const QByteArray plain = latin1Text(QByteArray(300, 'z'));
    // qCompress puts a 4-byte big-endian length in front of the zlib data, and mid(4) removes it.
    QByteArray z = qCompress(plain).mid(4); // bare zlib stream
    // 2.4: compression + data length indicator (synchsafe).
    ASSERT_TRUE(readBytes(t, tag(4, 0,
                                 frame24("TIT2", synchsafe(quint32(plain.size())) + z, 0x0009) +
                                     frame24("TPE1", latin1Text("after")))));
    EXPECT_EQ(value(t, "TITLE"), QString(300, 'z'));
    EXPECT_EQ(value(t, "ARTIST"), "after");
    // 2.3: compression flag, 32-bit inflated size.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("TALB", be32(quint32(plain.size())) + z, 0x0080))));
    EXPECT_EQ(value(t, "ALBUM"), QString(300, 'z'));

    // Corrupt or absurd compressed frames are skipped; the frames after them still count.
    QByteArray broken = z;
    // A flipped byte and a stream cut to 8 bytes, declared as 301 inflated bytes.
    broken[5] = char(broken[5] ^ 0x55);
    broken.truncate(8);
    // The cases are a broken stream, huge and zero inflated sizes, compression without a length
    // indicator, encryption (0x0004) with the indicator, and a 2.3 frame claiming 0xFFFFFFFF
    // inflated bytes.
    const QList<QByteArray> bad = {frame24("TIT2", synchsafe(301) + broken, 0x0009),
                                   frame24("TIT2", synchsafe(0x0FFFFFFF) + z, 0x0009),
                                   frame24("TIT2", synchsafe(0) + z, 0x0009),
                                   frame24("TIT2", z, 0x0008) /* no length indicator */,
                                   frame24("TIT2", synchsafe(20) + latin1Text("enc"), 0x0005) /* encrypted */,
                                   frame23("TIT2", be32(0xFFFFFFFF) + z, 0x0080)};
    for (const QByteArray& f : bad) {
        // A frame whose size bytes equal the synchsafe form of its data length is put in a 2.4
        // tag. Any other frame goes in a 2.3 tag.
        const int version = f.mid(4, 4) == synchsafe(quint32(f.size() - 10)) ? 4 : 3;
        const QByteArray next =
            version == 4 ? frame24("TPE1", latin1Text("kept")) : frame23("TPE1", latin1Text("kept"));
        ASSERT_TRUE(readBytes(t, tag(version, 0, f + next)));
        EXPECT_EQ(value(t, "TITLE"), "<none>");
        EXPECT_EQ(value(t, "ARTIST"), "kept");
        EXPECT_FALSE(t.IsDamaged()) << "a frame we cannot decode is kept as it is";
    }
}

TEST(ID3v2Read, TextEncodingsAndMultipleValues) {
    TId3v2Tag t;
    const QString cyr = QString::fromUtf8("Кино");
    // Encoding 1 with big-endian BOM FE FF, then each character as high byte then low byte.
    QByteArray be("\x01\xFE\xFF", 3);
    for (QChar c : cyr) be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    // Encoding 2 is big-endian UTF-16 without a BOM.
    QByteArray be2("\x02", 1);
    for (QChar c : QStringLiteral("Rock"))
        be2.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    // TIT2 is UTF-8 with an embedded null, 10 bytes: Ü 2, n 1, ï 2, null 1, zwei 4. TALB has
    // spaces around its text, TCOM uses unknown encoding 7, and TPE2 holds two UTF-16 values
    // separated by a two-byte null.
    ASSERT_TRUE(readBytes(
        t, tag(4, 0,
               frame24("TCON", be) +
                   frame24("TIT2", QByteArray("\x03", 1) + QString::fromUtf8("Ünï\0zwei", 10).toUtf8()) +
                   frame24("TPE1", be2) + frame24("TALB", utf16Text(QStringLiteral("  Alb  "))) +
                   frame24("TCOM", QByteArray("\x07"
                                              "bad",
                                              4)) +
                   frame24("TPE2", utf16Text(QStringLiteral("A")) + QByteArray(2, '\0') +
                                       QByteArray("\xFE\xFF\x00"
                                                  "B",
                                                  4)))));
    EXPECT_EQ(value(t, "GENRE"), cyr);
    EXPECT_EQ(values(t, "TITLE"), (QStringList{QString::fromUtf8("Ünï"), "zwei"})) << "null-separated values";
    EXPECT_EQ(value(t, "ARTIST"), "Rock");
    // Leading and trailing spaces of "  Alb  " are not kept.
    EXPECT_EQ(value(t, "ALBUM"), "Alb");
    EXPECT_EQ(value(t, "COMPOSER"), "<none>") << "unknown encoding byte gives no value";
    EXPECT_EQ(values(t, "ALBUMARTIST"), (QStringList{"A", "B"})) << "each value has its own byte-order mark";
    EXPECT_EQ(t.UnicodeName(), "utf16");
}

TEST(ID3v2Read, FrameKindsAndItems) {
    TId3v2Tag t;
    // COMM declares 17 bytes, one fewer than it holds (encoding 1, language 3, iTunNORM 8, null 1,
    // " 0001" 5), so its value is cut to " 000". POPM holds an email, a null, rating byte 0xC4
    // (196) and a counter.
    const QByteArray body =
        frame23("TIT2", latin1Text("first")) + frame23("TIT2", latin1Text("second")) +
        frame23("COMM", QByteArray("\x00"
                                   "engiTunNORM\x00"
                                   " 0001",
                                   17)) +
        frame23("COMM", QByteArray("\x00"
                                   "eng\x00"
                                   "plain",
                                   10)) +
        frame23("POPM", QByteArray("me@x\x00\xC4\x00\x00\x00\x01", 10)) +
        frame23("WXXX", QByteArray("\x00"
                                   "home\x00"
                                   "http://x",
                                   14)) +
        frame23("WOAR", QByteArray("http://artist")) +
        frame23("IPLS", QByteArray("\x00"
                                   "mix\x00"
                                   "Bob\x00"
                                   "eq\x00"
                                   "Al",
                                   14)) +
        frame23("USLT", QByteArray("\x01"
                                   "eng",
                                   4) +
                            QByteArray("\xFF\xFE\x00\x00", 4) + utf16Text("la la").mid(1)) +
        frame23("PRIV", QByteArray("owner\x00\x01\x02", 8)) +
        frame23("TXXX", QByteArray("\x00"
                                   "A\x00"
                                   "1",
                                   4)) +
        frame23("TXXX", QByteArray("\x00"
                                   "B\x00"
                                   "2",
                                   4)) +
        frame23("TDRC", latin1Text("2020")) +
        frame23("GEOB", QByteArray("\x00"
                                   "bin\x00",
                                   5));
    // The last argument adds 50 padding bytes after the frames.
    ASSERT_TRUE(readBytes(t, tag(3, 0, body, 50)));
    EXPECT_EQ(values(t, "TITLE"), (QStringList{"first", "second"})) << "a second frame of a key is shown too";
    EXPECT_EQ(values(t, "COMMENT"), QStringList{"plain"}) << "the comment without description";
    EXPECT_EQ(values(t, "COMMENT iTunNORM"), QStringList{" 000"});
    EXPECT_EQ(value(t, "RATING"), "196");
    EXPECT_EQ(value(t, "WWWARTIST"), "http://artist");
    EXPECT_EQ(values(t, "INVOLVEDPEOPLE"), (QStringList{"mix: Bob", "eq: Al"}));
    EXPECT_EQ(value(t, "LYRICS"), "la la");
    EXPECT_EQ(value(t, "YEAR"), "2020") << "a 2.4 ID inside a 2.3 tag is still read";
    EXPECT_EQ(value(t, "WWW home"), "http://x");
    EXPECT_EQ(value(t, "WWW"), "<none>");
    EXPECT_EQ(value(t, "A"), "1");
    EXPECT_EQ(value(t, "B"), "2");
    // Binary frames (PRIV, GEOB) are not fields; they are kept for writing.
    for (const TTagField& f : t.Fields()) {
        EXPECT_NE(f.id, "PRIV");
        EXPECT_NE(f.id, "GEOB");
    }
    // 13 fields: two titles, two comments, rating, two URLs, two involved-people pairs, lyrics, A,
    // B and year. Each value of a key counts once.
    EXPECT_EQ(t.Fields().size(), 13);
}

TEST(ID3v2Read, Pictures) {
    TId3v2Tag t;
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    const QByteArray jpg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    // APIC saying image/jpg holding PNG data; UTF-16 description.
    QByteArray apic("\x01image/jpg\x00\x04", 12);
    apic += utf16Text(QStringLiteral("back")).mid(1) + QByteArray(2, '\0') + png;
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("APIC", apic))));
    QList<TEmbeddedArt> pictures = t.Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].MIME, "image/png");
    EXPECT_EQ(pictures[0].PType, 4);
    EXPECT_EQ(pictures[0].Description, "back");
    EXPECT_EQ(pictures[0].PData, png);

    // Version 2.2 PIC with a fixed three-letter format, also one that is neither JPG nor PNG.
    for (const char* fmt : {"JPG", "GIF", "-->"}) {
        // PIC is encoding 0, a three-letter format, type 3, "cover" ending in a null, then JPEG
        // bytes. The result is the same whatever the format letters.
        const QByteArray pic = QByteArray("\x00", 1) + fmt +
                               QByteArray("\x03"
                                          "cover\x00",
                                          7) +
                               jpg;
        ASSERT_TRUE(readBytes(t, tag(2, 0, frame22("PIC", pic) + frame22("TT2", latin1Text("after")))));
        pictures = t.Pictures();
        ASSERT_EQ(pictures.size(), 1) << fmt;
        EXPECT_EQ(pictures[0].PType, 3);
        EXPECT_EQ(pictures[0].MIME, "image/jpeg");
        EXPECT_EQ(pictures[0].Description, "cover");
        EXPECT_EQ(pictures[0].PData, jpg);
        EXPECT_EQ(value(t, "TITLE"), "after");
    }
    // A picture frame without picture bytes gives no picture.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("APIC", QByteArray("\x00image/png\x00\x03", 12)))));
    EXPECT_EQ(t.Pictures().size(), 0);
}

TEST(ID3v2Read, Version22Frames) {
    TId3v2Tag t;
    // TP4 reads as REMIXEDBY, TXX as a field named by its description, and COM as the comment. The
    // tag is written back as 2.3.
    ASSERT_TRUE(readBytes(t, tag(2, 0,
                                 frame22("TP4", latin1Text("remixer")) + frame22("TT2", latin1Text("t")) +
                                     frame22("TXX", QByteArray("\x00"
                                                               "KEY\x00"
                                                               "val",
                                                               8)) +
                                     frame22("COM", QByteArray("\x00"
                                                               "eng\x00"
                                                               "c",
                                                               6)),
                                 30)));
    EXPECT_EQ(value(t, "REMIXEDBY"), "remixer");
    EXPECT_EQ(value(t, "TITLE"), "t");
    EXPECT_EQ(value(t, "COMMENT"), "c");
    EXPECT_EQ(value(t, "KEY"), "val");
    EXPECT_EQ(t.WriteVersion(), 3);
}

TEST(ID3v2Read, JunkBetweenFrames) {
    TId3v2Tag t;
    // Up to 16 stray bytes are passed and TPE1 is still found. At 17 and 40 bytes the walk stops
    // there and the tag is damaged.
    for (int junk : {1, 16, 17, 40}) {
        const QByteArray body =
            frame23("TIT2", latin1Text("a")) + QByteArray(junk, 'x') + frame23("TPE1", latin1Text("b"));
        ASSERT_TRUE(readBytes(t, tag(3, 0, body)));
        EXPECT_EQ(value(t, "TITLE"), "a");
        EXPECT_EQ(value(t, "ARTIST"), junk <= 16 ? "b" : "<none>") << junk;
        // Bytes the walk cannot pass hide what follows them: such a tag is not written.
        EXPECT_EQ(t.IsDamaged(), junk > 16) << junk;
    }
}

TEST(ID3v2Read, BadSizesAreInvalidInputNotCrashes) {
    TId3v2Tag t;
    // Each body is read as both 2.3 and 2.4 with 5 padding bytes. Zero sizes, a length-indicator
    // flag with no room for it, and APIC or COMM frames too short to parse are not damage.
    const struct {
        QByteArray body;
        bool damaged;
    } cases[] = {
        {frame23("TIT2", latin1Text("ok")) + QByteArray("TPE1\x7F\xFF\xFF\xFF\x00\x00"
                                                        "abc",
                                                        13),
         true},                                                 // beyond tag
        {QByteArray("TIT2\xFF\xFF\xFF\xFF\x00\x00", 10), true}, // absurd
        {frame23("TIT2", QByteArray()) + frame23("TPE1", QByteArray()) + frame23("TALB", latin1Text("z")),
         false}, // zero sizes
        {frame24("TIT2", QByteArray(), 0x0001) + frame24("TPE1", QByteArray("\x00", 1), 0x0041) +
             frame24("TALB", latin1Text("z")),
         false}, // indicator without room for it
        {frame23("APIC", QByteArray("\x01", 1)) + frame23("APIC", QByteArray("\x01image/png", 10)) +
             frame23("COMM", QByteArray("\x01"
                                        "e",
                                        2)) +
             frame23("TALB", latin1Text("z")),
         false},
    };
    for (const auto& c : cases) {
        for (int version : {3, 4}) {
            EXPECT_TRUE(readBytes(t, tag(version, 0, c.body, 5)));
            EXPECT_TRUE(t.IsValid());
            EXPECT_EQ(t.IsDamaged(), c.damaged) << c.body.toHex().constData();
            if (c.damaged) {
                // Only the case whose first frame has an absurd size loses the title.
                EXPECT_EQ(value(t, "TITLE"), c.body.startsWith("TIT2\xFF") ? "<none>" : "ok");
            }
        }
    }
    // Checked on the last case in its 2.4 reading: the short frames before TALB did not stop the
    // walk.
    EXPECT_EQ(value(t, "ALBUM"), "z");
    // Size bytes with the top bit set are taken whole: beyond the file, so the tag is damaged.
    QByteArray top = tag(3, 0, frame23("TIT2", latin1Text("a")));
    // Byte 6 is the first tag-size byte. 0xFF is not read as synchsafe, so the size goes far past
    // the file.
    top[6] = char(0xFF);
    EXPECT_TRUE(readBytes(t, top));
    EXPECT_EQ(t.Size(), 0);
    EXPECT_TRUE(t.IsDamaged());
}

// Random damage to the real fixtures: every variant reads without crash or hang; a damaged
// one refuses to render, any other renders into a tag that reads back the same.
TEST(ID3v2Read, MutatedFixturesNeverCrash) {
    // A fixed seed makes every run repeat the same edits, and the shift drops the generator's low
    // bits.
    quint32 seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int rendered = 0, refused = 0;
    for (const char* name : {"mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"}) {
        // Edits fall within the first 1000 bytes of each 1200-byte prefix. Every fifth variant
        // also gets random high bits in the flags byte, and every seventh is cut to a random
        // length.
        const QByteArray original = testutil::readFile(testutil::fixturePath(name)).left(1200);
        for (int i = 0; i < 1500; ++i) {
            QByteArray b = original;
            const int edits = 1 + int(rnd() % 8);
            for (int e = 0; e < edits; ++e) b[rnd() % 1000] = char(rnd() & 0xFF);
            if (i % 5 == 0) b[5] = char(rnd() & 0xF0);
            if (i % 7 == 0) b.truncate(int(rnd() % 1200));
            TId3v2Tag t;
            readBytes(t, b);
            const QList<TTagField> fields = t.Fields();
            const QList<TEmbeddedArt> pictures = t.Pictures();
            QString why;
            // Render runs before the validity check, so it is also run on tags that did not parse.
            const QByteArray again = t.Render(t.Size(), &why);
            if (!t.IsValid()) continue;
            if (t.IsDamaged()) {
                EXPECT_TRUE(again.isEmpty());
                EXPECT_FALSE(why.isEmpty());
                ++refused;
                continue;
            }
            ASSERT_FALSE(again.isEmpty()) << why.toStdString();
            // Frames copied as they are fit the old room (2.2 frames grow by their 2.3 headers).
            if (t.Version() != 2) {
                // A 2.2 tag is rendered as 2.3, and its frames' larger headers make it longer.
                EXPECT_EQ(again.size(), t.Size()) << "fits its old room";
            }
            TId3v2Tag r;
            readBytes(r, again);
            EXPECT_FALSE(r.IsDamaged()) << r.DamageReason().toStdString();
            EXPECT_EQ(r.WriteVersion(), t.WriteVersion());
            ASSERT_EQ(r.Fields().size(), fields.size()) << name << " " << i;
            for (qsizetype f = 0; f < fields.size(); ++f) {
                EXPECT_EQ(r.Fields()[f].id, fields[f].id);
                EXPECT_EQ(r.Fields()[f].value, fields[f].value);
            }
            EXPECT_EQ(r.Pictures().size(), pictures.size());
            ++rendered;
        }
    }
    // Both outcomes must occur often, so each branch is really exercised.
    EXPECT_GT(rendered, 100);
    EXPECT_GT(refused, 100);
}
