/*
 * Tests the APE tag model: reading tags built in memory, fixtures and corpus files, finding the
 * APE, Lyrics3v2 and ID3v1 structures at the end of a file, mapping keys, editing values and
 * pictures, and rendering. Most tests append a built tag to plain MP3 audio, read it back with
 * readBytes and compare fields, items or bytes; damaged tags must show what they can yet refuse to
 * render. Tests that need mutagen use it as an independent reader, and edits written to copies of
 * real files must change only their key in its view while bytes outside the tag stay as they were.
 * The album artist key is a global setting, so tests that change it restore it on exit.
 */
#include "tags/apev2/ApeTag.h"

#include "ApeTestSupport.h"
#include "common/TestUtil.h"
#include "model/ByteReader.h"
#include "model/CodePages.h"
#include "tags/apev2/ApeKeyTable.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testutil;
using namespace apetest;

namespace {

// These bytes serve as audio in front of built tags; the locator counts all of them as audio, as
// the first test checks through TailStart.
QByteArray audioBytes() {
    return readFile(fixturePath("mp3_cbr.mp3"));
}

QStringList itemKeys(const TApeTag& t) {
    QStringList out;
    // Keys are raw bytes and are converted as Latin-1, which is enough for the ASCII keys APE
    // allows.
    for (const TApeTag::TItem& item : t.Items()) out << QString::fromLatin1(item.Key);
    return out;
}

const TApeTag::TItem* itemNamed(const TApeTag& t, const QByteArray& key) {
    // Returns the first item whose raw key equals key exactly, case included; null when none
    // matches.
    for (const TApeTag::TItem& item : t.Items())
        if (item.Key == key) return &item;
    return nullptr;
}

QByteArray rendered(const TApeTag& t) {
    QByteArray out;
    QString why;
    // A non-fatal expectation, so a failing render is reported with its reason while the test
    // carries on with whatever out holds.
    EXPECT_TRUE(t.Render(out, &why)) << why.toStdString();
    return out;
}

// The album artist setting for the length of a test.
struct ScopedAlbumArtistKey {
    // Member initializers run before the constructor body, so the setting in force is saved before
    // the constructor replaces it; the destructor puts it back even when an assertion ends the
    // test early.
    QString saved = AlbumArtistKey();
    explicit ScopedAlbumArtistKey(const QString& key) { SetAlbumArtistKey(key); }
    ~ScopedAlbumArtistKey() { SetAlbumArtistKey(saved); }
};

// The files the edits run on: fixtures and real-world samples, with and without a tag.
QStringList editFiles() {
    // Tagged and untagged files are mixed, so every loop over this list must cope with both an
    // invalid and a valid tag.
    return {fixturePath("mp3_apev2.mp3"), fixturePath("wavpack.wv"),    fixturePath("musepack.mpc"),
            fixturePath("monkey.ape"),    fixturePath("mp3_id3v1.mp3"), corpusPath("ape.mp3"),
            corpusPath("ape-id3v1.mp3"),  corpusPath("ape-id3v2.mp3"),  corpusPath("mac-399-tagged.ape"),
            corpusPath("tagged.wv"),      corpusPath("click.mpc"),      corpusPath("tagged.tta"),
            corpusPath("dsd_stereo.wv")};
}

} // namespace

TEST(APEtag, ReadsFixtureWithCoverInFrontOfID3v1) {
    const QString path = fixturePath("mp3_apev2.mp3");
    const TApeTag t = readPath(path);
    ASSERT_TRUE(t.IsValid());
    EXPECT_FALSE(t.IsDamaged());
    EXPECT_EQ(t.Version(), 2000);
    // ID3v1 is the 128-byte tag at the very end; the APE tag ends right before it, as checked
    // below.
    EXPECT_TRUE(t.Layout().Id3v1.IsPresent());
    EXPECT_FALSE(t.IsGainOnly());
    EXPECT_EQ(valuesOf(t, "TITLE"), QStringList{"Test Tone"});
    EXPECT_EQ(valuesOf(t, "ARTIST"), QStringList{"Test Artist"});
    // Track and total come split.
    EXPECT_EQ(valuesOf(t, "TRACK"), QStringList{"3"});
    EXPECT_EQ(valuesOf(t, "TOTALTRACKS"), QStringList{"12"});
    const QList<TEmbeddedArt> pictures = t.Pictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(pictures[0].PType, 3);
    EXPECT_EQ(pictures[0].PData, readFile(fixturePath("cover.jpg")));
    // The tag's bytes: header, items, footer, then the ID3v1 tag; the audio in front.
    const qint64 fileSize = QFileInfo(path).size();
    EXPECT_TRUE(t.Layout().ApeHasHeader);
    EXPECT_EQ(t.Layout().Ape.End(), fileSize - 128);
    EXPECT_EQ(t.Layout().TailStart, audioBytes().size());
    // With a header present, the total size covers header, items and footer: every byte between
    // the audio and the ID3v1 tag.
    EXPECT_EQ(t.TotalSize(), fileSize - 128 - audioBytes().size());
    // The cover is a picture, not a field.
    for (const TTagField& f : t.Fields()) EXPECT_FALSE(f.id.startsWith("COVER"));
}

TEST(APEtag, ItemsAgreeWithMutagenOnFixturesAndCorpus) {
    NEED_ORACLE(haveMutagen());
    const QStringList files = editFiles();
    const QList<QJsonObject> views = mutagenViews(files);
    ASSERT_EQ(views.size(), files.size());
    for (int f = 0; f < files.size(); ++f) {
        const QString& path = files[f];
        SCOPED_TRACE(path.toStdString());
        // A null entry means mutagen found no APE tag, so the reader must not find one either.
        const QJsonValue ref = views[f]["ape"];
        // The ID3v2 size is passed so the locator knows where the audio begins and never takes
        // bytes of the leading tag into the APE tag.
        const TApeTag t = readPath(path, id3v2Size(readFile(path)));
        if (ref.isNull()) {
            EXPECT_FALSE(t.IsValid());
            continue;
        }
        ASSERT_TRUE(t.IsValid());
        EXPECT_FALSE(t.IsDamaged()) << t.Problem().toStdString();
        const QJsonObject items = ref.toObject();
        EXPECT_EQ(t.Items().size(), items.size());
        for (const TApeTag::TItem& item : t.Items()) {
            const QJsonObject v = items[QString::fromLatin1(item.Key)].toObject();
            // Binary items are compared by SHA-256, as mutagen's view reports them; text items by
            // their values joined with NUL, which is how one APE item holds several values.
            if (v.contains("binary")) {
                EXPECT_EQ(sha256(item.Value), v["binary"].toString().toLatin1());
                continue;
            }
            QStringList values;
            for (const QJsonValue& x : v["values"].toArray()) values << x.toString();
            EXPECT_EQ(QString::fromUtf8(item.Value), values.join(QChar(0))) << item.Key.constData();
        }
    }
}

TEST(APEtag, UntouchedTagRendersByteForByte) {
    // Every tag written with a header and no padding renders to exactly its old bytes.
    for (const QString& path : editFiles()) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray file = readFile(path);
        const TApeTag t = readBytes(file, id3v2Size(file));
        // Invalid and headerless tags are skipped, since only a tag written with a header can come
        // out of Render unchanged.
        if (!t.IsValid() || !t.Layout().ApeHasHeader) continue;
        EXPECT_EQ(rendered(t), file.mid(t.Layout().Ape.Start, t.Layout().Ape.Length));
    }
    // Flag 2 marks a binary item and flag 1 a read-only one; with a multi-valued artist beside
    // them, this checks that Render keeps values and flags as read.
    QList<Item> items = {{"Artist", QByteArray("piman\0jzig", 10)},
                         {"Private", QByteArray("\x01\x02\0\x03", 4), 2},
                         {"Cover Art (Artist)", QByteArray("a.jpg\0", 6) + QByteArray(40, 'j'), 2},
                         {"Title", "read only", 1}};
    const QByteArray tag = buildTag(items);
    EXPECT_EQ(rendered(readBytes(audioBytes() + tag)), tag);
}

TEST(APEtag, EdgeCasesOfBuiltTags) {
    const QByteArray audio = audioBytes();
    // More items than an arbitrary cap: every one is read, so a rewrite loses none.
    {
        QList<Item> items;
        // 80 items, KEY0 to KEY79; the id of the last field proves nothing past a cap was dropped.
        for (int i = 0; i < 80; ++i) items.append({QByteArray("KEY") + QByteArray::number(i), "v"});
        const TApeTag t = readBytes(audio + buildTag(items));
        EXPECT_EQ(t.Fields().size(), 80);
        EXPECT_EQ(t.Fields().last().id, "KEY79");
    }
    // A long value is kept whole and the next item is still found.
    {
        const QByteArray lyrics(9000, 'x');
        const TApeTag t = readBytes(audio + buildTag({{"Lyrics", lyrics}, {"Title", "after"}}));
        EXPECT_EQ(valuesOf(t, "LYRICS").value(0).size(), 9000);
        EXPECT_EQ(valuesOf(t, "TITLE"), QStringList{"after"});
    }
    // Several values in one item stay several; blanks and control characters are trimmed.
    {
        // The NUL splits the artist into two values; the blanks and the control byte around X are
        // trimmed from the album.
        const TApeTag t =
            readBytes(audio + buildTag({{"Artist", QByteArray("One\0Two", 7), 0}, {"Album", " \tX \x01"}}));
        EXPECT_EQ(valuesOf(t, "ARTIST"), (QStringList{"One", "Two"}));
        EXPECT_EQ(valuesOf(t, "ALBUM"), QStringList{"X"});
    }
    // APEv1: no header, 8-bit text in the ANSI code page; rendered as APEv2 in UTF-8.
    {
        // Version 1000 without header: the 0xE9 byte must come out as é after reading through the
        // ANSI code page.
        const TApeTag t = readBytes(audio + buildTag({{"Title", "Caf\xE9"}}, 1000, false));
        EXPECT_EQ(t.Version(), 1000);
        EXPECT_EQ(valuesOf(t, "TITLE"), QStringList{QString::fromUtf8("Café")});
        // Footer 32, then one item: 4 bytes of value size, 4 of flags, 6 for Title and its NUL, 4
        // of value.
        EXPECT_EQ(t.TotalSize(), 32 + 4 + 4 + 6 + 4);
        const TApeTag v2 = readBytes(audio + rendered(t));
        EXPECT_EQ(v2.Version(), 2000);
        EXPECT_EQ(valuesOf(v2, "TITLE"), QStringList{QString::fromUtf8("Café")});
    }
    // A footer announcing more items than there are stops at the end of the tag.
    {
        // The footer claims a million items; reading stops at the footer with the one real item
        // and reports no damage.
        const TApeTag t = readBytes(audio + buildTag({{"Title", "a"}}, 2000, true, 1000000));
        EXPECT_TRUE(t.IsValid());
        EXPECT_FALSE(t.IsDamaged());
        EXPECT_EQ(t.Items().size(), 1);
    }
    // Covers: front and back types; a tiny cover item is no picture but is kept.
    {
        const QByteArray png = readFile(fixturePath("cover.png"));
        // The back cover holds a real PNG; the front cover's data is only the four bytes of tiny,
        // too little to count as a picture, yet its item stays among Items.
        const TApeTag t =
            readBytes(audio + buildTag({{"Cover Art (Back)", QByteArray("b.png\0", 6) + png, 2},
                                        {"Cover Art (Front)", QByteArray("f.jpg\0tiny", 10), 2}}));
        ASSERT_EQ(t.Pictures().size(), 1);
        EXPECT_EQ(t.Pictures()[0].PType, 4);
        EXPECT_EQ(t.Pictures()[0].MIME, "image/png");
        // Both items are covers, so no field is shown.
        EXPECT_TRUE(t.Fields().isEmpty());
        EXPECT_EQ(t.Items().size(), 2);
        EXPECT_FALSE(t.IsGainOnly());
    }
}

TEST(APEtag, DamagedTagsShowWhatTheyCanAndRefuseToRender) {
    const QByteArray audio = audioBytes();
    const QByteArray good = buildTag({{"Title", "a"}, {"Album", "b"}});
    struct Case {
        const char* name;
        QByteArray file;
        qint64 headEnd;
        QStringList titles; // what is still shown
    };
    // A value size beyond the tag: the item before it is shown.
    QByteArray pastFooter = good;
    {
        TByteWriter w;
        w.u32le(0x7FFFFFF0u);
        // Offset 47 lies past the 32-byte header and the Title item (8 bytes of size and flags, 6
        // for key and NUL, 1 for the value): the size field of the Album item, which now claims
        // far more bytes than the tag holds.
        pastFooter.replace(32 + 8 + 6 + 1, 4, w.data());
    }
    // A key without its terminating zero.
    QByteArray openKey = buildTag({{"Title", "a"}}, 2000, false);
    // The footer is cut so a key without its NUL can sit where a second item would start; a new
    // footer claiming two items is appended, its size grown to cover the bytes before it.
    openKey.chop(32);
    openKey += "AlbumWithoutEnd";
    openKey += buildTag({}, 2000, false, 2, openKey.size()).right(32);
    // The ID3v2 tag at the start of a real file, audio, and a tag whose size reaches into it.
    const QByteArray v23 = readFile(fixturePath("mp3_id3v23.mp3"));
    const qint64 head = id3v2Size(v23);
    // The size grows by every byte after the ID3v2 tag plus 100, so the tag reaches 100 bytes back
    // into the ID3v2 tag.
    const QByteArray intoHead = v23 + buildTag({{"Title", "a"}}, 2000, false, -1, v23.size() - head + 100);
    const QByteArray flaggedHeader = [&] {
        QByteArray t = buildTag({{"Title", "a"}}, 2000, false);
        TByteWriter w;
        w.u32le(0xA0000000u);
        // The flags field starts 12 bytes before the footer's end; 0xA0000000 sets the bits saying
        // the tag has a header and that this block is the header.
        t.replace(t.size() - 12, 4, w.data());
        return t;
    }();
    // Every case is valid but damaged; titles lists what is still read in front of the damage. In
    // the last case the footer counts one item, so the Album item's bytes lie unaccounted after
    // it.
    const Case cases[] = {
        {"size before the file start",
         QByteArray("abc") + buildTag({{"Title", "a"}}, 2000, false, -1, 1000),
         0,
         {}},
        {"size into the ID3v2 tag", intoHead, head, {}},
        {"size below the footer", audio + buildTag({}, 2000, false, -1, -8), 0, {}},
        {"footer marked as header", audio + flaggedHeader, 0, {}},
        {"item past the footer", audio + pastFooter, 0, {"a"}},
        {"key without end", audio + openKey, 0, {"a"}},
        {"bytes after the last item",
         audio + buildTag({{"Title", "a"}, {"Album", "b"}}, 2000, true, 1),
         0,
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TApeTag t = readBytes(c.file, c.headEnd);
        EXPECT_TRUE(t.IsValid());
        EXPECT_TRUE(t.IsDamaged());
        EXPECT_FALSE(t.Problem().isEmpty());
        EXPECT_EQ(valuesOf(t, "TITLE"), c.titles);
        QByteArray out;
        QString why;
        EXPECT_FALSE(t.Render(out, &why));
        EXPECT_FALSE(why.isEmpty());
        // The locator never lets a writer cut in front of the footer of such a tag.
        EXPECT_GE(t.Layout().Ape.Start, c.headEnd);
        EXPECT_EQ(t.Layout().Ape.End(), c.file.size());
    }
    // For a size reaching into the ID3v2 tag, the problem text names the tag at the start of the
    // file.
    EXPECT_TRUE(readBytes(intoHead, head).Problem().contains("tag at the start of the file"))
        << readBytes(intoHead, head).Problem().toStdString();
    // Zero bytes after the last item are padding, not damage.
    QByteArray padded = buildTag({{"Title", "a"}}, 2000, false, -1, 16);
    // Sixteen zero bytes go in right before the footer; the extra 16 given for the size field
    // covers them.
    padded.insert(padded.size() - 32, QByteArray(16, '\0'));
    const TApeTag p = readBytes(audio + padded);
    EXPECT_FALSE(p.IsDamaged());
    EXPECT_EQ(valuesOf(p, "TITLE"), QStringList{"a"});
}

TEST(APEtag, LocatorFindsTheTailStructures) {
    const QByteArray audio = audioBytes();
    const QByteArray v1 = readFile(fixturePath("mp3_id3v1.mp3")).right(128);
    const QByteArray tag = buildTag({{"Title", "t"}});
    const QByteArray bare = buildTag({{"Title", "t"}}, 2000, false);
    const QByteArray lyrics = lyrics3Block("Hello\r\nworld");
    // Header flag set but no header in front of the items: only the real tag is counted.
    QByteArray noHeader = bare;
    {
        TByteWriter w;
        w.u32le(0x80000000u);
        // Sets only the bit saying a header exists, though the bytes in front of the items are
        // audio.
        noHeader.replace(noHeader.size() - 12, 4, w.data());
    }
    struct Case {
        const char* name;
        QByteArray tail;
        QByteArray ape; // the tag's bytes as the locator must find them
        qint64 lyrics;  // block bytes
        bool id3v1;
        bool header;
    };
    // tail follows the audio; ape is the slice the locator must report and lyrics the Lyrics3v2
    // block size, or 0. An APE tag behind the lyrics block is found as well as one in front of it.
    const Case cases[] = {
        {"nothing", {}, {}, 0, false, false},
        {"ID3v1 only", v1, {}, 0, true, false},
        {"APE", tag, tag, 0, false, true},
        {"APE without header", bare, bare, 0, false, false},
        {"header flag without header", noHeader, noHeader, 0, false, false},
        {"APE and ID3v1", tag + v1, tag, 0, true, true},
        {"APE, Lyrics3v2, ID3v1", tag + lyrics + v1, tag, lyrics.size(), true, true},
        {"Lyrics3v2, APE, ID3v1", lyrics + tag + v1, tag, lyrics.size(), true, true},
        {"Lyrics3v2 and ID3v1", lyrics + v1, {}, lyrics.size(), true, false},
        {"APE and Lyrics3v2", tag + lyrics, tag, lyrics.size(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = audio + c.tail;
        const TApeTag t = readBytes(file);
        const TApeTag::TTailLayout& l = t.Layout();
        EXPECT_EQ(l.FileSize, file.size());
        // Every case starts its tail right after the audio, whichever structures it holds.
        EXPECT_EQ(l.TailStart, audio.size());
        EXPECT_EQ(file.mid(l.Ape.Start, l.Ape.Length), c.ape);
        EXPECT_EQ(l.Lyrics3.Length, c.lyrics);
        if (c.lyrics) {
            EXPECT_EQ(file.mid(l.Lyrics3.Start, l.Lyrics3.Length), lyrics);
        }
        EXPECT_EQ(l.Id3v1.IsPresent(), c.id3v1);
        EXPECT_EQ(l.ApeHasHeader, c.header);
        EXPECT_FALSE(l.ApeDamaged);
        // The tag counts as valid exactly when the locator found APE bytes.
        EXPECT_EQ(t.IsValid(), !c.ape.isEmpty());
        if (!c.ape.isEmpty()) {
            EXPECT_EQ(valuesOf(t, "TITLE"), QStringList{"t"});
        }
    }
    // A block that only ends like Lyrics3v2 is audio.
    const QByteArray fake = QByteArray("000020LYRICS200");
    // Six digits and LYRICS200 end this string as they end a Lyrics3v2 block, but no block stands
    // in front of them, so the tail starts after the string and it stays audio.
    const TApeTag f = readBytes(audio + fake + v1);
    EXPECT_FALSE(f.Layout().Lyrics3.IsPresent());
    EXPECT_EQ(f.Layout().TailStart, audio.size() + fake.size());
}

TEST(APEtag, KeyTableBothWays) {
    struct Row {
        const char* ape;    // as read
        const char* record; // shown as
    };
    const Row read[] = {
        {"Title", "TITLE"},
        {"TITLE", "TITLE"},
        {"title", "TITLE"},
        {"Subtitle", "SUBTITLE"},
        {"Artist", "ARTIST"},
        {"Album", "ALBUM"},
        {"Year", "YEAR"},
        {"Track", "TRACK"},
        {"Disc", "DISC"},
        {"DiscNumber", "DISC"},
        {"Genre", "GENRE"},
        {"Comment", "COMMENT"},
        {"Composer", "COMPOSER"},
        {"Conductor", "CONDUCTOR"},
        {"Publisher", "PUBLISHER"},
        {"Copyright", "COPYRIGHT"},
        {"Lyrics", "LYRICS"},
        {"UnsyncedLyrics", "LYRICS"},
        {"Lyricist", "LYRICIST"},
        {"Language", "LANGUAGE"},
        {"ISRC", "ISRC"},
        {"BPM", "BPM"},
        {"Album Artist", "ALBUMARTIST"},
        {"ALBUMARTIST", "ALBUMARTIST"},
        // Other keys pass through under their own name.
        {"Mood", "MOOD"},
        {"Band", "BAND"},
        {"Ensemble", "ENSEMBLE"},
        {"Date", "DATE"},
        {"Encoder", "ENCODER"},
        {"EncodedBy", "ENCODEDBY"},
        {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_GAIN"},
    };
    // Reading maps keys regardless of case and merges aliases, e.g. DiscNumber to DISC and
    // UnsyncedLyrics to LYRICS.
    for (const Row& r : read) EXPECT_EQ(TApeKeyTable::RecordKey(r.ape), r.record) << r.ape;
    struct WriteRow {
        const char* record;
        const char* ape;      // the key a new item gets
        const char* readBack; // the record key that item is read as
    };
    const WriteRow write[] = {
        {"TITLE", "Title", "TITLE"},
        {"SUBTITLE", "Subtitle", "SUBTITLE"},
        {"ARTIST", "Artist", "ARTIST"},
        {"ALBUM", "Album", "ALBUM"},
        {"YEAR", "Year", "YEAR"},
        {"TRACK", "Track", "TRACK"},
        {"TOTALTRACKS", "Track", "TRACK"}, // the total lives in the number's item
        {"DISC", "Disc", "DISC"},
        {"TOTALDISCS", "Disc", "DISC"},
        {"GENRE", "Genre", "GENRE"},
        {"COMMENT", "Comment", "COMMENT"},
        {"COMPOSER", "Composer", "COMPOSER"},
        {"CONDUCTOR", "Conductor", "CONDUCTOR"},
        {"PUBLISHER", "Publisher", "PUBLISHER"},
        {"COPYRIGHT", "Copyright", "COPYRIGHT"},
        {"LYRICS", "Lyrics", "LYRICS"},
        {"LYRICIST", "Lyricist", "LYRICIST"},
        {"LANGUAGE", "Language", "LANGUAGE"},
        {"ISRC", "ISRC", "ISRC"},
        {"BPM", "BPM", "BPM"},
        {"ALBUMARTIST", "Album Artist", "ALBUMARTIST"},
        {"MOOD", "MOOD", "MOOD"},
        {"ENCODEDBY", "ENCODEDBY", "ENCODEDBY"},
    };
    // Each record key must be written under the APE key shown and that key must read back as
    // readBack; totals read back as the number's key, since they share its item.
    for (const WriteRow& r : write) {
        EXPECT_EQ(TApeKeyTable::ApeKey(r.record), r.ape) << r.record;
        EXPECT_EQ(TApeKeyTable::RecordKey(r.ape), r.readBack) << r.record;
    }
    // The album artist setting names the key written, and only that one of BAND and ENSEMBLE
    // is read as the album artist.
    {
        // With BAND chosen, Band reads as the album artist while Ensemble keeps its own name;
        // Album Artist still reads as the album artist.
        ScopedAlbumArtistKey band("BAND");
        EXPECT_EQ(TApeKeyTable::ApeKey("ALBUMARTIST"), "BAND");
        EXPECT_EQ(TApeKeyTable::RecordKey("Band"), "ALBUMARTIST");
        EXPECT_EQ(TApeKeyTable::RecordKey("Ensemble"), "ENSEMBLE");
        EXPECT_EQ(TApeKeyTable::RecordKey("Album Artist"), "ALBUMARTIST");
    }
    {
        ScopedAlbumArtistKey spaced("ALBUM ARTIST");
        // The spaced setting writes the mixed-case key Album Artist.
        EXPECT_EQ(TApeKeyTable::ApeKey("ALBUMARTIST"), "Album Artist");
    }
    // Picture types both ways.
    for (qint32 type = 0; type < TEmbeddedArt::kTypeCount; ++type) {
        // Every picture type must have a Cover Art key that maps back to the same type, in upper
        // case too.
        const QString key = TApeKeyTable::PictureKey(type);
        EXPECT_TRUE(key.startsWith("Cover Art (")) << type;
        EXPECT_EQ(TApeKeyTable::PictureType(key), type) << key.toStdString();
        EXPECT_EQ(TApeKeyTable::PictureType(key.toUpper()), type);
    }
    EXPECT_EQ(TApeKeyTable::PictureKey(3), "Cover Art (Front)");
    EXPECT_EQ(TApeKeyTable::PictureKey(4), "Cover Art (Back)");
    EXPECT_EQ(TApeKeyTable::PictureKey(8), "Cover Art (Artist)");
    // A name outside the list maps to type 0.
    EXPECT_EQ(TApeKeyTable::PictureType("Cover Art (Spine)"), 0);
}

TEST(APEtag, FieldsAndEditsOfOneTag) {
    const QByteArray audio = audioBytes();
    // The items mix key cases, aliases, a read-only flag, a multi-value, number-and-total pairs
    // and a repeated comment key, so each edit below meets one of these.
    const QByteArray tag = buildTag({
        {"TITLE", "Old", 1}, // read-only flag: kept on edit
        {"Artist", QByteArray("piman\0jzig", 10)},
        {"Track", "3/12"},
        {"DiscNumber", "1/2"},
        {"UnsyncedLyrics", "la la"},
        {"Comment", "first"},
        {"COMMENT", "second"},
        {"Mood", "calm"},
        {"REPLAYGAIN_TRACK_GAIN", "-6 dB"},
    });
    const TApeTag read = readBytes(audio + tag);
    QStringList shown;
    for (const TTagField& f : read.Fields()) shown << f.id + "=" + f.value;
    // Fields show values split: the NUL splits the artist, the slash splits number from total, and
    // aliases appear under their record keys.
    EXPECT_EQ(shown, (QStringList{"TITLE=Old", "ARTIST=piman", "ARTIST=jzig", "TRACK=3", "TOTALTRACKS=12",
                                  "DISC=1", "TOTALDISCS=2", "LYRICS=la la", "COMMENT=first", "COMMENT=second",
                                  "MOOD=calm", "REPLAYGAIN_TRACK_GAIN=-6 dB"}));

    struct Edit {
        const char* key;
        QStringList values;
        QStringList items; // key=value of every item afterwards, values' zero bytes as '|'
    };
    const QStringList all = {"TITLE=Old",
                             "Artist=piman|jzig",
                             "Track=3/12",
                             "DiscNumber=1/2",
                             "UnsyncedLyrics=la la",
                             "Comment=first",
                             "COMMENT=second",
                             "Mood=calm",
                             "REPLAYGAIN_TRACK_GAIN=-6 dB"};
    // Builds the expected items from all: replaces the one at index, or removes it when item is
    // empty.
    auto with = [&all](int index, const QString& item) {
        QStringList out = all;
        if (item.isEmpty())
            out.removeAt(index);
        else
            out[index] = item;
        return out;
    };
    // Setting one COMMENT value rewrites the first comment item and drops the second, at index 6;
    // replacing index 5 first leaves that index in place.
    auto withoutSecondComment = [&all](int index, const QString& item) {
        QStringList out = all;
        out[index] = item;
        out.removeAt(6);
        return out;
    };
    // Changing the number keeps the total, 3/12 becoming 5/12; clearing the total leaves 3,
    // clearing the disc number leaves /2. mood matches the Mood item regardless of case, keys
    // absent from the tag are appended as new items at the end, and a blank value is dropped so
    // only kept is written.
    const Edit edits[] = {
        {"TITLE", {"New"}, with(0, "TITLE=New")},
        {"ARTIST", {"a", "b", "c"}, with(1, "Artist=a|b|c")},
        {"ARTIST", {}, with(1, {})},
        {"TRACK", {"5"}, with(2, "Track=5/12")},
        {"TOTALTRACKS", {}, with(2, "Track=3")},
        {"TOTALDISCS", {"3"}, with(3, "DiscNumber=1/3")},
        {"DISC", {}, with(3, "DiscNumber=/2")},
        {"LYRICS", {"new words"}, with(4, "UnsyncedLyrics=new words")},
        {"COMMENT", {"only"}, withoutSecondComment(5, "Comment=only")},
        {"MOOD", {}, with(7, {})},
        {"mood", {"happy"}, with(7, "Mood=happy")},
        {"GENRE", {"Rock"}, all + QStringList{"Genre=Rock"}},
        {"ALBUMARTIST", {"Band X"}, all + QStringList{"Album Artist=Band X"}},
        {"CUSTOM KEY", {"x"}, all + QStringList{"CUSTOM KEY=x"}},
        {"REPLAYGAIN_TRACK_GAIN", {"-7 dB"}, with(8, "REPLAYGAIN_TRACK_GAIN=-7 dB")},
        {"TITLE", {"", "kept"}, with(0, "TITLE=kept")},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(std::string(e.key) + " " + e.values.join(',').toStdString());
        TApeTag t = read;
        QString why;
        ASSERT_TRUE(t.SetValues(e.key, e.values, &why)) << why.toStdString();
        QStringList items;
        for (const TApeTag::TItem& item : t.Items())
            items << QString::fromLatin1(item.Key) + "=" +
                         QString::fromUtf8(item.Value).replace(QChar(0), '|');
        EXPECT_EQ(items, e.items);
        // The edited tag reads back with the new values under the key.
        const TApeTag back = readBytes(audio + rendered(t));
        QStringList expected;
        // Blank values are filtered the same way before comparing the read-back.
        for (const QString& v : e.values)
            if (!v.isEmpty()) expected << v;
        EXPECT_EQ(valuesOf(back, QString(e.key).toUpper()), expected);
    }
    // The read-only flag of an edited item stays.
    TApeTag t = read;
    ASSERT_TRUE(t.SetValues("TITLE", {"New"}, nullptr));
    // Flag 1, the read-only flag of the TITLE item, survives the edit.
    EXPECT_EQ(t.Items()[0].Flags, 1u);
    // A separate total item folds into the number's item when the total changes.
    TApeTag sep = readBytes(audio + buildTag({{"Track", "3"}, {"TotalTracks", "10"}, {"Title", "t"}}));
    EXPECT_EQ(valuesOf(sep, "TOTALTRACKS"), QStringList{"10"});
    // Setting the total removes the separate TotalTracks item and writes 3/9 into Track.
    ASSERT_TRUE(sep.SetValues("TOTALTRACKS", {"9"}, nullptr));
    EXPECT_EQ(itemKeys(sep), (QStringList{"Track", "Title"}));
    EXPECT_EQ(itemNamed(sep, "Track")->Value, "3/9");
    // A new total with no number item makes one.
    TApeTag none = readBytes(audio + buildTag({{"Title", "t"}}));
    // The total creates a Disc item first; the number then joins that item, giving 1/2.
    ASSERT_TRUE(none.SetValues("TOTALDISCS", {"2"}, nullptr));
    ASSERT_TRUE(none.SetValues("DISC", {"1"}, nullptr));
    EXPECT_EQ(itemNamed(none, "Disc")->Value, "1/2");
}

TEST(APEtag, EditsItCannotMakeAreRefused) {
    // before holds the render of the untouched tag, so each refusal can be checked to leave the
    // tag unchanged.
    TApeTag t = readBytes(audioBytes() + buildTag({{"Title", "t"}}));
    const QByteArray before = rendered(t);
    struct Case {
        const char* key;
        QStringList values;
    };
    // A one-letter key is too short, TAG and ID3 are reserved APE keys, keys must be ASCII, and a
    // NUL inside a value would split it into two.
    const Case cases[] = {
        {"X", {"too short a key"}},
        {"TAG", {"a word other tags begin with"}},
        {"ID3", {"a word other tags begin with"}},
        {"MOOD\xC3\x89", {"not ASCII"}},
        {"TITLE", {QString("a") + QChar(0) + "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QString why;
        EXPECT_FALSE(t.SetValues(QString::fromUtf8(c.key), c.values, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(rendered(t), before);
    }
    // Removing a key nobody can write is no error: there is nothing to remove.
    EXPECT_TRUE(t.SetValues("X", {}, nullptr));
}

TEST(APEtag, ReplayGainOnlyJudgement) {
    const QByteArray audio = audioBytes();
    struct Case {
        QList<Item> items;
        bool gain;
    };
    // Gain keys count in any case, and MP3GAIN_MINMAX counts as a gain item too.
    const QList<Case> cases = {
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"}, {"replaygain_track_peak", "0.9"}, {"MP3GAIN_MINMAX", "1,2"}},
         true},
        // A gain item appended after real fields (as gain tools do) does not hide them.
        {{{"Artist", "A"}, {"REPLAYGAIN_TRACK_GAIN", "-6 dB"}}, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"}, {"Artist", "A"}}, false},
        // A cover is more than gain values, with or without gain items beside it.
        {{{"Cover Art (Front)", QByteArray("c.jpg\0", 6) + QByteArray(20, 'j'), 2}}, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"},
          {"Cover Art (Front)", QByteArray("c.jpg\0", 6) + QByteArray(20, 'j'), 2}},
         false},
    };
    for (const Case& c : cases) {
        const TApeTag t = readBytes(audio + buildTag(c.items));
        EXPECT_TRUE(t.IsValid());
        // The first item's key labels a failing case.
        EXPECT_EQ(t.IsGainOnly(), c.gain) << c.items.first().key.constData();
    }
}

TEST(APEtag, PicturesKeepTheirItems) {
    const QByteArray jpg = readFile(fixturePath("cover.jpg"));
    const QByteArray png = readFile(fixturePath("cover.png"));
    const QByteArray tag = buildTag({
        {"Title", "t"},
        {"Cover Art (Front)", QByteArray("front.jpg\0", 10) + jpg, 2},
        {"Cover Art (Artist)", QByteArray("me.png\0", 7) + png, 2},
        {"Cover Art (Spine)", QByteArray("s.png\0", 6) + png, 2},
        {"Artist", QByteArray("piman\0jzig", 10)},
    });
    const TApeTag read = readBytes(audioBytes() + tag);
    const QList<TEmbeddedArt> pictures = read.Pictures();
    ASSERT_EQ(pictures.size(), 3);
    EXPECT_EQ(pictures[0].PType, 3);
    EXPECT_EQ(pictures[1].PType, 8);
    EXPECT_EQ(pictures[2].PType, 0); // a name outside the list: other
    EXPECT_EQ(pictures[1].MIME, "image/png");

    // The same pictures again: nothing changes.
    {
        TApeTag t = read;
        ASSERT_TRUE(t.SetPictures(pictures, nullptr));
        // Handing back the same pictures leaves every item, and so every byte, as built.
        EXPECT_EQ(rendered(t), tag);
    }
    // A new front cover takes the old one's place; the others keep their items.
    {
        TApeTag t = read;
        TEmbeddedArt front;
        front.MIME = "image/png";
        front.PType = 3;
        front.PData = png;
        ASSERT_TRUE(t.SetPictures({front, pictures[1], pictures[2]}, nullptr));
        EXPECT_EQ(itemKeys(t), (QStringList{"Title", "Cover Art (Front)", "Cover Art (Artist)",
                                            "Cover Art (Spine)", "Artist"}));
        // The new value starts with a name made from the key and the png extension plus its NUL,
        // 22 bytes, followed by the image data.
        EXPECT_EQ(t.Items()[1].Value, QByteArray("Cover Art (Front).png\0", 22) + png);
        // The artist picture is untouched, so its value, file name included, is kept.
        EXPECT_EQ(t.Items()[2].Value, read.Items()[2].Value);
        EXPECT_EQ(t.Items()[4].Value, QByteArray("piman\0jzig", 10));
    }
    // Pictures removed and added at the end; every type gets its own key.
    {
        TApeTag t = read;
        TEmbeddedArt back;
        back.PType = 4;
        back.PData = jpg;
        // Front and spine pictures go; the back picture has no MIME type set, yet reads back with
        // its data.
        ASSERT_TRUE(t.SetPictures({pictures[1], back}, nullptr));
        EXPECT_EQ(itemKeys(t), (QStringList{"Title", "Cover Art (Back)", "Cover Art (Artist)", "Artist"}));
        const TApeTag again = readBytes(audioBytes() + rendered(t));
        ASSERT_EQ(again.Pictures().size(), 2);
        EXPECT_EQ(again.Pictures()[0].PType, 4);
        EXPECT_EQ(again.Pictures()[0].PData, jpg);
        // An empty list removes every cover item and leaves the text items.
        ASSERT_TRUE(t.SetPictures({}, nullptr));
        EXPECT_EQ(itemKeys(t), (QStringList{"Title", "Artist"}));
    }
    // Two pictures of one type have no two keys: refused, the tag as it was.
    {
        TApeTag t = read;
        TEmbeddedArt second = pictures[0];
        second.PData = png;
        QString why;
        // Both pictures are type 3, which maps to one key, so the call fails and the tag stays as
        // it was.
        EXPECT_FALSE(t.SetPictures({pictures[0], second}, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(rendered(t), tag);
    }
    // Clear takes every item.
    TApeTag cleared = read;
    cleared.Clear();
    EXPECT_TRUE(cleared.Items().isEmpty());
    EXPECT_TRUE(cleared.Pictures().isEmpty());
    // An emptied tag renders the same as a built tag with no items.
    EXPECT_EQ(rendered(cleared), buildTag({}));
}

// Edits on real files: the tail rebuilt around the rendered tag, the rest copied. mutagen's
// view before and after must be equal except the edited key; the audio stays byte for byte.
TEST(APEtag, EditsOnRealFilesChangeOnlyTheirKey) {
    NEED_ORACLE(haveMutagen());
    struct Edit {
        const char* name;
        // apply runs on a copy of the read tag; an ASSERT inside it records the failure and
        // returns only from the lambda.
        std::function<void(TApeTag&)> apply;
        QStringList apeKeys;  // the keys mutagen may see changed
        QString key;          // record key read back
        QStringList expected; // its values afterwards
    };
    const QList<Edit> edits = {
        {"title",
         [](TApeTag& t) { ASSERT_TRUE(t.SetValues("TITLE", {QString::fromUtf8("Edited ✓")}, nullptr)); },
         {"Title"},
         "TITLE",
         {QString::fromUtf8("Edited ✓")}},
        {"add MOOD",
         [](TApeTag& t) {
             ASSERT_TRUE(t.SetValues("MOOD", {"Calm", "Warm"}, nullptr));
         },
         {"MOOD"},
         "MOOD",
         {"Calm", "Warm"}},
        {"add and remove MOOD",
         [](TApeTag& t) {
             ASSERT_TRUE(t.SetValues("MOOD", {"Calm"}, nullptr));
             ASSERT_TRUE(t.SetValues("MOOD", {}, nullptr));
         },
         {},
         "MOOD",
         {}},
        {"track",
         [](TApeTag& t) { ASSERT_TRUE(t.SetValues("TRACK", {"5"}, nullptr)); },
         {"Track"},
         "TRACK",
         {"5"}},
        {"album artist",
         [](TApeTag& t) { ASSERT_TRUE(t.SetValues("ALBUMARTIST", {"Band X"}, nullptr)); },
         {"Album Artist"},
         "ALBUMARTIST",
         {"Band X"}},
    };
    ScratchDir dir;
    for (const QString& source : editFiles()) {
        SCOPED_TRACE(source.toStdString());
        const QByteArray original = readFile(source);
        const qint64 head = id3v2Size(original);
        const TApeTag read = readBytes(original, head);
        // Every file in the list must read without damage, since a damaged tag refuses to render.
        ASSERT_FALSE(read.IsDamaged());
        QStringList paths = {source};
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.name);
            // Each edit works on its own copy of the original, named after edit and source file.
            const QString path = dir.path(QString("%1-%2").arg(e.name, QFileInfo(source).fileName()));
            ASSERT_TRUE(writeFile(path, original));
            TApeTag t = read;
            e.apply(t);
            writeTag(path, t);
            paths << path;
        }
        // One mutagen run serves every path: views[0] is the source and views[i + 1] the copy
        // edited by edit i.
        const QList<QJsonObject> views = mutagenViews(paths);
        ASSERT_EQ(views.size(), paths.size());
        for (int i = 0; i < edits.size(); ++i) {
            const Edit& e = edits[i];
            SCOPED_TRACE(e.name);
            const QByteArray after = readFile(paths[i + 1]);
            const TApeTag back = readBytes(after, head);
            const TApeTag::TTailLayout& l = back.Layout();
            // Audio, Lyrics3v2 and ID3v1 bytes as they were.
            EXPECT_EQ(l.TailStart, read.Layout().TailStart);
            EXPECT_EQ(after.left(l.TailStart), original.left(read.Layout().TailStart));
            // The bytes after the APE tag, or after the tail start when there is no tag: the
            // Lyrics3v2 and ID3v1 structures that must survive.
            const auto rest = [](const QByteArray& bytes, const TApeTag& tag) {
                return bytes.mid(tag.IsValid() ? tag.Layout().Ape.End() : tag.Layout().TailStart);
            };
            EXPECT_EQ(rest(after, back), rest(original, read));
            // mutagen sees the same tag but for the edited key.
            EXPECT_EQ(without(views[i + 1], e.apeKeys), without(views[0], e.apeKeys));
            EXPECT_EQ(valuesOf(back, e.key), e.expected);
            // TRACK is left out here because mutagen sees the raw Track item, which may also carry
            // a total after the number.
            if (!e.apeKeys.isEmpty() && e.key != "TRACK") {
                EXPECT_EQ(mutagenValues(views[i + 1], e.apeKeys[0]), e.expected);
            }
        }
    }
}

TEST(APEtag, CoverChangeKeepsMultiValuesAndOtherPictures) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    for (const char* fixture : {"mp3_id3v1.mp3", "wavpack.wv"}) {
        SCOPED_TRACE(fixture);
        // The scratch copy gets its tag from mutagen, so the reader meets a tag written by another
        // program.
        const QString path = dir.copy(fixturePath(fixture));
        // A tag as another program writes it: several values in one item, an artist picture.
        const ProcessResult made = python(R"PY(
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
t = APEv2()
t["Title"] = "Song"
t["Artist"] = ["piman", "jzig"]
t["Cover Art (Artist)"] = APEValue(b"artist.jpg\0" + open(sys.argv[2], "rb").read(), BINARY)
t.save(sys.argv[1])
)PY",
                                          {path, fixturePath("cover.jpg")});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        const QJsonObject before = mutagenView(path);
        ASSERT_EQ(mutagenValues(before, "Artist"), (QStringList{"piman", "jzig"}));

        TApeTag t = readPath(path);
        EXPECT_EQ(valuesOf(t, "ARTIST"), (QStringList{"piman", "jzig"}));
        QList<TEmbeddedArt> pictures = t.Pictures();
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_EQ(pictures[0].PType, 8);
        TEmbeddedArt front;
        front.PType = 3;
        front.MIME = "image/png";
        front.PData = readFile(fixturePath("cover.png"));
        ASSERT_TRUE(t.SetPictures(pictures + QList<TEmbeddedArt>{front}, nullptr));
        writeTag(path, t);

        const QJsonObject after = mutagenView(path);
        // Only the new front cover may differ; the artist values and the artist picture keep their
        // items.
        EXPECT_EQ(without(after, {"Cover Art (Front)"}), before);
        EXPECT_EQ(mutagenValues(after, "Artist"), (QStringList{"piman", "jzig"}));
        // The front cover's value is the generated name plus the PNG data, checked by SHA-256 as
        // mutagen reports it.
        EXPECT_EQ(after["ape"]["Cover Art (Front)"]["binary"].toString().toLatin1(),
                  sha256(QByteArray("Cover Art (Front).png\0", 22) + front.PData));

        // A title edit leaves the artist picture's item as it was.
        TApeTag again = readPath(path);
        ASSERT_TRUE(again.SetValues("TITLE", {"Other"}, nullptr));
        writeTag(path, again);
        EXPECT_EQ(without(mutagenView(path), {"Title"}), without(after, {"Title"}));
    }
}

TEST(APEtag, TagInFrontOfLyrics3IsFoundAndReplaced) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QByteArray audio = audioBytes();
    const QByteArray v1 = readFile(fixturePath("mp3_id3v1.mp3")).right(128);
    const QByteArray lyrics = lyrics3Block("First line\r\nSecond line");
    const QByteArray tag = buildTag({{"Title", "Before"}, {"Artist", "A"}});
    const QString path = dir.path("lyrics.mp3");
    ASSERT_TRUE(writeFile(path, audio + tag + lyrics + v1));
    const QJsonObject before = mutagenView(path);
    ASSERT_EQ(mutagenValues(before, "Title"), QStringList{"Before"}) << "mutagen finds the tag too";

    TApeTag t = readPath(path);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.Layout().Lyrics3.Length, lyrics.size());
    ASSERT_TRUE(t.SetValues("TITLE", {"After"}, nullptr));
    writeTag(path, t);
    const QByteArray after = readFile(path);
    // APETAGEX starts both header and footer, so exactly two hits mean the old tag was replaced,
    // not a second one added.
    EXPECT_EQ(after.count("APETAGEX"), 2) << "one tag: header and footer";
    EXPECT_TRUE(after.startsWith(audio));
    // The lyrics block and the ID3v1 tag after the replaced tag keep their bytes.
    EXPECT_TRUE(after.endsWith(lyrics + v1));
    EXPECT_EQ(without(mutagenView(path), {"Title"}), without(before, {"Title"}));
    EXPECT_EQ(mutagenValues(mutagenView(path), "Title"), QStringList{"After"});

    // Without an APE tag, a new one goes in front of the Lyrics3v2 block.
    const QString bare = dir.path("bare.mp3");
    ASSERT_TRUE(writeFile(bare, audio + lyrics + v1));
    TApeTag fresh = readPath(bare);
    // There is no APE tag yet, so the tag starts invalid and SetValues builds one.
    EXPECT_FALSE(fresh.IsValid());
    ASSERT_TRUE(fresh.SetValues("TITLE", {"New"}, nullptr));
    writeTag(bare, fresh);
    QByteArray newTag;
    ASSERT_TRUE(fresh.Render(newTag, nullptr));
    // The new tag goes between the audio and the Lyrics3v2 block.
    EXPECT_EQ(readFile(bare), audio + newTag + lyrics + v1);
    EXPECT_EQ(mutagenValues(mutagenView(bare), "Title"), QStringList{"New"});
}

TEST(APEtag, EveryCorpusFileReads) {
    for (const QString& path : corpusFiles()) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray file = readFile(path);
        const TApeTag t = readBytes(file, id3v2Size(file));
        const TApeTag::TTailLayout& l = t.Layout();
        // Must hold for any input: the tail lies within the file, and a valid tag is at least a
        // 32-byte footer inside the file.
        EXPECT_LE(l.TailStart, l.FileSize);
        if (t.IsValid()) {
            EXPECT_GE(t.TotalSize(), 32);
            EXPECT_LE(l.Ape.End(), l.FileSize);
            EXPECT_GE(l.Ape.Start, 0);
        }
        QByteArray out;
        if (t.Render(out, nullptr)) {
            // The render is read on its own, without audio, and must give the same number of
            // items.
            const TApeTag again = readBytes(out);
            EXPECT_EQ(again.Items().size(), t.Items().size());
        }
    }
}

TEST(APEtag, RegressionInputs) {
    const QDir dir(testDataPath("regress"));
    // Inputs named apev2_* must read without crashing; any that renders must parse again.
    for (const QString& name : dir.entryList({"apev2_*"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const TApeTag t = readPath(dir.filePath(name));
        QByteArray built;
        if (t.Render(built, nullptr)) {
            TApeTag back;
            EXPECT_TRUE(back.Parse(built));
        }
    }
}
