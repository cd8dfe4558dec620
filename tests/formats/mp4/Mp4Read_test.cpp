/*
 * Reads MP4 files through TMp4File and checks the tag fields, pictures and audio properties it
 * reports, using fixture files, corpus samples and byte sequences built in memory with the atom
 * helpers. In-memory cases go through a QBuffer, so the parser is tested without a file on disk;
 * most wrap their items in ftyp, moov, udta, meta and ilst. Several tests also render the tag back
 * and expect the exact input bytes. Malformed inputs are bounded in time and in the number of
 * atoms kept, and corpus samples are compared with mutagen when it is installed.
 */
#include "Mp4TestSupport.h"
#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"
#include "model/Genres.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <tuple>

using namespace testutil;
using mp4test::atom;

namespace {

QString field(const TMp4File& info, const QString& id) {
    return mp4test::value(info.Tag(), id);
}

// Takes the bytes by value so the buffer reads a copy that lives until Read returns; the second
// argument to Read is left empty, and Read's result is returned as is.
bool locateBytes(TMp4File& info, QByteArray bytes) {
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    return info.Read(buf, {});
}

int pictureCount(const TMp4File& info) {
    return int(info.Tag().Pictures().size());
}

QByteArray ftyp() {
    return atom("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20));
}

} // namespace

TEST(MP4Read, AacFixture) {
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(fixturePath("aac.m4a")));
    EXPECT_TRUE(info.IsValid());
    EXPECT_TRUE(info.HasOwnTag());
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    EXPECT_EQ(field(info, "ARTIST"), "Test Artist");
    EXPECT_EQ(field(info, "ALBUM"), "Test Album");
    EXPECT_EQ(field(info, "YEAR"), "2021");
    EXPECT_EQ(field(info, "TRACK"), "3");
    EXPECT_EQ(field(info, "GENRE"), "Rock");
    EXPECT_EQ(field(info, "TOTALTRACKS"), "12");
    const QList<TEmbeddedArt> pictures = info.Tag().Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(pictures[0].PData, readFile(fixturePath("cover.jpg")));
    EXPECT_EQ(info.Codec(), "MPEG-4 AAC LC");
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.Channels(), 2);
    EXPECT_EQ(info.Bits(), 16);
    EXPECT_EQ(info.DurationMs(), 1023); // media duration, priming included (as mutagen)
    // Checked as a range, 51 to 79, rather than an exact value.
    EXPECT_GT(info.BitRate(), 50);
    EXPECT_LT(info.BitRate(), 80);
    EXPECT_EQ(info.Brand(), "isom (ISO 14496-1 Base Media)");
}

TEST(MP4Read, AlacFixture) {
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(fixturePath("alac.m4a")));
    EXPECT_EQ(info.Codec(), "Apple Lossless audio");
    EXPECT_EQ(info.Channels(), 1);
    EXPECT_EQ(info.SampleRate(), 44100);
    EXPECT_EQ(info.DurationMs(), 300);
    EXPECT_GT(info.BitRate(), 0);
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    EXPECT_EQ(pictureCount(info), 0);
}

TEST(MP4Read, MoovFirstFixtureReadsLikeTheOther) {
    TMp4File a, b;
    ASSERT_TRUE(a.ReadFile(fixturePath("aac.m4a")));
    ASSERT_TRUE(b.ReadFile(fixturePath("aac_moov_first.m4a")));
    // Fields are compared in order, so both layouts must give the items in the same sequence, not
    // just the same set.
    const QList<TTagField> fa = a.Tag().Fields(), fb = b.Tag().Fields();
    ASSERT_EQ(fa.size(), fb.size());
    for (int i = 0; i < fa.size(); ++i) {
        EXPECT_EQ(fa[i].id, fb[i].id);
        EXPECT_EQ(fa[i].value, fb[i].value);
    }
    EXPECT_EQ(a.DurationMs(), b.DurationMs());
    EXPECT_EQ(a.Codec(), b.Codec());
}

// The record keys and value texts of the item forms: one item per case, read from a file.
TEST(MP4Read, ItemFormsAndKeys) {
    using mp4test::dataAtom;
    const QByteArray utf16 = QByteArray::fromHex("00540065007300740020263a");
    // Builds a ---- item from mean and name atoms, each with a 4-byte zero version/flags word
    // before its text, followed by the given data atoms.
    auto freeForm = [](const char* mean, const char* name, const QByteArray& data) {
        return atom("----", atom("mean", QByteArray(4, '\0') + mean) +
                                atom("name", QByteArray(4, '\0') + name) + data);
    };
    // Each case is one item atom and the fields it must give, in order; an empty list means no
    // field. For example trkn data 0000 0003 000c 0000 gives track 3 and total 12, and gnre 0x0011
    // = 17 gives GenreName(16), one below the stored number.
    struct Case {
        QByteArray item;
        QList<TTagField> fields;
    } cases[] = {
        {atom("trkn", dataAtom(0, QByteArray::fromHex("0000000300000000"))), {{"TRACK", "3"}}},
        {atom("trkn", dataAtom(0, QByteArray::fromHex("00000003000c0000"))),
         {{"TRACK", "3"}, {"TOTALTRACKS", "12"}}},
        {atom("trkn", dataAtom(0, QByteArray::fromHex("0000000000090000"))), {{"TOTALTRACKS", "9"}}},
        {atom("disk", dataAtom(0, QByteArray::fromHex("000000010002"))),
         {{"DISC", "1"}, {"TOTALDISCS", "2"}}},
        {atom("trkn", dataAtom(0, QByteArray::fromHex("000000"))), {}}, // too short
        {atom("gnre", dataAtom(0, QByteArray::fromHex("0011"))), {{"GENRE", GenreName(16)}}},
        {atom("gnre", dataAtom(0, QByteArray::fromHex("0400"))), {{"GENRE", "1024"}}}, // beyond the list
        {atom("tmpo", dataAtom(21, QByteArray::fromHex("0078"))), {{"BPM", "120"}}},
        {atom("cpil", dataAtom(21, QByteArray::fromHex("01"))), {{"COMPILATION", "1"}}},
        {atom("cpil", dataAtom(21, QByteArray::fromHex("00"))), {{"COMPILATION", "0"}}},
        {atom("cpil", dataAtom(21, {})), {}},
        {atom("stik", dataAtom(21, QByteArray::fromHex("01"))), {{"MEDIATYPE", "Normal"}}},
        {atom("stik", dataAtom(21, QByteArray::fromHex("63"))), {{"MEDIATYPE", "99"}}},
        {atom("tvsn", dataAtom(21, QByteArray::fromHex("00000004"))), {{"TVSEASON", "4"}}},
        {atom("\251nam", dataAtom(1, "T\xc3\xa9st")), {{"TITLE", "T\u00e9st"}}},
        {atom("\251nam", dataAtom(2, utf16)), {{"TITLE", "Test \u263a"}}},
        {atom("\251nam", dataAtom(1, "one") + dataAtom(1, "two")), {{"TITLE", "one"}, {"TITLE", "two"}}},
        {atom("\251nam", dataAtom(13, "\xff")), {}},                        // a picture type: no text
        {atom("\251nam", atom("data", QByteArray::fromHex("000001"))), {}}, // data atom cut short
        {atom("\251too", dataAtom(1, "Lavf")), {{"ENCODERSETTINGS", "Lavf"}}},
        {atom("desc", dataAtom(1, "d")), {{"PODCASTDESC", "d"}}},
        {atom("purl", dataAtom(0, "http://x")), {{"PODCASTURL", "http://x"}}},
        {atom("rtng", dataAtom(21, QByteArray::fromHex("02"))), {{"rtng", "2"}}},
        {atom("hdvd", dataAtom(21, QByteArray::fromHex("01"))), {{"hdvd", "1"}}},
        {atom("\251mvn", dataAtom(1, "Allegro")), {{"\u00a9mvn", "Allegro"}}},
        {atom("gsst", dataAtom(0, "\x01\x02")), {}}, // binary data of an unknown atom
        {freeForm("com.apple.iTunes", "MOOD", dataAtom(1, "calm")), {{"MOOD", "calm"}}},
        {freeForm("com.apple.iTunes", "initialkey", dataAtom(1, "Am")), {{"INITIALKEY", "Am"}}},
        {freeForm("com.apple.iTunes", "LABEL", dataAtom(1, "Label")), {{"PUBLISHER", "Label"}}},
        {freeForm("com.apple.iTunes", "REMIXER", dataAtom(1, "R")), {{"REMIXEDBY", "R"}}},
        {freeForm("com.apple.iTunes", "iTunNORM", dataAtom(1, " 0001")), {{"iTunNORM", " 0001"}}},
        {freeForm("org.example", "MOOD", dataAtom(1, "x")), {{"MOOD", "x"}}},
        {freeForm("com.apple.iTunes", "two", dataAtom(1, "a") + dataAtom(1, "b")),
         {{"two", "a"}, {"two", "b"}}},
    };
    // Each item is wrapped in ftyp, moov, udta, meta and ilst, with meta's version/flags word
    // zeroed, and read from memory.
    for (const Case& c : cases) {
        const QByteArray meta = atom("meta", QByteArray(4, '\0') + atom("ilst", c.item));
        TMp4File info;
        ASSERT_TRUE(locateBytes(info, ftyp() + atom("moov", atom("udta", meta))));
        const QList<TTagField> fields = info.Tag().Fields();
        QStringList got, want;
        // Fields become id=value strings so a mismatch prints both whole lists in order.
        for (const TTagField& f : fields) got << f.id + '=' + f.value;
        for (const TTagField& f : c.fields) want << f.id + '=' + f.value;
        EXPECT_EQ(got, want) << c.item.toHex().data();
        // Items that give no field, such as a cut-short data atom, must not mark the tag damaged
        // either.
        EXPECT_FALSE(info.Tag().IsDamaged());
        // Every item is written back as it was read.
        EXPECT_EQ(info.Tag().RenderBody(), c.item);
    }
}

TEST(MP4Read, OnlyToolItemIsNoMetadata) {
    // Builds a whole file around the given items in the order given; an empty list gives an empty
    // ilst.
    auto file = [](const QList<QByteArray>& items) {
        QByteArray ilst;
        for (const QByteArray& i : items) ilst += i;
        const QByteArray meta = atom("meta", QByteArray(4, '\0') + atom("ilst", ilst));
        return ftyp() + atom("moov", atom("udta", meta));
    };
    const QByteArray tool = atom("\251too", atom("data", QByteArray::fromHex("0000000100000000") + "enc"));
    const QByteArray title = atom("\251nam", atom("data", QByteArray::fromHex("0000000100000000") + "t"));
    TMp4File info;
    // The same object is read four times, so each Read must replace what the previous one found
    // for these checks to hold.
    locateBytes(info, file({tool}));
    // The ©too item alone gives one field, yet HasOwnTag stays false; adding a title makes it
    // true.
    EXPECT_EQ(info.Tag().Fields().size(), 1);
    EXPECT_FALSE(info.HasOwnTag());
    locateBytes(info, file({title}));
    EXPECT_TRUE(info.HasOwnTag());
    locateBytes(info, file({tool, title}));
    EXPECT_TRUE(info.HasOwnTag());
    locateBytes(info, file({}));
    EXPECT_FALSE(info.HasOwnTag());
}

// Both forms of `meta` (with and without the version/flag word) give the items.
TEST(MP4Read, NonFullMeta) {
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(corpusPath("non-full-meta.m4a")));
    EXPECT_EQ(field(info, "ARTIST"), "Test Artist!!!!");
    EXPECT_EQ(field(info, "ENCODERSETTINGS"), "FAAC 1.24");
    EXPECT_EQ(pictureCount(info), 2);
}

TEST(MP4Read, SeveralPicturesInOneCoverItem) {
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(corpusPath("has-tags.m4a")));
    const QList<TEmbeddedArt> pictures = info.Tag().Pictures();
    ASSERT_EQ(pictures.size(), 2);
    EXPECT_EQ(pictures[0].MIME, "image/png");
    EXPECT_EQ(pictures[1].MIME, "image/jpeg");
    // iTunNORM is shown under its free-form name; only its first 9 characters are compared.
    EXPECT_EQ(field(info, "iTunNORM").left(9), " 00000000");
}

TEST(MP4Read, SixtyFourBitSizes) {
    // ftyp, then a moov with a 64-bit size holding an item list.
    const QByteArray ilst =
        atom("ilst", atom("\251nam", atom("data", QByteArray::fromHex("0000000100000000") + "Big")));
    const QByteArray body = atom("udta", atom("meta", QByteArray(4, '\0') + ilst));
    TByteWriter w;
    // A size word of 1 means the real size follows as a 64-bit value, which counts the 16-byte
    // header plus the body.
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
    // Each input probes one limit: 5000 alternating moov/trak levels, a 64-bit size of all ones, a
    // 64-bit size of 4 below its 16-byte header, a zero-sized child, a child size of ffffffff, a
    // moov size of 7 below the 8-byte header, and many empty atoms.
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
    // 300000 empty free atoms of 8 bytes each make 2,400,000 bytes of moov body, more atoms than
    // the 200000 allowed below, so the parser must not keep them all.
    for (int i = 0; i < 300000; ++i) tinies += atom("free", {});
    manyTiny += atom("moov", tinies);
    // The last input is a sound track whose stsd claims one entry but holds none; it is read again
    // below and must give an invalid file.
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
        // The result is not checked: only the atoms kept, at most 200000, and the time taken,
        // under 20 seconds, are bounded.
        locateBytes(info, in);
        EXPECT_LE(info.Atoms().size(), 200000);
        EXPECT_LT(t.elapsed(), 20000);
    }
    TMp4File cut;
    locateBytes(cut, inputs.last());
    EXPECT_FALSE(cut.IsValid());
}

// Every sample of the corpus goes through the parser without a crash; MP4 samples that
// the independent reader accepts agree with it on the fields and properties.
TEST(MP4Read, Corpus) {
    const QStringList mp4Ext = {"m4a", "mp4", "m4v", "3g2"};
    // Every corpus sample is parsed whatever its extension and must finish within 10 seconds; only
    // samples with an MP4 extension that read as valid are compared with mutagen.
    for (const QString& path : corpusFiles()) {
        SCOPED_TRACE(path.toStdString());
        TMp4File info;
        QElapsedTimer t;
        t.start();
        info.ReadFile(path);
        EXPECT_LT(t.elapsed(), 10000);
        if (!mp4Ext.contains(QFileInfo(path).suffix().toLower()) || !info.IsValid() || !haveMutagen())
            continue;
        const QJsonObject m = mp4test::mutagenRead(path);
        if (m.contains("error")) continue;
        // mutagen finds no audio track in some files we read fine; compare where it has one.
        if (m.value("ch").toInt() > 0) {
            EXPECT_EQ(info.Channels(), m.value("ch").toInt());
            // Duration must agree with mutagen's length in seconds, times 1000, within 1 ms.
            EXPECT_NEAR(info.DurationMs(), m.value("length").toDouble() * 1000.0, 1.0);
        }
        // mutagen reads no items from a `meta` without its version/flag word.
        if (path.endsWith("non-full-meta.m4a")) continue;
        const struct {
            const char* atom;
            const char* key;
        } texts[] = {{"\u00a9nam", "TITLE"}, {"\u00a9ART", "ARTIST"},          {"\u00a9alb", "ALBUM"},
                     {"\u00a9day", "YEAR"},  {"\u00a9too", "ENCODERSETTINGS"}, {"tmpo", "BPM"}};
        for (const auto& t : texts)
            EXPECT_EQ(mp4test::values(info.Tag(), t.key), mp4test::mutagenValues(m, t.atom)) << t.key;
        for (const auto& [atom, key, total] :
             {std::tuple{"trkn", "TRACK", "TOTALTRACKS"}, std::tuple{"disk", "DISC", "TOTALDISCS"}}) {
            const QString n = mp4test::value(info.Tag(), key), t = mp4test::value(info.Tag(), total);
            // Track and disc are joined as mutagen prints them: the number alone without a total,
            // otherwise number/total with 0 for a missing number, so TOTALTRACKS 9 without TRACK
            // becomes 0/9.
            const QString ours = t.isEmpty() ? n : (n.isEmpty() ? "0" : n) + "/" + t;
            EXPECT_EQ(ours, mp4test::mutagenValue(m, atom)) << atom;
        }
        int covers = 0; // empty cover data gives no picture
        for (const QJsonValue& c : m.value("covers").toArray())
            covers += c.toArray().at(2).toInt() > 0 ? 1 : 0;
        EXPECT_EQ(pictureCount(info), covers);
    }
}

TEST(MP4Read, CorpusCodecs) {
    // Expected codec name for each corpus sample; the result of reading is not checked, only the
    // name.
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
        info.ReadFile(corpusPath(c.file));
        EXPECT_EQ(info.Codec(), c.codec) << c.file;
    }
    TMp4File hi;
    hi.ReadFile(corpusPath("flac96.m4a"));
    EXPECT_EQ(hi.DurationMs(), 1000); // media time scale, not the sample entry's rate
}
