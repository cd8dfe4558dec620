/*
 * Tests MP4 tag writing end to end. Each test copies a fixture into a ScratchDir, reads it with
 * TMp4File, edits the tag with set or SetPictures, and writes it back with save. It then rereads
 * the file with a fresh TMp4File and, when available, with mutagen. An AudioState taken before the
 * edit is compared afterwards with the decoded and mdat hashes, so any damage to the media shows
 * up. The offset tests read the stco and co64 tables directly to check that chunk offsets shift by
 * exactly as far as mdat moved.
 */
#include "Mp4TestSupport.h"
#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

using mp4test::writeOwnTag;

// Gives the first value of a key, matched case-insensitively, or an empty string.
QString field(const TMp4File& info, const QString& id) {
    return mp4test::value(info.Tag(), id);
}

int countAtom(const TMp4Tag& tag, const QByteArray& atom) {
    int n = 0;
    // Counts items by raw atom type, so two covr items count as 2.
    for (const TMp4Item& item : tag.Items()) n += item.Type == atom ? 1 : 0;
    return n;
}
int countAtom(const TMp4File& info, const QByteArray& atom) {
    return countAtom(info.Tag(), atom);
}

// An empty value is sent as an empty list, which removes the key. EXPECT lets the test go on after
// a refused value.
void set(TMp4File& info, const QString& key, const QString& value) {
    QString why;
    EXPECT_TRUE(info.Tag().SetValues(key, value.isEmpty() ? QStringList() : QStringList{value}, &why))
        << key.toStdString() << ": " << why.toStdString();
}

void save(const TMp4File& info, const QString& path) {
    QString why;
    // A failed ASSERT leaves only this helper. The calling test goes on, but gtest still marks it
    // failed.
    ASSERT_TRUE(writeOwnTag(info, path, &why)) << why.toStdString();
}

QList<TEmbeddedArt> pictures(const TMp4File& info) {
    return info.Tag().Pictures();
}

// Every chunk offset of every track, in file order.
QList<quint64> chunkOffsets(const QString& path) {
    TMp4File info;
    info.ReadFile(path);
    const QByteArray bytes = readFile(path);
    QList<quint64> out;
    for (const TMp4Atom& a : info.Atoms()) {
        // Both 32-bit stco and 64-bit co64 tables are read wherever they are nested, so the result
        // holds every track's offsets in atom order.
        if (a.Type != "stco" && a.Type != "co64") continue;
        TByteReader r(bytes, qsizetype(a.BodyPos()), qsizetype(a.BodySize()));
        // Skips the version-and-flags word in front of the entry count.
        r.skip(4);
        const quint32 n = r.u32be();
        // The r.ok() check stops at a truncated table instead of reading past it.
        for (quint32 i = 0; i < n && r.ok(); ++i) out.append(a.Type == "stco" ? r.u32be() : r.u64be());
    }
    return out;
}

quint64 topLevelPos(const QString& path, const QByteArray& type) {
    TMp4File info;
    info.ReadFile(path);
    for (const TMp4Atom& a : info.Atoms())
        if (a.Parent == -1 && a.Type == type) return a.Pos;
    return 0;
}

struct AudioState {
    QByteArray decoded;
    QByteArray mdat;
};

AudioState audioState(const QString& path) {
    return {mp4test::decodedHash(path), mp4test::mdatHash(path)};
}

void expectAudioUnchanged(const AudioState& before, const QString& path) {
    // An empty decoded hash means ffmpeg failed on the untouched file, so no comparison could mean
    // anything.
    ASSERT_FALSE(before.decoded.isEmpty());
    EXPECT_EQ(mp4test::decodedHash(path), before.decoded);
    EXPECT_EQ(mp4test::mdatHash(path), before.mdat);
    EXPECT_TRUE(mp4test::ffprobeOpens(path));
}

// A valid JPEG of the wanted size: decoders stop at the end-of-image marker.
QByteArray bigJpeg(qsizetype size) {
    QByteArray jpg = readFile(fixturePath("cover.jpg"));
    // The number of filler bytes is the wanted size minus the fixture's length, so the result is
    // exactly size bytes long.
    jpg.append(size - jpg.size(), '\x5a');
    return jpg;
}

TEmbeddedArt picture(const QByteArray& data, const char* mime) {
    TEmbeddedArt art;
    art.PData = data;
    art.MIME = QString::fromLatin1(mime);
    return art;
}

// Each parameterized test runs once per entry, including a file whose movie atom comes before the
// media data.
const char* const kFixtures[] = {"aac.m4a", "alac.m4a", "aac_moov_first.m4a"};

class MP4Write : public ::testing::TestWithParam<const char*> {};

} // namespace

// Changed and added fields, multi-line and non-Latin texts, read back by us and by mutagen;
// the audio is untouched.
TEST_P(MP4Write, FieldsRoundTrip) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    // Taken before any write, so the hashes describe the untouched fixture.
    const AudioState before = audioState(path);
    // Multi-line and non-Latin texts check that newlines, CRLF and UTF-8 come back unchanged.
    const QString title = QStringLiteral("Новое название\nвторая строка");
    const QString artist = QStringLiteral("アーティスト「テスト」");
    const QString comment = QStringLiteral("line one\nline two\r\nline three");
    {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        set(info, "Title", title);
        set(info, "Artist", artist);
        set(info, "ALBUMARTIST", "Various");
        set(info, "Comment", comment);
        set(info, "Track", "5");
        set(info, "TOTALTRACKS", "9");
        set(info, "DISC", "1");
        set(info, "TOTALDISCS", "2");
        set(info, "Genre", "Rock");
        set(info, "Bpm", "128");
        set(info, "COMPILATION", "1");
        set(info, "Publisher", QStringLiteral("Label Ω"));
        // The scoped block ends this reader before the file is read again with a fresh object.
        save(info, path);
    }
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    EXPECT_EQ(field(info, "TITLE"), title);
    EXPECT_EQ(field(info, "ARTIST"), artist);
    EXPECT_EQ(field(info, "ALBUMARTIST"), "Various");
    EXPECT_EQ(field(info, "COMMENT"), comment);
    EXPECT_EQ(field(info, "TRACK"), "5");
    EXPECT_EQ(field(info, "TOTALTRACKS"), "9");
    EXPECT_EQ(field(info, "DISC"), "1");
    EXPECT_EQ(field(info, "TOTALDISCS"), "2");
    EXPECT_EQ(mp4test::values(info.Tag(), "GENRE"), QStringList{"Rock"});
    EXPECT_EQ(field(info, "BPM"), "128");
    EXPECT_EQ(field(info, "COMPILATION"), "1");
    EXPECT_EQ(field(info, "PUBLISHER"), QStringLiteral("Label Ω"));
    // The untouched Album field is checked only in fixtures expected to hold "Test Album";
    // alac.m4a is left out.
    if (QString(GetParam()) != "alac.m4a") {
        EXPECT_EQ(field(info, "ALBUM"), "Test Album");
    }

    if (haveMutagen()) {
        const QJsonObject m = mp4test::mutagenRead(path);
        ASSERT_FALSE(m.contains("error")) << m.value("error").toString().toStdString();
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9nam"), title);
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9ART"), artist);
        EXPECT_EQ(mp4test::mutagenValue(m, "aART"), "Various");
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9cmt"), comment);
        // Track and total are stored as one pair, which the script renders as "5/9".
        EXPECT_EQ(mp4test::mutagenValue(m, "trkn"), "5/9");
        EXPECT_EQ(mp4test::mutagenValue(m, "disk"), "1/2");
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9gen"), "Rock");
        EXPECT_EQ(mp4test::mutagenValue(m, "tmpo"), "128");
        EXPECT_EQ(mp4test::mutagenValue(m, "cpil"), "1");
        // The free-form name TagLib and Picard give the publisher.
        EXPECT_EQ(mp4test::mutagenValue(m, "----:com.apple.iTunes:LABEL"), QStringLiteral("Label Ω"));
    }
    expectAudioUnchanged(before, path);
}

// A second picture is added (PNG after the JPEG), then all pictures are removed.
TEST_P(MP4Write, PicturesAddAndRemove) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    const AudioState before = audioState(path);
    const QByteArray jpg = readFile(fixturePath("cover.jpg"));
    const QByteArray png = readFile(fixturePath("cover.png"));
    {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        ASSERT_TRUE(info.Tag().SetPictures({picture(jpg, "image/jpeg"), picture(png, "image/png")}, nullptr));
        save(info, path);
    }
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    ASSERT_EQ(pictures(info).size(), 2);
    EXPECT_EQ(pictures(info)[0].PData, jpg);
    EXPECT_EQ(pictures(info)[1].PData, png);
    EXPECT_EQ(pictures(info)[1].MIME, "image/png");
    if (haveMutagen()) {
        const QJsonArray covers = mp4test::mutagenRead(path).value("covers").toArray();
        ASSERT_EQ(covers.size(), 2);
        // mutagen gives each cover's format as an integer, and the hashes prove the JPEG and PNG
        // kept their order and exact bytes.
        EXPECT_EQ(covers[0].toArray()[0].toInt(), 13);
        EXPECT_EQ(covers[0].toArray()[1].toString().toLatin1(), sha256(jpg));
        EXPECT_EQ(covers[1].toArray()[0].toInt(), 14);
        EXPECT_EQ(covers[1].toArray()[1].toString().toLatin1(), sha256(png));
    }
    // A save that does not touch the pictures keeps both.
    set(info, "Title", "Two pictures");
    // Saving an unrelated field must not drop the pictures the tag already holds.
    save(info, path);
    TMp4File again;
    again.ReadFile(path);
    EXPECT_EQ(pictures(again).size(), 2);

    // An empty list removes every picture. The covr count below also checks that no empty covr
    // item stays behind.
    ASSERT_TRUE(again.Tag().SetPictures({}, nullptr));
    save(again, path);
    TMp4File none;
    none.ReadFile(path);
    EXPECT_EQ(pictures(none).size(), 0);
    EXPECT_EQ(countAtom(none, "covr"), 0);
    EXPECT_EQ(field(none, "TITLE"), "Two pictures");
    if (haveMutagen()) {
        EXPECT_TRUE(mp4test::mutagenRead(path).value("covers").toArray().isEmpty());
    }
    expectAudioUnchanged(before, path);
}

// A 200 KB cover makes the tag grow far past any space; removing it shrinks the file again.
TEST_P(MP4Write, GrowAndShrink) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath(GetParam()));
    const AudioState before = audioState(path);
    const qint64 originalSize = QFileInfo(path).size();
    const QByteArray big = bigJpeg(200 * 1024);
    {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        ASSERT_TRUE(info.Tag().SetPictures({picture(big, "image/jpeg")}, nullptr));
        set(info, "LYRICS", QString(5000, u'ж'));
        save(info, path);
    }
    // The file must grow by at least the cover's size, which shows the tag was enlarged and not
    // cut short.
    EXPECT_GT(QFileInfo(path).size(), originalSize + 200 * 1024);
    {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        ASSERT_EQ(pictures(info).size(), 1);
        EXPECT_EQ(pictures(info)[0].PData, big);
        if (haveMutagen()) {
            const QJsonObject m = mp4test::mutagenRead(path);
            EXPECT_EQ(m.value("covers").toArray().at(0).toArray().at(2).toInt(), big.size());
        }
        // Checked while the big cover is still in place, so media data moved by the growth is
        // verified too.
        expectAudioUnchanged(before, path);

        ASSERT_TRUE(info.Tag().SetPictures({}, nullptr));
        set(info, "LYRICS", "");
        save(info, path);
    }
    // Back to the original size but for the 1 KB of padding the first rewrite left behind the list.
    EXPECT_LE(QFileInfo(path).size(), originalSize + 1024);
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    EXPECT_EQ(pictures(info).size(), 0);
    // A field the fixture already held survives both rewrites.
    EXPECT_EQ(field(info, "TITLE"), "Test Tone");
    if (haveMutagen()) {
        const QJsonObject m = mp4test::mutagenRead(path);
        EXPECT_FALSE(m.contains("error"));
        EXPECT_EQ(mp4test::mutagenValue(m, "\u00a9nam"), "Test Tone");
    }
    expectAudioUnchanged(before, path);
}

// Runs each TEST_P above once for every entry in kFixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, MP4Write, ::testing::ValuesIn(kFixtures));

// With the movie atom in front of the media data, every chunk offset moves with the data;
// with the media data first, none changes.
TEST(MP4WriteOffsets, ChunkOffsetsFollowTheMediaData) {
    for (const char* name : {"aac_moov_first.m4a", "aac.m4a"}) {
        // Each file gets its own ScratchDir, and SCOPED_TRACE names the file in every failure.
        SCOPED_TRACE(name);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(name));
        const QList<quint64> offsets = chunkOffsets(path);
        const quint64 mdatBefore = topLevelPos(path, "mdat");
        const AudioState before = audioState(path);
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        set(info, "LYRICS", QString(3000, u'x'));
        save(info, path);
        // shift is how far mdat actually moved, signed so that a shrink would show as negative.
        // Every chunk offset must move by exactly this much.
        const qint64 shift = qint64(topLevelPos(path, "mdat")) - qint64(mdatBefore);
        const QList<quint64> after = chunkOffsets(path);
        // The count must match, because the rewrite may not add or drop table entries.
        ASSERT_EQ(after.size(), offsets.size());
        // Without this check, a file with no offset tables would pass the loop below with nothing
        // checked.
        ASSERT_FALSE(offsets.isEmpty());
        for (int i = 0; i < offsets.size(); ++i) EXPECT_EQ(qint64(after[i]), qint64(offsets[i]) + shift);
        if (QString(name) == "aac.m4a") {
            EXPECT_EQ(shift, 0);
        } else {
            EXPECT_GE(shift, 3000 + 8 + 16); // the item, its data atom and header
        }
        expectAudioUnchanged(before, path);
    }
}

// Fragmented files carry absolute base offsets in each fragment header; they move too.
TEST(MP4WriteOffsets, FragmentBaseOffsets) {
    ScratchDir dir;
    const QString path = dir.path("frag.m4a");
    const ProcessResult made =
        run("ffmpeg", {"-v", "error", "-i", fixturePath("aac.m4a"), "-map", "0:a", "-c", "copy", "-movflags",
                       "frag_keyframe+empty_moov", "-frag_duration", "200000", path});
    // Skipped rather than failed when the local ffmpeg cannot build a fragmented file with these
    // flags.
    if (made.exitCode != 0) GTEST_SKIP() << "ffmpeg cannot make a fragmented file";
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    set(info, "Title", QString(1000, u'f'));
    save(info, path);
    // The fragment base offsets are not read directly. A wrong one shows up as a changed decoded
    // hash or an ffprobe error.
    expectAudioUnchanged(before, path);
    TMp4File back;
    ASSERT_TRUE(back.ReadFile(path));
    EXPECT_EQ(field(back, "TITLE"), QString(1000, u'f'));
}

// Padding inside `meta` absorbs a small change: same file size, no offset changes, and the
// edit can go straight over the old bytes.
TEST(MP4WriteOffsets, MetaPaddingAbsorbsSmallChanges) {
    // mutagen is needed both to add the padding and to check the result.
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac_moov_first.m4a"));
    // mutagen saves the file again with 2000 bytes of padding, which gives the edit room to fit
    // without moving anything.
    ASSERT_EQ(
        python("from mutagen.mp4 import MP4\nimport sys\nm=MP4(sys.argv[1])\nm.save(padding=lambda i: 2000)",
               {path})
            .exitCode,
        0);
    const qint64 size = QFileInfo(path).size();
    const QList<quint64> offsets = chunkOffsets(path);
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    set(info, "Title", "A somewhat longer title than before");
    set(info, "Comment", "fits in the padding");
    // Taken before save from the same edited tag, so it describes the region to overwrite in the
    // file as it was.
    const std::optional<TFormatParser::TInPlaceEdit> inPlace = info.OwnTagInPlace();
    // A copy of the padded file from before the save, to be patched by hand below.
    QByteArray overwritten = readFile(path);
    save(info, path);
    EXPECT_EQ(QFileInfo(path).size(), size);
    EXPECT_EQ(chunkOffsets(path), offsets);
    TMp4File back;
    back.ReadFile(path);
    EXPECT_EQ(field(back, "TITLE"), "A somewhat longer title than before");
    EXPECT_EQ(mp4test::mutagenValue(mp4test::mutagenRead(path), "\u00a9cmt"), "fits in the padding");
    expectAudioUnchanged(before, path);

    // Overwriting the one region in place gives the same bytes as the rewrite.
    ASSERT_TRUE(inPlace.has_value());
    // Bytes replaces the same number of bytes at Offset, so the length stays the same and the
    // result must equal the saved file byte for byte.
    overwritten.replace(qsizetype(inPlace->Offset), inPlace->Bytes.size(), inPlace->Bytes);
    EXPECT_EQ(overwritten, readFile(path));
}

// The forms of the stored data bytes, for items the tag adds.
TEST(MP4Setter, ValueForms) {
    using mp4test::value;
    TMp4Tag tag;
    // An empty string becomes an empty list, which removes the key.
    auto set1 = [&tag](const char* key, const QString& v) {
        QString why;
        EXPECT_TRUE(tag.SetValues(key, v.isEmpty() ? QStringList() : QStringList{v}, &why))
            << why.toStdString();
    };
    // Hex of the payload of the first data atom in the given item.
    auto dataHex = [&tag](int item) { return tag.Items().at(item).Data.first().Payload.toHex(); };
    set1("Genre", "Rock");
    ASSERT_EQ(tag.Items().size(), 1);
    EXPECT_EQ(tag.Items()[0].Type, "\251gen"); // new genres are text, as iTunes writes them now
    EXPECT_EQ(value(tag, "GENRE"), "Rock");
    set1("Genre", "");
    EXPECT_TRUE(tag.Items().isEmpty());

    set1("Track", "3");
    set1("TotalTracks", "12");
    ASSERT_EQ(tag.Items().size(), 1);
    EXPECT_EQ(tag.Items()[0].Data.first().TypeWord, 0u);
    // Track 3 and total 12 (0x0c) share one 8-byte payload: two zero bytes, 0003, 000c, then two
    // zero bytes.
    EXPECT_EQ(dataHex(0), "00000003000c0000");
    set1("TotalTracks", "");
    // Clearing the total zeroes its two bytes but keeps the item while a track number is left.
    EXPECT_EQ(dataHex(0), "0000000300000000");
    set1("Track", "");
    EXPECT_TRUE(tag.Items().isEmpty());
    set1("Disc", "2/3");
    // Disc takes "2/3" as one value, and its payload is six bytes, 0000 0002 0003, two bytes
    // shorter than the track's.
    EXPECT_EQ(dataHex(0), "000000020003");
    set1("Disc", "");
    set1("TotalDiscs", "");
    EXPECT_TRUE(tag.Items().isEmpty());

    set1("COMPILATION", "1");
    // The whole rendered list must equal one cpil atom holding a data atom with the single byte
    // 01.
    EXPECT_EQ(tag.RenderBody().toHex(), mp4test::atom("cpil", mp4test::dataAtom(21, "\x01")).toHex());
    set1("COMPILATION", "0");
    // "0" stays as an item with a value; only an empty value removes it.
    EXPECT_EQ(value(tag, "COMPILATION"), "0");
    set1("COMPILATION", "");
    EXPECT_EQ(countAtom(tag, "cpil"), 0);

    set1("Bpm", "120");
    EXPECT_EQ(tag.RenderBody().toHex(),
              mp4test::atom("tmpo", mp4test::dataAtom(21, QByteArray::fromHex("0078"))).toHex());
    set1("bpm", "");

    set1("MEDIATYPE", "Audio Book");
    // The text "Audio Book" is stored as the single byte 0x02.
    EXPECT_EQ(dataHex(0), "02");
    EXPECT_EQ(value(tag, "MEDIATYPE"), "Audio Book");
    set1("MEDIATYPE", "");

    set1("Publisher", "Label");
    ASSERT_EQ(tag.Items().size(), 1);
    // A key with no atom of its own goes into a free-form item with a mean and a name.
    EXPECT_EQ(tag.Items()[0].Type, "----");
    EXPECT_EQ(tag.Items()[0].Name, "LABEL");
    EXPECT_EQ(tag.Items()[0].Mean, "com.apple.iTunes");
    EXPECT_EQ(tag.Items()[0].Data.first().Payload, "Label");
    set1("publisher", "Other"); // keys match in any case
    EXPECT_EQ(tag.Items().size(), 1);
    EXPECT_EQ(value(tag, "PUBLISHER"), "Other");
    set1("Publisher", "");
    EXPECT_TRUE(tag.Items().isEmpty());

    // Values that do not fit the item's form are refused with a reason.
    for (const auto& [key, bad] :
         {std::pair{"BPM", "fast"}, std::pair{"TRACK", "x"}, std::pair{"TRACK", "70000"},
          std::pair{"COMPILATION", "300"}, std::pair{"MEDIATYPE", "Vinyl"}}) {
        QString why;
        // Each pair is refused with a reason. The values are not numbers, too large (70000 and
        // 300), or not a known media type.
        EXPECT_FALSE(tag.SetValues(key, {bad}, &why)) << key << bad;
        EXPECT_FALSE(why.isEmpty());
    }
    // Refused values leave no item behind.
    EXPECT_TRUE(tag.Items().isEmpty());
}

TEST(MP4Remove, OnlyTheToolItemSurvives) {
    ScratchDir dir;
    const QString path = dir.copy(corpusPath("empty_alac.m4a"));
    const AudioState before = audioState(path);
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    // The sample must start with more than two items, so that clearing has something to remove.
    ASSERT_GT(info.Tag().Items().size(), 2);
    info.Tag().Clear();
    save(info, path);
    TMp4File back;
    ASSERT_TRUE(back.ReadFile(path));
    // After Clear, exactly one field is read back: the encoder item.
    ASSERT_EQ(back.Tag().Fields().size(), 1);
    EXPECT_EQ(back.Tag().Fields().at(0).id, "ENCODERSETTINGS");
    EXPECT_EQ(back.Tag().Fields().at(0).value, "iTunes 10.2.2.14");
    // HasOwnTag reports false even though that one item remains.
    EXPECT_FALSE(back.HasOwnTag());
    if (haveMutagen()) {
        const QJsonObject tags = mp4test::mutagenRead(path).value("tags").toObject();
        EXPECT_EQ(tags.keys(), QStringList{"\u00a9too"});
    }
    expectAudioUnchanged(before, path);
}

// Items of atom types outside the item table, and other children of `meta`, survive a save.
TEST(MP4Write, UnknownItemsAreKept) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(corpusPath("blank_video.m4v"));
    const QJsonObject tagsBefore = mp4test::mutagenRead(path).value("tags").toObject();
    // gsst is an item type outside the tag's table, and the test is only meaningful if the sample
    // holds it.
    ASSERT_TRUE(tagsBefore.contains("gsst"));
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    set(info, "Title", "Blank");
    save(info, path);
    QJsonObject tagsAfter = mp4test::mutagenRead(path).value("tags").toObject();
    EXPECT_EQ(tagsAfter.value("\u00a9nam").toArray().at(0).toString(), "Blank");
    // With the edited title removed from both sides, every other item must match in key and value.
    tagsAfter.remove("\u00a9nam");
    QJsonObject expected = tagsBefore;
    expected.remove("\u00a9nam");
    EXPECT_EQ(tagsAfter, expected);
}

TEST(MP4Write, QuickTimeMoviesAreNotWritten) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac.m4a"));
    QByteArray bytes = readFile(path);
    // Overwrites the four bytes at offset 8, the major brand of the leading ftyp atom, so the file
    // reads as a QuickTime movie.
    bytes.replace(8, 4, "qt  ");
    ASSERT_TRUE(writeFile(path, bytes));
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    EXPECT_TRUE(info.Brand().startsWith("qt  "));
    set(info, "Title", "x");
    QString error;
    // The writer must refuse with a reason, offer no in-place edit, and leave the bytes unchanged.
    EXPECT_FALSE(writeOwnTag(info, path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(info.OwnTagInPlace().has_value());
    EXPECT_EQ(readFile(path), bytes);
}

// A failure at any step of the rewrite leaves the original byte-identical and no stray file.
TEST(MP4Write, FailedRewriteLeavesTheOriginal) {
    using Step = TFileRewrite::TStep;
    // Each pass makes one stage of the rewrite fail.
    for (Step failing : {Step::Create, Step::Write, Step::Flush, Step::Replace}) {
        ScratchDir dir;
        const QString path = dir.copy(fixturePath("aac_moov_first.m4a"));
        const QByteArray original = readFile(path);
        // The hook returns true for the step that should fail. It is shared by every rewrite, so
        // it is cleared right after the write, before any assertion can end the test early.
        TFileRewrite::setFaultHook([failing](Step s) { return s == failing; });
        TMp4File info;
        info.ReadFile(path);
        set(info, "Title", QString(500, u't'));
        QString error;
        const bool ok = writeOwnTag(info, path, &error);
        TFileRewrite::setFaultHook({});
        EXPECT_FALSE(ok) << int(failing);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readFile(path), original);
        // Hidden files are listed too, so a temporary file left behind under a dot name would also
        // fail.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"aac_moov_first.m4a"});
    }
}

// Every MP4 sample of the corpus that we can write keeps its audio and reads back.
TEST(MP4Write, CorpusSamples) {
    const QStringList mp4Ext = {"m4a", "mp4", "m4v", "3g2"};
    QStringList written;
    for (const QString& source : corpusFiles()) {
        if (!mp4Ext.contains(QFileInfo(source).suffix().toLower())) continue;
        SCOPED_TRACE(source.toStdString());
        ScratchDir dir;
        const QString path = dir.copy(source);
        TMp4File info;
        // Samples that cannot be read are skipped, not failed.
        if (!info.ReadFile(path)) continue;
        const QByteArray decoded = mp4test::decodedHash(path);
        // The field count without any titles, so after one title is set the total is this count
        // plus one, whether or not a title was there before.
        const int fieldCount =
            int(info.Tag().Fields().size()) - int(mp4test::values(info.Tag(), "TITLE").size());
        set(info, "Title", QStringLiteral("Корпус"));
        // Files the writer refuses are skipped; the guard below makes sure that cannot hide every
        // sample.
        if (!writeOwnTag(info, path)) continue;
        written << QFileInfo(source).fileName();
        TMp4File back;
        EXPECT_TRUE(back.ReadFile(path));
        EXPECT_EQ(field(back, "TITLE"), QStringLiteral("Корпус"));
        EXPECT_EQ(back.Tag().Fields().size(), fieldCount + 1);
        // Samples that ffmpeg cannot decode still get the tag checks.
        if (!decoded.isEmpty()) {
            EXPECT_EQ(mp4test::decodedHash(path), decoded);
        }
    }
    // Guards against the loop above silently skipping everything.
    EXPECT_TRUE(written.contains("infloop.m4a") && written.contains("zero-length-mdat.m4a") &&
                written.contains("non-full-meta.m4a") && written.contains("ilst-is-last.m4a") &&
                written.contains("no-tags.m4a") && written.contains("no-tags.3g2"))
        << written.join(' ').toStdString();
}

// After one rewrite, the padding it leaves lets the next edits of the list go in place.
TEST(MP4Write, PaddingOfARewriteTakesLaterEditsInPlace) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac.m4a"));
    {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        set(info, "TITLE", "A title long enough to need a rewrite of the movie atom");
        // This rewrite leaves padding behind the list for the later edits to use.
        save(info, path);
    }
    // The size after the first rewrite, which every later edit must keep.
    const qint64 size = QFileInfo(path).size();
    // Shorter, longer and one-character titles must all fit into the padding.
    for (const char* title : {"Short", "A somewhat longer title than the short one", "x"}) {
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        set(info, "TITLE", title);
        // Each of these edits must be offered as an in-place region.
        EXPECT_TRUE(info.OwnTagInPlace().has_value()) << title;
        save(info, path);
        EXPECT_EQ(QFileInfo(path).size(), size) << title;
        TMp4File back;
        ASSERT_TRUE(back.ReadFile(path));
        EXPECT_EQ(field(back, "TITLE"), title);
        if (haveMutagen()) {
            EXPECT_EQ(mp4test::mutagenValue(mp4test::mutagenRead(path), "\u00a9nam"), title);
        }
    }
}
