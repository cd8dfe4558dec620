#include "tags/id3v1/Id3v1Tag.h"

#include "common/TestUtil.h"
#include "model/CodePages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A 128-byte tag image built field by field; fields are given as raw bytes.
struct Image {
    QByteArray bytes = QByteArray(128, '\0');
    Image() { put(0, "TAG"); }
    Image& put(int at, const QByteArray& b) {
        std::memcpy(bytes.data() + at, b.constData(), size_t(b.size()));
        return *this;
    }
    Image& title(const QByteArray& b) { return put(3, b); }
    Image& comment(const QByteArray& b) { return put(97, b); }
    Image& byte(int at, quint8 v) {
        bytes[at] = char(v);
        return *this;
    }
};

TEST(ID3v1Load, EdgeCases) {
    const struct {
        const char* name;
        QByteArray buf;
        bool ok;
        bool v1;
        quint32 track;
        const char* title;
        const char* comment;
        qint32 genreId;
        const char* genre;
    } cases[] = {
        {"127 bytes", QByteArray(Image().bytes.left(127)), false, true, 0, "", "", 255, ""},
        {"bare TAG", Image().bytes, true, true, 0, "", "", 0, "Blues"},
        {"v1.1 track 7", Image().comment(QByteArray(28, 'c')).byte(126, 7).byte(127, 17).bytes, true, false,
         7, "", "cccccccccccccccccccccccccccc", 17, "Rock"},
        {"track byte 0 is v1", Image().comment("hi").byte(126, 0).bytes, true, true, 0, "", "hi", 0, "Blues"},
        {"byte 125 set is v1", Image().comment(QByteArray(29, 'c')).byte(126, 7).bytes, true, true, 0, "",
         "ccccccccccccccccccccccccccccc", 0, "Blues"},
        {"genre 255", Image().byte(127, 255).bytes, true, true, 0, "", "", 255, ""},
        {"genre 147", Image().byte(127, 147).bytes, true, true, 0, "", "", 147, "Synthpop"},
        {"genre 148", Image().byte(127, 148).bytes, true, true, 0, "", "", 148, ""},
        {"trailing blanks", Image().title("abc   ").bytes, true, true, 0, "abc", "", 0, "Blues"},
        {"trailing controls", Image().title("abc\t\x01 ").bytes, true, true, 0, "abc", "", 0, "Blues"},
        {"30 bytes whole", Image().title(QByteArray(30, 'T')).bytes, true, true, 0,
         "TTTTTTTTTTTTTTTTTTTTTTTTTTTTTT", "", 0, "Blues"},
        {"zero ends text", Image().title(QByteArray("ab\0cd", 5)).bytes, true, true, 0, "ab", "", 0, "Blues"},
        {"code page 1252", Image().title("caf\xe9 \x80").bytes, true, true, 0, "caf\u00e9 \u20ac", "", 0,
         "Blues"},
        {"lower-case tag", Image().put(0, "tag").bytes, false, true, 0, "", "", 0, ""},
        {"APEv2 footer tail", Image().put(96, QByteArray("APETAGEX\xD0\x07\0\0", 12)).bytes, false, true, 0,
         "", "", 0, ""},
        {"APEv1 footer tail", Image().put(96, QByteArray("APETAGEX\xE8\x03\0\0", 12)).bytes, false, true, 0,
         "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TId3v1Tag tag;
        tag.Load(c.buf);
        EXPECT_EQ(tag.Ok(), c.ok);
        EXPECT_FALSE(tag.Modified());
        if (!c.ok) continue;
        EXPECT_EQ(tag.v1(), c.v1);
        EXPECT_EQ(tag.Track(), c.track);
        EXPECT_EQ(tag.Title(), U(c.title));
        EXPECT_EQ(tag.Comment(), U(c.comment));
        EXPECT_EQ(tag.GenreID(), c.genreId);
        EXPECT_EQ(tag.Genre(), U(c.genre));
    }
}

TEST(ID3v1Load, Fixtures) {
    for (const char* name : {"mp3_id3v1.mp3", "mp3_apev2.mp3"}) {
        SCOPED_TRACE(name);
        TId3v1Tag tag;
        ASSERT_TRUE(tag.LoadFromFile(testutil::fixturePath(name)));
        EXPECT_FALSE(tag.v1());
        EXPECT_EQ(tag.Title(), "Test Tone");
        EXPECT_EQ(tag.Artist(), "Test Artist");
        EXPECT_EQ(tag.Album(), "Test Album");
        EXPECT_EQ(tag.Year(), "2021");
        EXPECT_EQ(tag.Comment(), "ID3v1 comment");
        EXPECT_EQ(tag.Track(), 7u);
        EXPECT_EQ(tag.GenreID(), 17);
        EXPECT_EQ(tag.Genre(), "Rock");
    }
    TId3v1Tag none;
    EXPECT_FALSE(none.LoadFromFile(testutil::fixturePath("mp3_cbr.mp3")));
    EXPECT_FALSE(none.LoadFromFile(testutil::missingPath("no-such-file.mp3")));
}

TEST(ID3v1Load, ExactlyOneTagLongStream) {
    QByteArray data = Image().title("x").bytes;
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    TId3v1Tag tag;
    EXPECT_TRUE(tag.LoadFromStream(buf));
    EXPECT_EQ(tag.Title(), "x");
    QByteArray shorter = data.left(127);
    QBuffer sbuf(&shorter);
    ASSERT_TRUE(sbuf.open(QIODevice::ReadOnly));
    EXPECT_FALSE(tag.LoadFromStream(sbuf));
}

TEST(ID3v1Properties, SettersCutAndTrackSwitchesVersion) {
    TId3v1Tag tag;
    tag.SetTitle(QString(31, 'a'));
    EXPECT_EQ(tag.Title(), QString(30, 'a'));
    EXPECT_TRUE(tag.Modified());
    tag.SetYear("20210");
    EXPECT_EQ(tag.Year(), "2021");

    tag.Save(); // clears Modified
    EXPECT_FALSE(tag.Modified());
    tag.SetTitle(QString(40, 'a')); // cuts to the stored text: no change
    EXPECT_FALSE(tag.Modified());

    tag.SetComment(QString(30, 'c'));
    EXPECT_EQ(tag.Comment().size(), 30);
    tag.SetTrack(5);
    EXPECT_FALSE(tag.v1());
    tag.SetComment(QString(30, 'd'));
    EXPECT_EQ(tag.Comment(), QString(28, 'd'));
    tag.SetTrack(0);
    EXPECT_TRUE(tag.v1());
    tag.SetComment(QString(30, 'e'));
    EXPECT_EQ(tag.Comment(), QString(30, 'e'));

    tag.SetGenreID(17);
    EXPECT_EQ(tag.Genre(), "Rock");
    tag.SetGenreID(200);
    EXPECT_EQ(tag.Genre(), "");
    tag.Save();
    tag.SetGenreID(200);
    EXPECT_FALSE(tag.Modified());
    tag.Setv1(false);
    EXPECT_TRUE(tag.Modified());
}

TEST(ID3v1Save, ImageLayout) {
    TId3v1Tag tag;
    tag.SetTitle("abc");
    tag.SetArtist(QString(31, 'R'));
    tag.SetYear("1999");
    tag.SetComment("note");
    tag.SetTrack(9);
    tag.SetGenreID(300); // only the low byte is stored
    const QByteArray img = tag.Save();
    ASSERT_EQ(img.size(), 128);
    EXPECT_EQ(img.left(3), "TAG");
    EXPECT_EQ(img.mid(3, 30), QByteArray("abc") + QByteArray(27, '\0'));
    EXPECT_EQ(img.mid(33, 30), QByteArray(30, 'R'));
    EXPECT_EQ(img.mid(63, 30), QByteArray(30, '\0'));
    EXPECT_EQ(img.mid(93, 4), "1999");
    EXPECT_EQ(img.mid(97, 28), QByteArray("note") + QByteArray(24, '\0'));
    EXPECT_EQ(img[125], '\0');
    EXPECT_EQ(img[126], '\x09');
    EXPECT_EQ(quint8(img[127]), 300 & 0xFF);

    char small[127];
    try {
        tag.Save(small, sizeof small);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TId3v1Tag.Save: Buffer too small");
    }
}

TEST(ID3v1Save, RoundTrips) {
    for (quint32 track : {0u, 1u, 255u}) {
        SCOPED_TRACE(track);
        TId3v1Tag tag;
        tag.SetTitle(U("Caf\u00e9 \u20ac"));
        tag.SetArtist("Artist");
        tag.SetAlbum(QString(30, 'L'));
        tag.SetYear("2001");
        tag.SetTrack(track);
        tag.SetComment(QString(30, 'm'));
        tag.SetGenreID(track == 0 ? 255 : 40);
        TId3v1Tag back;
        back.Load(tag.Save());
        ASSERT_TRUE(back.Ok());
        EXPECT_EQ(back.Title(), tag.Title());
        EXPECT_EQ(back.Artist(), tag.Artist());
        EXPECT_EQ(back.Album(), tag.Album());
        EXPECT_EQ(back.Year(), tag.Year());
        EXPECT_EQ(back.Comment(), tag.Comment());
        EXPECT_EQ(back.Track(), track);
        EXPECT_EQ(back.v1(), track == 0);
        EXPECT_EQ(back.GenreID(), tag.GenreID());
        EXPECT_EQ(back.Genre(), tag.Genre());
    }
}

TEST(ID3v1Save, AnsiCodePages) {
    const int saved = AnsiCodePage();
    SetAnsiCodePage(1251);
    TId3v1Tag tag;
    tag.SetTitle(U("\u041f\u0440\u0438\u0432\u0435\u0442"));
    QByteArray img = tag.Save();
    EXPECT_EQ(img.mid(3, 7), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\0", 7));
    TId3v1Tag back;
    back.Load(img);
    EXPECT_EQ(back.Title(), tag.Title());

    // Double-byte text longer than the field is cut between characters, never inside one.
    SetAnsiCodePage(932);
    tag.SetTitle("a" + QString(15, QChar(0x65e5)));
    img = tag.Save();
    EXPECT_EQ(img.mid(3, 30).count('\0'), 1);
    back.Load(img);
    EXPECT_EQ(back.Title(), "a" + QString(14, QChar(0x65e5)));
    SetAnsiCodePage(saved);
}

TEST(ID3v1Save, SaveToStreamWritesAtPosition) {
    QByteArray data(10, 'z');
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadWrite));
    buf.seek(4);
    TId3v1Tag tag;
    tag.SetTitle("s");
    ASSERT_TRUE(tag.SaveToStream(buf));
    EXPECT_EQ(data.size(), 4 + 128);
    EXPECT_EQ(data.mid(4, 4), QByteArray("TAGs"));
}

// The audio file with an APEv2 tag (no header) whose last item's data puts "TAG"
// exactly 128 bytes before the end of the file.
QByteArray WithApeTrap(const QByteArray& audio) {
    const QByteArray value = QByteArray(104, 'x') + "TAG" + QByteArray(93, 'y');
    QByteArray item;
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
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

TEST(ID3v1File, ApeTailIsNotATagAndIsNeverOverwritten) {
    testutil::ScratchDir dir;
    const QByteArray audio = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray trapped = WithApeTrap(audio);
    ASSERT_EQ(trapped.mid(trapped.size() - 128, 3), "TAG");
    const QString path = dir.path("trap.mp3");
    ASSERT_TRUE(testutil::writeFile(path, trapped));

    TId3v1Tag tag;
    EXPECT_FALSE(tag.LoadFromFile(path));
    QString error;
    EXPECT_TRUE(tag.DeleteFromFile(path, &error));
    EXPECT_EQ(testutil::readFile(path), trapped);

    tag.SetTitle("after ape");
    ASSERT_TRUE(tag.SaveToFile(path, &error)) << error.toStdString();
    const QByteArray now = testutil::readFile(path);
    EXPECT_EQ(now.left(trapped.size()), trapped); // appended, APE tag intact
    EXPECT_EQ(now.size(), trapped.size() + 128);
    TId3v1Tag back;
    EXPECT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Title(), "after ape");
    if (testutil::haveMutagen()) {
        const auto r = testutil::python(
            "import sys\nfrom mutagen.apev2 import APEv2\nprint(str(APEv2(sys.argv[1])['Comment'])[104:107])",
            {path});
        EXPECT_EQ(r.out.trimmed(), "TAG") << r.err.constData();
    }
}

TEST(ID3v1File, SaveAppendsOrOverwritesInPlace) {
    testutil::ScratchDir dir;
    const QByteArray plain = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    ASSERT_FALSE(plain.isEmpty());
    for (const char* name : {"mp3_cbr.mp3", "mp3_id3v1.mp3", "mp3_apev2.mp3"}) {
        SCOPED_TRACE(name);
        const QString path = dir.copy(testutil::fixturePath(name));
        const QByteArray before = testutil::readFile(path);
        const bool hadTag = std::string(name) != "mp3_cbr.mp3";
        TId3v1Tag tag;
        tag.SetTitle("New Title");
        tag.SetTrack(3);
        tag.SetGenreID(13);
        QString error;
        ASSERT_TRUE(tag.SaveToFile(path, &error)) << error.toStdString();
        const QByteArray after = testutil::readFile(path);
        const qsizetype kept = hadTag ? before.size() - 128 : before.size();
        EXPECT_EQ(after.size(), kept + 128);
        EXPECT_EQ(after.left(kept), before.left(kept)); // audio and other tags untouched
        TId3v1Tag back;
        ASSERT_TRUE(back.LoadFromFile(path));
        EXPECT_EQ(back.Title(), "New Title");
        EXPECT_EQ(back.Track(), 3u);
        EXPECT_EQ(back.Genre(), "Pop");
    }
}

TEST(ID3v1File, DeleteCutsOnlyATag) {
    testutil::ScratchDir dir;
    const QByteArray plain = testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"));
    const QString tagged = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"));
    TId3v1Tag tag;
    QString error;
    ASSERT_TRUE(tag.DeleteFromFile(tagged, &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(tagged), plain);
    EXPECT_TRUE(tag.DeleteFromFile(tagged, &error)); // nothing left: unchanged
    EXPECT_EQ(testutil::readFile(tagged), plain);

    const QString ape = dir.copy(testutil::fixturePath("mp3_apev2.mp3"));
    const QByteArray apeBefore = testutil::readFile(ape);
    ASSERT_TRUE(tag.DeleteFromFile(ape, &error));
    const QByteArray apeAfter = testutil::readFile(ape);
    EXPECT_EQ(apeAfter, apeBefore.left(apeBefore.size() - 128));
    EXPECT_EQ(apeAfter.mid(apeAfter.size() - 32, 8), "APETAGEX");

    const QString tiny = dir.path("tiny.mp3");
    ASSERT_TRUE(testutil::writeFile(tiny, "TAG"));
    EXPECT_TRUE(tag.DeleteFromFile(tiny, &error));
    EXPECT_EQ(testutil::readFile(tiny), "TAG");
}

TEST(ID3v1File, OpenFailuresAreReported) {
    testutil::ScratchDir dir;
    TId3v1Tag tag;
    tag.SetTitle("x");
    QString error;
    EXPECT_FALSE(tag.SaveToFile(dir.path("missing.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.path("missing.mp3"))); // never created
    error.clear();
    EXPECT_FALSE(tag.DeleteFromFile(dir.path("missing.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(tag.SaveToFile(dir.path(), &error)); // a folder

    if (::geteuid() != 0) {
        const QString ro = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"));
        const QByteArray before = testutil::readFile(ro);
        ASSERT_TRUE(QFile::setPermissions(ro, QFile::ReadOwner));
        error.clear();
        EXPECT_FALSE(tag.SaveToFile(ro, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(tag.DeleteFromFile(ro, &error));
        EXPECT_EQ(testutil::readFile(ro), before);
    }
}

TEST(ID3v1CrossCheck, MutagenReadsWhatWeWrite) {
    if (!testutil::haveMutagen()) GTEST_SKIP() << "mutagen not installed";
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TId3v1Tag tag;
    tag.SetTitle(U("Caf\u00e9 au lait"));
    tag.SetArtist("Some Artist");
    tag.SetAlbum(QString(30, 'A'));
    tag.SetYear("1987");
    tag.SetTrack(12);
    tag.SetComment("short comment");
    tag.SetGenreID(17);
    ASSERT_TRUE(tag.SaveToFile(path));
    const auto r = testutil::python(
        "import sys\n"
        "from mutagen.id3 import ParseID3v1\n"
        "f = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])\n"
        "out = [str(f.get(k, '')) for k in ('TIT2', 'TPE1', 'TALB', 'TDRC', 'COMM', 'TRCK')]\n"
        "out.append(f['TCON'].genres[0] if 'TCON' in f else '')\n"
        "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n",
        {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QStringList got = QString::fromUtf8(r.out).split('\n');
    EXPECT_EQ(got, (QStringList{U("Caf\u00e9 au lait"), "Some Artist", QString(30, 'A'), "1987",
                                "short comment", "12", "Rock"}));
}

TEST(ID3v1CrossCheck, WeReadWhatMutagenWrites) {
    if (!testutil::haveMutagen()) GTEST_SKIP() << "mutagen not installed";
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
    tag.Load(r.out);
    ASSERT_TRUE(tag.Ok());
    EXPECT_EQ(tag.Title(), U("Na\u00efve"));
    EXPECT_EQ(tag.Artist(), "Band");
    EXPECT_EQ(tag.Album(), "Record");
    EXPECT_EQ(tag.Year(), "1970");
    EXPECT_EQ(tag.Comment(), "words");
    EXPECT_EQ(tag.Track(), 4u);
    EXPECT_EQ(tag.Genre(), "Jazz");
}

TEST(ID3v1Corpus, EveryFileReadsWithoutCrash) {
    const QStringList files = testutil::corpusFiles();
    if (files.isEmpty()) GTEST_SKIP() << "no corpus";
    int tags = 0;
    for (const QString& f : files) {
        TId3v1Tag tag;
        const bool ok = tag.LoadFromFile(f);
        // Whatever was read stays within the field widths.
        if (ok) {
            ++tags;
            EXPECT_LE(tag.Title().size(), 30) << f.toStdString();
            EXPECT_LE(tag.Comment().size(), 30) << f.toStdString();
            EXPECT_LE(tag.GenreID(), 255);
        }
    }
    EXPECT_GT(tags, 0); // the corpus holds files with ID3v1 tags
}

} // namespace
