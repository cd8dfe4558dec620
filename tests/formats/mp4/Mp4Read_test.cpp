#include "Mp4TestSupport.h"
#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testutil;
using mp4test::atom;

namespace {

QString field(const TMp4File& info, const QString& id) {
    for (int i = 0; i < info.TagExCount(); ++i)
        if (info.FieldID(i) == id) return info.FieldValue(i);
    return {};
}

bool locateBytes(TMp4File& info, QByteArray bytes) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    return info.Locate(buf);
}

QByteArray ftyp() {
    return atom("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20));
}

} // namespace

TEST(MP4Read, AacFixture) {
    TMp4File info;
    ASSERT_TRUE(info.Locate(fixturePath("aac.m4a")));
    EXPECT_TRUE(info.Valid());
    EXPECT_TRUE(info.ValidMeta());
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    EXPECT_EQ(field(info, "ARTIST"), "Test Artist");
    EXPECT_EQ(field(info, "ALBUM"), "Test Album");
    EXPECT_EQ(field(info, "YEAR"), "2021");
    EXPECT_EQ(field(info, "TRACK"), "3/12");
    EXPECT_EQ(field(info, "GENRE"), "Rock");
    ASSERT_EQ(info.PictureCount(), 1);
    EXPECT_EQ(info.Pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(info.Pictures[0].PData, readFile(fixturePath("cover.jpg")));
    EXPECT_EQ(info.VType(), "MPEG-4 AAC LC");
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.Bits(), 16);
    EXPECT_EQ(info.Duration(), 1023); // media duration, priming included (as mutagen)
    EXPECT_GT(info.BitRate(), 50);
    EXPECT_LT(info.BitRate(), 80);
    EXPECT_EQ(info.Version(), "isom (ISO 14496-1 Base Media)");
}

TEST(MP4Read, AlacFixture) {
    TMp4File info;
    ASSERT_TRUE(info.Locate(fixturePath("alac.m4a")));
    EXPECT_EQ(info.VType(), "Apple Lossless audio");
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.Duration(), 300);
    EXPECT_GT(info.BitRate(), 0);
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    EXPECT_EQ(info.PictureCount(), 0);
}

TEST(MP4Read, MoovFirstFixtureReadsLikeTheOther) {
    TMp4File a, b;
    ASSERT_TRUE(a.Locate(fixturePath("aac.m4a")));
    ASSERT_TRUE(b.Locate(fixturePath("aac_moov_first.m4a")));
    ASSERT_EQ(a.TagExCount(), b.TagExCount());
    for (int i = 0; i < a.TagExCount(); ++i) EXPECT_EQ(a.FieldValue(i), b.FieldValue(i));
    EXPECT_EQ(a.Duration(), b.Duration());
    EXPECT_EQ(a.VType(), b.VType());
}

// Value texts of the binary item forms.
TEST(MP4Read, DecodeValues) {
    struct Case {
        const char* atom;
        QByteArray data;
        const char* text;
    } cases[] = {
        {"trkn", QByteArray::fromHex("00000000000000000000000300000000"), "3"},
        {"trkn", QByteArray::fromHex("000000000000000000000003000c0000"), "3/12"},
        {"disk", QByteArray::fromHex("0000000000000000000000010002"), "1/2"}, // 6-byte form
        {"trkn", QByteArray::fromHex("0000000000000000000000"), ""},          // too short
        {"gnre", QByteArray::fromHex("00000000000000000011"), "17"},
        {"tmpo", QByteArray::fromHex("00000015000000000078"), "120"},
        {"cpil", QByteArray::fromHex("000000150000000001"), "1"},
        {"cpil", QByteArray::fromHex("0000001500000000"), ""},
        {"tvsn",
         QByteArray::fromHex("0000001500000000"
                             "00000004"),
         "4"},
        {"\251nam", QByteArray::fromHex("0000000100000000") + "T\xc3\xa9st", "T\u00e9st"},
        {"hdvd", QByteArray::fromHex("000000150000000001"), ""},
        {"\251nam", QByteArray::fromHex("0000000d00000000ff"), ""},
        {"\251nam", QByteArray::fromHex("000001"), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMp4File::DecodeValue(c.atom, c.data), QString::fromUtf8(c.text))
            << c.atom << c.data.toHex().data();
}

TEST(MP4Read, OnlyToolItemIsNoMetadata) {
    auto file = [](const QList<QByteArray>& items) {
        QByteArray ilst;
        for (const QByteArray& i : items) ilst += i;
        const QByteArray meta = atom("meta", QByteArray(4, '\0') + atom("ilst", ilst));
        return ftyp() + atom("moov", atom("udta", meta));
    };
    const QByteArray tool = atom("\251too", atom("data", QByteArray::fromHex("0000000100000000") + "enc"));
    const QByteArray title = atom("\251nam", atom("data", QByteArray::fromHex("0000000100000000") + "t"));
    TMp4File info;
    locateBytes(info, file({tool}));
    EXPECT_EQ(info.TagExCount(), 1);
    EXPECT_FALSE(info.ValidMeta());
    locateBytes(info, file({title}));
    EXPECT_TRUE(info.ValidMeta());
    locateBytes(info, file({tool, title}));
    EXPECT_TRUE(info.ValidMeta());
    locateBytes(info, file({}));
    EXPECT_FALSE(info.ValidMeta());
}

// Both forms of `meta` (with and without the version/flag word) give the items.
TEST(MP4Read, NonFullMeta) {
    TMp4File info;
    ASSERT_TRUE(info.Locate(corpusPath("non-full-meta.m4a")));
    EXPECT_EQ(field(info, "ARTIST"), "Test Artist!!!!");
    EXPECT_EQ(field(info, "_TOOL"), "FAAC 1.24");
    EXPECT_EQ(info.PictureCount(), 2);
}

TEST(MP4Read, SeveralPicturesInOneCoverItem) {
    TMp4File info;
    ASSERT_TRUE(info.Locate(corpusPath("has-tags.m4a")));
    ASSERT_EQ(info.PictureCount(), 2);
    EXPECT_EQ(info.Pictures[0].MIME, "image/png");
    EXPECT_EQ(info.Pictures[1].MIME, "image/jpeg");
    EXPECT_EQ(field(info, "iTunNORM").left(9), " 00000000");
}

TEST(MP4Read, SixtyFourBitSizes) {
    // ftyp, then a moov with a 64-bit size holding an item list.
    const QByteArray ilst =
        atom("ilst", atom("\251nam", atom("data", QByteArray::fromHex("0000000100000000") + "Big")));
    const QByteArray body = atom("udta", atom("meta", QByteArray(4, '\0') + ilst));
    TByteWriter w;
    w.u32be(1);
    w.bytes("moov");
    w.u64be(quint64(16 + body.size()));
    w.bytes(body);
    TMp4File info;
    EXPECT_TRUE(locateBytes(info, ftyp() + w.data()));
    EXPECT_EQ(field(info, "TITLE"), "Big");
}

// Hostile structures: invalid or partial, never a crash, a hang or a huge allocation.
TEST(MP4Read, MalformedStructures) {
    QByteArray deep = atom("\251nam", atom("data", QByteArray::fromHex("0000000100000000") + "x"));
    for (int i = 0; i < 5000; ++i) deep = atom(i % 2 ? "moov" : "trak", deep);
    TByteWriter huge;
    huge.u32be(1);
    huge.bytes("moov");
    huge.u64be(~quint64(0));
    TByteWriter tiny64;
    tiny64.u32be(1);
    tiny64.bytes("moov");
    tiny64.u64be(4);
    QByteArray zeroSizedChild = ftyp() + atom("moov", QByteArray::fromHex("00000000") + "trak");
    QByteArray manyTiny = ftyp();
    QByteArray tinies;
    for (int i = 0; i < 300000; ++i) tinies += atom("free", {});
    manyTiny += atom("moov", tinies);
    const QList<QByteArray> inputs = {
        {},
        ftyp().left(5),
        ftyp() + deep,
        ftyp() + huge.data(),
        ftyp() + tiny64.data(),
        zeroSizedChild,
        ftyp() + atom("moov", atom("trak", QByteArray::fromHex("ffffffff") + "mdia")),
        ftyp() + QByteArray::fromHex("00000007") + "moov",
        manyTiny,
        // A sound track whose sample table is cut short.
        ftyp() +
            atom("moov",
                 atom("trak",
                      atom("mdia", atom("hdlr", QByteArray(8, '\0') + "soun" + QByteArray(12, '\0')) +
                                       atom("minf", atom("stbl", atom("stsd", QByteArray::fromHex(
                                                                                  "0000000000000001"))))))),
    };
    for (const QByteArray& in : inputs) {
        TMp4File info;
        QElapsedTimer t;
        t.start();
        locateBytes(info, in);
        EXPECT_LE(info.Atoms().size(), 200000);
        EXPECT_LT(t.elapsed(), 20000);
    }
    TMp4File cut;
    locateBytes(cut, inputs.last());
    EXPECT_FALSE(cut.Valid());
}

// Every sample of the corpus goes through the parser without a crash; MP4 samples that
// the independent reader accepts agree with it on the fields and properties.
TEST(MP4Read, Corpus) {
    const QStringList mp4Ext = {"m4a", "mp4", "m4v", "3g2"};
    for (const QString& path : corpusFiles()) {
        SCOPED_TRACE(path.toStdString());
        TMp4File info;
        QElapsedTimer t;
        t.start();
        info.Locate(path);
        EXPECT_LT(t.elapsed(), 10000);
        if (!mp4Ext.contains(QFileInfo(path).suffix().toLower()) || !info.Valid() || !haveMutagen()) continue;
        const QJsonObject m = mp4test::mutagenRead(path);
        if (m.contains("error")) continue;
        // mutagen finds no audio track in some files we read fine; compare where it has one.
        if (m.value("ch").toInt() > 0) {
            EXPECT_EQ(info.Channels(), m.value("ch").toInt());
            EXPECT_NEAR(info.Duration(), m.value("length").toDouble() * 1000.0, 1.0);
        }
        // mutagen reads no items from a `meta` without its version/flag word.
        if (path.endsWith("non-full-meta.m4a")) continue;
        for (const auto& key :
             {"\251nam", "\251ART", "\251alb", "\251day", "trkn", "disk", "tmpo", "\251too"}) {
            QString ours;
            for (int i = 0; i < info.TagExCount(); ++i)
                if (info.Item(i).AtomType == key) ours = info.FieldValue(i);
            EXPECT_EQ(ours, mp4test::mutagenValue(m, QString::fromLatin1(key))) << key;
        }
        int covers = 0; // empty cover data gives no picture
        for (const QJsonValue& c : m.value("covers").toArray())
            covers += c.toArray().at(2).toInt() > 0 ? 1 : 0;
        EXPECT_EQ(info.PictureCount(), covers);
    }
}

TEST(MP4Read, CorpusCodecs) {
    struct Case {
        const char* file;
        const char* codec;
    } cases[] = {
        {"has-tags.m4a", "MPEG-4 AAC LC"},
        {"empty_alac.m4a", "Apple Lossless audio"},
        {"ac3.m4a", "ac-3"},
        {"flac.m4a", "fLaC"},
        {"opus.m4a", "Opus"},
        {"zero-length-mdat.m4a", "MPEG-4 AAC LC"},
    };
    for (const Case& c : cases) {
        TMp4File info;
        info.Locate(corpusPath(c.file));
        EXPECT_EQ(info.VType(), c.codec) << c.file;
    }
    TMp4File hi;
    hi.Locate(corpusPath("flac96.m4a"));
    EXPECT_EQ(hi.Duration(), 1000); // media time scale, not the sample entry's rate
}
