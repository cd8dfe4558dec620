// Edits of one key at a time on real files: mutagen's view of the file before and after is
// the same except for the edited attributes, the Data object is unchanged, and the new value
// reads back. Damaged headers refuse to be written.
#include "formats/asf/AsfFile.h"
#include "formats/asf/AsfTestHelpers.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace testutil;
using namespace asftest;

namespace {

QJsonObject tagsWithout(const QJsonObject& read, const QStringList& names) {
    QJsonObject tags = read.value(QStringLiteral("tags")).toObject();
    for (const QString& n : names) tags.remove(n);
    return tags;
}

struct Edit {
    const char* name;
    const char* prepare; // mutagen code run on the copy first; empty for none
    const char* key;
    QStringList values;
    QStringList mutagenNames; // what mutagen sees change
    QStringList mutagenValues;
};

const QList<Edit>& edits() {
    static const QList<Edit> list = {
        {"title", "", "TITLE", {"Edited title"}, {"Title", "title"}, {"Edited title"}},
        {"album", "", "ALBUM", {"Edited album"}, {"WM/AlbumTitle"}, {"Edited album"}},
        {"custom key added", "", "MY KEY", {"mine"}, {"MY KEY"}, {"mine"}},
        {"custom key removed", "a['MYKEY'] = [ASFUnicodeAttribute('gone')]", "MYKEY", {}, {"MYKEY"}, {}},
        {"two genres", "", "GENRE", {"Rock", "Pop"}, {"WM/Genre"}, {"Rock", "Pop"}},
        {"track", "", "TRACK", {"7"}, {"WM/TrackNumber"}, {"7"}},
        {"picture", "", "@pictures", {}, {"WM/Picture"}, {}},
    };
    return list;
}

const char* const kFiles[] = {"fixtures/wma.wma", "corpus/real_example.wma", "corpus/silence-1.wma",
                              "corpus/lossless.wma"};

QString sourceOf(const QString& name) {
    return name.startsWith(QLatin1String("fixtures/")) ? fixturePath(name.mid(9)) : corpusPath(name.mid(7));
}

void patchU64(QByteArray& b, qsizetype at, quint64 v) {
    for (int i = 0; i < 8; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
void patchU16(QByteArray& b, qsizetype at, quint16 v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Offset of the first object with this GUID in the header (or, inside the header
// extension, in its data); -1 when there is none.
qsizetype objectAt(const QByteArray& file, const QByteArray& guid) {
    const qsizetype at = file.indexOf(guid, 30);
    return at;
}

} // namespace

TEST(WMAedit, OneKeyChangesOnlyThatKey) {
    NEED_ORACLE(haveMutagen());
    TEmbeddedArt png;
    png.PType = 3;
    png.MIME = QStringLiteral("image/png");
    png.PData = readFile(fixturePath(QStringLiteral("cover.png")));
    for (const char* file : kFiles) {
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(file) + ": " + e.name);
            ScratchDir dir;
            const QString path = dir.copy(sourceOf(QLatin1String(file)));
            if (QByteArray(e.prepare).size()) {
                ASSERT_TRUE(mutagenEdit(path, QLatin1String(e.prepare)));
            }
            const QJsonObject before = mutagenRead(path);
            ASSERT_FALSE(before.isEmpty());
            const QByteArray data = dataHash(path);
            ASSERT_FALSE(data.isEmpty());

            TAsfFile info;
            info.ReadFile(path);
            ASSERT_TRUE(info.WriteProblem().isEmpty()) << info.WriteProblem().toStdString();
            QString why;
            const bool set = QByteArray(e.key) == "@pictures"
                                 ? info.Tag().SetPictures({png}, &why)
                                 : info.Tag().SetValues(QLatin1String(e.key), e.values, &why);
            ASSERT_TRUE(set) << why.toStdString();
            ASSERT_TRUE(writeOwnTag(info, path, &why)) << why.toStdString();

            const QJsonObject after = mutagenRead(path);
            ASSERT_FALSE(after.isEmpty());
            EXPECT_EQ(tagsWithout(after, e.mutagenNames), tagsWithout(before, e.mutagenNames));
            if (!e.mutagenValues.isEmpty()) {
                EXPECT_EQ(mutagenTexts(after, e.mutagenNames.first()), e.mutagenValues);
            }
            EXPECT_EQ(after.value(QStringLiteral("info")), before.value(QStringLiteral("info")));
            EXPECT_EQ(dataHash(path), data);

            TAsfFile back;
            back.ReadFile(path);
            if (QByteArray(e.key) == "@pictures") {
                ASSERT_EQ(back.Tag().Pictures().size(), 1);
                EXPECT_EQ(back.Tag().Pictures()[0].PData, png.PData);
            } else {
                EXPECT_EQ(values(back.Tag(), QLatin1String(e.key)), e.values);
            }
        }
    }
}

// A file whose title sits only in the Content Description, beside a single attribute, has a
// tag: its title shows before and after a write.
TEST(WMAedit, TitleBesideASingleAttribute) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(QStringLiteral("wma.wma")));
    {
        TAsfFile info;
        info.ReadFile(path);
        ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("Only here")}, nullptr));
        ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("ARTIST"), {}, nullptr));
        ASSERT_TRUE(writeOwnTag(info, path));
    }
    TAsfFile info;
    info.ReadFile(path);
    ASSERT_EQ(contentAttributeCount(info.Tag()), 1);
    EXPECT_TRUE(info.HasOwnTag());
    EXPECT_EQ(values(info.Tag(), QStringLiteral("TITLE")), QStringList{"Only here"});
    ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("ALBUM"), {QStringLiteral("Other")}, nullptr));
    ASSERT_TRUE(writeOwnTag(info, path));
    TAsfFile back;
    back.ReadFile(path);
    EXPECT_TRUE(back.HasOwnTag());
    EXPECT_EQ(values(back.Tag(), QStringLiteral("TITLE")), QStringList{"Only here"});
    EXPECT_EQ(values(back.Tag(), QStringLiteral("ALBUM")), QStringList{"Other"});
}

// WM/Track (zero-based) and WM/TrackNumber as Windows Media Player writes them: numbers. An
// edit of another key keeps both; a TRACK edit updates both and keeps their types.
TEST(WMAedit, OlderTrackNumberKeptInStep) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(QStringLiteral("wma.wma")));
    ASSERT_TRUE(mutagenEdit(path, QStringLiteral("a['WM/Track'] = [ASFDWordAttribute(4)]\n"
                                                 "a['WM/TrackNumber'] = [ASFDWordAttribute(5)]")));
    TAsfFile info;
    info.ReadFile(path);
    EXPECT_EQ(values(info.Tag(), QStringLiteral("TRACK")), QStringList{"5"});
    ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("x")}, nullptr));
    ASSERT_TRUE(writeOwnTag(info, path));
    QJsonObject m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Track")), QStringLiteral("4"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/Track")), QStringLiteral("ASFDWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("5"));

    TAsfFile again;
    again.ReadFile(path);
    ASSERT_TRUE(again.Tag().SetValues(QStringLiteral("TRACK"), {QStringLiteral("7")}, nullptr));
    // A number attribute cannot hold the total: it goes beside it.
    ASSERT_TRUE(again.Tag().SetValues(QStringLiteral("TOTALTRACKS"), {QStringLiteral("12")}, nullptr));
    ASSERT_TRUE(writeOwnTag(again, path));
    m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Track")), QStringLiteral("6"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/Track")), QStringLiteral("ASFDWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("7"));
    EXPECT_EQ(mutagenType(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("ASFDWordAttribute"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("TotalTracks")), QStringLiteral("12"));
    TAsfFile back;
    back.ReadFile(path);
    EXPECT_EQ(values(back.Tag(), QStringLiteral("TRACK")), QStringList{"7"});
    EXPECT_EQ(values(back.Tag(), QStringLiteral("TOTALTRACKS")), QStringList{"12"});

    // Only the older attribute: it is the track, and a write adds WM/TrackNumber beside it.
    ASSERT_TRUE(mutagenEdit(path, QStringLiteral("del a['WM/TrackNumber']\ndel a['TotalTracks']")));
    TAsfFile old;
    old.ReadFile(path);
    EXPECT_EQ(values(old.Tag(), QStringLiteral("TRACK")), QStringList{"7"});
    ASSERT_TRUE(old.Tag().SetValues(QStringLiteral("TRACK"), {QStringLiteral("9")}, nullptr));
    ASSERT_TRUE(writeOwnTag(old, path));
    m = mutagenRead(path);
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/Track")), QStringLiteral("8"));
    EXPECT_EQ(mutagenText(m, QStringLiteral("WM/TrackNumber")), QStringLiteral("9"));
}

// Totals read from "n/m" and from the Total attributes, and stay where they were.
TEST(WMAedit, TotalsWhereTheyAre) {
    TAsfTag tag;
    ASSERT_TRUE(tag.SetValues(QStringLiteral("DISC"), {QStringLiteral("1/2")}, nullptr));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/PartOfSet"))), QStringLiteral("1/2"));
    EXPECT_EQ(values(tag, QStringLiteral("DISC")), QStringList{"1"});
    EXPECT_EQ(values(tag, QStringLiteral("TOTALDISCS")), QStringList{"2"});
    ASSERT_TRUE(tag.SetValues(QStringLiteral("DISC"), {QStringLiteral("2")}, nullptr));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/PartOfSet"))), QStringLiteral("2/2"));
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TOTALDISCS"), {}, nullptr));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/PartOfSet"))), QStringLiteral("2"));

    // A total only, with no number to sit beside: an attribute of its own.
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TOTALTRACKS"), {QStringLiteral("10")}, nullptr));
    ASSERT_NE(attribute(tag, QStringLiteral("TotalTracks")), nullptr);
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TRACK"), {QStringLiteral("4")}, nullptr));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("WM/TrackNumber"))), QStringLiteral("4"));
    ASSERT_TRUE(tag.SetValues(QStringLiteral("TOTALTRACKS"), {QStringLiteral("11")}, nullptr));
    EXPECT_EQ(TAsfTag::ValueText(*attribute(tag, QStringLiteral("TotalTracks"))), QStringLiteral("11"));
    EXPECT_EQ(values(tag, QStringLiteral("TOTALTRACKS")), QStringList{"11"});
}

// Pictures stored by mutagen in the Metadata Library object (too large for an attribute of
// the Extended Content Description) are read, and survive an edit of another key.
TEST(WMAedit, PicturesOfTheMetadataLibrary) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(QStringLiteral("wma.wma")));
    const QByteArray cover = readFile(fixturePath(QStringLiteral("cover.jpg")));
    const QString code = QStringLiteral("import struct\n"
                                        "img = open(sys.argv[2], 'rb').read() + b'Z' * 100000\n"
                                        "mime = 'image/jpeg'.encode('utf-16-le') + b'\\0\\0'\n"
                                        "desc = 'big'.encode('utf-16-le') + b'\\0\\0'\n"
                                        "a['WM/Picture'] = [ASFByteArrayAttribute(bytes([3]) + "
                                        "struct.pack('<I', len(img)) + mime + desc + img)]\n"
                                        "a.save()\n");
    const QString script = QStringLiteral("import sys\nfrom mutagen.asf import ASF, ASFByteArrayAttribute\n"
                                          "a = ASF(sys.argv[1])\n") +
                           code;
    ASSERT_EQ(python(script, {path, fixturePath(QStringLiteral("cover.jpg"))}).exitCode, 0);
    const QByteArray data = dataHash(path);
    TAsfFile info;
    info.ReadFile(path);
    ASSERT_EQ(info.Tag().Pictures().size(), 1);
    EXPECT_EQ(info.Tag().Pictures()[0].PData, cover + QByteArray(100000, 'Z'));
    EXPECT_EQ(info.Tag().Pictures()[0].Description, QStringLiteral("big"));
    EXPECT_EQ(attribute(info.Tag(), QStringLiteral("WM/Picture"))->Where, TAsfAttribute::TPlace::Library);
    const QJsonObject before = mutagenRead(path);
    ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("COMMENT"), {QStringLiteral("note")}, nullptr));
    ASSERT_TRUE(writeOwnTag(info, path));
    const QJsonObject after = mutagenRead(path);
    EXPECT_EQ(tagsWithout(after, {"Description"}), tagsWithout(before, {"Description"}));
    EXPECT_EQ(dataHash(path), data);
}

// The edited header written in place, where it keeps its size, equals the rewritten file.
TEST(WMAedit, SameSizeHeaderInPlace) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(QStringLiteral("wma.wma")));
    const QByteArray original = readFile(path);
    TAsfFile info;
    info.ReadFile(path);
    ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("ALBUM"), {QStringLiteral("Tset Mubla")}, nullptr));
    const auto inPlace = info.OwnTagInPlace();
    ASSERT_TRUE(inPlace.has_value());
    ASSERT_TRUE(writeOwnTag(info, path));
    QByteArray overwritten = original;
    overwritten.replace(qsizetype(inPlace->Offset), inPlace->Bytes.size(), inPlace->Bytes);
    EXPECT_EQ(overwritten, readFile(path));
    ASSERT_TRUE(info.Tag().SetValues(QStringLiteral("ALBUM"), {QStringLiteral("Longer album")}, nullptr));
    EXPECT_FALSE(info.OwnTagInPlace().has_value());
}

// Each damaged header refuses to be written, with a reason; the reader keeps what it could.
TEST(WMAedit, DamagedHeadersRefuse) {
    const QByteArray good = readFile(fixturePath(QStringLiteral("wma.wma")));
    const qsizetype ecd = objectAt(good, QByteArray::fromHex("40a4d0d207e3d21197f000a0c95ea850"));
    const qsizetype cd = objectAt(good, QByteArray::fromHex("3326b2758e66cf11a6d900aa0062ce6c"));
    ASSERT_GT(ecd, 0);
    ASSERT_GT(cd, 0);
    const QByteArray lossless = readFile(corpusPath(QStringLiteral("lossless.wma")));
    const qsizetype ext = objectAt(lossless, QByteArray::fromHex("b503bf5f2ea9cf118ee300c00c205365"));
    ASSERT_GT(ext, 0);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QList<Case> cases;
    {
        QByteArray b = good;
        patchU16(b, ecd + 24, 200); // more attributes than the object holds
        cases.append({"attribute count past the object", b});
    }
    {
        QByteArray b = good;
        patchU16(b, cd + 24, 0xFFFF); // a title longer than the object
        cases.append({"description string past the object", b});
    }
    {
        QByteArray b = good;
        patchU64(b, ecd + 16, 100000); // an object running past the header
        cases.append({"object past the header", b});
    }
    {
        QByteArray b = lossless;
        b[ext + 42] = char(quint8(b[ext + 42]) + 1); // extension data size off by one
        cases.append({"header extension sizes", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString path = dir.path(QStringLiteral("damaged.wma"));
        ASSERT_TRUE(writeFile(path, c.bytes));
        TAsfFile info;
        info.ReadFile(path);
        ASSERT_NE(info.OwnTag(), nullptr);
        EXPECT_FALSE(info.WriteProblem().isEmpty());
        info.Tag().SetValues(QStringLiteral("TITLE"), {QStringLiteral("never written")}, nullptr);
        QString why;
        EXPECT_FALSE(writeOwnTag(info, path, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(info.OwnTagInPlace().has_value());
        EXPECT_EQ(readFile(path), c.bytes);
    }
}
