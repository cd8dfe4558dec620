/*
 * Tests TOggFile reading and the Ogg tag writers on the Vorbis, Opus and Speex fixtures, on corpus
 * files and on byte streams built here. Most write tests copy a sample into a ScratchDir and
 * record its audio page signature and decoded-audio MD5. They then edit through OwnTag() or
 * Vorbis(), write with tagfilewrite::Save, tagfilewrite::Remove or rewriteOwnTag, and compare the
 * result with the recorded state. Where mutagen is installed it acts as a second reader whose
 * comments, pictures and vendor must match ours; two tests require it through NEED_ORACLE. Broken
 * inputs are built with page(), vorbisIdPage() and fixPageCrc, and every refused write must leave
 * its file byte-identical with no extra file.
 */
#include "common/TagFileWrite.h"
#include "formats/ogg/OggFile.h"
#include "tags/vorbis/TagCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <functional>
#include <gtest/gtest.h>

using namespace testutil;
using namespace tagcheck;
using TCodec = TOggFile::TCodec;

namespace {
// One row per fixture file: the codec, channel count and sample rate TOggFile must report, and the
// title the reader must find.
struct Fixture {
    const char* file;
    TCodec codec;
    int channels;
    quint32 rate;
    const char* title; // as the encoder stored it
};
// Each codec appears once; the Speex row is the only mono one, so ReadsTheFixtures checks both
// channel-mode strings.
const Fixture kFixtures[] = {
    {"vorbis.ogg", TCodec::Vorbis, 2, 44100, "Test Tone"},
    {"opus.opus", TCodec::Opus, 2, 48000, "Test Tone"},
    {"speex.spx", TCodec::Speex, 1, 16000, "Test Tone"},
};

// What must hold after every write: our reader and mutagen see the same comments and
// pictures, pages of the stream are numbered without gaps with valid checksums, and
// the audio pages and the decoded audio are those of the original.
void expectSound(const QString& path, const QStringList& audioSignature, const QByteArray& audioMd5,
                 const QStringList& expectedComments) {
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path)) << path.toStdString();
    // The whole comment list is compared, so order and letter case of names matter, not just the
    // set of values.
    EXPECT_EQ(ogg.Vorbis().Comments(), expectedComments);
    const auto pages = oggPages(readFile(path));
    ASSERT_FALSE(pages.isEmpty());
    // Sequence numbers are checked relative to the first page, which fits a file holding one
    // logical stream; the chained and multiplexed tests use their own page checks instead.
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].crcOk) << "page " << i;
        EXPECT_EQ(pages[i].seq, pages[0].seq + quint32(i)) << "page " << i;
    }
    EXPECT_EQ(audioPageSignature(pages), audioSignature);
    EXPECT_EQ(decodedAudioMd5(path), audioMd5);
    // mutagen's checks run only when it is installed; without it, only our reader, the page layout
    // and the decoded audio are verified.
    if (haveMutagen()) {
        const MutagenView m = mutagenRead(path);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.comments, expectedComments);
        const auto ours = ogg.Vorbis().Pictures();
        ASSERT_EQ(m.pictures.size(), ours.size());
        // Pictures are matched by index, so the written order must match our reader's order, and
        // each must agree on data hash, type, MIME and description.
        for (int i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(m.pictures[i].sha, sha256Hex(ours[i].PData));
            EXPECT_EQ(m.pictures[i].type, ours[i].PType);
            EXPECT_EQ(m.pictures[i].mime, ours[i].MIME);
            EXPECT_EQ(m.pictures[i].desc, ours[i].Description);
        }
    }
}

// Builds one Ogg page in the standard header layout: "OggS", version 0, header-type flags, 64-bit
// granule, serial (77 for every page built here), sequence number, a zeroed checksum, segment
// count and lacing table, then the body. The CRC is computed over the whole page while its field
// is still zero and is stored little-endian at bytes 22 to 25. Callers must make the lacing values
// sum to the body length and keep to 255 lacing entries, since the count is cast to one byte.
QByteArray page(quint8 flags, quint64 granule, quint32 seq, const QByteArray& lacing,
                const QByteArray& body) {
    TByteWriter w;
    w.bytes("OggS");
    w.u8(0);
    w.u8(flags);
    w.u64le(granule);
    w.u32le(77);
    w.u32le(seq);
    w.u32le(0);
    w.u8(quint8(lacing.size()));
    w.bytes(lacing);
    w.bytes(body);
    QByteArray d = w.data();
    const quint32 crc = oggCrcBitwise(d);
    for (int i = 0; i < 4; ++i) d[22 + i] = char(crc >> (8 * i));
    return d;
}

// Writes the Vorbis identification packet: type 1, "vorbis", version 0, two channels, 44100 Hz,
// maximum bit rate 0, nominal 128000, minimum 0, the block-size byte and the framing byte. That is
// 1+6+4+1+4+4+4+4+1+1 = 30 bytes, hence the single lacing value 30. With the 27-byte header and
// one lacing byte, the page is 58 bytes long, and flag 2 marks the beginning of the stream.
QByteArray vorbisIdPage() {
    TByteWriter id;
    id.u8(1);
    id.bytes("vorbis");
    id.u32le(0);
    id.u8(2);
    id.u32le(44100);
    id.u32le(0);
    id.u32le(128000);
    id.u32le(0);
    id.u8(0xB8);
    id.u8(1);
    return page(2, 0, 0, QByteArray(1, char(30)), id.data());
}

// Sets the checksum of the page at pos right.
void fixPageCrc(QByteArray& file, qint64 pos) {
    // Byte 26 holds the segment count and the lacing table starts at 27; the lacing values sum to
    // the body length, so 27 + segs + body spans exactly this page.
    const int segs = quint8(file[pos + 26]);
    qint64 body = 0;
    for (int i = 0; i < segs; ++i) body += quint8(file[pos + 27 + i]);
    QByteArray raw = file.mid(pos, 27 + segs + body);
    // The checksum is defined over the page with its own field zeroed, so the copy's field is
    // cleared before recomputing.
    for (int i = 22; i < 26; ++i) raw[i] = 0;
    const quint32 crc = oggCrcBitwise(raw);
    for (int i = 0; i < 4; ++i) file[pos + 22 + i] = char(crc >> (8 * i));
}

// Makes a picture labelled image/jpeg with size bytes of data from fakePicture and a non-ASCII
// description, so UTF-8 handling is exercised in both writers and readers; type defaults to 3.
TEmbeddedArt picture(int size, quint32 seed, int type = 3) {
    TEmbeddedArt art;
    art.PType = type;
    art.MIME = "image/jpeg";
    art.Description = QString::fromUtf8("表紙");
    art.PData = fakePicture(size, seed);
    return art;
}
} // namespace

// Checks stream properties, tag state and vendor of each fixture against its table row, then
// checks the duration, comments and vendor against mutagen where it is installed.
TEST(Ogg, ReadsTheFixtures) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(fixturePath(f.file)));
        EXPECT_EQ(ogg.Codec(), f.codec);
        EXPECT_EQ(ogg.Channels(), f.channels);
        EXPECT_EQ(ogg.GetChannelMode(), f.channels == 1 ? "Mono" : "Stereo");
        EXPECT_EQ(ogg.SampleRate(), f.rate);
        EXPECT_EQ(ogg.Vorbis().GetField("title"), f.title);
        EXPECT_TRUE(ogg.HasOwnTag());
        EXPECT_TRUE(ogg.IsValid());
        EXPECT_FALSE(ogg.HasId3v2());
        EXPECT_FALSE(ogg.OwnTag()->IsDamaged());
        EXPECT_TRUE(ogg.Damage().isEmpty());
        EXPECT_EQ(ogg.FileSize(), QFileInfo(fixturePath(f.file)).size());
        EXPECT_FALSE(ogg.Vendor().isEmpty());
        EXPECT_GT(ogg.BitRate(), 10);
        if (haveMutagen()) {
            const MutagenView m = mutagenRead(fixturePath(f.file));
            // Our duration may differ from mutagen's by up to 1.5 percent; for a 10 s stream that
            // allows 150 ms either way.
            EXPECT_NEAR(ogg.DurationMs(), m.length * 1000, m.length * 1000 * 0.015);
            EXPECT_EQ(ogg.Vorbis().Comments(), m.comments);
            EXPECT_EQ(ogg.Vendor(), m.vendor);
        }
    }
    // The Opus fixture is also checked for its embedded picture, compared byte for byte with
    // cover.jpg.
    TOggFile opus;
    ASSERT_TRUE(opus.ReadFromFile(fixturePath("opus.opus")));
    const auto pics = opus.OwnPictures();
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics[0].PType, 3);
    EXPECT_EQ(pics[0].Description, "front");
    EXPECT_EQ(pics[0].PData, readFile(fixturePath("cover.jpg")));
    // Under record keys: the picture is no field, ENCODER stays ENCODER, date is the year.
    QStringList fields;
    // Fields() yields record keys, not stored comment names, and the expected list fixes their
    // order as well as their values.
    for (const TTagField& field : opus.OwnTag()->Fields()) fields << field.id + "=" + field.value;
    EXPECT_EQ(fields, (QStringList{"ENCODER=opusenc from opus-tools 0.2", "TITLE=Test Tone",
                                   "ARTIST=Test Artist", "ALBUM=Test Album", "YEAR=2021", "TRACK=3",
                                   "GENRE=Rock", "ENCODER_OPTIONS=--serial 12346 --bitrate 32"}));
    TOggFile vorbis;
    ASSERT_TRUE(vorbis.ReadFromFile(fixturePath("vorbis.ogg")));
    // Only the Vorbis fixture is required to report a positive nominal bit rate.
    EXPECT_GT(vorbis.BitRateNominal(), 0);
}

// Sets a Cyrillic title, two artists (one in Japanese), deletes ALBUM with an empty list and
// writes a three-line comment, then saves through the file-level writer.
TEST(Ogg, EditsFieldsInEveryCodec) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        // Signature and MD5 come from the untouched copy, so expectSound compares the written file
        // with the state before any edit.
        const QStringList signature = audioPageSignature(oggPages(readFile(path)));
        const QByteArray md5 = decodedAudioMd5(path);
        ASSERT_FALSE(md5.isEmpty());
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        TTagContainer& tag = *ogg.OwnTag();
        ASSERT_TRUE(tag.SetValues("TITLE", {QString::fromUtf8("Новое название")}, nullptr));
        ASSERT_TRUE(
            tag.SetValues("ARTIST", {QString::fromUtf8("山田太郎とオーケストラ"), "Second artist"}, nullptr));
        ASSERT_TRUE(tag.SetValues("ALBUM", {}, nullptr));
        ASSERT_TRUE(tag.SetValues("COMMENT", {"line one\nline two\nline three"}, nullptr));
        // The expected comments are taken from our own container after editing, so this checks the
        // round trip through the file rather than a fixed list.
        const QStringList expected = ogg.Vorbis().Comments();
        QString error;
        ASSERT_TRUE(tagfilewrite::Save(path, ogg, &error)) << error.toStdString();
        expectSound(path, signature, md5, expected);
        // A count of one means only the copied file: a temporary left by the writer would show
        // here, hidden files included.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temp file left
    }
}

// Grows the comment packet with a 100 KB picture and checks pages, audio and picture data, then
// removes the picture and expects the page count to fall back to at most the original.
TEST(Ogg, CommentsGrowingOverSeveralPagesAndShrinkingBack) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        const QByteArray original = readFile(path);
        const int originalPages = int(oggPages(original).size());
        const QStringList signature = audioPageSignature(oggPages(original));
        const QByteArray md5 = decodedAudioMd5(path);

        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        const QStringList before = ogg.Vorbis().Comments();
        const TEmbeddedArt art = picture(100 * 1024, 1);
        ASSERT_TRUE(ogg.OwnTag()->SetPictures({art}, nullptr));
        const QStringList grown = ogg.Vorbis().Comments();
        QString error;
        ASSERT_TRUE(tagfilewrite::Save(path, ogg, &error)) << error.toStdString();
        // 100 KB of picture (136 KB base64) needs at least three pages of 255 segments.
        EXPECT_GE(oggPages(readFile(path)).size(), originalPages + 2);
        // grown is taken from the container before saving, so the written comments must be exactly
        // those.
        expectSound(path, signature, md5, grown);
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        ASSERT_EQ(back.OwnPictures().size(), 1);
        EXPECT_EQ(back.OwnPictures()[0].PData, art.PData);
        TOggFile fixture;
        ASSERT_TRUE(fixture.ReadFromFile(fixturePath(f.file)));
        // The extra header pages must not change the reported duration, compared with a fresh read
        // of the untouched fixture.
        EXPECT_EQ(back.DurationMs(), fixture.DurationMs());

        ASSERT_TRUE(back.OwnTag()->SetPictures({}, nullptr));
        ASSERT_TRUE(tagfilewrite::Save(path, back, &error)) << error.toStdString();
        QStringList shrunk = before;
        // The expected list after removal is the pre-edit list with every picture entry dropped,
        // matched case-insensitively; walking backwards keeps the remaining indices valid while
        // removing.
        for (int i = int(shrunk.size()) - 1; i >= 0; --i)
            if (shrunk[i].startsWith("METADATA_BLOCK_PICTURE=", Qt::CaseInsensitive)) shrunk.removeAt(i);
        expectSound(path, signature, md5, shrunk);
        // Removing the picture must not leave the extra pages behind.
        EXPECT_LE(oggPages(readFile(path)).size(), originalPages);
    }
}

// Remove must clear every comment and picture but keep the vendor, so the file still reads with an
// empty list and its audio decodes unchanged.
TEST(Ogg, RemovingKeepsTheVendorAndAnEmptyList) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        const QByteArray md5 = decodedAudioMd5(path);
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        const QString vendor = ogg.Vendor();
        ASSERT_TRUE(tagfilewrite::Remove(path, ogg));
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Vorbis().Count(), 0);
        EXPECT_FALSE(back.HasOwnTag());
        EXPECT_TRUE(back.OwnPictures().isEmpty());
        EXPECT_EQ(back.Vendor(), vendor);
        EXPECT_EQ(decodedAudioMd5(path), md5);
        if (haveMutagen()) {
            const MutagenView m = mutagenRead(path);
            EXPECT_TRUE(m.comments.isEmpty());
            EXPECT_EQ(m.vendor, vendor);
        }
    }
}

TEST(Ogg, CommentPacketFramingPerCodec) {
    // Vorbis: "\3vorbis" + list + framing 1; Opus: "OpusTags" + list; Speex: the list alone.
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.file);
        ScratchDir dir;
        const QString path = dir.copy(fixturePath(f.file));
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        // Reset with a fixed vendor and a single field makes the expected packet small and fully
        // known.
        ogg.Vorbis().Reset("vendor");
        ASSERT_TRUE(ogg.Vorbis().SetValues("TITLE", {"x"}, nullptr));
        // SaveToBytes gives the bare comment list; the codec framing is added around it below.
        const QByteArray list = ogg.Vorbis().SaveToBytes();
        ASSERT_TRUE(tagfilewrite::Save(path, ogg));
        const auto pages = oggPages(readFile(path));
        // The comment packet is expected to begin on the second page, right after the
        // identification page.
        ASSERT_GE(pages.size(), 2);
        QByteArray packet = f.codec == TCodec::Vorbis
                                ? QByteArray("\x03vorbis", 7) + list + QByteArray(1, '\x01')
                            : f.codec == TCodec::Opus ? QByteArray("OpusTags") + list
                                                      : list;
        // For Vorbis only the prefix is checked, so bytes after the framing byte on that page are
        // allowed.
        EXPECT_TRUE(pages[1].body.startsWith(packet));
        if (f.codec != TCodec::Vorbis) {
            EXPECT_EQ(pages[1].body, packet); // nothing follows on the page
        }
    }
}

// Prefixes the Vorbis fixture with a small ID3v2 tag; the reader must report that Ogg data starts
// after it, and a save must keep the tag in front while the Ogg part is rewritten.
TEST(Ogg, LeadingId3v2TagStaysInFront) {
    ScratchDir dir;
    const QString path = dir.path("id3.ogg");
    const QByteArray id3 = smallId3v2();
    const QByteArray original = readFile(fixturePath("vorbis.ogg"));
    ASSERT_TRUE(writeFile(path, id3 + original));
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_TRUE(ogg.HasId3v2());
    EXPECT_EQ(ogg.OggStart(), id3.size());
    EXPECT_EQ(ogg.Vorbis().GetField("TITLE"), "Test Tone");
    ASSERT_TRUE(ogg.OwnTag()->SetValues("TITLE", {QString(3000, QChar('x'))}, nullptr)); // grows the header
    ASSERT_TRUE(tagfilewrite::Save(path, ogg));
    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.startsWith(id3));
    ASSERT_TRUE(ogg.ReadFromFile(path));
    EXPECT_EQ(ogg.Vorbis().GetField("TITLE"), QString(3000, QChar('x')));
    // Stripping the ID3v2 bytes leaves a plain Ogg file whose decoded audio must match the
    // fixture's.
    const QString bare = dir.path("bare.ogg");
    ASSERT_TRUE(writeFile(bare, after.mid(id3.size())));
    EXPECT_EQ(decodedAudioMd5(bare), decodedAudioMd5(fixturePath("vorbis.ogg")));
    EXPECT_EQ(audioPageSignature(oggPages(after)), audioPageSignature(oggPages(original)));

    // Given the range after the ID3v2 tag, the writer leaves the tag to the caller.
    ASSERT_TRUE(ogg.OwnTag()->SetValues("TITLE", {"short"}, nullptr));
    QString why;
    // The offset id3.size() tells rewriteOwnTag where the Ogg data begins; the result starting
    // with "OggS" shows that bytes before that offset are not carried over.
    ASSERT_TRUE(rewriteOwnTag(ogg, path, id3.size(), &why)) << why.toStdString();
    EXPECT_TRUE(readFile(path).startsWith("OggS"));
    TOggFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Vorbis().GetField("TITLE"), "short");
    EXPECT_EQ(decodedAudioMd5(path), decodedAudioMd5(fixturePath("vorbis.ogg")));
}

// Feeds hand-built broken streams to Read through a QBuffer. Inputs without a usable
// identification page must not be located, and those with one are located but flagged damaged.
// Every case must then refuse to save, report an error and leave its file untouched.
TEST(Ogg, InvalidInputIsReportedNotCrashed) {
    const QByteArray id = vorbisIdPage();
    // A comment packet whose pages go on with 255-byte segments until the file ends.
    QByteArray endless = id + page(0, 0, 1, QByteArray(255, char(255)), QByteArray(255 * 255, 'c'));
    // Pages 2 to 39 each carry 255 segments of 255 bytes, 65025 bytes apiece, with the
    // continued-packet flag 1 and an all-ones granule, which in Ogg marks a page on which no
    // packet ends. Together with the first comment page that is 39 × 65025 = 2,535,975 bytes, and
    // the file ends mid-packet.
    for (quint32 s = 2; s < 40; ++s)
        endless += page(1, ~quint64(0), s, QByteArray(255, char(255)), QByteArray(255 * 255, 'c'));
    // One 200-byte segment is announced; cutting 100 bytes from the end leaves the lacing claiming
    // more body than the file holds.
    QByteArray beyond = id + page(0, 0, 1, QByteArray(1, char(200)), QByteArray(200, 'x'));
    beyond.chop(100); // second page body cut short
    QByteArray unknown = id;
    unknown[28] = 'X'; // "xorbis"
    struct Case {
        const char* what;
        QByteArray data;
        // Whether Read must report the stream as located.
        bool located;
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"capture pattern only", "OggS", false},
        {"not Ogg", QByteArray(5000, 'a'), false},
        {"unknown codec", unknown, false},
        {"identification only", id, true},
        {"endless comment packet", endless, true},
        {"page beyond the end", beyond, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buf;
        buf.setData(c.data);
        buf.open(QIODevice::ReadOnly);
        TOggFile ogg;
        EXPECT_EQ(ogg.Read(buf, {}), c.located);
        EXPECT_FALSE(ogg.HasOwnTag());
        // Unlocated input leaves no container and zero channels; located but broken input yields a
        // container marked damaged. HasOwnTag is false in both cases.
        if (!c.located) {
            EXPECT_EQ(ogg.Channels(), 0);
            EXPECT_EQ(ogg.OwnTag(), nullptr);
        } else {
            EXPECT_TRUE(ogg.OwnTag()->IsDamaged());
        }
        // Writing refuses and leaves the file as it was.
        ScratchDir dir;
        const QString path = dir.path("bad.ogg");
        ASSERT_TRUE(writeFile(path, c.data));
        // The edit's result is not checked; the save below must fail whatever it did.
        ogg.Vorbis().SetValues("TITLE", {"x"}, nullptr);
        QString error;
        EXPECT_FALSE(tagfilewrite::Save(path, ogg, &error));
        EXPECT_FALSE(error.isEmpty());
        // Byte equality with the input plus a single directory entry shows the refused save
        // neither touched the file nor left a temporary.
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Three damaged variants of the Vorbis fixture's header pages: each is still read, with a damaged
// tag and a damage report, and rewriteOwnTag must refuse to write it.
TEST(Ogg, DamagedHeaderPagesAreReadButNeverWritten) {
    const QByteArray good = readFile(fixturePath("vorbis.ogg"));
    const auto pages = oggPages(good);
    ASSERT_GE(pages.size(), 3);
    QByteArray badCrc = good;
    // Byte 22 is the first checksum byte; XOR with 0x55 spoils the checksum without touching the
    // comment data, so the title is still shown.
    badCrc[pages[1].pos + 22] = char(badCrc[pages[1].pos + 22] ^ 0x55);
    // With page 1 dropped, the identification page is followed directly by page 2, so no comment
    // list is read and the title is not shown.
    QByteArray lostPage = good.left(pages[1].pos) + good.mid(pages[2].pos); // the comment page is gone
    // The comment list claims one more comment than the packet holds.
    QByteArray longList = good;
    // Offset walk: page start, plus the 27-byte header and the segment count, gives the body; 7
    // more skips "\x03vorbis", 4 more skips the vendor-length field, and the vendor length then
    // lands on the 32-bit comment count.
    const qint64 countAt = pages[1].pos + 27 + quint8(good[pages[1].pos + 26]) + 7 + 4 +
                           qint64(quint8(good[pages[1].pos + 27 + quint8(good[pages[1].pos + 26]) + 7]));
    // Raising the low byte of the little-endian count claims one more comment than the packet
    // holds.
    longList[countAt] = char(quint8(longList[countAt]) + 1);
    // The checksum is recomputed so this case is damaged only in the list itself.
    fixPageCrc(longList, pages[1].pos);
    struct Case {
        const char* what;
        QByteArray data;
        bool titleShown;
    };
    const Case cases[] = {
        {"wrong checksum on the comment page", badCrc, true},
        {"a header page missing", lostPage, false},
        {"list longer than its packet", longList, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const QString path = dir.path("damaged.ogg");
        ASSERT_TRUE(writeFile(path, c.data));
        TOggFile ogg;
        ASSERT_TRUE(ogg.ReadFromFile(path));
        ASSERT_NE(ogg.OwnTag(), nullptr);
        EXPECT_TRUE(ogg.OwnTag()->IsDamaged());
        EXPECT_FALSE(ogg.Damage().isEmpty());
        // Compares whether the title is shown with the case's expectation, so a missing title
        // passes only where the comment page is gone.
        EXPECT_EQ(ogg.Vorbis().GetField("TITLE") == "Test Tone", c.titleShown);
        ASSERT_TRUE(ogg.OwnTag()->SetValues("TITLE", {"x"}, nullptr));
        QString why;
        EXPECT_FALSE(rewriteOwnTag(ogg, path, 0, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// Only the 58-byte identification page carries a granule, and it is zero, so Samples stays 0. The
// filler pads the buffer to 16000 bytes, and at the nominal 128 kbit/s that gives 16000 × 8 / 128
// = 1000 ms.
TEST(Ogg, DurationFallsBackToTheNominalBitRate) {
    // No page start with a granule position near the end: the nominal bit rate decides.
    QByteArray data = vorbisIdPage() + QByteArray(16000 - 58, 'z');
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    TOggFile ogg;
    ASSERT_TRUE(ogg.Read(buf, {}));
    EXPECT_EQ(ogg.Samples(), 0);
    // The header's 128000 is reported as 128, the unit the duration formula below divides by.
    EXPECT_EQ(ogg.BitRateNominal(), 128);
    EXPECT_EQ(ogg.DurationMs(), 16000 * 8 / 128);
}

// Reads every corpus file but writes only those Read locates and that carry an Ogg extension; a
// refused save must leave the copy unchanged and be explained by a damaged tag or a damage report.
TEST(Ogg, EveryCorpusFileIsReadAndOggFilesSurviveAWrite) {
    for (const QString& file : corpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        TOggFile ogg;
        const bool located = ogg.ReadFromFile(file);
        const QString ext = QFileInfo(file).suffix().toLower();
        if (!located || !QStringList{"ogg", "oga", "spx", "opus"}.contains(ext)) continue;
        ScratchDir dir;
        const QString path = dir.copy(file);
        const QByteArray md5 = decodedAudioMd5(path);
        const QStringList signature = audioPageSignature(oggPages(readFile(path)));
        // A key with a non-ASCII value; reading it back after the save shows the write reached the
        // file.
        ogg.Vorbis().SetValues("VELLUMTEST", {QString::fromUtf8("проверка")}, nullptr);
        QString error;
        if (!tagfilewrite::Save(path, ogg, &error)) {
            // readFile(file) is the corpus original, so a refused save must leave the copy
            // byte-identical to it.
            EXPECT_EQ(readFile(path), readFile(file)) << error.toStdString();
            EXPECT_TRUE(ogg.OwnTag()->IsDamaged() || !ogg.Damage().isEmpty()) << error.toStdString();
            continue;
        }
        TOggFile back;
        ASSERT_TRUE(back.ReadFromFile(path));
        EXPECT_EQ(back.Vorbis().GetField("VELLUMTEST"), QString::fromUtf8("проверка"));
        // An empty MD5 for the copy skips the decoded-audio comparison, while the audio page
        // signature is still checked.
        if (!md5.isEmpty()) {
            EXPECT_EQ(decodedAudioMd5(path), md5);
        }
        EXPECT_EQ(audioPageSignature(oggPages(readFile(path))), signature);
    }
}

// ---- Edits on real files: mutagen's view before and after is equal but for the edited key ----

namespace {
// One real file for the mutagen comparison.
struct OggSample {
    QString path;
    QString mutagenKind; // the class mutagen reads our stream with; empty: its own choice
    bool decode;         // compare the decoded audio too
};

// The three fixtures are also compared by decoded audio; the corpus files only by comments and
// pages. The multiplex entry names a mutagen class so that mutagen reads its Vorbis stream.
QList<OggSample> oggSamples() {
    return {
        {fixturePath("vorbis.ogg"), {}, true},
        {fixturePath("opus.opus"), {}, true},
        {fixturePath("speex.spx"), {}, true},
        {corpusPath("test.ogg"), {}, false},
        {corpusPath("empty.ogg"), {}, false},
        {corpusPath("empty.spx"), {}, false},
        {corpusPath("correctness_gain_silent_output.opus"), {}, false},
        // Theora video and Vorbis sound: the sound's comments are ours.
        {corpusPath("multiplex.ogg"), "mutagen.oggvorbis.OggVorbis", false},
    };
}

// One edit scenario: an optional mutagen preparation, the comment names allowed to change, the
// edit applied to our container, and extra checks on mutagen's views before and after.
struct OggEdit {
    const char* what;
    // mutagen prepares the copy first (empty: nothing)
    const char* prepare;
    // comment names the edit may change in mutagen's view; every other comment stays
    QStringList names;
    // Returns the container call's result; the test stops on false.
    std::function<bool(TTagContainer&)> edit;
    std::function<void(const MutagenView& before, const MutagenView& after)> check;
};

// Shared so the edit lambdas and their checks use the same Cyrillic title.
const QString kNew = QString::fromUtf8("Новое название");

// art's type 4 differs from picture()'s default 3, so the check can tell them apart. big holds
// 81920 bytes, 109,228 in base64, more than the 65,025 bytes one page body can hold.
QList<OggEdit> oggEdits() {
    const TEmbeddedArt art = picture(3000, 11, 4);
    const TEmbeddedArt big = picture(80 * 1024, 12);
    return {
        {"title edit",
         nullptr,
         {"title"},
         [](TTagContainer& t) { return t.SetValues("TITLE", {kNew}, nullptr); },
         [](const MutagenView& b, const MutagenView& a) {
             // When the sample already had a title, the new one must sit at the same index in the
             // list.
             EXPECT_EQ(valuesOf(a.comments, "title"), QStringList{kNew});
             if (firstOf(b.comments, "title") >= 0) {
                 EXPECT_EQ(firstOf(a.comments, "title"), firstOf(b.comments, "title"));
             }
             EXPECT_EQ(a.pictures.size(), b.pictures.size());
         }},
        {"custom key added",
         nullptr,
         {"vellum_custom"},
         [](TTagContainer& t) {
             return t.SetValues("VELLUM_CUSTOM", {"one", "two"}, nullptr);
         },
         [](const MutagenView& b, const MutagenView& a) {
             // New keys go after every existing comment, with their values in the given order.
             EXPECT_EQ(a.comments.mid(b.comments.size()),
                       (QStringList{"VELLUM_CUSTOM=one", "VELLUM_CUSTOM=two"}));
         }},
        {"custom key removed",
         "f['vellum_custom'] = ['x']",
         {"vellum_custom"},
         [](TTagContainer& t) { return t.SetValues("VELLUM_CUSTOM", {}, nullptr); },
         [](const MutagenView&, const MutagenView& a) {
             EXPECT_TRUE(valuesOf(a.comments, "vellum_custom").isEmpty());
         }},
        {"two artists survive a title edit",
         "f['artist'] = ['One', 'Two']\nf['albumartist'] = ['AA 1', 'AA 2']\nf['ENCODER'] = ['enc']\n"
         "f['version'] = ['Live']\nf['location'] = ['Berlin']\nf['ensemble'] = ['Choir']",
         {"title"},
         [](TTagContainer& t) { return t.SetValues("TITLE", {kNew}, nullptr); },
         [](const MutagenView&, const MutagenView& a) {
             // Multi-valued keys and uncommon names set by mutagen must keep all their values, in
             // order, after an unrelated edit.
             EXPECT_EQ(valuesOf(a.comments, "artist"), (QStringList{"One", "Two"}));
             EXPECT_EQ(valuesOf(a.comments, "albumartist"), (QStringList{"AA 1", "AA 2"}));
             EXPECT_EQ(valuesOf(a.comments, "encoder"), QStringList{"enc"});
             EXPECT_EQ(valuesOf(a.comments, "version"), QStringList{"Live"});
             EXPECT_EQ(valuesOf(a.comments, "location"), QStringList{"Berlin"});
             EXPECT_EQ(valuesOf(a.comments, "ensemble"), QStringList{"Choir"});
         }},
        {"two artists replaced by a new pair",
         "f['artist'] = ['One', 'Two']",
         {"artist"},
         [](TTagContainer& t) {
             return t.SetValues("ARTIST", {"Three", "Four"}, nullptr);
         },
         [](const MutagenView& b, const MutagenView& a) {
             EXPECT_EQ(valuesOf(a.comments, "artist"), (QStringList{"Three", "Four"}));
             // Replacing both values keeps the key at its first position.
             EXPECT_EQ(firstOf(a.comments, "artist"), firstOf(b.comments, "artist"));
         }},
        {"picture change",
         nullptr,
         {"metadata_block_picture", "coverart", "coverartmime"},
         [art](TTagContainer& t) { return t.SetPictures({art}, nullptr); },
         [art](const MutagenView&, const MutagenView& a) {
             ASSERT_EQ(a.pictures.size(), 1);
             EXPECT_EQ(a.pictures[0].sha, sha256Hex(art.PData));
             EXPECT_EQ(a.pictures[0].type, 4);
             EXPECT_EQ(a.pictures[0].desc, art.Description);
         }},
        {"a picture that needs more pages",
         nullptr,
         {"metadata_block_picture", "coverart", "coverartmime"},
         [big](TTagContainer& t) { return t.SetPictures({big}, nullptr); },
         [big](const MutagenView&, const MutagenView& a) {
             ASSERT_EQ(a.pictures.size(), 1);
             EXPECT_EQ(a.pictures[0].sha, sha256Hex(big.PData));
         }},
        {"everything removed",
         "f['artist'] = ['One', 'Two']",
         {"*"},
         [](TTagContainer& t) {
             // Clear returns nothing, so the edit returns true itself; the "*" name list then
             // skips the per-key comparison.
             t.Clear();
             return true;
         },
         [](const MutagenView& b, const MutagenView& a) {
             EXPECT_TRUE(a.comments.isEmpty());
             EXPECT_TRUE(a.pictures.isEmpty());
             // Even with every comment gone, the vendor must stay as it was.
             EXPECT_EQ(a.vendor, b.vendor);
         }},
    };
}
} // namespace

// For each sample and edit, works on a fresh copy: mutagen prepares it, both views are read, and
// our container is edited and rewritten. Then mutagen's comments may differ only in the edit's
// names, and pages must keep their checksums and per-stream numbering. Audio must match, and our
// reader must agree with mutagen.
TEST(OggEdits, MutagenSeesOnlyTheEditedKeyChange) {
    NEED_ORACLE(haveMutagen());
    for (const OggSample& sample : oggSamples()) {
        // The MD5 is taken once per sample from the source file and reused for every edit.
        const QByteArray md5 = sample.decode ? decodedAudioMd5(sample.path) : QByteArray();
        for (const OggEdit& e : oggEdits()) {
            SCOPED_TRACE(QFileInfo(sample.path).fileName().toStdString() + ": " + e.what);
            ScratchDir dir;
            const QString path = dir.copy(sample.path);
            if (e.prepare) {
                ASSERT_TRUE(mutagenEdit(path, QString::fromUtf8(e.prepare), sample.mutagenKind));
            }
            const QByteArray original = readFile(path);
            const MutagenView before = mutagenRead(path, sample.mutagenKind);
            // With a fixed kind, otherBefore holds mutagen's default reading, which must be
            // unchanged after the write.
            const MutagenView otherBefore = sample.mutagenKind.isEmpty() ? before : mutagenRead(path);
            ASSERT_TRUE(before.ok);

            TOggFile ogg;
            ASSERT_TRUE(ogg.ReadFromFile(path));
            ASSERT_TRUE(e.edit(*ogg.OwnTag()));
            QString why;
            // Offset 0: the Ogg data starts at the file's first byte.
            ASSERT_TRUE(rewriteOwnTag(ogg, path, 0, &why)) << why.toStdString();

            const MutagenView after = mutagenRead(path, sample.mutagenKind);
            ASSERT_TRUE(after.ok);
            if (e.names != QStringList{"*"}) {
                // without() drops the named comments from both lists, so every other comment must
                // keep its value and position.
                EXPECT_EQ(without(after.comments, e.names), without(before.comments, e.names));
            }
            EXPECT_EQ(after.vendor, before.vendor);
            e.check(before, after);
            if (!sample.mutagenKind.isEmpty()) {
                // The other stream's comments are untouched.
                EXPECT_EQ(mutagenRead(path).comments, otherBefore.comments);
            }
            // Audio pages byte for byte, every page's checksum right.
            const auto pages = oggPages(readFile(path));
            EXPECT_EQ(audioPageSignature(pages), audioPageSignature(oggPages(original)));
            // Sequence numbers are checked per serial, since a multiplexed file interleaves
            // streams; the first page seen for each serial sets its start.
            QMap<quint32, quint32> nextSeq; // per stream
            for (const OggPage& p : pages) {
                EXPECT_TRUE(p.crcOk);
                if (nextSeq.contains(p.serial)) {
                    EXPECT_EQ(p.seq, nextSeq[p.serial]);
                }
                nextSeq[p.serial] = p.seq + 1;
            }
            if (sample.decode) {
                EXPECT_EQ(decodedAudioMd5(path), md5);
            }
            // Our reader sees what mutagen sees.
            TOggFile back;
            ASSERT_TRUE(back.ReadFromFile(path));
            // Our reader's list must equal mutagen's exactly, order and name case included.
            EXPECT_EQ(back.Vorbis().Comments(), after.comments);
        }
    }
}

// A Vorbis stream followed by an Opus stream: only the first is edited, and the second's bytes
// must come through unchanged at the end of the file.
TEST(OggEdits, ChainedStreamsEditTheFirstAndCopyTheRest) {
    ScratchDir dir;
    const QString path = dir.path("chained.ogg");
    const QByteArray first = readFile(fixturePath("vorbis.ogg"));
    const QByteArray second = readFile(fixturePath("opus.opus"));
    ASSERT_TRUE(writeFile(path, first + second));
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ASSERT_EQ(ogg.Codec(), TCodec::Vorbis);
    // Large enough to need more pages: the first stream is renumbered, the second is not.
    ASSERT_TRUE(ogg.OwnTag()->SetPictures({picture(80 * 1024, 5)}, nullptr));
    QString why;
    ASSERT_TRUE(rewriteOwnTag(ogg, path, 0, &why)) << why.toStdString();
    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.endsWith(second));
    const QString head = dir.path("head.ogg");
    // Cutting the second stream's length off the end leaves the rewritten first stream alone,
    // which must decode as the fixture does and hold the picture.
    ASSERT_TRUE(writeFile(head, after.left(after.size() - second.size())));
    EXPECT_EQ(decodedAudioMd5(head), decodedAudioMd5(fixturePath("vorbis.ogg")));
    TOggFile back;
    ASSERT_TRUE(back.ReadFromFile(head));
    EXPECT_EQ(back.OwnPictures().size(), 1);
    // Checksums are checked over both streams; sequence numbers are not, since each stream numbers
    // its own pages.
    for (const OggPage& p : oggPages(after)) {
        EXPECT_TRUE(p.crcOk);
    }
}

TEST(OggEdits, LowerCaseNamesStayLowerCase) {
    // The sample's comment page has a wrong checksum: read, never written.
    const QString sample = corpusPath("lowercase-fields.ogg");
    TOggFile damaged;
    ASSERT_TRUE(damaged.ReadFromFile(sample));
    EXPECT_TRUE(damaged.OwnTag()->IsDamaged());
    QStringList fields;
    for (const TTagField& f : damaged.OwnTag()->Fields()) fields << f.id + "=" + f.value;
    // The lowercase stored names come out as upper-case record keys in Fields().
    EXPECT_EQ(fields, (QStringList{"ARTIST=TEST ARTIST", "TITLE=TEST TITLE"}));
    EXPECT_EQ(damaged.OwnPictures().size(), 1);
    ScratchDir dir;
    const QString refused = dir.copy(sample, "refused.ogg");
    QString why;
    EXPECT_FALSE(rewriteOwnTag(damaged, refused, 0, &why));
    // The refusal must name the checksum as its reason.
    EXPECT_TRUE(why.contains("checksum")) << why.toStdString();
    EXPECT_EQ(readFile(refused), readFile(sample));

    // With the checksum made right, an edit keeps every other name as it was stored.
    QByteArray fixed = readFile(sample);
    // Page 1 holds the comments here; recomputing its checksum makes the sample writable without
    // changing any comment.
    fixPageCrc(fixed, oggPages(fixed)[1].pos);
    const QString path = dir.path("fixed.ogg");
    ASSERT_TRUE(writeFile(path, fixed));
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ASSERT_FALSE(ogg.OwnTag()->IsDamaged());
    const QStringList before = ogg.Vorbis().Comments();
    ASSERT_TRUE(ogg.OwnTag()->SetValues("TITLE", {"New"}, nullptr));
    ASSERT_TRUE(rewriteOwnTag(ogg, path, 0, &why)) << why.toStdString();
    QStringList expected = before;
    // Only the title's value changes; its lowercase name and its index stay, and every other
    // comment is expected unchanged.
    expected[firstOf(before, "title")] = "title=New";
    if (haveMutagen()) {
        EXPECT_EQ(mutagenRead(path).comments, expected);
    }
    // The audio pages must be those of the checksum-fixed input, not of the damaged sample.
    EXPECT_EQ(audioPageSignature(oggPages(readFile(path))), audioPageSignature(oggPages(fixed)));
}

// mutagen writes the picture as a COVERART and COVERARTMIME comment pair; our reader must present
// it as a picture and keep those comments out of Fields().
TEST(OggEdits, OldCoverArtCommentsAreReadAndWrittenWhenAsked) {
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("vorbis.ogg"));
    const QByteArray cover = readFile(fixturePath("cover.jpg"));
    ASSERT_TRUE(mutagenEdit(
        path, QStringLiteral("import base64\nf['COVERARTMIME'] = ['image/jpeg']\n"
                             "f['COVERART'] = [base64.b64encode(open('%1', 'rb').read()).decode()]")
                  .arg(fixturePath("cover.jpg"))));
    TOggFile ogg;
    ASSERT_TRUE(ogg.ReadFromFile(path));
    ASSERT_EQ(ogg.OwnPictures().size(), 1);
    EXPECT_EQ(ogg.OwnPictures()[0].MIME, "image/jpeg");
    EXPECT_EQ(ogg.OwnPictures()[0].PData, cover);
    for (const TTagField& f : ogg.OwnTag()->Fields()) EXPECT_FALSE(f.id.startsWith("COVERART"));
    const MutagenView before = mutagenRead(path);

    // The old form on request: the pair replaces the old pair in its place.
    const TEmbeddedArt art = picture(2000, 3);
    // The CoverArt form asks the writer for the base64 comment pair instead of a picture block.
    ASSERT_TRUE(ogg.Vorbis().SetPictures({art}, TVorbisPictureForm::CoverArt, nullptr));
    QString why;
    ASSERT_TRUE(rewriteOwnTag(ogg, path, 0, &why)) << why.toStdString();
    const MutagenView after = mutagenRead(path);
    const QStringList names{"coverart", "coverartmime"};
    EXPECT_EQ(without(after.comments, names), without(before.comments, names));
    EXPECT_EQ(valuesOf(after.comments, "coverartmime"), QStringList{"image/jpeg"});
    // The COVERART value is the plain base64 of the picture data.
    EXPECT_EQ(valuesOf(after.comments, "coverart"), QStringList{QString::fromLatin1(art.PData.toBase64())});
    // The new pair takes the old pair's place in the list.
    EXPECT_EQ(firstOf(after.comments, "coverartmime"), firstOf(before.comments, "coverartmime"));

    // By default new pictures take the block form, and the old pair goes.
    TOggFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    ASSERT_TRUE(back.OwnTag()->SetPictures({art}, nullptr));
    ASSERT_TRUE(rewriteOwnTag(back, path, 0, &why)) << why.toStdString();
    const MutagenView block = mutagenRead(path);
    // The default form writes a picture block and drops the old pair; type 3 is picture()'s
    // default.
    EXPECT_TRUE(valuesOf(block.comments, "coverart").isEmpty());
    ASSERT_EQ(block.pictures.size(), 1);
    EXPECT_EQ(block.pictures[0].sha, sha256Hex(art.PData));
    EXPECT_EQ(block.pictures[0].type, 3);
}
