#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

QByteArray audioHash(const QString& path) {
    TId3v2Tag t;
    t.ReadFromFile(path);
    return testutil::sha256OfRange(path, t.Size());
}

QString sha256Hex(const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

QStringList mutagenTexts(const QJsonObject& m, const char* key) {
    QStringList out;
    for (const auto& v : m["frames"].toObject()[key].toArray()) out << v.toString();
    return out;
}

// The frame with this ID in a saved version 2.3 tag, header included; empty when absent.
QByteArray rawFrame(const QByteArray& file, const char* id) {
    qsizetype pos = 10;
    const qsizetype end =
        qMin<qsizetype>(file.size(), 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]));
    while (pos + 10 <= end && file[pos] != '\0') {
        const quint32 size = (quint8(file[pos + 4]) << 24) | (quint8(file[pos + 5]) << 16) |
                             (quint8(file[pos + 6]) << 8) | quint8(file[pos + 7]);
        if (file.mid(pos, 4) == id) return file.mid(pos, 10 + size);
        pos += 10 + size;
    }
    return {};
}

class ID3v2RoundTrip : public ::testing::TestWithParam<const char*> {};

} // namespace

// Change fields and pictures, grow past the padding, then shrink again; each step is read
// back by us and by mutagen, and the audio never changes.
TEST_P(ID3v2RoundTrip, ChangeGrowShrink) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath(GetParam()));
    const QByteArray audio = audioHash(path);
    const qint64 originalSize = QFileInfo(path).size();
    const QByteArray jpg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    const QByteArray big = testutil::readFile(testutil::fixturePath("big_cover.jpg"));

    // 1. Small change: fits the old space, so the file keeps its length.
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    const QString title = QString::fromUtf8("Новое имя ✓");
    t.setData("TIT2", title);
    t.setData("TPE1", "Other Artist");
    t.setData("COMM", "new comment");
    t.setData("TXXX\\MOOD", "calm");
    t.Pictures[0].PData = png;
    t.Pictures[0].MIME = "image/png";
    t.Pictures[0].Description = "small";
    t.PictureUpdated = true;
    QString error;
    ASSERT_TRUE(t.SaveToFile(path, &error)) << error.toStdString();
    EXPECT_FALSE(t.PictureUpdated);
    if (QByteArray(GetParam()) != "mp3_id3v22.mp3") {
        EXPECT_EQ(QFileInfo(path).size(), originalSize);
    }
    EXPECT_EQ(audioHash(path), audio);

    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(r.VersionID(), 3);
    EXPECT_EQ(value(r, frmTitle), title);
    EXPECT_EQ(value(r, frmAuthor), "Other Artist");
    EXPECT_EQ(value(r, frmAlbum), "Test Album");
    EXPECT_EQ(value(r, frmYear), "2021");
    EXPECT_EQ(value(r, frmComment), "new comment");
    ASSERT_EQ(r.Pictures.size(), 1);
    EXPECT_EQ(r.Pictures[0].PData, png);
    EXPECT_EQ(r.Pictures[0].Description, "small");

    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
        EXPECT_EQ(m["version"].toArray()[1].toInt(), 3);
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{title});
        EXPECT_EQ(mutagenTexts(m, "TPE1"), QStringList{"Other Artist"});
        EXPECT_EQ(mutagenTexts(m, "TDRC"), QStringList{"2021"});
        EXPECT_EQ(mutagenTexts(m, "TRCK"), QStringList{"3/12"});
        EXPECT_EQ(mutagenTexts(m, "COMM::eng"), QStringList{"new comment"});
        EXPECT_EQ(mutagenTexts(m, "TXXX:MOOD"), QStringList{"calm"});
        EXPECT_FALSE(mutagenTexts(m, "TXXX:FIXTURE").isEmpty()) << "untouched frames stay";
        const QJsonObject apic = m["frames"].toObject()["APIC:small"].toObject();
        EXPECT_EQ(apic["mime"].toString(), "image/png");
        EXPECT_EQ(apic["type"].toInt(), 3);
        EXPECT_EQ(apic["sha256"].toString(), sha256Hex(png));
    }

    // 2. Grow past the padding: a second, large picture forces a rewrite.
    ASSERT_TRUE(t.ReadFromFile(path));
    TEmbeddedArt second;
    second.MIME = "image/jpeg";
    second.PType = 4;
    second.Description = "back";
    second.PData = big;
    t.Pictures.append(second);
    ASSERT_TRUE(t.SaveToFile(path, &error)) << error.toStdString();
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_GT(r.Size(), big.size());
    EXPECT_EQ(
        QFileInfo(path).size() - r.Size(), originalSize - [&] {
            TId3v2Tag o;
            o.ReadFromFile(testutil::fixturePath(GetParam()));
            return o.Size();
        }());
    EXPECT_EQ(audioHash(path), audio);
    ASSERT_EQ(r.Pictures.size(), 2);
    EXPECT_EQ(r.Pictures[1].PData, big);
    EXPECT_EQ(r.Pictures[1].PType, 4);
    EXPECT_EQ(value(r, frmTitle), title);
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        EXPECT_EQ(m["frames"].toObject()["APIC:back"].toObject()["sha256"].toString(), sha256Hex(big));
        EXPECT_EQ(m["size"].toInteger(), r.Size());
    }

    // 3. Shrink: dropping the large picture leaves more than 4095 bytes free, so the tag is
    // rewritten with 1024 bytes of padding.
    ASSERT_TRUE(t.ReadFromFile(path));
    t.Pictures.removeLast();
    t.Pictures[0].PData = jpg;
    t.Pictures[0].MIME = "image/jpeg";
    ASSERT_TRUE(t.SaveToFile(path, &error)) << error.toStdString();
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_LT(r.Size(), 4096);
    EXPECT_EQ(audioHash(path), audio);
    ASSERT_EQ(r.Pictures.size(), 1);
    EXPECT_EQ(r.Pictures[0].PData, jpg);
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(file.mid(r.Size() - 1024, 1024), QByteArray(1024, '\0')) << "1024 bytes of padding";
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{title});
        EXPECT_FALSE(m["frames"].toObject().contains("APIC:back"));
    }
    // No temporary file is left beside the music file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ID3v2RoundTrip,
                         ::testing::Values("mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"),
                         [](const auto& info) {
                             return std::string(QByteArray(info.param).replace('.', '_').constData());
                         });

TEST(ID3v2Write, NewTagGetsPaddingTo4096) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setTagEnc(TE_ANSI);
    t.setData("TIT2", QString(289, 'x')); // 10 + 1 + 289 = 300 bytes of frames
    ASSERT_TRUE(t.SaveToFile(path));
    const QByteArray after = testutil::readFile(path);
    EXPECT_EQ(after.size(), before.size() + 4096);
    EXPECT_EQ(after.mid(4096), before);
    EXPECT_EQ(after.left(10), QByteArray("ID3\x03\x00\x00", 6) + synchsafe(4086));
    EXPECT_EQ(after.mid(10, 11), QByteArray("TIT2", 4) + be32(290) + QByteArray(3, '\0'));
    EXPECT_EQ(after.mid(310, 3786), QByteArray(3786, '\0'));
}

TEST(ID3v2Write, Version24BecomesVersion23AndKeepsUnknownFrames) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::corpusPath("rare_frames.mp3"));
    const QJsonObject before = testutil::haveMutagen() ? mutagenView(path) : QJsonObject();
    const QByteArray audio = audioHash(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setData("TDRC", "1999");
    t.setData("TIT2", "Rare");
    ASSERT_TRUE(t.SaveToFile(path));
    EXPECT_EQ(audioHash(path), audio);
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(file[3], '\x03');
    EXPECT_FALSE(rawFrame(file, "TYER").isEmpty());
    EXPECT_TRUE(rawFrame(file, "TDRC").isEmpty());
    EXPECT_EQ(rawFrame(file, "UFID"),
              QByteArray("UFID") + be32(25) + QByteArray(2, '\0') + "supermihi@web.de" + '\0' + "12345678");
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        const QJsonObject f = m["frames"].toObject(), b = before["frames"].toObject();
        EXPECT_EQ(mutagenTexts(m, "TDRC"), QStringList{"1999"});
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{"Rare"});
        for (const char* key :
             {"UFID:supermihi@web.de", "TXXX:userTextDescription1", "WXXX:userUrl", "WXXX:", "COMM::XXX",
              "COMM:ID3v1 Comment:eng", "TXXX:QuodLibet::userTextDescription2"})
            EXPECT_EQ(f[key], b[key]) << key;
    }
}

TEST(ID3v2Write, UnchangedFramesAreKeptByteForByte) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setData("TALB", "Changed");
    ASSERT_TRUE(t.SaveToFile(path));
    const QByteArray after = testutil::readFile(path);
    for (const char* id : {"TIT2", "TPE1", "TRCK", "TCON", "TXXX", "COMM", "APIC"})
        EXPECT_EQ(rawFrame(after, id), rawFrame(before, id)) << id;
    EXPECT_NE(rawFrame(after, "TALB"), rawFrame(before, "TALB"));
    EXPECT_EQ(rawFrame(after, "TALB"), QByteArray("TALB") + be32(17) + QByteArray(2, '\0') +
                                           utf16Text("Changed") + QByteArray(2, '\0').left(0));
}

TEST(ID3v2Write, EncodingsOfRebuiltFrames) {
    testutil::ScratchDir dir;
    // A 2.4 tag in Latin-1: untouched frames are valid 2.3 and stay as they were (several
    // values included); a changed frame is written in UTF-16 with its byte-order mark.
    const QString path = dir.copy(testutil::corpusPath("rare_frames.mp3"));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setTagEnc(TE_UNICODE_UTF_16);
    t.setData("TCON", "Jazz");
    ASSERT_TRUE(t.SaveToFile(path));
    QByteArray file = testutil::readFile(path);
    EXPECT_EQ(rawFrame(file, "TCON").mid(10), utf16Text("Jazz"));
    EXPECT_EQ(rawFrame(file, "TXXX").mid(10),
              QByteArray("\x00userTextDescription1\x00userTextData1\x00userTextData2", 49));

    // UTF-8 frames of a 2.4 tag are re-encoded; an iTunes comment goes to 8 bits.
    const QString v24 = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"));
    ASSERT_TRUE(t.ReadFromFile(v24));
    ASSERT_TRUE(t.SaveToFile(v24));
    file = testutil::readFile(v24);
    for (const char* id : {"TIT2", "TPE1", "TALB", "TRCK", "TCON", "TYER", "TXXX"})
        EXPECT_EQ(rawFrame(file, id).mid(10, 3), QByteArray("\x01\xFF\xFE", 3)) << id;
    EXPECT_EQ(rawFrame(file, "COMM").mid(10, 6), QByteArray("\x01"
                                                            "eng\xFF\xFE",
                                                            6));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(v24));
    EXPECT_EQ(value(r, frmTitle), QString::fromUtf8("Test Tone ✓ Ünicode"));

    const QString itun = dir.path("itun.mp3");
    QByteArray comm = QByteArray("\x01"
                                 "eng",
                                 4) +
                      utf16Text("iTunNORM").mid(1) + QByteArray(2, '\0') + utf16Text(" 0000036C").mid(1);
    ASSERT_TRUE(testutil::writeFile(itun, tag(3, 0, frame23("COMM", comm), 64) +
                                              testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"))));
    ASSERT_TRUE(t.ReadFromFile(itun));
    ASSERT_TRUE(t.SaveToFile(itun));
    // The value was read trimmed, as every UTF-16 text is.
    const QByteArray expected = QByteArray("\x00"
                                           "engiTunNORM",
                                           12) +
                                '\0' + "0000036C";
    EXPECT_EQ(rawFrame(testutil::readFile(itun), "COMM").mid(10), expected);

    // With ANSI chosen, changed Latin text is written in 8 bits, and text the code page
    // cannot hold in frames nobody changed is not destroyed.
    const QString v23 = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"), "ansi.mp3");
    ASSERT_TRUE(t.ReadFromFile(v23));
    t.setTagEnc(TE_ANSI);
    t.setData("TPE1", "Plain");
    ASSERT_TRUE(t.SaveToFile(v23));
    file = testutil::readFile(v23);
    EXPECT_EQ(rawFrame(file, "TPE1"),
              QByteArray("TPE1") + be32(6) + QByteArray(2, '\0') + latin1Text("Plain"));
    ASSERT_TRUE(r.ReadFromFile(v23));
    EXPECT_EQ(value(r, frmTitle), QString::fromUtf8("Тестовый тон"));
    EXPECT_EQ(value(r, frmAuthor), "Plain");
}

TEST(ID3v2Write, EmptyValueRemovesFrameAndPicturesFollowTheList) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setData("TIT2", "");
    TEmbeddedArt art;
    art.MIME = "image/png";
    art.PType = 0;
    art.PData = png;
    t.Pictures.append(art);
    ASSERT_TRUE(t.SaveToFile(path));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(value(r, frmTitle), "<none>");
    EXPECT_TRUE(rawFrame(testutil::readFile(path), "TIT2").isEmpty());
    ASSERT_EQ(r.Pictures.size(), 2);
    EXPECT_EQ(r.Pictures[0].Description, "front");
    EXPECT_EQ(r.Pictures[1].PData, png);
    EXPECT_EQ(r.Pictures[1].Description, "");

    ASSERT_TRUE(t.ReadFromFile(path));
    t.Pictures.clear();
    ASSERT_TRUE(t.SaveToFile(path));
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(r.Pictures.size(), 0);
    EXPECT_TRUE(rawFrame(testutil::readFile(path), "APIC").isEmpty());
    EXPECT_EQ(value(r, frmAuthor), "Test Artist");
}

TEST(ID3v2Write, PopularimeterAndUrls) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    t.setData("POPM", "300");
    t.setData("WOAR", "http://artist.example");
    t.setData("WXXX", "http://home.example");
    t.setData("TLEN", "1000");
    ASSERT_TRUE(t.SaveToFile(path));
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(rawFrame(file, "POPM").mid(10), QByteArray("Windows Media Player 9 Series\0\xFF", 31));
    EXPECT_EQ(rawFrame(file, "WOAR").mid(10), QByteArray("http://artist.example"));
    EXPECT_EQ(rawFrame(file, "TLEN").mid(10), QByteArray("\x00"
                                                         "1000",
                                                         5));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(value(r, frmPOPM), "255");
    EXPECT_EQ(value(r, frmLink), "http://home.example");
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        EXPECT_EQ(m["frames"].toObject()["POPM:Windows Media Player 9 Series"].toArray()[1].toInt(), 255);
        EXPECT_EQ(mutagenTexts(m, "WOAR:http://artist.example"), QStringList{"http://artist.example"});
        EXPECT_EQ(mutagenTexts(m, "WXXX:"), QStringList{"http://home.example"});
    }
}

TEST(ID3v2Write, RemoveFromFile) {
    testutil::ScratchDir dir;
    const QString plain = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray plainBytes = testutil::readFile(plain);
    TId3v2Tag t;
    QString error;
    EXPECT_FALSE(t.RemoveFromFile(plain, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testutil::readFile(plain), plainBytes);

    for (const char* name : {"mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"}) {
        const QString path = dir.copy(testutil::fixturePath(name));
        ASSERT_TRUE(t.ReadFromFile(path));
        const QByteArray rest = testutil::readFile(path).mid(t.Size());
        ASSERT_TRUE(t.RemoveFromFile(path, &error)) << error.toStdString();
        EXPECT_EQ(testutil::readFile(path), rest);
        EXPECT_EQ(rest, plainBytes);
    }
    // A tag claiming more than the file holds: nothing is cut.
    const QString broken = dir.copy(testutil::corpusPath("excessive_alloc.mp3"));
    const QByteArray brokenBytes = testutil::readFile(broken);
    EXPECT_FALSE(t.RemoveFromFile(broken, &error));
    EXPECT_EQ(testutil::readFile(broken), brokenBytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5);
}

TEST(ID3v2Write, FailuresLeaveTheFileUntouched) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    TEmbeddedArt art;
    art.MIME = "image/jpeg";
    art.PData = testutil::readFile(testutil::fixturePath("big_cover.jpg")); // forces a rewrite
    t.Pictures.append(art);
    for (TFileRewrite::Step failing : {TFileRewrite::Step::Create, TFileRewrite::Step::Write,
                                       TFileRewrite::Step::Flush, TFileRewrite::Step::Replace}) {
        TFileRewrite::setFaultHook([failing](TFileRewrite::Step s) { return s == failing; });
        QString error;
        EXPECT_FALSE(t.SaveToFile(path, &error)) << int(failing);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testutil::readFile(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    TFileRewrite::setFaultHook({});

    QString error;
    EXPECT_FALSE(t.SaveToFile(dir.path("missing.mp3"), &error));
    EXPECT_FALSE(error.isEmpty());
    // An extended header we cannot parse: refuse instead of dropping the frames.
    const QString bad = dir.path("badext.mp3");
    ASSERT_TRUE(testutil::writeFile(bad, tag(4, 0x40, synchsafe(5) + frame24("TIT2", latin1Text("x")), 100)));
    EXPECT_FALSE(t.SaveToFile(bad, &error));
    EXPECT_EQ(error, "Incorrect ID3v2 extHeader");
}

TEST(ID3v2Write, Version22FramesOutsideTheTableAreCarriedOver) {
    testutil::ScratchDir dir;
    const QString path = dir.path("v22.mp3");
    const QByteArray body = frame22("TT2", latin1Text("t")) + frame22("TP4", latin1Text("remixer")) +
                            frame22("TDA", latin1Text("0304")) + frame22("CRM", QByteArray("x\0yz", 4)) +
                            frame22("UFI", QByteArray("owner\0id", 8));
    ASSERT_TRUE(testutil::writeFile(path, tag(2, 0, body, 40) +
                                              testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"))));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    EXPECT_EQ(value(t, frmRemixed), "<none>");
    t.setData("TIT2", "new");
    ASSERT_TRUE(t.SaveToFile(path));
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(rawFrame(file, "TPE4").mid(10), latin1Text("remixer"));
    EXPECT_EQ(rawFrame(file, "TDAT").mid(10), latin1Text("0304"));
    EXPECT_EQ(rawFrame(file, "UFID").mid(10), QByteArray("owner\0id", 8));
    EXPECT_TRUE(rawFrame(file, "CRM").isEmpty());
    ASSERT_TRUE(t.ReadFromFile(path));
    EXPECT_EQ(value(t, frmRemixed), "remixer");
    EXPECT_EQ(value(t, frmTitle), "new");
}
