/*
 * Tests the FLAC reader and writer against an independent walk of the metadata block chain and
 * against outside tools. Each writing test copies a fixture or corpus file into a ScratchDir,
 * edits through OwnTag(), and writes with tagfilewrite::Save, rewriteOwnTag or writeOwnTagInPlace.
 * It then checks that the audio frames after the last block are unchanged byte for byte, that only
 * the final block carries the last flag, that `flac -t` gives the same result as before, and, when
 * mutagen is installed, that it reads the same comments and pictures. Damaged or stale input must
 * be refused with the file left untouched and no stray file left in the directory.
 */
#include "common/TagFileWrite.h"
#include "formats/flac/FlacFile.h"
#include "tags/vorbis/TagCheck.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

using namespace testutil;
using namespace tagcheck;

namespace {
// One metadata block header as the FLAC format stores it: the type is the low 7 bits of the first
// byte, the last flag is its top bit, and the length counts only the body, not the 4-byte header.
struct Block {
    int type = 0;
    qint64 length = 0;
    bool last = false;
};
// What walk() finds. ok is true only when a block with the last flag was reached and that block
// ends inside the file; audioOffset is then the first byte after it, where the frames begin.
struct Layout {
    bool ok = false;
    qint64 start = 0; // of "fLaC"
    QList<Block> blocks;
    qint64 audioOffset = 0;
};

// The metadata chain walked independently of the code under test.
Layout walk(const QByteArray& file) {
    Layout l;
    // indexOf finds the first "fLaC" anywhere, so a leading ID3v2 tag is stepped over. With no
    // marker, the Layout is returned with ok false and audioOffset 0.
    l.start = file.indexOf("fLaC");
    if (l.start < 0) return l;
    qint64 pos = l.start + 4;
    for (;;) {
        // A chain that runs out of bytes before the next header ends here with ok false. The
        // blocks read so far stay in the list, and audioOffset stays 0.
        if (pos + 4 > file.size()) return l;
        Block b;
        // Example header bytes 0x84 0x00 0x00 0x28 give type 4, the last flag set, and a 40-byte
        // body.
        b.type = quint8(file[pos]) & 0x7F;
        b.last = quint8(file[pos]) & 0x80;
        b.length =
            (qint64(quint8(file[pos + 1])) << 16) | (quint8(file[pos + 2]) << 8) | quint8(file[pos + 3]);
        l.blocks.append(b);
        // pos may pass the end of the file when a block claims more bytes than remain; this is
        // only checked once the last block is reached.
        pos += 4 + b.length;
        if (b.last) break;
    }
    l.audioOffset = pos;
    // A last block whose body runs past the end of the file leaves ok false, although audioOffset
    // is still set.
    l.ok = pos <= file.size();
    return l;
}

QList<int> types(const Layout& l) {
    QList<int> t;
    for (const Block& b : l.blocks) t << b.type;
    return t;
}

// Exactly one block carries the last flag: the final one.
void expectLastFlagRight(const Layout& l) {
    // ASSERT_FALSE returns from this void helper, so an empty chain is reported once and the loop
    // is skipped.
    ASSERT_FALSE(l.blocks.isEmpty());
    for (int i = 0; i < l.blocks.size(); ++i) EXPECT_EQ(l.blocks[i].last, i == l.blocks.size() - 1) << i;
}

// Runs the flac tool's silent test mode; an exit code of 0 counts as a pass.
bool flacTestPasses(const QString& path) {
    return run("flac", {"-t", "-s", path}).exitCode == 0;
}

// When the walk fails before reaching a last block, audioOffset is 0, so the whole file is
// returned.
QByteArray audioOf(const QString& path) {
    const QByteArray d = readFile(path);
    return d.mid(walk(d).audioOffset);
}

// The non-ASCII description checks that descriptions survive UTF-8 handling in our writer and in
// mutagen. The default type 3 is the one the fixture's own picture has.
TEmbeddedArt picture(int size, quint32 seed, int type = 3) {
    TEmbeddedArt a;
    a.PType = type;
    a.MIME = "image/jpeg";
    a.Description = QString::fromUtf8("Передняя обложка");
    a.PData = fakePicture(size, seed);
    return a;
}

// Our reader and mutagen agree with what was written, and the frames are the original's.
void expectSound(const QString& path, const QByteArray& frames, const QStringList& comments,
                 const QList<TEmbeddedArt>& pictures) {
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_FALSE(flac.Tag().IsDamaged()) << flac.Damage().toStdString();
    EXPECT_EQ(flac.Vorbis().Comments(), comments);
    const QList<TEmbeddedArt> ours = flac.OwnPictures();
    ASSERT_EQ(ours.size(), pictures.size());
    for (int i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(ours[i].PData, pictures[i].PData);
        EXPECT_EQ(ours[i].Description, pictures[i].Description);
        EXPECT_EQ(ours[i].PType, pictures[i].PType);
    }
    // The walk is done on the bytes on disk, so it checks the writer's block layout without
    // relying on TFlacFile. Type 0 must come first, because the format requires STREAMINFO to lead
    // the chain.
    const Layout l = walk(readFile(path));
    ASSERT_TRUE(l.ok);
    expectLastFlagRight(l);
    EXPECT_EQ(l.blocks.first().type, 0);
    EXPECT_EQ(audioOf(path), frames);
    EXPECT_TRUE(flacTestPasses(path));
    // The mutagen checks are skipped when mutagen is not installed; the checks above still run.
    if (haveMutagen()) {
        const MutagenView m = mutagenRead(path);
        ASSERT_TRUE(m.ok);
        EXPECT_EQ(m.comments, comments);
        ASSERT_EQ(m.pictures.size(), pictures.size());
        for (int i = 0; i < pictures.size(); ++i) {
            EXPECT_EQ(m.pictures[i].sha, sha256Hex(pictures[i].PData));
            EXPECT_EQ(m.pictures[i].desc, pictures[i].Description);
        }
    }
}
} // namespace

TEST(FLAC, ReadsTheFixtures) {
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(fixturePath("flac.flac")));
    EXPECT_TRUE(flac.IsValid());
    EXPECT_EQ(flac.Channels(), 2);
    EXPECT_EQ(flac.SampleRate(), 44100u);
    EXPECT_EQ(flac.BitsPerSample(), 16);
    EXPECT_EQ(flac.Samples(), 44100u);
    EXPECT_EQ(flac.DurationMs(), 1000);
    // The exact byte size of the fixture.
    EXPECT_EQ(flac.FileLength(), 33939);
    EXPECT_GT(flac.Bitrate(), 100);
    EXPECT_GT(flac.Ratio(), 1.0);
    EXPECT_LT(flac.Ratio(), 100.0);
    EXPECT_TRUE(flac.HasOwnTag());
    EXPECT_FALSE(flac.HasId3v2());
    EXPECT_FALSE(flac.Tag().IsDamaged());
    EXPECT_EQ(flac.Vorbis().GetField("TITLE"), "Test Tone");
    EXPECT_EQ(flac.Vorbis().GetField("tracknumber"), "3");
    EXPECT_EQ(flac.Tag().PictureBlocks().size(), 1);
    const QList<TEmbeddedArt> pictures = flac.OwnPictures();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].PType, 3);
    EXPECT_EQ(pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(pictures[0].Description, "front");
    EXPECT_EQ(pictures[0].PData, readFile(fixturePath("cover.jpg")));
    QStringList fields;
    // The generic fields use the container's names, such as YEAR and TRACK, while the Vorbis
    // comments keep the file's own names, such as tracknumber.
    for (const TTagField& f : flac.OwnTag()->Fields()) fields << f.id + "=" + f.value;
    EXPECT_EQ(fields, (QStringList{"TITLE=Test Tone", "ARTIST=Test Artist", "ALBUM=Test Album", "YEAR=2021",
                                   "TRACK=3", "GENRE=Rock"}));
    if (haveMutagen()) {
        const MutagenView m = mutagenRead(fixturePath("flac.flac"));
        EXPECT_EQ(flac.Vorbis().Comments(), m.comments);
        EXPECT_EQ(flac.Vorbis().Vendor(), m.vendor);
    }

    // This fixture has a comment block with a vendor string and no comments, so it counts as
    // having no own tag.
    TFlacFile plain;
    ASSERT_TRUE(plain.ReadFromFile(fixturePath("flac_plain.flac")));
    EXPECT_TRUE(plain.IsValid());
    EXPECT_EQ(plain.Vorbis().Count(), 0);
    EXPECT_FALSE(plain.Vorbis().Vendor().isEmpty());
    EXPECT_FALSE(plain.HasOwnTag());
    EXPECT_TRUE(plain.OwnPictures().isEmpty());
}

TEST(FLAC, ChangedCommentsFitThePaddingInPlace) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    const QByteArray original = readFile(path);
    const Layout before = walk(original);
    const QByteArray frames = original.mid(before.audioOffset);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    // Taken before the edit, so the change in padding can be compared with the growth of the
    // comment block.
    const qint64 oldCommentSize = flac.Vorbis().Size();
    TTagContainer& tag = *flac.OwnTag();
    ASSERT_TRUE(tag.SetValues("TITLE", {QString::fromUtf8("Тестовый тон")}, nullptr));
    ASSERT_TRUE(tag.SetValues("ARTIST", {QString::fromUtf8("テストアーティスト")}, nullptr));
    ASSERT_TRUE(tag.SetValues("COMMENT", {"first line\nsecond line"}, nullptr));
    // An empty list removes every GENRE comment.
    ASSERT_TRUE(tag.SetValues("GENRE", {}, nullptr));
    const QStringList comments = flac.Vorbis().Comments();
    const qint64 newCommentSize = flac.Vorbis().Size();
    const QList<TEmbeddedArt> pictures = flac.OwnPictures();
    // The in-place edit starts at offset 0 and runs up to the first audio byte, so it replaces the
    // whole metadata area and nothing more.
    const auto edit = flac.OwnTagInPlace();
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->Offset, 0);
    EXPECT_EQ(edit->Bytes.size(), before.audioOffset);
    QString error;
    ASSERT_TRUE(tagfilewrite::Save(path, flac, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path).left(before.audioOffset), edit->Bytes);
    const Layout after = walk(readFile(path));
    EXPECT_EQ(QFileInfo(path).size(), original.size());
    EXPECT_EQ(after.audioOffset, before.audioOffset);
    // The padding absorbed exactly the growth of the comment block.
    auto padding = [](const Layout& l) {
        // Adds up the bodies of every padding block (type 1).
        qint64 n = 0;
        for (const Block& b : l.blocks)
            if (b.type == 1) n += b.length;
        return n;
    };
    // For example, if the comment block grew by 120 bytes, the padding must be 120 bytes shorter,
    // since the file size and audio offset are unchanged.
    EXPECT_EQ(padding(before) - padding(after), newCommentSize - oldCommentSize);
    EXPECT_EQ(types(after), types(before)); // every block in its place
    expectSound(path, frames, comments, pictures);
}

TEST(FLAC, GrowingPastTheMetadataAreaRewritesAndShrinkingFitsAgain) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac_plain.flac"));
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    // A 100 KiB picture is larger than the metadata area of the plain fixture, so Save must
    // rewrite the file.
    const TEmbeddedArt big = picture(100 * 1024, 7);
    ASSERT_TRUE(flac.OwnTag()->SetPictures({big}, nullptr));
    ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {QString::fromUtf8("Большой")}, nullptr));
    EXPECT_FALSE(flac.OwnTagInPlace().has_value()); // does not fit
    QString error;
    ASSERT_TRUE(tagfilewrite::Save(path, flac, &error)) << error.toStdString();
    const Layout grown = walk(readFile(path));
    ASSERT_TRUE(grown.ok);
    // After a rewrite, the writer appends fresh padding of kNewPadding bytes as the final block.
    EXPECT_EQ(grown.blocks.last().type, 1);
    EXPECT_EQ(grown.blocks.last().length, TFlacFile::kNewPadding);
    expectSound(path, frames, {QString::fromUtf8("TITLE=Большой")}, {big});
    const qint64 grownSize = QFileInfo(path).size();

    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    // Removing the picture frees more space than the title needs, so the new tag fits where the
    // grown one was.
    ASSERT_TRUE(back.OwnTag()->SetPictures({}, nullptr));
    EXPECT_TRUE(back.OwnTagInPlace().has_value());
    ASSERT_TRUE(tagfilewrite::Save(path, back, &error)) << error.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), grownSize); // fits: written in place
    EXPECT_EQ(walk(readFile(path)).audioOffset, grown.audioOffset);
    expectSound(path, frames, {QString::fromUtf8("TITLE=Большой")}, {});
    // Only the edited file remains, so no temporary file was left behind by either write.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(FLAC, PictureListReplacesEveryPictureBlock) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    // metaflac adds a second picture of type 4 with the description "back", made from cover.png.
    ASSERT_EQ(run("metaflac", {"--import-picture-from=4||back||" + fixturePath("cover.png"), path}).exitCode,
              0);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    ASSERT_EQ(flac.OwnPictures().size(), 2);
    const QByteArray frames = audioOf(path);
    // The raw picture block bodies, kept so that a write without SetPictures can be shown to copy
    // them unchanged.
    const QList<QByteArray> blocksBefore = {flac.Tag().PictureBlocks()[0].Body,
                                            flac.Tag().PictureBlocks()[1].Body};

    // Without SetPictures the pictures are left alone, byte for byte.
    ASSERT_TRUE(flac.OwnTag()->SetValues("ALBUM", {"Other"}, nullptr));
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    TFlacFile mid;
    ASSERT_TRUE(mid.ReadFromFile(path));
    expectSound(path, frames, flac.Vorbis().Comments(), mid.OwnPictures());
    ASSERT_EQ(mid.Tag().PictureBlocks().size(), 2);
    EXPECT_EQ(mid.Tag().PictureBlocks()[0].Body, blocksBefore[0]);
    EXPECT_EQ(mid.Tag().PictureBlocks()[1].Body, blocksBefore[1]);

    // A shorter list: the file holds exactly that list afterwards.
    const TEmbeddedArt only = picture(2000, 3, 3);
    // SetPictures replaces the whole list, so the file drops from two pictures to this one.
    ASSERT_TRUE(flac.OwnTag()->SetPictures({only}, nullptr));
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    expectSound(path, frames, flac.Vorbis().Comments(), {only});
    // A longer list: every picture, in order.
    const QList<TEmbeddedArt> three = {picture(500, 4, 3), picture(600, 5, 4), picture(700, 6, 8)};
    // Three pictures of types 3, 4 and 8 must come back in this order.
    ASSERT_TRUE(flac.OwnTag()->SetPictures(three, nullptr));
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    expectSound(path, frames, flac.Vorbis().Comments(), three);
}

TEST(FLAC, RemoveKeepsVendorAndOtherBlocks) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    const QByteArray frames = audioOf(path);
    const QList<int> before = types(walk(readFile(path)));
    // The SEEKTABLE must survive removal of the tag.
    ASSERT_TRUE(before.contains(3)); // SEEKTABLE
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    // The vendor bytes are kept through removal, so they are compared raw.
    const QByteArray vendor = flac.Vorbis().VendorBytes();
    ASSERT_TRUE(tagfilewrite::Remove(path, flac));
    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Vorbis().VendorBytes(), vendor);
    EXPECT_FALSE(back.HasOwnTag());
    expectSound(path, frames, {}, {});
    EXPECT_EQ(types(walk(readFile(path))), (QList<int>{0, 3, 4, 1})); // the picture block went
}

TEST(FLAC, StreamInfoOnlyGetsCommentAndFinalPadding) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac_plain.flac"));
    // Leaves STREAMINFO as the only block, with no padding to grow into.
    ASSERT_EQ(run("metaflac", {"--remove-all", "--dont-use-padding", path}).exitCode, 0);
    ASSERT_EQ(types(walk(readFile(path))), QList<int>{0});
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_FALSE(flac.HasOwnTag());
    ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {"t"}, nullptr));
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    const Layout l = walk(readFile(path));
    // Save adds a comment block (type 4) and a final padding block (type 1) after STREAMINFO.
    EXPECT_EQ(types(l), (QList<int>{0, 4, 1}));
    EXPECT_EQ(l.blocks.last().length, TFlacFile::kNewPadding);
    expectSound(path, frames, {"TITLE=t"}, {});
}

TEST(FLAC, LeadingId3v2TagIsKept) {
    ScratchDir dir;
    const QString path = dir.path("id3.flac");
    const QByteArray id3 = smallId3v2();
    // The file is the ID3v2 tag followed directly by the FLAC stream.
    ASSERT_TRUE(writeFile(path, id3 + readFile(fixturePath("flac.flac"))));
    const QByteArray frames = audioOf(path);
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    EXPECT_TRUE(flac.HasId3v2());
    // FlacStart is the offset of "fLaC", which is the size of the ID3v2 tag here.
    EXPECT_EQ(flac.FlacStart(), id3.size());
    EXPECT_EQ(flac.Vorbis().GetField("TITLE"), "Test Tone");
    // In place, then a rewrite.
    ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {"Small change"}, nullptr));
    // The in-place bytes start at "fLaC", so the ID3v2 tag before it is not rewritten.
    ASSERT_EQ(flac.OwnTagInPlace()->Offset, id3.size());
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    EXPECT_TRUE(readFile(path).startsWith(id3 + "fLaC"));
    EXPECT_EQ(audioOf(path), frames);
    const TEmbeddedArt art = picture(20000, 9);
    // A 20000-byte picture makes the tag larger than before; the ID3v2 tag must still lead the
    // result.
    ASSERT_TRUE(flac.OwnTag()->SetPictures({art}, nullptr));
    ASSERT_TRUE(tagfilewrite::Save(path, flac));
    EXPECT_TRUE(readFile(path).startsWith(id3 + "fLaC"));
    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    EXPECT_EQ(back.Vorbis().GetField("TITLE"), "Small change");
    ASSERT_EQ(back.OwnPictures().size(), 1);
    EXPECT_EQ(back.OwnPictures()[0].PData, art.PData);
    EXPECT_EQ(audioOf(path), frames);
    const QString bare = dir.path("bare.flac");
    // The stream after the ID3v2 tag is checked on its own with flac -t.
    ASSERT_TRUE(writeFile(bare, readFile(path).mid(id3.size())));
    EXPECT_TRUE(flacTestPasses(bare));

    // Given the range from "fLaC" on, the writer leaves the ID3v2 tag to the caller.
    ASSERT_TRUE(back.OwnTag()->SetPictures({picture(30000, 10)}, nullptr));
    QString why;
    // The range starts at FlacStart, so the output holds only what the writer produced from "fLaC"
    // on, and the file now begins with the marker.
    ASSERT_TRUE(rewriteOwnTag(back, path, back.FlacStart(), &why)) << why.toStdString();
    EXPECT_TRUE(readFile(path).startsWith("fLaC"));
    EXPECT_TRUE(flacTestPasses(path));
    EXPECT_EQ(audioOf(path), frames);
}

TEST(FLAC, TotalSamplesUseAll36Bits) {
    // STREAMINFO: 48 kHz, 2 channels, 24 bits, 2^33 + 5 samples.
    TByteWriter w;
    w.bytes("fLaC");
    // Top bit set with type 0: a STREAMINFO block that is also the last block; its length is 34.
    w.u8(0x80);
    w.u24be(34);
    // The minimum and maximum block size (2 + 2 bytes) and frame size (3 + 3 bytes), all zero.
    w.zeros(10);
    const quint64 samples = (quint64(1) << 33) + 5;
    const quint32 rate = 48000;
    // The 20-bit sample rate 48000 is split as 0x0B, then 0xB8, then a low nibble of 0.
    w.u8(quint8(rate >> 12));
    w.u8(quint8(rate >> 4));
    // The low rate nibble, then channels minus 1 (1, for 2 channels) in the next 3 bits, then the
    // top bit of bits-per-sample minus 1 (23).
    w.u8(quint8(((rate & 0x0F) << 4) | (1 << 1) | ((23 >> 4) & 1)));
    // The low 4 bits of 23 (0x7), then the top 4 of the 36-bit sample count: (2^33 + 5) >> 32 is
    // 2, so this byte is 0x72.
    w.u8(quint8(((23 & 0x0F) << 4) | quint8(samples >> 32)));
    // The low 32 bits of the sample count, which are 5.
    w.u32be(quint32(samples));
    // The 16-byte MD5 signature, left zero; 1000 further zero bytes stand after the chain.
    w.zeros(16);
    w.zeros(1000);
    QBuffer buf;
    buf.setData(w.data());
    buf.open(QIODevice::ReadOnly);
    TFlacFile flac;
    ASSERT_TRUE(flac.Read(buf, {}));
    EXPECT_EQ(flac.SampleRate(), rate);
    EXPECT_EQ(flac.Channels(), 2);
    EXPECT_EQ(flac.BitsPerSample(), 24);
    EXPECT_EQ(flac.Samples(), samples);
    // 8589934597 samples / 48000 * 1000 is 178956970.77 ms, which rounds to 178956971.
    EXPECT_EQ(flac.DurationMs(), qint64(std::llround(double(samples) / rate * 1000)));
}

TEST(FLAC, DamagedFilesAreRefusedAndLeftAlone) {
    const QByteArray good = readFile(fixturePath("flac_plain.flac"));
    const Layout l = walk(good);
    QByteArray beyond = good;
    // The block after STREAMINFO claims more bytes than the file has.
    beyond[42 + 1] = char(0x7F);
    QByteArray endless = good.left(42);
    // Each entry is an empty padding header with no last flag, so the chain never ends before the
    // data runs out.
    for (int i = 0; i < 200; ++i) endless += QByteArray("\x01\x00\x00\x00", 4); // never a last flag
    QByteArray badInfo = good;
    // Byte 7 is the low byte of STREAMINFO's length, so 34 becomes 33.
    badInfo[7] = 33; // STREAMINFO of the wrong size
    struct Case {
        const char* what;
        QByteArray data;
        bool streamInfo; // STREAMINFO still read
    };
    // Without a valid STREAMINFO the read fails and there is no own tag. With a valid STREAMINFO
    // the read succeeds, but the tag is marked damaged and cannot be written in place.
    const Case cases[] = {
        {"empty", {}, false},
        {"not FLAC", QByteArray(300, 'x'), false},
        {"head only", good.left(20), false},
        {"STREAMINFO of the wrong size", badInfo, false},
        {"block beyond the file", beyond, true},
        {"chain without end", endless, true},
        {"chain cut before the audio", good.left(l.audioOffset - 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer buf;
        buf.setData(c.data);
        buf.open(QIODevice::ReadOnly);
        TFlacFile flac;
        EXPECT_EQ(flac.Read(buf, {}), c.streamInfo);
        EXPECT_EQ(flac.IsValid(), c.streamInfo);
        if (c.streamInfo) {
            ASSERT_NE(flac.OwnTag(), nullptr);
            EXPECT_TRUE(flac.OwnTag()->IsDamaged());
            EXPECT_FALSE(flac.Damage().isEmpty());
            EXPECT_FALSE(flac.OwnTagInPlace().has_value());
        } else {
            EXPECT_EQ(flac.OwnTag(), nullptr);
        }
        ScratchDir dir;
        const QString path = dir.path("bad.flac");
        ASSERT_TRUE(writeFile(path, c.data));
        // Vorbis() is used because OwnTag() is null in the failing cases; the edit gives Save
        // something to write, and it must still refuse.
        flac.Vorbis().SetValues("TITLE", {"x"}, nullptr);
        QString error;
        EXPECT_FALSE(tagfilewrite::Save(path, flac, &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused save leaves the bytes as they were, and no temporary file is left next to the
        // file.
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(FLAC, EveryCorpusFileIsReadAndFlacFilesSurviveAWrite) {
    for (const QString& file : corpusFiles()) {
        SCOPED_TRACE(file.toStdString());
        TFlacFile flac;
        flac.ReadFromFile(file);
        // Every corpus file is read, which checks that reading does not crash; only valid .flac
        // files go on to the write.
        if (QFileInfo(file).suffix().toLower() != "flac" || !flac.IsValid()) continue;
        ScratchDir dir;
        const QString path = dir.copy(file);
        // Corpus files may be read-only, and the copy must be writable for Save.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        // The flac -t result before the edit is the baseline, since some corpus files fail it
        // already.
        const bool passed = flacTestPasses(path);
        const QByteArray frames = audioOf(path);
        const qsizetype pictures = flac.OwnPictures().size();
        ASSERT_TRUE(flac.OwnTag()->SetValues("VELLUMTEST", {QString::fromUtf8("проверка")}, nullptr));
        QString error;
        // Save may refuse only a file whose tag was read as damaged, and it must then leave the
        // copy identical to the source.
        if (!tagfilewrite::Save(path, flac, &error)) {
            EXPECT_EQ(readFile(path), readFile(file)) << error.toStdString();
            EXPECT_TRUE(flac.Tag().IsDamaged()) << error.toStdString();
            continue;
        }
        TFlacFile back;
        back.ReadFromFile(path);
        EXPECT_EQ(back.Vorbis().GetField("VELLUMTEST"), QString::fromUtf8("проверка"));
        EXPECT_EQ(back.OwnPictures().size(), pictures);
        EXPECT_EQ(audioOf(path), frames);
        expectLastFlagRight(walk(readFile(path)));
        // The write must not change whether flac -t passes.
        EXPECT_EQ(flacTestPasses(path), passed);
    }
}

// ---- Edits on real files: mutagen's view before and after is equal but for the edited key ----

namespace {
// The blocks of a file as (type, body), padding without its body.
QList<std::pair<int, QByteArray>> blocksOf(const QByteArray& file) {
    // The body is read at pos + 4, just past each header. Padding bodies are left empty because
    // writers may resize padding freely.
    QList<std::pair<int, QByteArray>> r;
    const Layout l = walk(file);
    qint64 pos = l.start + 4;
    for (const Block& b : l.blocks) {
        r.append({b.type, b.type == 1 ? QByteArray() : file.mid(pos + 4, b.length)});
        pos += 4 + b.length;
    }
    return r;
}

// One edit run on every sample file: optional mutagen preparation, then the edit on our tag, then
// a check of mutagen's view before and after.
struct FlacEdit {
    const char* what;
    const char* prepare; // mutagen prepares the copy first (null: nothing)
    QStringList names;   // comment names the edit may change; "*" for all
    bool pictures;       // the edit may change the pictures
    // Returns false when the container refuses the edit, which fails the test.
    std::function<bool(TTagContainer&)> edit;
    // Extra checks on top of the generic comparison of everything outside names and pictures.
    std::function<void(const MutagenView& before, const MutagenView& after)> check;
};

// A non-ASCII title, so UTF-8 round-tripping is checked on every sample.
const QString kNew = QString::fromUtf8("Новое название");

QList<FlacEdit> flacEdits() {
    // art (3000 bytes, type 4) is small enough to fit the padding in some samples; big (20000
    // bytes) is meant to exceed it.
    const TEmbeddedArt art = picture(3000, 11, 4);
    const TEmbeddedArt big = picture(20000, 12, 3);
    return {
        {"title edit",
         nullptr,
         {"title"},
         false,
         [](TTagContainer& t) { return t.SetValues("TITLE", {kNew}, nullptr); },
         [](const MutagenView& b, const MutagenView& a) {
             EXPECT_EQ(valuesOf(a.comments, "title"), QStringList{kNew});
             // firstOf gives a negative index when the name is absent. When the title existed, it
             // must stay at the same place in the list.
             if (firstOf(b.comments, "title") >= 0) {
                 EXPECT_EQ(firstOf(a.comments, "title"), firstOf(b.comments, "title"));
             }
         }},
        {"custom key added",
         nullptr,
         {"vellum_custom"},
         false,
         [](TTagContainer& t) {
             return t.SetValues("VELLUM_CUSTOM", {"one", "two"}, nullptr);
         },
         [](const MutagenView& b, const MutagenView& a) {
             // New names are appended after the existing comments, in the order given.
             EXPECT_EQ(a.comments.mid(b.comments.size()),
                       (QStringList{"VELLUM_CUSTOM=one", "VELLUM_CUSTOM=two"}));
         }},
        {"custom key removed",
         "f['vellum_custom'] = ['x']",
         {"vellum_custom"},
         false,
         [](TTagContainer& t) { return t.SetValues("VELLUM_CUSTOM", {}, nullptr); },
         [](const MutagenView&, const MutagenView& a) {
             EXPECT_TRUE(valuesOf(a.comments, "vellum_custom").isEmpty());
         }},
        {"two artists survive a title edit",
         "f['artist'] = ['One', 'Two']\nf['albumartist'] = ['AA 1', 'AA 2']\nf['ENCODER'] = ['enc']\n"
         "f['version'] = ['Live']\nf['location'] = ['Berlin']\nf['ensemble'] = ['Choir']",
         {"title"},
         false,
         [](TTagContainer& t) { return t.SetValues("TITLE", {kNew}, nullptr); },
         [](const MutagenView&, const MutagenView& a) {
             // Multi-valued and uncommon names that the edit does not touch must keep every value
             // and their order.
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
         false,
         [](TTagContainer& t) {
             return t.SetValues("ARTIST", {"Three", "Four"}, nullptr);
         },
         [](const MutagenView& b, const MutagenView& a) {
             EXPECT_EQ(valuesOf(a.comments, "artist"), (QStringList{"Three", "Four"}));
             // The new pair takes the place of the first old artist.
             EXPECT_EQ(firstOf(a.comments, "artist"), firstOf(b.comments, "artist"));
         }},
        {"picture change",
         nullptr,
         {},
         true,
         [art](TTagContainer& t) { return t.SetPictures({art}, nullptr); },
         [art](const MutagenView&, const MutagenView& a) {
             ASSERT_EQ(a.pictures.size(), 1);
             EXPECT_EQ(a.pictures[0].sha, sha256Hex(art.PData));
             // The type given to picture() is written as is.
             EXPECT_EQ(a.pictures[0].type, 4);
             EXPECT_EQ(a.pictures[0].desc, art.Description);
         }},
        {"a picture that outgrows the padding",
         nullptr,
         {},
         true,
         [big](TTagContainer& t) { return t.SetPictures({big}, nullptr); },
         [big](const MutagenView&, const MutagenView& a) {
             ASSERT_EQ(a.pictures.size(), 1);
             EXPECT_EQ(a.pictures[0].sha, sha256Hex(big.PData));
         }},
        {"everything removed",
         "f['artist'] = ['One', 'Two']",
         {"*"},
         true,
         [](TTagContainer& t) {
             // Clear removes every comment and picture; true is returned because Clear has no
             // failure result.
             t.Clear();
             return true;
         },
         [](const MutagenView& b, const MutagenView& a) {
             EXPECT_TRUE(a.comments.isEmpty());
             EXPECT_TRUE(a.pictures.isEmpty());
             // Clearing keeps the vendor string.
             EXPECT_EQ(a.vendor, b.vendor);
         }},
    };
}
} // namespace

TEST(FlacEdits, MutagenSeesOnlyTheEditedKeyChange) {
    NEED_ORACLE(haveMutagen());
    const QStringList samples = {fixturePath("flac.flac"),
                                 fixturePath("flac_plain.flac"),
                                 corpusPath("silence-44-s.flac"),
                                 corpusPath("empty-seektable.flac"),
                                 corpusPath("zero-sized-padding.flac"),
                                 corpusPath("sinewave.flac"),
                                 corpusPath("no-tags.flac"),
                                 corpusPath("multiple-vc.flac")};
    for (const QString& sample : samples) {
        for (const FlacEdit& e : flacEdits()) {
            SCOPED_TRACE(QFileInfo(sample).fileName().toStdString() + ": " + e.what);
            ScratchDir dir;
            // The copy named rewrite.flac gets the full rewrite; the one made after preparation
            // gets the in-place write.
            const QString path = dir.copy(sample, "rewrite.flac");
            if (e.prepare) {
                ASSERT_TRUE(mutagenEdit(path, QString::fromUtf8(e.prepare)));
            }
            // Copied after the preparation, so both copies start from the same bytes.
            const QString inPlacePath = dir.copy(path, "inplace.flac");
            const QByteArray original = readFile(path);
            const Layout layout = walk(original);
            const bool passed = flacTestPasses(path);
            const MutagenView before = mutagenRead(path);
            ASSERT_TRUE(before.ok);

            TFlacFile flac;
            ASSERT_TRUE(flac.ReadFromFile(path));
            ASSERT_FALSE(flac.Tag().IsDamaged()) << flac.Damage().toStdString();
            ASSERT_TRUE(e.edit(*flac.OwnTag()));
            QString why;
            // Offset 0 makes the writer rewrite the whole file, so the next step can compare it
            // with the in-place result.
            ASSERT_TRUE(rewriteOwnTag(flac, path, 0, &why)) << why.toStdString();
            // Where the edit fits, the in-place bytes are what the rewrite wrote.
            if (writeOwnTagInPlace(flac, inPlacePath)) {
                EXPECT_EQ(readFile(inPlacePath), readFile(path));
                // An in-place write never changes the file size, so the rewrite that matched it
                // must not either.
                EXPECT_EQ(QFileInfo(path).size(), original.size());
            }

            const MutagenView after = mutagenRead(path);
            ASSERT_TRUE(after.ok);
            // "*" means every name may change, so the comparison that excludes the edited names is
            // skipped.
            if (e.names != QStringList{"*"}) {
                EXPECT_EQ(without(after.comments, e.names), without(before.comments, e.names));
            }
            if (!e.pictures) {
                ASSERT_EQ(after.pictures.size(), before.pictures.size());
                for (qsizetype i = 0; i < before.pictures.size(); ++i)
                    EXPECT_EQ(after.pictures[i].sha, before.pictures[i].sha);
            }
            EXPECT_EQ(after.vendor, before.vendor);
            e.check(before, after);

            // The frames byte for byte; every block that is no tag data in its place.
            const QByteArray written = readFile(path);
            EXPECT_EQ(written.mid(walk(written).audioOffset), original.mid(layout.audioOffset));
            expectLastFlagRight(walk(written));
            QList<std::pair<int, QByteArray>> kept, keptAfter;
            // Padding (1), comment (4) and picture (6) blocks may change; every other block, such
            // as STREAMINFO and SEEKTABLE, must keep its body and place.
            for (const auto& b : blocksOf(original))
                if (b.first != 1 && b.first != 4 && b.first != 6) kept << b;
            for (const auto& b : blocksOf(written))
                if (b.first != 1 && b.first != 4 && b.first != 6) keptAfter << b;
            EXPECT_EQ(keptAfter, kept);
            EXPECT_EQ(flacTestPasses(path), passed);

            // Our reader sees what mutagen sees.
            TFlacFile back;
            ASSERT_TRUE(back.ReadFromFile(path));
            EXPECT_FALSE(back.Tag().IsDamaged());
            // Our reader must see the same comment list as mutagen, in the same order.
            EXPECT_EQ(back.Vorbis().Comments(), after.comments);
            EXPECT_EQ(back.OwnPictures().size(), after.pictures.size());
        }
    }
}

TEST(FlacEdits, TheSecondCommentBlockIsKeptAndFollowsEditsOfItsNames) {
    // Two VORBIS_COMMENT blocks: every reader shows the first.
    const QString sample = corpusPath("multiple-vc.flac");
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(sample));
    EXPECT_FALSE(flac.Tag().IsDamaged());
    QStringList fields;
    for (const TTagField& f : flac.OwnTag()->Fields()) fields << f.id + "=" + f.value;
    EXPECT_EQ(fields, QStringList{"ARTIST=Artist 1"});
    if (haveMutagen()) {
        EXPECT_EQ(mutagenRead(sample).comments, QStringList{"ARTIST=Artist 1"});
    }
    // Index 2 is the second comment block, per the check below.
    const QByteArray second = blocksOf(readFile(sample))[2].second;

    ScratchDir dir;
    const QString path = dir.copy(sample);
    ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {"t"}, nullptr));
    // The write must succeed in place; the second block is expected unchanged byte for byte.
    ASSERT_TRUE(writeOwnTagInPlace(flac, path));
    auto blocks = blocksOf(readFile(path));
    ASSERT_GE(blocks.size(), 3);
    EXPECT_EQ(blocks[2], (std::pair<int, QByteArray>{4, second}));
    TFlacFile back;
    ASSERT_TRUE(back.ReadFromFile(path));
    // Comments come only from the first block, now with TITLE appended.
    EXPECT_EQ(back.Vorbis().Comments(), (QStringList{"ARTIST=Artist 1", "TITLE=t"}));

    // A name the second block holds too is replaced there as well, and removed there too.
    ASSERT_TRUE(back.OwnTag()->SetValues("ARTIST", {"New"}, nullptr));
    ASSERT_TRUE(writeOwnTagInPlace(back, path));
    TVorbisComments other;
    // The second block's body is parsed on its own to see what the edit did there.
    ASSERT_TRUE(other.LoadFromBytes(blocksOf(readFile(path))[2].second));
    EXPECT_EQ(other.Comments(), QStringList{"ARTIST=New"});
    ASSERT_TRUE(back.ReadFromFile(path));
    ASSERT_TRUE(back.OwnTag()->SetValues("ARTIST", {}, nullptr));
    ASSERT_TRUE(writeOwnTagInPlace(back, path));
    ASSERT_TRUE(other.LoadFromBytes(blocksOf(readFile(path))[2].second));
    EXPECT_EQ(other.Comments(), QStringList{});
    // Re-read so that the next edit starts from what is on disk.
    ASSERT_TRUE(back.ReadFromFile(path));

    back.OwnTag()->Clear();
    ASSERT_TRUE(writeOwnTagInPlace(back, path));
    QList<int> kinds;
    for (const auto& b : blocksOf(readFile(path))) kinds << b.first;
    // Clear drops the second comment block and the picture, leaving STREAMINFO, one comment block
    // and padding.
    EXPECT_EQ(kinds, (QList<int>{0, 4, 1}));
    EXPECT_TRUE(flacTestPasses(path));
}

TEST(FlacEdits, DamagedBlocksAreReadAsFarAsSafeAndNeverWritten) {
    const QByteArray good = readFile(fixturePath("flac.flac"));
    const Layout l = walk(good);
    // The offsets below rely on this order: STREAMINFO, SEEKTABLE, comments, picture, padding.
    ASSERT_EQ(types(l), (QList<int>{0, 3, 4, 6, 1}));
    // "fLaC" (4), STREAMINFO header and body (4 + 34), then SEEKTABLE header and body: this is the
    // offset of the comment block's header.
    const qint64 vcHeader = 4 + 4 + 34 + 4 + l.blocks[1].length;
    const qint64 vcLength = l.blocks[2].length;
    auto setLength = [](QByteArray& d, qint64 header, qint64 length) {
        d[header + 1] = char(length >> 16);
        d[header + 2] = char(length >> 8);
        d[header + 3] = char(length);
    };
    // The padding is the last block, so its header sits 4 bytes plus its body before the audio.
    const qint64 paddingHeader = l.audioOffset - 4 - l.blocks[4].length;

    // The block's length covers 4 bytes more than its list (taken from the padding).
    QByteArray longer = good.left(vcHeader + 4 + vcLength) + QByteArray(4, '\0') +
                        good.mid(vcHeader + 4 + vcLength, paddingHeader - vcHeader - 4 - vcLength);
    // The block claims its old length plus the 4 zero bytes appended after its list.
    setLength(longer, vcHeader, vcLength + 4);
    QByteArray pad = good.mid(paddingHeader, 4);
    // The padding gives up those 4 bytes, so the audio offset and file size stay the same.
    setLength(pad, 0, l.blocks[4].length - 4);
    longer += pad + QByteArray(l.blocks[4].length - 4, '\0') + good.mid(l.audioOffset);
    ASSERT_EQ(longer.size(), good.size());
    // The list claims one comment more than the block holds.
    QByteArray moreComments = good;
    // The body starts with a 4-byte little-endian vendor length; past it and the vendor string
    // lies the comment count. Only the vendor length's low byte is read, which holds while the
    // vendor string is under 256 bytes.
    const qint64 countAt = vcHeader + 4 + 4 + quint8(good[vcHeader + 4]);
    // Raising the count's low byte by one makes the list claim one comment more than is stored.
    moreComments[countAt] = char(quint8(moreComments[countAt]) + 1);
    // The padding block claims 10 bytes of the frames.
    QByteArray overlap = good;
    // The padding runs 10 bytes into the frames, so the walk places the audio start too late.
    setLength(overlap, paddingHeader, l.blocks[4].length + 10);
    // The comment block claims more than the file holds.
    QByteArray pastEnd = good;
    // 0xFFFFFF is the largest 24-bit length.
    setLength(pastEnd, vcHeader, 0xFFFFFF);

    struct Case {
        const char* what;
        QByteArray data;
        // When true, the six fixture comments read before the damage are still shown.
        bool commentsShown; // the comments before the damage are shown
    };
    const Case cases[] = {
        {"comment block longer than its list", longer, true},
        {"list longer than its block", moreComments, true},
        {"padding overlapping the frames", overlap, true},
        {"comment block past the end of the file", pastEnd, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const QString path = dir.path("damaged.flac");
        ASSERT_TRUE(writeFile(path, c.data));
        TFlacFile flac;
        ASSERT_TRUE(flac.ReadFromFile(path));
        ASSERT_NE(flac.OwnTag(), nullptr);
        EXPECT_TRUE(flac.OwnTag()->IsDamaged());
        EXPECT_FALSE(flac.Damage().isEmpty());
        EXPECT_EQ(flac.Vorbis().GetField("TITLE") == "Test Tone", c.commentsShown);
        if (c.commentsShown) {
            EXPECT_EQ(flac.Vorbis().Count(), 6);
        }
        ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {"x"}, nullptr));
        // A damaged tag is never written in place.
        EXPECT_FALSE(flac.OwnTagInPlace().has_value());
        QString why;
        EXPECT_FALSE(rewriteOwnTag(flac, path, 0, &why));
        // The refusal reason must name the damage; Save must refuse as well, and the file must
        // keep its bytes.
        EXPECT_TRUE(why.contains("damaged")) << why.toStdString();
        EXPECT_FALSE(tagfilewrite::Save(path, flac, &why));
        EXPECT_EQ(readFile(path), c.data);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(FlacEdits, AStaleReadIsRefused) {
    // The file changed between reading and writing: nothing of it is used.
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("flac.flac"));
    TFlacFile flac;
    ASSERT_TRUE(flac.ReadFromFile(path));
    // metaflac grows the comment block by more than 5000 bytes after our read, so every offset we
    // hold is out of date.
    ASSERT_EQ(run("metaflac", {"--set-tag=EXTRA=" + QString(5000, 'x'), path}).exitCode, 0);
    const QByteArray changed = readFile(path);
    ASSERT_TRUE(flac.OwnTag()->SetValues("TITLE", {"x"}, nullptr));
    QString why;
    // The write compares against what was read and refuses, leaving metaflac's version intact.
    EXPECT_FALSE(rewriteOwnTag(flac, path, 0, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readFile(path), changed);
}
