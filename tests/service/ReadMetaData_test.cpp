// Reading files into records: read modes, ID3v2 track and genre forms, the tag summary,
// Vorbis names, and files that are missing or tiny.

#include "ServiceSupport.h"
#include "common/TagFileWrite.h"
#include "common/TestUtil.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "tags/apev2/ApeTag.h"
#include "tags/id3v2/Id3v2AtStart.h"
#include "tags/id3v2/Id3v2KeyTable.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace servicetest;

namespace {

// Sets the read mode through ScopedReadMode around this single read, so the chosen mode applies to
// that call.
TMetaData readAs(const QString& file, int mode, bool pictures = false) {
    ScopedReadMode rm(mode);
    return ReadMetaData(file, pictures);
}

// Starts from the file's current ID3v2 tag, forces 8-bit text, and finds the key for a frame id
// such as TIT2 through the first matching entry of the key table. Its ASSERTs end only this
// helper, not the calling test.
void writeId3v2Text(const QString& file, const QString& frame, const QString& value) {
    TId3v2Tag t;
    t.ReadFromFile(file);
    t.SetTextPolicy(TId3v2TextPolicy::EightBit);
    QString error;
    const QString key = QLatin1String(TId3v2KeyTable::ById(frame.toLatin1()).first()->Key);
    ASSERT_TRUE(t.SetValues(key, {value}, &error)) << error.toStdString();
    ASSERT_TRUE(tagfilewrite::WriteId3v2(file, t, &error)) << error.toStdString();
}

void writeApe(const QString& file, const QString& key, const QString& value) {
    // The tag edited and put back in front of the ID3v1 tag, the rest of the file kept.
    QByteArray bytes = testutil::readFile(file);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TApeTag t;
    t.Read(buffer);
    const TApeTag::TTailLayout& l = t.Layout();
    QString error;
    ASSERT_TRUE(t.SetValues(key, {value}, &error)) << error.toStdString();
    QByteArray tag;
    ASSERT_TRUE(t.Render(tag, &error)) << error.toStdString();
    // With an APE tag present, the bytes from its start to its end are replaced by the new tag.
    // Without one, cut and rest are both the tail start, so the tag is inserted there and nothing
    // is removed.
    const qint64 cut = l.Ape.IsPresent() ? l.Ape.Start : l.TailStart;
    const qint64 rest = l.Ape.IsPresent() ? l.Ape.End() : l.TailStart;
    ASSERT_TRUE(testutil::writeFile(file, bytes.left(cut) + tag + bytes.mid(rest)));
}

// The file ends with an ID3v1 tag titled Test Tone and gets an ID3v2 title B, so each read mode
// shows which tag it read. ID3v1 mode gives Test Tone, and ID3v2 mode gives B with no artist taken
// from ID3v1.
TEST(ReadMetaData, ReadModeChoosesTheContainer) {
    testutil::ScratchDir dir;
    const QString file = dir.copy(testutil::fixturePath("mp3_id3v1.mp3")); // ID3v1 title "Test Tone"
    writeId3v2Text(file, "TIT2", "B");

    EXPECT_EQ(readAs(file, rmID3v1).GetField("TITLE"), "Test Tone");
    const TMetaData v2 = readAs(file, rmID3v2);
    EXPECT_EQ(v2.GetField("TITLE"), "B");
    EXPECT_EQ(v2.GetField("ARTIST"), "") << "ID3v1 fields do not mix into an ID3v2 read";
    EXPECT_EQ(readAs(file, rmAPE).GetField("TITLE"), "B") << "APE mode without APE tag falls back to ID3v2";

    // A replay-gain-only APE tag does not count as a tag to read from.
    writeApe(file, "REPLAYGAIN_TRACK_GAIN", "-1.00 dB");
    const TMetaData gain = readAs(file, rmAPE);
    EXPECT_EQ(gain.GetField("TITLE"), "B");
    // The gain-only tag is still named in the summary, marked by the suffix ~rg.
    EXPECT_TRUE(gain.Tagver.endsWith("apev2~rg")) << gain.Tagver.toStdString();

    // With a real text item, APE mode reads the APE tag alone.
    writeApe(file, "Artist", "C");
    const TMetaData ape = readAs(file, rmAPE);
    EXPECT_EQ(ape.GetField("ARTIST"), "C");
    // The APE tag holds only Artist, so the ID3v2 title is not mixed in.
    EXPECT_EQ(ape.GetField("TITLE"), "");
    EXPECT_EQ(ape.ReadMode, rmAPE);
}

// The summary names each tag present. The ID3v1 minor version appears when the tag has one. ID3v2
// reads id3v2.3 alone but +2.3 after ID3v1, and apev2 follows after a space. A tag-free file reads
// none, and a FLAC with comments reads vorbis.
TEST(ReadMetaData, TagverNamesEveryTag) {
    testutil::ScratchDir dir;
    const QString file = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TMetaData r;
    r.SetField("TITLE", "T");
    // The record has no TRACK, so the summary is expected to say id3v1 rather than id3v1.1.
    ASSERT_TRUE(SaveMetaData(file, 0, r, false, true, nullptr, wmID3v1)); // no track: plain ID3v1
    writeId3v2Text(file, "TIT2", "T");
    writeApe(file, "Artist", "A");
    EXPECT_EQ(readAs(file, rmID3v2).Tagver, "id3v1+2.3 apev2");
    EXPECT_EQ(readAs(testutil::fixturePath("mp3_id3v23.mp3"), rmID3v2).Tagver, "id3v2.3");
    EXPECT_EQ(readAs(testutil::fixturePath("mp3_apev2.mp3"), rmID3v2).Tagver, "id3v1.1 apev2");
    EXPECT_EQ(readAs(testutil::fixturePath("mp3_cbr.mp3"), rmID3v2).Tagver, "none");
    EXPECT_EQ(readAs(testutil::fixturePath("flac_plain.flac"), rmID3v2).Tagver, "none");
    EXPECT_EQ(readAs(testutil::fixturePath("flac.flac"), rmID3v2).Tagver, "vorbis");
}

// TRCK is split at the slash: 3/12 gives track 3 and total 12, 03 keeps its zero, 3/ has no total
// and /12 only a total. A TCON reference in parentheses becomes the genre name, (13) becoming Pop,
// unless text follows it, which wins. (200) lies outside the list and 13 has no parentheses, so
// both stay as written.
TEST(ReadMetaData, Id3v2TrackAndGenreForms) {
    struct Row {
        const char* frame;
        const char* text;
        const char* key;
        const char* expected;
        const char* total; // expected TOTALTRACKS, nullptr = absent
    };
    const Row rows[] = {
        {"TRCK", "3/12", "TRACK", "3", "12"},         {"TRCK", "03", "TRACK", "03", nullptr},
        {"TRCK", "3/", "TRACK", "3", nullptr},        {"TRCK", "/12", "TRACK", "", "12"},
        {"TCON", "(13)", "GENRE", "Pop", nullptr},    {"TCON", "(13)Pop Rock", "GENRE", "Pop Rock", nullptr},
        {"TCON", "(200)", "GENRE", "(200)", nullptr}, {"TCON", "13", "GENRE", "13", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.frame) + " " + row.text);
        // A fresh copy for each row, so no frame from an earlier row stays in the file.
        testutil::ScratchDir dir;
        const QString file = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
        writeId3v2Text(file, row.frame, row.text);
        const TMetaData r = readAs(file, rmID3v2);
        EXPECT_EQ(r.GetField(row.key), row.expected);
        EXPECT_EQ(r.GetField("TOTALTRACKS"), row.total ? row.total : "");
    }
}

// An empty name gives a placeholder record. A missing file gives size -1, no fields and the
// no-info text instead of a failure.
TEST(ReadMetaData, EmptyNameMissingAndTinyFiles) {
    const TMetaData empty = ReadMetaData(QString());
    EXPECT_TRUE(empty.Placeholder);
    EXPECT_TRUE(empty.Name.isEmpty());

    testutil::ScratchDir dir;
    const TMetaData missing = ReadMetaData(dir.path("nothing.mp3"));
    EXPECT_EQ(missing.Size, -1);
    EXPECT_EQ(missing.FieldsCount(), 0);
    EXPECT_EQ(missing.Info, "< No info >");

    // A file of 8 bytes is too short to hold anything; 9 bytes is looked at.
    const QByteArray tag = testutil::readFile(testutil::fixturePath("mp3_id3v1.mp3")).right(128);
    // The length is given because the literal holds NUL bytes. Without it the array would stop at
    // the first NUL and hold 4 bytes.
    testutil::writeFile(dir.path("eight.mp3"), QByteArray("ID3\x03\0\0\0\0", 8));
    const TMetaData eight = ReadMetaData(dir.path("eight.mp3"));
    EXPECT_EQ(eight.Size, 8);
    EXPECT_EQ(eight.Tagver, "none");
    // One byte in front of the 128-byte ID3v1 block makes 129 bytes, enough to read the tag but
    // with no audio information.
    testutil::writeFile(dir.path("tag.mp3"), QByteArray(1, 'x') + tag);
    const TMetaData tagged = readAs(dir.path("tag.mp3"), rmID3v1);
    EXPECT_EQ(tagged.GetField("TITLE"), "Test Tone");
    EXPECT_EQ(tagged.Info, "< No info >");
}

// VorbisBand changes the name under which the album artist is stored. Saved and read under BAND,
// the value shows only as ALBUMARTIST. Each use of the option sits in its own block, so the last
// read runs under the default name.
TEST(ReadMetaData, VorbisNamesAlbumArtistAndCompilation) {
    testutil::ScratchDir dir;
    const QString file = dir.copy(testutil::fixturePath("opus.opus")); // lower-case names
    TServiceOptions o = ServiceOptions();
    o.VorbisBand = "BAND";
    {
        ScopedOptions scoped(o);
        TMetaData r = readAs(file, rmID3v2); // a save writes the whole record
        r.SetField("ALBUMARTIST", "The Band");
        r.SetField("COMPILATION", "true");
        ASSERT_TRUE(SaveMetaData(file, 0, r, false, true));
    }
    TMetaData r;
    {
        ScopedOptions scoped(o);
        r = readAs(file, rmID3v2);
    }
    EXPECT_EQ(r.GetField("TRACK"), "3") << "tracknumber in lower case";
    EXPECT_EQ(r.GetField("ALBUMARTIST"), "The Band") << "BAND is the album artist's name";
    EXPECT_EQ(r.GetField("BAND"), "") << "and not shown twice";
    EXPECT_EQ(r.GetField("COMPILATION"), "true") << "a flag shows what is stored";
    // Under the default name, BAND is a field of its own.
    EXPECT_EQ(readAs(file, rmID3v2).GetField("BAND"), "The Band");
}

// Both VorbisCover forms must give back both pictures, in order, and never as a field.
TEST(ReadMetaData, OggPictureForms) {
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    const QByteArray jpg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        testutil::ScratchDir dir;
        const QString file = dir.copy(testutil::fixturePath("vorbis.ogg"));
        TServiceOptions o = ServiceOptions();
        o.VorbisCover = form;
        ScopedOptions scoped(o);
        TMetaData r;
        TEmbeddedArt a;
        a.MIME = "image/png";
        a.Description = "front";
        a.PData = png;
        r.AddPicture(a);
        a.MIME = "image/jpeg";
        a.PData = jpg;
        r.AddPicture(a);
        // notag true and nopix false, so only the pictures are written.
        ASSERT_TRUE(SaveMetaData(file, 0, r, true, false));
        const TMetaData back = readAs(file, rmID3v2, true);
        ASSERT_EQ(back.Pictures.size(), 2) << "both pictures, in either form";
        EXPECT_EQ(back.Pictures[0].PData, png);
        EXPECT_EQ(back.Pictures[0].MIME, "image/png");
        EXPECT_EQ(back.Pictures[1].PData, jpg);
        EXPECT_EQ(back.GetField(form == 0 ? "COVERART" : "METADATA_BLOCK_PICTURE"), "")
            << "never a field in Ogg";
        // PicParam is the first picture's byte count, a bar, then its description. Form 1 keeps
        // the description and form 0 does not, so a PNG of N bytes gives N|front or N|.
        EXPECT_EQ(back.PicParam, QString::number(png.size()) + (form == 1 ? "|front" : "|"));
        if (testutil::haveMutagen()) {
            EXPECT_EQ(mutagenTags(file, "vorbis").value("pictures").toInt(), 2);
        }
    }
}

// The Info text holds the length in seconds and a carriage return. The cover summary appears both
// as PicParam and as the @COVER@ pseudo-field.
TEST(ReadMetaData, InfoTextAndPictureSummary) {
    const TMetaData mp3 = readAs(testutil::fixturePath("mp3_id3v23.mp3"), rmID3v2, true);
    EXPECT_TRUE(mp3.Info.contains("(1 sec.)"));
    EXPECT_TRUE(mp3.Info.contains('\r'));
    EXPECT_EQ(mp3.GetField("@COVER@"), "391|front");
    EXPECT_EQ(mp3.PicParam, "391|front");
    ASSERT_EQ(mp3.Pictures.size(), 1);
    EXPECT_EQ(mp3.Pictures[0].PData, testutil::readFile(testutil::fixturePath("cover.jpg")));
    EXPECT_TRUE(mp3.UnicodeTags);
    const TMetaData aac = readAs(testutil::fixturePath("aac.aac"), rmID3v2);
    EXPECT_TRUE(aac.Info.contains(QString::number(aac.Bitrate) + " kbps"));
}

// Every corpus file must read in each of the three modes, keep its name and report a time that is
// not negative.
TEST(ReadMetaData, EveryCorpusFileInEveryReadMode) {
    const QStringList files = testutil::corpusFiles();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& f : files) {
        SCOPED_TRACE(f.toStdString());
        for (int mode : {rmID3v1, rmID3v2, rmAPE}) {
            const TMetaData r = readAs(f, mode, true);
            EXPECT_EQ(r.Name, f);
            EXPECT_GE(r.Time, 0);
        }
    }
}

} // namespace
