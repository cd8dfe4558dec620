#include "formats/asf/AsfFile.h"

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

TAsfFile readAsf(const QString& path) {
    TAsfFile info;
    EXPECT_TRUE(info.ReadFromFile(path)) << path.toStdString();
    return info;
}

// Header objects of a file as (GUID bytes, size), walked from the header's own fields.
struct HeaderObjects {
    quint64 headSize = 0;
    quint32 count = 0;
    QList<QPair<QByteArray, quint64>> objects;
    quint64 filePropertiesFileSize = 0;
};

HeaderObjects walkHeader(const QString& path) {
    HeaderObjects h;
    const QByteArray bytes = testutil::readFile(path);
    TByteReader r(bytes);
    r.skip(16);
    h.headSize = r.u64le();
    h.count = r.u32le();
    qint64 pos = 30;
    while (r.ok() && pos + 24 <= qint64(h.headSize) && pos + 24 <= bytes.size()) {
        TByteReader o(bytes, pos, 24);
        const QByteArray id = o.bytes(16);
        const quint64 size = o.u64le();
        if (size < 24) break;
        h.objects.append({id, size});
        if (id == QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365")) {
            TByteReader fp(bytes, pos + 40, 8);
            h.filePropertiesFileSize = fp.u64le();
        }
        pos += qint64(size);
    }
    return h;
}

QStringList tempFilesIn(const QString& dir) {
    return QDir(dir).entryList(QStringList{QStringLiteral("*.vellum-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

TEST(WMAfmtInfo, ReadsFixtureFieldsAndAudioProperties) {
    TAsfFile info = readAsf(fixturePath(kFixture));
    EXPECT_TRUE(info.Valid());
    EXPECT_EQ(info.GetField(QStringLiteral("title")), QStringLiteral("Test Tone"));
    EXPECT_EQ(info.GetField(QStringLiteral("ARTIST")), QStringLiteral("Test Artist"));
    EXPECT_EQ(info.GetField(QStringLiteral("Album")), QStringLiteral("Test Album"));
    // An attribute name not in the table reaches the attribute itself.
    EXPECT_EQ(info.GetField(QStringLiteral("wm/albumtitle")), QStringLiteral("Test Album"));
    EXPECT_EQ(info.ExAttributeCount(), 3);
    EXPECT_TRUE(info.ValidMeta());
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.Duration(), 1021); // play duration minus preroll, as mutagen and ffprobe give
    EXPECT_EQ(info.BitRate(), 64);
    EXPECT_EQ(info.FileSize(), 10286);
    EXPECT_EQ(info.TagSize(), 78 + 164);
    EXPECT_FALSE(info.Version().isEmpty());
    const int idx = info.IndexOfAttribute(QStringLiteral("wm/albumtitle"));
    ASSERT_GE(idx, 0);
    EXPECT_EQ(info.ExAttribute(idx).Alias, QStringLiteral("ALBUM"));
}

TEST(WMAfmtInfo, FieldTableMapsBothWaysWithoutRegardToCase) {
    const struct {
        const char* asf;
        const char* field;
    } cases[] = {{"WM/AlbumSortOrder", "ALBUMSORTORDER"},
                 {"wm/audiofileurl", "WWWFILE"},
                 {"WM/TrackNumber", "_TRACK"},
                 {"WM/Track", "TRACK"},
                 {"WM/Writer", "LYRICIST"},
                 {"WM/PartOfSet", "DISC"},
                 {"WM/ModifiedBy", "REMIXEDBY"},
                 {"WM/Year", "YEAR"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TAsfFile::FieldOfAsfName(QLatin1String(c.asf)), QLatin1String(c.field)) << c.asf;
        EXPECT_EQ(TAsfFile::AsfNameOfField(QLatin1String(c.field)).toLower(),
                  QString::fromLatin1(c.asf).toLower());
    }
    EXPECT_TRUE(TAsfFile::FieldOfAsfName(QStringLiteral("WM/Unknown")).isEmpty());
    EXPECT_TRUE(TAsfFile::AsfNameOfField(QStringLiteral("ALBUMSORT")).isEmpty());
}

// Each case sets fields on a copy, saves, and expects our reader and mutagen to agree.
TEST(WMAfmtInfo, RoundTripsFieldsThroughOursAndMutagen) {
    struct Case {
        QString field; // name passed to SetField
        QString value;
        QString mutagenKey; // where mutagen finds it
    };
    const QList<Case> cases = {
        {QStringLiteral("Title"), QStringLiteral("Первая строка\nвторая строка"), QStringLiteral("Title")},
        {QStringLiteral("Artist"), QStringLiteral("坂本龍一"), QStringLiteral("Author")},
        {QStringLiteral("Album"), QStringLiteral("アルバム — Альбом"), QStringLiteral("WM/AlbumTitle")},
        {QStringLiteral("ALBUMARTIST"), QStringLiteral("Various"), QStringLiteral("WM/AlbumArtist")},
        {QStringLiteral("Year"), QStringLiteral("1999"), QStringLiteral("WM/Year")},
        {QStringLiteral("Track"), QStringLiteral("3/12"), QStringLiteral("WM/Track")},
        {QStringLiteral("_Track"), QStringLiteral("3"), QStringLiteral("WM/TrackNumber")},
        {QStringLiteral("DISC"), QStringLiteral("1/2"), QStringLiteral("WM/PartOfSet")},
        {QStringLiteral("Comment"), QStringLiteral("line one\r\nline two\r\n\r\nline four"),
         QStringLiteral("Description")},
        {QStringLiteral("Genre"), QStringLiteral("Rock"), QStringLiteral("WM/Genre")},
        {QStringLiteral("Copyright"), QStringLiteral("© 2024"), QStringLiteral("Copyright")},
        {QStringLiteral("LYRICS"), QStringLiteral("La la la\nЛа ла ла\nラララ"), QStringLiteral("WM/Lyrics")},
        {QStringLiteral("COMPILATION"), QStringLiteral("1"), QStringLiteral("COMPILATION")},
        {QStringLiteral("Composer"), QStringLiteral("\U0001F3B5 surrogate pair"),
         QStringLiteral("WM/Composer")},
    };
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    const QByteArray dataBefore = dataHash(path);
    const QByteArray audioBefore = decodedAudioHash(path);
    ASSERT_FALSE(dataBefore.isEmpty());

    TAsfFile info = readAsf(path);
    for (const Case& c : cases) info.SetField(c.field, c.value);
    QString error;
    ASSERT_TRUE(info.SaveToFile(path, &error)) << error.toStdString();

    TAsfFile back = readAsf(path);
    EXPECT_TRUE(back.Valid());
    for (const Case& c : cases) EXPECT_EQ(back.GetField(c.field), c.value) << c.field.toStdString();
    EXPECT_EQ(back.Duration(), 1021);

    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty());

    if (!haveMutagen()) GTEST_SKIP() << "mutagen not available";
    const QJsonObject m = mutagenRead(path);
    ASSERT_FALSE(m.isEmpty());
    for (const Case& c : cases) EXPECT_EQ(mutagenText(m, c.mutagenKey), c.value) << c.field.toStdString();
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/Track")), QStringLiteral("ASFUnicodeAttribute"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("ASFUnicodeAttribute"));
    EXPECT_EQ(m.value(QStringLiteral("info")).toObject().value(QStringLiteral("length_ms")).toInt(), 1021);
}

TEST(WMAfmtInfo, RewrittenHeaderKeepsItsSizesAndCountsRight) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("LYRICS"), QString(3000, QChar(u'ж')));
    ASSERT_TRUE(info.SaveToFile(path));
    const HeaderObjects h = walkHeader(path);
    EXPECT_EQ(qint64(h.headSize), dataObjectOffset(path));
    EXPECT_EQ(h.count, quint32(h.objects.size()));
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    qint64 sum = 30;
    for (const auto& o : h.objects) sum += qint64(o.second);
    EXPECT_EQ(sum, qint64(h.headSize));
}

// The fixture holds "title" and "Author" attributes beside the Content Description; they
// must not keep the old texts when the strings change.
TEST(WMAfmtInfo, AttributeCopiesOfTitleAndAuthorFollowTheDescription) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("Title"), QStringLiteral("New title"));
    info.SetField(QStringLiteral("Artist"), QString());
    ASSERT_TRUE(info.SaveToFile(path));
    TAsfFile back = readAsf(path);
    EXPECT_EQ(back.GetField(QStringLiteral("TITLE")), QStringLiteral("New title"));
    EXPECT_EQ(back.TagList().at(back.IndexOfAttribute(QStringLiteral("title"))).Value,
              QStringLiteral("New title"));
    EXPECT_LT(back.IndexOfAttribute(QStringLiteral("Author")), 0);
    if (!haveMutagen()) return;
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("title")), QStringLiteral("New title"));
    EXPECT_EQ(mutagenCount(m, QStringLiteral("Author")), 0);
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
    info.Pictures = {art};
    info.PictureUpdated = true;
    ASSERT_TRUE(info.SaveToFile(path));

    TAsfFile back = readAsf(path);
    ASSERT_EQ(back.Pictures.size(), 1);
    EXPECT_EQ(back.PictureCount, 1);
    EXPECT_EQ(back.Pictures[0].PData, jpeg);
    EXPECT_EQ(back.Pictures[0].MIME, QStringLiteral("image/jpeg"));
    EXPECT_EQ(back.Pictures[0].Description, QStringLiteral("Обложка"));
    EXPECT_EQ(back.Pictures[0].PType, 3);
    EXPECT_EQ(back.GetField(QStringLiteral("ALBUM")), QStringLiteral("Test Album"));
    EXPECT_EQ(dataHash(path), dataBefore);
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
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
    back.Pictures = {second, art};
    back.PictureUpdated = true;
    ASSERT_TRUE(back.SaveToFile(path));
    TAsfFile two = readAsf(path);
    ASSERT_EQ(two.Pictures.size(), 2);
    EXPECT_EQ(two.Pictures[0].PData, png);
    EXPECT_EQ(two.Pictures[0].PType, 4);
    EXPECT_EQ(two.Pictures[1].PData, jpeg);

    two.Pictures.clear();
    two.PictureUpdated = true;
    ASSERT_TRUE(two.SaveToFile(path));
    TAsfFile none = readAsf(path);
    EXPECT_TRUE(none.Pictures.isEmpty());
    EXPECT_LT(none.IndexOfAttribute(QStringLiteral("WM/Picture")), 0);
    EXPECT_EQ(dataHash(path), dataBefore);
}

TEST(WMAfmtInfo, PictureSizeLimitAndDescriptionCut) {
    struct Case {
        int size;
        bool replaced;
    };
    const Case cases[] = {{50000, true}, {64000, true}, {64001, false}, {70000, false}};
    const QByteArray jpeg = readFile(fixturePath(QStringLiteral("cover.jpg")));
    for (const Case& c : cases) {
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(kFixture));
        TAsfFile info = readAsf(path);
        TEmbeddedArt old;
        old.PType = 3;
        old.MIME = QStringLiteral("image/jpeg");
        old.PData = jpeg;
        info.Pictures = {old};
        info.PictureUpdated = true;
        ASSERT_TRUE(info.SaveToFile(path));

        TAsfFile again = readAsf(path);
        TEmbeddedArt big;
        big.PType = 3;
        big.MIME = QStringLiteral("image/jpeg");
        big.Description = QString(100, QChar(u'd'));
        big.PData = jpeg + QByteArray(c.size - jpeg.size(), '\x5A');
        again.Pictures = {big};
        again.PictureUpdated = true;
        again.SetField(QStringLiteral("ALBUM"), QStringLiteral("changed"));
        ASSERT_TRUE(again.SaveToFile(path)) << c.size;

        TAsfFile back = readAsf(path);
        ASSERT_EQ(back.Pictures.size(), 1);
        EXPECT_EQ(back.GetField(QStringLiteral("ALBUM")), QStringLiteral("changed"));
        if (c.replaced) {
            EXPECT_EQ(back.Pictures[0].PData.size(), c.size);
            EXPECT_EQ(back.Pictures[0].Description, QString(62, QChar(u'd')));
        } else {
            EXPECT_EQ(back.Pictures[0].PData, jpeg) << c.size;
        }
        EXPECT_TRUE(ffprobeOpens(path));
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
    art.PData = big + QByteArray(60000 - big.size(), '\0');
    info.Pictures = {art};
    info.PictureUpdated = true;
    const QString lyrics = QString(30000, QChar(u'я'));
    const QString notes = QString(20000, QChar(u'x'));
    info.SetField(QStringLiteral("LYRICS"), lyrics);
    info.SetField(QStringLiteral("TEXT"), notes);
    ASSERT_TRUE(info.SaveToFile(path));
    EXPECT_GT(QFile(path).size(), sizeBefore + 150000);
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(ffprobeOpens(path));
    TAsfFile grown = readAsf(path);
    EXPECT_EQ(grown.GetField(QStringLiteral("LYRICS")), lyrics);
    EXPECT_EQ(grown.Pictures.value(0).PData, art.PData);
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Lyrics")), lyrics);
        EXPECT_EQ(mutagenText(m, QStringLiteral("WM/AlbumTitle")), QStringLiteral("Test Album"));
    }

    grown.SetField(QStringLiteral("LYRICS"), QString());
    grown.SetField(QStringLiteral("TEXT"), QString());
    grown.Pictures.clear();
    grown.PictureUpdated = true;
    ASSERT_TRUE(grown.SaveToFile(path));
    EXPECT_LE(QFile(path).size(), sizeBefore);
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    EXPECT_TRUE(ffprobeOpens(path));
    const HeaderObjects h = walkHeader(path);
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    if (haveMutagen()) {
        const QJsonObject m = mutagenRead(path);
        ASSERT_FALSE(m.isEmpty());
        EXPECT_EQ(mutagenCount(m, QStringLiteral("WM/Lyrics")), 0);
        EXPECT_EQ(mutagenCount(m, QStringLiteral("WM/Picture")), 0);
        EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QStringLiteral("Test Tone"));
    }
}

TEST(WMAfmtInfo, LongTextsAreCutToWhatTheFormatHolds) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("TITLE"), QString(5000, QChar(u't')));
    // A 16-bit value length holds 32766 characters and the terminator.
    info.SetField(QStringLiteral("LYRICS"), QString(40000, QChar(u'l')));
    ASSERT_TRUE(info.SaveToFile(path));
    TAsfFile back = readAsf(path);
    EXPECT_EQ(back.GetField(QStringLiteral("TITLE")), QString(4011, QChar(u't')));
    EXPECT_EQ(back.GetField(QStringLiteral("LYRICS")), QString(32766, QChar(u'l')));
    EXPECT_TRUE(ffprobeOpens(path));
    if (haveMutagen()) {
        EXPECT_EQ(mutagenText(mutagenRead(path), QStringLiteral("Title")).size(), 4011);
    }
}

TEST(WMAfmtInfo, EveryValueTypeSurvivesARoundTrip) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.AddExAttribute(QStringLiteral("Dword"), QStringLiteral("70000"), TAsfAttribute::DWord);
    info.AddExAttribute(QStringLiteral("Qword"), QStringLiteral("131452413620000000"), TAsfAttribute::QWord);
    info.AddExAttribute(QStringLiteral("Word"), QStringLiteral("65535"), TAsfAttribute::Word);
    info.AddExAttribute(QStringLiteral("Bool"), QStringLiteral("true"), TAsfAttribute::Bool);
    info.AddExAttributeBin(QStringLiteral("Bytes"), TAsfAttribute::Bytes, QByteArray::fromHex("00ff10"));
    info.AddExAttributeBin(QStringLiteral("Guid"), 6, QByteArray(16, '\x11'));
    ASSERT_TRUE(info.SaveToFile(path));

    TAsfFile back = readAsf(path);
    const struct {
        const char* name;
        quint16 type;
        const char* value;
    } expected[] = {
        {"Dword", 3, "70000"}, {"Qword", 4, "131452413620000000"}, {"Word", 5, "65535"}, {"Bool", 2, "1"}};
    for (const auto& e : expected) {
        const int i = back.IndexOfAttribute(QLatin1String(e.name));
        ASSERT_GE(i, 0) << e.name;
        EXPECT_EQ(back.ExAttribute(i).ExAttributeType, e.type) << e.name;
        EXPECT_EQ(back.ExAttribute(i).Value, QLatin1String(e.value)) << e.name;
        EXPECT_EQ(back.GetField(QLatin1String(e.name)), QLatin1String(e.value)) << e.name;
    }
    EXPECT_EQ(back.ExAttribute(back.IndexOfAttribute(QStringLiteral("Bytes"))).BinBuff,
              QByteArray::fromHex("00ff10"));
    EXPECT_EQ(back.ExAttribute(back.IndexOfAttribute(QStringLiteral("Guid"))).BinSize(), 16);

    if (!haveMutagen()) return;
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("Dword")), QStringLiteral("70000"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("Dword")), QStringLiteral("ASFDWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("Qword")), QStringLiteral("131452413620000000"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("Word")), QStringLiteral("ASFWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("Bool")), QStringLiteral("1"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("Bytes")), QStringLiteral("00ff10"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("Guid")), QStringLiteral("ASFGUIDAttribute"));
}

TEST(WMAfmtInfo, SettingTextOnNumberAttributesKeepsOrChangesTheType) {
    TAsfFile info;
    info.AddExAttribute(QStringLiteral("WM/SharedUserRating"), QStringLiteral("50"), TAsfAttribute::DWord);
    info.AddExAttribute(QStringLiteral("WM/BeatsPerMinute"), QStringLiteral("120"), TAsfAttribute::Word);
    info.SetField(QStringLiteral("BPM"), QStringLiteral("128"));
    info.SetField(QStringLiteral("WM/SharedUserRating"), QStringLiteral("not a number"));
    const TAsfAttribute& bpm = info.ExAttribute(info.IndexOfAttribute(QStringLiteral("WM/BeatsPerMinute")));
    EXPECT_EQ(bpm.ExAttributeType, TAsfAttribute::Word);
    EXPECT_EQ(bpm.BinBuff, QByteArray::fromHex("8000"));
    const TAsfAttribute& rating =
        info.ExAttribute(info.IndexOfAttribute(QStringLiteral("WM/SharedUserRating")));
    EXPECT_EQ(rating.ExAttributeType, TAsfAttribute::Text);
    EXPECT_EQ(rating.Value, QStringLiteral("not a number"));
}

TEST(WMAfmtInfo, EmptyValueRemovesTheAttributeAtSave) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("Album"), QString());
    info.SetField(QStringLiteral("Genre"), QString()); // absent: nothing added
    ASSERT_TRUE(info.SaveToFile(path));
    TAsfFile back = readAsf(path);
    EXPECT_LT(back.IndexOfAttribute(QStringLiteral("WM/AlbumTitle")), 0);
    EXPECT_LT(back.IndexOfAttribute(QStringLiteral("WM/Genre")), 0);
    EXPECT_EQ(back.GetField(QStringLiteral("TITLE")), QStringLiteral("Test Tone"));
}

TEST(WMAfmtInfo, FallbacksForTrackAndComment) {
    TAsfFile info;
    info.AddAttributeEx(QStringLiteral("WM/TrackNumber"), QStringLiteral("7"));
    info.AddAttributeEx(QStringLiteral("WM/Comment"), QStringLiteral("only here"));
    EXPECT_EQ(info.GetField(QStringLiteral("TRACK")), QStringLiteral("7"));
    EXPECT_EQ(info.GetField(QStringLiteral("COMMENT")), QStringLiteral("only here"));
    info.AddAttributeEx(QStringLiteral("WM/Track"), QStringLiteral("8"));
    info.xComment = QStringLiteral("described");
    EXPECT_EQ(info.GetField(QStringLiteral("TRACK")), QStringLiteral("8"));
    EXPECT_EQ(info.GetField(QStringLiteral("COMMENT")), QStringLiteral("described"));
    // The Content Description rating wins over WM/SharedUserRating.
    info.AddAttributeEx(QStringLiteral("WM/SharedUserRating"), QStringLiteral("99"));
    info.xRating = QStringLiteral("PG");
    EXPECT_EQ(info.GetField(QStringLiteral("RATING")), QStringLiteral("PG"));
}

TEST(WMAfmtInfo, TrackNumberIsAlwaysWrittenAsText) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    TAsfFile info = readAsf(path);
    info.AddExAttribute(QStringLiteral("WM/TrackNumber"), QStringLiteral("5"), TAsfAttribute::DWord);
    ASSERT_TRUE(info.SaveToFile(path));
    TAsfFile back = readAsf(path);
    const int i = back.IndexOfAttribute(QStringLiteral("WM/TrackNumber"));
    ASSERT_GE(i, 0);
    EXPECT_EQ(back.ExAttribute(i).ExAttributeType, TAsfAttribute::Text);
    EXPECT_EQ(back.GetField(QStringLiteral("TRACK")), QStringLiteral("5"));
}

TEST(WMAfmtInfo, RemoveKeepsOnlyTheSdkAttributes) {
    ScratchDir dir;
    const QString path = dir.copy(corpusPath(QStringLiteral("real_example.wma")));
    const QByteArray dataBefore = dataHash(path);
    TAsfFile info;
    QString error;
    ASSERT_TRUE(info.RemoveFromFile(path, &error)) << error.toStdString();
    TAsfFile back = readAsf(path);
    ASSERT_EQ(back.ExAttributeCount(), 2);
    EXPECT_EQ(back.GetField(QStringLiteral("WMFSDKVersion")), QStringLiteral("12.0.15063.332"));
    EXPECT_EQ(back.GetField(QStringLiteral("WMFSDKNeeded")), QStringLiteral("0.0.0.0000"));
    EXPECT_TRUE(back.GetField(QStringLiteral("TITLE")).isEmpty());
    EXPECT_TRUE(back.GetField(QStringLiteral("ALBUM")).isEmpty());
    EXPECT_EQ(back.Duration(), 96502);
    EXPECT_EQ(dataHash(path), dataBefore);
}

TEST(WMAfmtInfo, ReadingAgainForgetsTheEarlierFile) {
    TAsfFile info;
    ASSERT_TRUE(info.ReadFromFile(corpusPath(QStringLiteral("real_example.wma"))));
    ASSERT_TRUE(info.ReadFromFile(corpusPath(QStringLiteral("silence-1.wma"))));
    EXPECT_EQ(info.ExAttributeCount(), 3);
    EXPECT_EQ(info.GetField(QStringLiteral("WMFSDKVersion")), QStringLiteral("10.00.00.3646"));
}

TEST(WMAfmtInfo, WritesIntoAFileWithoutDescriptionObjects) {
    // lossless.wma has no Content Description object.
    ScratchDir dir;
    const QString path = dir.copy(corpusPath(QStringLiteral("lossless.wma")));
    const QByteArray dataBefore = dataHash(path);
    const QByteArray audioBefore = decodedAudioHash(path);
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("TITLE"), QStringLiteral("Lossless title"));
    info.SetField(QStringLiteral("ARTIST"), QStringLiteral("Артист"));
    ASSERT_TRUE(info.SaveToFile(path));
    const HeaderObjects h = walkHeader(path);
    EXPECT_EQ(h.count, quint32(h.objects.size()));
    EXPECT_EQ(h.filePropertiesFileSize, quint64(QFile(path).size()));
    EXPECT_EQ(dataHash(path), dataBefore);
    EXPECT_EQ(decodedAudioHash(path), audioBefore);
    TAsfFile back = readAsf(path);
    EXPECT_EQ(back.GetField(QStringLiteral("TITLE")), QStringLiteral("Lossless title"));
    EXPECT_EQ(back.GetField(QStringLiteral("WMFSDKVersion")), QStringLiteral("12.0.9600.17415"));
    if (!haveMutagen()) return;
    const QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("Title")), QStringLiteral("Lossless title"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("Author")), QStringLiteral("Артист"));
    // Attributes we do not read (the header extension's metadata) are carried over.
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/WMADRCPeakReference")), QStringLiteral("23171"));
}

TEST(WMAfmtInfo, RefusesFilesItCannotRewriteSafely) {
    const QByteArray good = readFile(fixturePath(kFixture));
    auto withU64 = [](QByteArray b, int at, quint64 v) {
        for (int i = 0; i < 8; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    QByteArray noData = good;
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
        info.SetField(QStringLiteral("TITLE"), QStringLiteral("x"));
        QString error;
        EXPECT_FALSE(info.SaveToFile(path, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
        EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty()) << c.name;
    }
}

TEST(WMAfmtInfo, FailedRewriteLeavesTheOriginal) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(kFixture));
    const QByteArray before = readFile(path);
    TAsfFile info = readAsf(path);
    info.SetField(QStringLiteral("TITLE"), QStringLiteral("never written"));
    TFileRewrite::setFaultHook([](TFileRewrite::Step s) { return s == TFileRewrite::Step::Flush; });
    QString error;
    const bool ok = info.SaveToFile(path, &error);
    TFileRewrite::setFaultHook({});
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(tempFilesIn(dir.path()).isEmpty());
}

TEST(WMAfmtInfo, LocateRejectsOtherStreams) {
    TAsfFile info;
    EXPECT_FALSE(info.ReadFromFile(fixturePath(QStringLiteral("flac.flac"))));
    EXPECT_FALSE(info.Valid());
    EXPECT_FALSE(info.ReadFromFile(QStringLiteral("/nonexistent/file.wma")));
    QFile closed(fixturePath(kFixture));
    EXPECT_FALSE(info.Locate(closed));
}
