#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace id3test;

namespace {

struct FixtureCase {
    const char* file;
    int version;
    const char* title;
    const char* genre;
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
    ASSERT_TRUE(t.Valid());
    EXPECT_EQ(t.VersionID(), c.version);
    EXPECT_EQ(t.Version(), QStringLiteral("ID3v2.%1").arg(c.version));
    EXPECT_EQ(value(t, frmTitle), QString::fromUtf8(c.title));
    EXPECT_EQ(value(t, frmAuthor), "Test Artist");
    EXPECT_EQ(value(t, frmAlbum), "Test Album");
    EXPECT_EQ(value(t, frmYear), "2021");
    EXPECT_EQ(value(t, frmTrack), "3/12");
    EXPECT_EQ(value(t, frmGenre), c.genre);
    EXPECT_EQ(value(t, frmComment), c.comment);
    TId3v2TextItem user;
    ASSERT_TRUE(t.getData(frmUserTextOther, user));
    EXPECT_EQ(user.desc, "FIXTURE");
    EXPECT_EQ(user.value, c.fixtureTag);
    EXPECT_EQ(user.tag, "");
    EXPECT_EQ(t.UnicodeStr(), c.unicode);

    ASSERT_EQ(t.Pictures.size(), 1);
    EXPECT_EQ(t.HasPicturesCount, 1);
    const TEmbeddedArt& p = t.Pictures[0];
    EXPECT_EQ(p.PType, 3);
    EXPECT_EQ(p.MIME, "image/jpeg");
    EXPECT_EQ(p.Description, "front");
    EXPECT_EQ(p.PData, testutil::readFile(testutil::fixturePath("cover.jpg")));

    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
        EXPECT_EQ(t.Size(), m["size"].toInteger());
        EXPECT_EQ(value(t, frmTitle), m["frames"].toObject()["TIT2"].toArray()[0].toString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ID3v2Fixture,
    ::testing::Values(
        FixtureCase{"mp3_id3v22.mp3", 2, "Test Tone", "(17)", "ID3v2.2 comment", "id3v22", ""},
        FixtureCase{"mp3_id3v23.mp3", 3, "Тестовый тон", "(17)", "ID3v2.3 comment", "id3v23", "utf16"},
        FixtureCase{"mp3_id3v24.mp3", 4, "Test Tone ✓ Ünicode", "Rock", "ID3v2.4 comment", "id3v24", "utf8"}),
    [](const auto& info) { return std::string(QByteArray(info.param.file).replace('.', '_').constData()); });

TEST(ID3v2Read, NoTagAndShortFiles) {
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::fixturePath("mp3_cbr.mp3")));
    EXPECT_FALSE(t.Valid());
    EXPECT_EQ(t.TagExCount(), 0);
    EXPECT_FALSE(readBytes(t, "ID3\x03"));
    EXPECT_FALSE(t.Valid());
    EXPECT_FALSE(t.ReadFromFile(QStringLiteral("/nonexistent/file.mp3")));
}

TEST(ID3v2Read, HeaderSizeRules) {
    // Version 5: valid, no frames, size from the header.
    TId3v2Tag t;
    QByteArray v5 = tag(5, 0, frame23("TIT2", latin1Text("x")), 20);
    v5.append(QByteArray(100, 'A'));
    ASSERT_TRUE(readBytes(t, v5));
    EXPECT_TRUE(t.Valid());
    EXPECT_EQ(t.VersionID(), 5);
    EXPECT_EQ(t.TagExCount(), 0);
    EXPECT_EQ(t.Size(), 10 + 12 + 20);

    // Declared size beyond the file: size 0, no frames.
    QByteArray big = tag(3, 0, frame23("TIT2", latin1Text("x")), 1000);
    big.truncate(40);
    ASSERT_TRUE(readBytes(t, big));
    EXPECT_TRUE(t.Valid());
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(t.TagExCount(), 0);

    // A tag that fills the whole file exactly is read in full.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("TIT2", latin1Text("whole")))));
    EXPECT_EQ(value(t, frmTitle), "whole");

    // Footer flag adds 10 more bytes.
    QByteArray withFooter = tag(4, 0x10, frame24("TIT2", latin1Text("f")));
    withFooter.append(QByteArray("3DI\x04\x00\x10", 6) + synchsafe(12));
    ASSERT_TRUE(readBytes(t, withFooter));
    EXPECT_EQ(t.Size(), 10 + 12 + 10);
    EXPECT_EQ(value(t, frmTitle), "f");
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
    body23.replace(QByteArray("\xFF\xE0"), QByteArray("\xFF\x00\xE0", 3));
    const QByteArray v23 = tag(3, 0x80, body23);
    ASSERT_TRUE(readBytes(t, v23));
    EXPECT_EQ(value(t, frmTitle), QString::fromLatin1("a\xFF\xE0"
                                                      "b"));
    EXPECT_EQ(value(t, frmAuthor), "c");

    // Version 2.4: per frame, by the frame's flag or the tag's flag.
    const QByteArray data = QByteArray("\x00"
                                       "a\xFF\x00\xE0",
                                       5);
    ASSERT_TRUE(readBytes(t, tag(4, 0, frame24("TIT2", data, 0x0002) + frame24("TPE1", data))));
    EXPECT_EQ(value(t, frmTitle), QString::fromLatin1("a\xFF\xE0"));
    EXPECT_EQ(value(t, frmAuthor), QString::fromLatin1("a\xFF/\xE0")) << "no unsync on TPE1";
    ASSERT_TRUE(readBytes(t, tag(4, 0x80, frame24("TIT2", data))));
    EXPECT_EQ(value(t, frmTitle), QString::fromLatin1("a\xFF\xE0"));
}

TEST(ID3v2Read, ExtendedHeaders) {
    TId3v2Tag t;
    // 2.3: size without its own 4 bytes (here 10 = flags, padding size and CRC).
    const QByteArray ext23 = be32(10) + QByteArray("\x80\x00"
                                                   "\x00\x00\x00\x00"
                                                   "CRCX",
                                                   10);
    ASSERT_TRUE(readBytes(t, tag(3, 0x40, ext23 + frame23("TIT2", latin1Text("e3")))));
    EXPECT_EQ(value(t, frmTitle), "e3");
    // 2.4: synchsafe size including itself; CRC bytes that look like a frame ID.
    const QByteArray ext24 = synchsafe(12) + QByteArray("\x01\x20"
                                                        "ABCDE\x00",
                                                        8);
    ASSERT_TRUE(readBytes(t, tag(4, 0x40, ext24 + frame24("TIT2", latin1Text("e4")))));
    EXPECT_EQ(value(t, frmTitle), "e4");
    // Below 6 bytes: the one error that is raised.
    EXPECT_THROW(readBytes(t, tag(4, 0x40, synchsafe(5) + frame24("TIT2", latin1Text("x")))),
                 std::runtime_error);
}

TEST(ID3v2Read, DataLengthIndicatorAndCompression) {
    TId3v2Tag t;
    // Data length indicator: data starts 4 bytes later; the next frame follows directly.
    ASSERT_TRUE(readBytes(t, tag(4, 0,
                                 frame24("TIT2", synchsafe(4) + latin1Text("dli"), 0x0001) +
                                     frame24("TPE1", latin1Text("next")))));
    EXPECT_EQ(value(t, frmTitle), "dli");
    EXPECT_EQ(value(t, frmAuthor), "next");

    const QByteArray plain = latin1Text(QByteArray(300, 'z'));
    QByteArray z = qCompress(plain).mid(4); // bare zlib stream
    // 2.4: compression + data length indicator (synchsafe).
    ASSERT_TRUE(readBytes(t, tag(4, 0,
                                 frame24("TIT2", synchsafe(quint32(plain.size())) + z, 0x0009) +
                                     frame24("TPE1", latin1Text("after")))));
    EXPECT_EQ(value(t, frmTitle), QString(300, 'z'));
    EXPECT_EQ(value(t, frmAuthor), "after");
    // 2.3: compression flag, 32-bit inflated size.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("TALB", be32(quint32(plain.size())) + z, 0x0080))));
    EXPECT_EQ(value(t, frmAlbum), QString(300, 'z'));

    // Corrupt or absurd compressed frames are skipped; the frames after them still count.
    QByteArray broken = z;
    broken[5] = char(broken[5] ^ 0x55);
    broken.truncate(8);
    const QList<QByteArray> bad = {frame24("TIT2", synchsafe(301) + broken, 0x0009),
                                   frame24("TIT2", synchsafe(0x0FFFFFFF) + z, 0x0009),
                                   frame24("TIT2", synchsafe(0) + z, 0x0009),
                                   frame24("TIT2", z, 0x0008) /* no length indicator */,
                                   frame24("TIT2", synchsafe(20) + latin1Text("enc"), 0x0005) /* encrypted */,
                                   frame23("TIT2", be32(0xFFFFFFFF) + z, 0x0080)};
    for (const QByteArray& f : bad) {
        const int version = f.mid(4, 4) == synchsafe(quint32(f.size() - 10)) ? 4 : 3;
        const QByteArray next =
            version == 4 ? frame24("TPE1", latin1Text("kept")) : frame23("TPE1", latin1Text("kept"));
        ASSERT_TRUE(readBytes(t, tag(version, 0, f + next)));
        EXPECT_EQ(value(t, frmTitle), "<none>");
        EXPECT_EQ(value(t, frmAuthor), "kept");
    }
}

TEST(ID3v2Read, TextEncodingsAndMultipleValues) {
    TId3v2Tag t;
    const QString cyr = QString::fromUtf8("Кино");
    QByteArray be("\x01\xFE\xFF", 3);
    for (QChar c : cyr) be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    QByteArray be2("\x02", 1);
    for (QChar c : QStringLiteral("Rock"))
        be2.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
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
    EXPECT_EQ(value(t, frmGenre), cyr);
    EXPECT_EQ(value(t, frmTitle), QString::fromUtf8("Ünï/zwei"));
    EXPECT_EQ(value(t, frmAuthor), "Rock");
    EXPECT_EQ(value(t, frmAlbum), "Alb");
    EXPECT_EQ(value(t, frmComposer), "<none>") << "unknown encoding byte gives no value";
    EXPECT_EQ(value(t, frmBand), "A/B") << "each value has its own byte-order mark";
    EXPECT_EQ(t.UnicodeStr(), "utf16");
}

TEST(ID3v2Read, FrameKindsAndItems) {
    TId3v2Tag t;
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
    ASSERT_TRUE(readBytes(t, tag(3, 0, body, 50)));
    EXPECT_EQ(value(t, frmTitle), "first");
    EXPECT_EQ(value(t, frmComment), "plain");
    EXPECT_EQ(value(t, frmPOPM), "196");
    EXPECT_EQ(value(t, frmWOAR), "http://artist");
    EXPECT_EQ(value(t, frmInvolvedpeople), "mix:Bob;eq:Al");
    EXPECT_EQ(value(t, frmUnsyncLyricis), "la la");
    EXPECT_EQ(value(t, frmYear), "2020") << "a 2.4 ID inside a 2.3 tag is still read";
    TId3v2TextItem d;
    ASSERT_TRUE(t.getData(frmLink, d));
    EXPECT_EQ(d.desc, "home");
    EXPECT_EQ(d.value, "http://x");
    EXPECT_EQ(d.tag, "WWW");
    ASSERT_TRUE(t.getData(frmUserTextOther, d));
    EXPECT_EQ(d.desc, "A");
    EXPECT_EQ(d.value, "1");
    ASSERT_TRUE(t.getData(QStringLiteral("GEOB"), d));
    EXPECT_EQ(d.tag, "_BIN");
    EXPECT_EQ(d.value, "");
    int titles = 0;
    for (const TId3v2TextItem& item : t.TextFrames) titles += item.id == frmTitle;
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(t.getIndex(frmUnknown), -1);
}

TEST(ID3v2Read, Pictures) {
    TId3v2Tag t;
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    const QByteArray jpg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    // APIC saying image/jpg holding PNG data; UTF-16 description.
    QByteArray apic("\x01image/jpg\x00\x04", 12);
    apic += utf16Text(QStringLiteral("back")).mid(1) + QByteArray(2, '\0') + png;
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("APIC", apic))));
    ASSERT_EQ(t.Pictures.size(), 1);
    EXPECT_EQ(t.Pictures[0].MIME, "image/png");
    EXPECT_EQ(t.Pictures[0].PType, 4);
    EXPECT_EQ(t.Pictures[0].Description, "back");
    EXPECT_EQ(t.Pictures[0].PData, png);

    // Version 2.2 PIC with a fixed three-letter format, also one that is neither JPG nor PNG.
    for (const char* fmt : {"JPG", "GIF", "-->"}) {
        const QByteArray pic = QByteArray("\x00", 1) + fmt +
                               QByteArray("\x03"
                                          "cover\x00",
                                          7) +
                               jpg;
        ASSERT_TRUE(readBytes(t, tag(2, 0, frame22("PIC", pic) + frame22("TT2", latin1Text("after")))));
        ASSERT_EQ(t.Pictures.size(), 1) << fmt;
        EXPECT_EQ(t.Pictures[0].PType, 3);
        EXPECT_EQ(t.Pictures[0].MIME, "image/jpeg");
        EXPECT_EQ(t.Pictures[0].Description, "cover");
        EXPECT_EQ(t.Pictures[0].PData, jpg);
        EXPECT_EQ(value(t, frmTitle), "after");
    }
    // A picture frame without picture bytes gives no picture.
    ASSERT_TRUE(readBytes(t, tag(3, 0, frame23("APIC", QByteArray("\x00image/png\x00\x03", 12)))));
    EXPECT_EQ(t.Pictures.size(), 0);
}

TEST(ID3v2Read, Version22Frames) {
    TId3v2Tag t;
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
    EXPECT_EQ(value(t, frmRemixed), "<none>");
    EXPECT_EQ(value(t, frmTitle), "t");
    EXPECT_EQ(value(t, frmComment), "c");
    TId3v2TextItem d;
    ASSERT_TRUE(t.getData(frmUserTextOther, d));
    EXPECT_EQ(d.desc, "KEY");
    EXPECT_EQ(d.value, "val");
}

TEST(ID3v2Read, JunkBetweenFrames) {
    TId3v2Tag t;
    for (int junk : {1, 16, 17, 40}) {
        const QByteArray body =
            frame23("TIT2", latin1Text("a")) + QByteArray(junk, 'x') + frame23("TPE1", latin1Text("b"));
        ASSERT_TRUE(readBytes(t, tag(3, 0, body)));
        EXPECT_EQ(value(t, frmTitle), "a");
        EXPECT_EQ(value(t, frmAuthor), junk <= 16 ? "b" : "<none>") << junk;
    }
}

TEST(ID3v2Read, BadSizesAreInvalidInputNotCrashes) {
    TId3v2Tag t;
    const QList<QByteArray> bodies = {
        frame23("TIT2", latin1Text("ok")) + QByteArray("TPE1\x7F\xFF\xFF\xFF\x00\x00"
                                                       "abc",
                                                       13), // beyond tag
        QByteArray("TIT2\xFF\xFF\xFF\xFF\x00\x00", 10),     // absurd
        frame23("TIT2", QByteArray()) + frame23("TPE1", QByteArray()) +
            frame23("TALB", latin1Text("z")), // zero sizes
        frame24("TIT2", QByteArray(), 0x0001) + frame24("TPE1", QByteArray("\x00", 1), 0x0041) +
            frame24("TALB", latin1Text("z")), // indicator without room for it
        frame23("APIC", QByteArray("\x01", 1)) + frame23("APIC", QByteArray("\x01image/png", 10)) +
            frame23("COMM", QByteArray("\x01"
                                       "e",
                                       2)) +
            frame23("TALB", latin1Text("z")),
    };
    for (const QByteArray& b : bodies) {
        for (int version : {3, 4}) {
            EXPECT_TRUE(readBytes(t, tag(version, 0, b, 5)));
            EXPECT_TRUE(t.Valid());
        }
    }
    EXPECT_EQ(value(t, frmAlbum), "z");
    // Size bytes with the top bit set are taken whole: beyond the file, so nothing is read.
    QByteArray top = tag(3, 0, frame23("TIT2", latin1Text("a")));
    top[6] = char(0xFF);
    EXPECT_TRUE(readBytes(t, top));
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(t.TagExCount(), 0);
}

// Random damage to the real fixtures: every variant reads without crash or hang.
TEST(ID3v2Read, MutatedFixturesNeverCrash) {
    quint32 seed = 12345;
    auto rnd = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const char* name : {"mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"}) {
        const QByteArray original = testutil::readFile(testutil::fixturePath(name)).left(1200);
        for (int i = 0; i < 1500; ++i) {
            QByteArray b = original;
            const int edits = 1 + int(rnd() % 8);
            for (int e = 0; e < edits; ++e) b[rnd() % 1000] = char(rnd() & 0xFF);
            if (i % 5 == 0) b[5] = char(rnd() & 0xF0);
            if (i % 7 == 0) b.truncate(int(rnd() % 1200));
            TId3v2Tag t;
            try {
                readBytes(t, b);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Incorrect ID3v2 extHeader");
            }
        }
    }
}
