// Rendering the tag: the room of the old tag, padding, frames kept byte for byte, encodings of
// changed and new frames, pictures, and the transitional writer and remover of the file.

#include "Id3v2TestSupport.h"
#include "common/TagFileWrite.h"
#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "tags/id3v2/Id3v2AtStart.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

// Hashes the file from the end of its head tag on, so edits that only touch the tag leave the hash
// equal.
QByteArray audioHash(const QString& path) {
    TId3v2Tag t;
    t.ReadFromFile(path);
    return testutil::sha256OfRange(path, t.Size());
}

QString sha256Hex(const QByteArray& b) {
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// The frame with this ID in a saved tag (version 2.3 or 2.4 by the header), header included;
// empty when absent.
QByteArray rawFrame(const QByteArray& file, const char* id) {
    // Byte 3 is the major version: 2.4 frame sizes are synchsafe, 2.3 sizes plain; the same bytes
    // 00 00 01 48 read as 200 in 2.4 and 328 in 2.3. Frame headers are taken as 10 bytes, so this
    // walk suits 2.3 and 2.4 tags only.
    const bool v24 = file[3] == 4;
    auto size32 = [&](qsizetype at) {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v24 ? (v << 7) | (quint8(file[at + i]) & 0x7F) : (v << 8) | quint8(file[at + i]);
        return v;
    };
    qsizetype pos = 10;
    const qsizetype end =
        qMin<qsizetype>(file.size(), 10 + ((file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9]));
    // The walk stops at the first zero byte, where padding starts, or when no full frame header
    // fits before the tag's end, which is the header's size or the file's end, whichever comes
    // first.
    while (pos + 10 <= end && file[pos] != '\0') {
        const quint32 size = size32(pos + 4);
        if (file.mid(pos, 4) == id) return file.mid(pos, 10 + size);
        pos += 10 + size;
    }
    return {};
}

// The IDs of the frames of a saved tag, in order.
QList<QByteArray> frameIds(const QByteArray& tag) {
    // Walks a tag the same way as rawFrame but bounded only by the array's length, so it is meant
    // for rendered tags with no audio after them.
    QList<QByteArray> ids;
    const bool v24 = tag[3] == 4;
    qsizetype pos = 10;
    while (pos + 10 <= tag.size() && tag[pos] != '\0') {
        quint32 size = 0;
        for (int i = 0; i < 4; ++i)
            size = v24 ? (size << 7) | (quint8(tag[pos + 4 + i]) & 0x7F)
                       : (size << 8) | quint8(tag[pos + 4 + i]);
        ids << tag.mid(pos, 4);
        pos += 10 + size;
    }
    return ids;
}

// EXPECT rather than ASSERT, so a refused edit is reported with its key and reason while the test
// goes on.
bool set(TId3v2Tag& t, const QString& key, const QStringList& values) {
    QString why;
    const bool ok = t.SetValues(key, values, &why);
    EXPECT_TRUE(ok) << key.toStdString() << ": " << why.toStdString();
    return ok;
}

bool save(const TId3v2Tag& t, const QString& path) {
    QString why;
    const bool ok = tagfilewrite::WriteId3v2(path, t, &why);
    EXPECT_TRUE(ok) << why.toStdString();
    return ok;
}

// Parameterised by fixture file name; each run starts from a fresh copy of that file.
class ID3v2RoundTrip : public ::testing::TestWithParam<const char*> {};

} // namespace

// Change fields and pictures, grow past the padding, then shrink again; each step is read
// back by us and by mutagen, and the audio never changes.
TEST_P(ID3v2RoundTrip, ChangeGrowShrink) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath(GetParam()));
    // Only the 2.4 fixture stays 2.4; the 2.2 and 2.3 fixtures are read back as 2.3.
    const bool v24 = QByteArray(GetParam()) == "mp3_id3v24.mp3";
    const QByteArray audio = audioHash(path);
    const qint64 originalSize = QFileInfo(path).size();
    const QByteArray jpg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    const QByteArray big = testutil::readFile(testutil::fixturePath("big_cover.jpg"));

    // 1. Small change: fits the old space, so the file keeps its length.
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    const QString title = QString::fromUtf8("Новое имя ✓");
    set(t, "TITLE", {title});
    set(t, "ARTIST", {"Other Artist"});
    set(t, "COMMENT", {"new comment"});
    set(t, "MOOD", {"calm"});
    // The fixture holds one picture; only its data, MIME and description change, so its picture
    // type stays.
    QList<TEmbeddedArt> pictures = t.Pictures();
    pictures[0].PData = png;
    pictures[0].MIME = "image/png";
    pictures[0].Description = "small";
    QString error;
    ASSERT_TRUE(t.SetPictures(pictures, &error)) << error.toStdString();
    ASSERT_TRUE(save(t, path));
    // A 2.2 tag is written as 2.3 with 10-byte frame headers instead of 6, so its length may
    // change and the size check is skipped for it.
    if (QByteArray(GetParam()) != "mp3_id3v22.mp3") {
        EXPECT_EQ(QFileInfo(path).size(), originalSize);
    }
    EXPECT_EQ(audioHash(path), audio);

    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(r.Version(), v24 ? 4 : 3) << "the version is kept; 2.2 becomes 2.3";
    EXPECT_EQ(value(r, "TITLE"), title);
    EXPECT_EQ(value(r, "ARTIST"), "Other Artist");
    EXPECT_EQ(value(r, "ALBUM"), "Test Album");
    EXPECT_EQ(value(r, "YEAR"), "2021");
    EXPECT_EQ(value(r, "COMMENT"), "new comment");
    EXPECT_EQ(value(r, "MOOD"), "calm");
    ASSERT_EQ(r.Pictures().size(), 1);
    EXPECT_EQ(r.Pictures()[0].PData, png);
    EXPECT_EQ(r.Pictures()[0].Description, "small");

    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
        EXPECT_EQ(m["version"].toArray()[1].toInt(), v24 ? 4 : 3);
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{title});
        EXPECT_EQ(mutagenTexts(m, "TPE1"), QStringList{"Other Artist"});
        EXPECT_EQ(mutagenTexts(m, "TDRC"), QStringList{"2021"});
        EXPECT_EQ(mutagenTexts(m, "TRCK"), QStringList{"3/12"});
        EXPECT_EQ(mutagenTexts(m, "COMM::eng"), QStringList{"new comment"});
        // 2.3 has no mood frame, so there the mood goes into a TXXX frame described MOOD.
        EXPECT_EQ(mutagenTexts(m, v24 ? "TMOO" : "TXXX:MOOD"), QStringList{"calm"});
        EXPECT_FALSE(mutagenTexts(m, "TXXX:FIXTURE").isEmpty()) << "untouched frames stay";
        // mutagen keys a picture by its description, so the picture renamed "small" shows under
        // APIC:small; type 3 is the unchanged type of the old picture.
        const QJsonObject apic = m["frames"].toObject()["APIC:small"].toObject();
        EXPECT_EQ(apic["mime"].toString(), "image/png");
        EXPECT_EQ(apic["type"].toInt(), 3);
        EXPECT_EQ(apic["sha256"].toString(), sha256Hex(png));
    }

    // 2. Grow past the padding: a second, large picture forces a rewrite.
    ASSERT_TRUE(t.ReadFromFile(path));
    const qint64 smallTag = t.Size();
    TEmbeddedArt second;
    second.MIME = "image/jpeg";
    second.PType = 4;
    second.Description = "back";
    second.PData = big;
    ASSERT_TRUE(t.SetPictures(t.Pictures() + QList<TEmbeddedArt>{second}, &error));
    ASSERT_TRUE(save(t, path));
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_GT(r.Size(), big.size());
    // The file minus its tag must be exactly as long as the original fixture minus its tag:
    // nothing after the tag is added or lost.
    EXPECT_EQ(
        QFileInfo(path).size() - r.Size(), originalSize - [&] {
            TId3v2Tag o;
            o.ReadFromFile(testutil::fixturePath(GetParam()));
            return o.Size();
        }());
    EXPECT_EQ(audioHash(path), audio);
    ASSERT_EQ(r.Pictures().size(), 2);
    EXPECT_EQ(r.Pictures()[1].PData, big);
    EXPECT_EQ(r.Pictures()[1].PType, 4);
    EXPECT_EQ(value(r, "TITLE"), title);
    const QByteArray grown = testutil::readFile(path);
    // The last 1024 bytes inside the tag are all zero, the padding a grown tag gets.
    EXPECT_EQ(grown.mid(r.Size() - 1024, 1024), QByteArray(1024, '\0'))
        << "a grown tag gets 1024 bytes of padding";
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        EXPECT_EQ(m["frames"].toObject()["APIC:back"].toObject()["sha256"].toString(), sha256Hex(big));
        // Both readers agree on the size of the grown tag.
        EXPECT_EQ(m["size"].toInteger(), r.Size());
    }

    // 3. Shrink: without the large picture the tag fits its room and is written over the old
    // one, padded to exactly its size; the file keeps its length.
    ASSERT_TRUE(t.ReadFromFile(path));
    // The room is the grown tag's size, larger than the tag of step 1.
    const qint64 room = t.Size();
    const qint64 grownLength = QFileInfo(path).size();
    pictures = t.Pictures();
    pictures.removeLast();
    pictures[0].PData = jpg;
    pictures[0].MIME = "image/jpeg";
    ASSERT_TRUE(t.SetPictures(pictures, &error));
    ASSERT_TRUE(save(t, path));
    ASSERT_TRUE(r.ReadFromFile(path));
    // The smaller tag is padded up to the whole old room rather than shrinking the file.
    EXPECT_EQ(r.Size(), room);
    EXPECT_GT(room, smallTag);
    EXPECT_EQ(QFileInfo(path).size(), grownLength);
    EXPECT_EQ(audioHash(path), audio);
    ASSERT_EQ(r.Pictures().size(), 1);
    EXPECT_EQ(r.Pictures()[0].PData, jpg);
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{title});
        EXPECT_FALSE(m["frames"].toObject().contains("APIC:back"));
    }
    // No temporary file is left beside the music file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

// The test name is built from the file name with dots swapped for underscores, since test names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ID3v2RoundTrip,
                         ::testing::Values("mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"),
                         [](const auto& info) {
                             return std::string(QByteArray(info.param).replace('.', '_').constData());
                         });

TEST(ID3v2Write, UntouchedTagsRenderAsTheyWere) {
    // Every frame copied as it is and the padding up to the old size: the very same bytes.
    for (const QString& path :
         {testutil::fixturePath("mp3_id3v23.mp3"), testutil::fixturePath("mp3_id3v24.mp3"),
          testutil::corpusPath("rare_frames.mp3"), testutil::corpusPath("toc_many_children.mp3"),
          testutil::corpusPath("broken-tenc.id3"), testutil::corpusPath("duplicate_id3v2.mp3")}) {
        SCOPED_TRACE(path.toStdString());
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(path));
        // A damaged tag does not render at all, so this is checked before comparing bytes.
        ASSERT_FALSE(t.IsDamaged()) << t.DamageReason().toStdString();
        QString why;
        // With the old size as room, rendering an unedited tag gives back the file's first Size
        // bytes exactly.
        EXPECT_EQ(t.Render(t.Size(), &why), testutil::readFile(path).left(t.Size()));
        // Edits that give a key the values it has change nothing.
        for (const TTagField& f : t.Fields()) set(t, f.id, values(t, f.id));
        // Handing the same picture list back must not turn the kept pictures into changed frames.
        ASSERT_TRUE(t.SetPictures(t.Pictures(), &why));
        EXPECT_EQ(t.Render(t.Size(), &why), testutil::readFile(path).left(t.Size()));
    }
}

TEST(ID3v2Write, PlainFrameSizesOfVersion24AreWrittenSynchsafe) {
    // 005411 stores its picture's size as a plain number, as some writers did in 2.4 tags;
    // the frame goes back with the same data and a size other readers take as meant.
    const QString path = testutil::corpusPath("005411.id3");
    const QByteArray original = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    QString why;
    const QByteArray out = t.Render(t.Size(), &why);
    ASSERT_EQ(out.size(), t.Size());
    // The first APIC in the file is the picture frame; its four size bytes follow the ID.
    const qsizetype apic = original.indexOf("APIC");
    const quint32 plain = (quint8(original[apic + 4]) << 24) | (quint8(original[apic + 5]) << 16) |
                          (quint8(original[apic + 6]) << 8) | quint8(original[apic + 7]);
    // Everything before the size field, the tag header included, is unchanged.
    EXPECT_EQ(out.left(apic + 4), original.left(apic + 4));
    // Only the size bytes differ: the plain number comes back in synchsafe form, so 300 would
    // become 00 00 02 2C.
    EXPECT_EQ(out.mid(apic + 4, 4), synchsafe(plain));
    // The frame data and all that follows, padding included, are unchanged up to the tag's size.
    EXPECT_EQ(out.mid(apic + 8), original.mid(apic + 8, t.Size() - apic - 8));
    TId3v2Tag r;
    readBytes(r, out);
    ASSERT_EQ(r.Pictures().size(), 1);
    EXPECT_EQ(r.Pictures()[0].PData, t.Pictures()[0].PData);
}

TEST(ID3v2Write, ClearLeavesAnEmptyTagInTheOldRoom) {
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("toc_many_children.mp3")));
    t.Clear();
    EXPECT_TRUE(t.Fields().isEmpty());
    EXPECT_TRUE(t.Pictures().isEmpty());
    QString why;
    const QByteArray out = t.Render(t.Size(), &why);
    // An emptied tag keeps its total size: a 2.4 header with revision 0 and no flags whose size is
    // Size minus 10, then only zeros.
    EXPECT_EQ(out, QByteArray("ID3\x04\0\0", 6) + synchsafe(quint32(t.Size() - 10)) +
                       QByteArray(t.Size() - 10, '\0'));
}

TEST(ID3v2Write, NewTagGetsPaddingTo4096) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    EXPECT_EQ(t.WriteVersion(), 3);
    // With the 8-bit policy the title is written with encoding byte 0, so the frame's length is
    // known in advance.
    t.SetTextPolicy(TId3v2TextPolicy::EightBit);
    set(t, "TITLE", {QString(289, 'x')}); // 10 + 1 + 289 = 300 bytes of frames
    ASSERT_TRUE(save(t, path));
    const QByteArray after = testutil::readFile(path);
    // mp3_cbr has no tag, so the file grows by the whole new tag, 4096 bytes with its padding, and
    // the old bytes follow it unchanged.
    EXPECT_EQ(after.size(), before.size() + 4096);
    EXPECT_EQ(after.mid(4096), before);
    // The size field counts the tag without its header: 4096 - 10 = 4086.
    EXPECT_EQ(after.left(10), QByteArray("ID3\x03\x00\x00", 6) + synchsafe(4086));
    // The frame's size is 290, the encoding byte plus the 289 characters; then two zero flag bytes
    // and encoding byte 0.
    EXPECT_EQ(after.mid(10, 11), QByteArray("TIT2", 4) + be32(290) + QByteArray(3, '\0'));
    // The frame ends at 10 + 300 = 310, so the padding runs 4096 - 310 = 3786 bytes to the tag's
    // end.
    EXPECT_EQ(after.mid(310, 3786), QByteArray(3786, '\0'));

    // Asked for, a new tag is 2.4.
    TId3v2Tag n;
    // A tag never read from a file is new; SetNewTagVersion picks its version and a room of 0
    // means nothing to fill, yet it still gets the 4096-byte size.
    n.SetNewTagVersion(4);
    set(n, "TITLE", {"x"});
    QString why;
    const QByteArray v24 = n.Render(0, &why);
    EXPECT_EQ(v24.size(), 4096);
    EXPECT_EQ(v24.left(4), QByteArray("ID3\x04"));
}

TEST(ID3v2Write, Version24StaysVersion24AndKeepsUnknownFrames) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::corpusPath("rare_frames.mp3"));
    // The view before the save is taken only when mutagen is there, for the comparison at the end.
    const QJsonObject before = testutil::haveMutagen() ? mutagenView(path) : QJsonObject();
    const QByteArray original = testutil::readFile(path);
    const QByteArray audio = audioHash(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    set(t, "YEAR", {"1999"});
    set(t, "TITLE", {"Rare"});
    ASSERT_TRUE(save(t, path));
    EXPECT_EQ(audioHash(path), audio);
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(file[3], '\x04');
    // In 2.4 a year goes to TDRC; no TYER frame is written.
    EXPECT_TRUE(rawFrame(file, "TYER").isEmpty());
    EXPECT_EQ(rawFrame(file, "TDRC"),
              QByteArray("TDRC") + synchsafe(5) + QByteArray(2, '\0') + latin1Text("1999"));
    // UFID size 25 is the 16-byte owner, its terminator and an 8-byte identifier.
    EXPECT_EQ(rawFrame(file, "UFID"), QByteArray("UFID") + synchsafe(25) + QByteArray(2, '\0') +
                                          "supermihi@web.de" + '\0' + "12345678");
    for (const char* id : {"UFID", "TXXX", "WXXX", "COMM", "TCON"})
        EXPECT_EQ(rawFrame(file, id), rawFrame(original, id)) << id;
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        const QJsonObject f = m["frames"].toObject(), b = before["frames"].toObject();
        EXPECT_EQ(m["version"].toArray()[1].toInt(), 4);
        EXPECT_EQ(mutagenTexts(m, "TDRC"), QStringList{"1999"});
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{"Rare"});
        // "WXXX:" is the key of a WXXX frame with an empty description; each listed frame must
        // exist before the save and read the same after it.
        for (const char* key : {"UFID:supermihi@web.de", "TXXX:userTextDescription1", "WXXX:userUrl",
                                "WXXX:", "COMM::XXX", "TXXX:QuodLibet::userTextDescription2"}) {
            EXPECT_TRUE(b.contains(key)) << key;
            EXPECT_EQ(f[key], b[key]) << key;
        }
    }
}

TEST(ID3v2Write, UnchangedFramesAreKeptByteForByte) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    set(t, "ALBUM", {"Changed"});
    ASSERT_TRUE(save(t, path));
    const QByteArray after = testutil::readFile(path);
    for (const char* id : {"TIT2", "TPE1", "TRCK", "TCON", "TXXX", "COMM", "APIC"})
        EXPECT_EQ(rawFrame(after, id), rawFrame(before, id)) << id;
    // TALB was rewritten, yet it keeps the UTF-16 encoding it had.
    EXPECT_NE(rawFrame(after, "TALB"), rawFrame(before, "TALB"));
    // In its place, in its encoding.
    EXPECT_EQ(rawFrame(after, "TALB"),
              QByteArray("TALB") + be32(17) + QByteArray(2, '\0') + utf16Text("Changed"));
    // Frames before TALB are unchanged, so the changed frame starts at the same offset.
    EXPECT_EQ(after.indexOf("TALB"), before.indexOf("TALB"));
}

// The encoding a changed or new text frame gets, by the policy, the tag's version and what
// the text needs.
TEST(ID3v2Write, EncodingsOfChangedAndNewFrames) {
    // newVersion applies only when the file has no tag; encoding is the expected first data byte:
    // 0 ISO-8859-1, 1 UTF-16 with a byte order mark, 3 UTF-8, which only 2.4 has.
    struct Row {
        const char* file; // a fixture or corpus file; "" for a file without a tag
        int newVersion;
        TId3v2TextPolicy policy;
        const char* key;
        const char* text;
        const char* frame;
        quint8 encoding;
    };
    using P = TId3v2TextPolicy;
    const Row rows[] = {
        // A changed frame keeps its encoding while it holds the text.
        {"mp3_id3v23.mp3", 3, P::AsFound, "ARTIST", "Plain", "TPE1", 1},
        {"mp3_id3v24.mp3", 3, P::AsFound, "TITLE", "Plain", "TIT2", 3},
        {"rare_frames.mp3", 3, P::AsFound, "GENRE", "Jazz", "TCON", 0},
        // Text the 8-bit code page lacks: UTF-8 in 2.4, UTF-16 in 2.3.
        {"rare_frames.mp3", 3, P::AsFound, "GENRE", "Jazz ✓", "TCON", 3},
        {"mp3_id3v22.mp3", 3, P::AsFound, "ARTIST", "Кино", "TPE1", 1},
        // A chosen policy applies to every changed frame.
        {"mp3_id3v23.mp3", 3, P::EightBit, "ARTIST", "Plain", "TPE1", 0},
        {"mp3_id3v23.mp3", 3, P::EightBit, "ARTIST", "Кино", "TPE1", 1},
        {"rare_frames.mp3", 3, P::Unicode, "GENRE", "Jazz", "TCON", 3},
        // New frames: as the tag has its text, 8-bit where it fits in a tag without Unicode.
        {"mp3_id3v23.mp3", 3, P::AsFound, "COMPOSER", "Plain", "TCOM", 1},
        {"rare_frames.mp3", 3, P::AsFound, "COMPOSER", "Plain", "TCOM", 0},
        {"", 3, P::AsFound, "COMPOSER", "Plain", "TCOM", 0},
        {"", 3, P::AsFound, "COMPOSER", "Кино", "TCOM", 1},
        {"", 4, P::AsFound, "COMPOSER", "Кино", "TCOM", 3},
        {"", 4, P::Unicode, "COMPOSER", "Plain", "TCOM", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.key + " " + row.text);
        const QString name = QString::fromLatin1(row.file);
        // An empty name means mp3_cbr, which has no tag; names starting "mp3_id3" are fixtures,
        // the others corpus files.
        const QString path = name.isEmpty()               ? testutil::fixturePath("mp3_cbr.mp3")
                             : name.startsWith("mp3_id3") ? testutil::fixturePath(name)
                                                          : testutil::corpusPath(name);
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(path));
        t.SetNewTagVersion(row.newVersion);
        t.SetTextPolicy(row.policy);
        set(t, row.key, {QString::fromUtf8(row.text)});
        QString why;
        // A 2.2 source renders as 2.3, so rawFrame, which expects 10-byte frame headers, can walk
        // every rendered tag.
        const QByteArray tag = t.Render(t.Size(), &why);
        const QByteArray frame = rawFrame(tag, row.frame);
        // Beyond the 10-byte header the frame needs at least its encoding byte, which sits at
        // offset 10.
        ASSERT_GT(frame.size(), 10);
        EXPECT_EQ(quint8(frame[10]), row.encoding);
        TId3v2Tag r;
        // Reading the rendered bytes back shows that the chosen encoding carries the text intact.
        readBytes(r, tag);
        EXPECT_EQ(value(r, row.key), QString::fromUtf8(row.text));
    }
    // Frames nobody changed keep text the code page lacks.
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::fixturePath("mp3_id3v23.mp3")));
    // The policy reaches only frames that change; the title, which the 8-bit code page cannot
    // hold, is left as read.
    t.SetTextPolicy(TId3v2TextPolicy::EightBit);
    set(t, "ARTIST", {"Plain"});
    TId3v2Tag r;
    QString why;
    readBytes(r, t.Render(t.Size(), &why));
    EXPECT_EQ(value(r, "TITLE"), QString::fromUtf8("Тестовый тон"));
}

TEST(ID3v2Write, EmptyValueRemovesFrameAndPicturesFollowTheList) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    const QByteArray png = testutil::readFile(testutil::fixturePath("cover.png"));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    set(t, "TITLE", {});
    TEmbeddedArt art;
    art.MIME = "image/png";
    art.PType = 0;
    art.PData = png;
    QString why;
    // The new picture goes after the kept one, in list order; its empty description comes back
    // empty.
    ASSERT_TRUE(t.SetPictures(t.Pictures() + QList<TEmbeddedArt>{art}, &why));
    ASSERT_TRUE(save(t, path));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(value(r, "TITLE"), "<none>");
    EXPECT_TRUE(rawFrame(testutil::readFile(path), "TIT2").isEmpty());
    ASSERT_EQ(r.Pictures().size(), 2);
    EXPECT_EQ(r.Pictures()[0].Description, "front");
    EXPECT_EQ(r.Pictures()[1].PData, png);
    EXPECT_EQ(r.Pictures()[1].Description, "");
    // The kept picture frame is not re-encoded: its bytes match the original.
    EXPECT_EQ(rawFrame(testutil::readFile(path), "APIC"), rawFrame(before, "APIC"))
        << "the kept picture as it was";

    ASSERT_TRUE(t.ReadFromFile(path));
    // An empty list removes every picture frame and leaves the text fields alone.
    ASSERT_TRUE(t.SetPictures({}, &why));
    ASSERT_TRUE(save(t, path));
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(r.Pictures().size(), 0);
    EXPECT_TRUE(rawFrame(testutil::readFile(path), "APIC").isEmpty());
    EXPECT_EQ(value(r, "ARTIST"), "Test Artist");

    // A picture without data is refused.
    EXPECT_FALSE(t.SetPictures({TEmbeddedArt()}, &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST(ID3v2Write, NewPicturesTakeThePlaceOfTheFirstOld) {
    // itunes10 holds its picture between the lyrics and an iTunes comment.
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(testutil::corpusPath("itunes10.mp3")));
    TEmbeddedArt art;
    art.MIME = "image/jpeg";
    art.PType = 3;
    art.Description = QString::fromUtf8("Обложка");
    art.PData = testutil::readFile(testutil::fixturePath("cover.jpg"));
    QString why;
    // A room of 0 renders the tag at its own size; only the order of frame IDs is compared.
    const QList<QByteArray> before = frameIds(t.Render(0, &why));
    ASSERT_TRUE(t.SetPictures({art, art}, &why));
    const QByteArray out = t.Render(0, &why);
    QList<QByteArray> expected = before;
    // The two new pictures sit where the one old picture was, so one more APIC goes in at its
    // index: [A, APIC, B] becomes [A, APIC, APIC, B].
    expected.insert(expected.indexOf("APIC"), "APIC");
    EXPECT_EQ(frameIds(out), expected);
    TId3v2Tag r;
    readBytes(r, out);
    ASSERT_EQ(r.Pictures().size(), 2);
    EXPECT_EQ(r.Pictures()[1].Description, art.Description);
    EXPECT_EQ(r.Pictures()[1].PData, art.PData);
    // The fields around the pictures come out in the same order as before.
    TId3v2Tag o;
    ASSERT_TRUE(o.ReadFromFile(testutil::corpusPath("itunes10.mp3")));
    ASSERT_EQ(r.Fields().size(), o.Fields().size());
    // Only the picture frames moved; the other fields keep their order.
    for (qsizetype i = 0; i < r.Fields().size(); ++i) EXPECT_EQ(r.Fields()[i].id, o.Fields()[i].id);
}

// Frames nobody changed go back as they were, whatever they are; a changed one keeps its
// place and its status flags.
TEST(ID3v2Write, FramesNobodyChangedStayByteForByte) {
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        // Builds each frame for the version under test, with plain 2.3 or synchsafe 2.4 sizes.
        auto frame = [version](const char* id, const QByteArray& data, quint16 flags = 0) {
            return version == 4 ? frame24(id, data, flags) : frame23(id, data, flags);
        };
        // Frames of several kinds, one with an unknown ID and one with status flags set, none of
        // them touched by the edits below.
        const QList<QByteArray> kept = {
            frame("GEOB", QByteArray("\0application/x-thing\0file.bin\0thing\0\x01\x02\x03", 38)),
            frame("PRIV", QByteArray("owner\0\x00\xFF\x10", 9)),
            frame("POPM", QByteArray("me@example.com\0\x80\x00\x00\x01\x00", 20)),
            frame("UFID", QByteArray("http://example.com\0id-1", 24)),
            frame("XYZW", QByteArray("unknown frame")),
            frame("TIT2", latin1Text("flagged"), 0x6000),
        };
        // The frame that changes sits between kept frames and carries a status flag of its own.
        const QByteArray artist = frame("TPE1", latin1Text("old"), 0x2000);
        TId3v2Tag t;
        readBytes(t,
                  tag(version, 0, kept[0] + kept[1] + artist + kept[2] + kept[3] + kept[4] + kept[5], 200));
        set(t, "ARTIST", {"new"});
        set(t, "ALBUM", {"added"});
        QString why;
        const QByteArray out = t.Render(t.Size(), &why);
        const QByteArray changed = frame("TPE1", latin1Text("new"), 0x2000);
        // From the first frame on, the old frames come out in their old order with only TPE1's
        // data new and its flags kept; since the region spans all of them, the new TALB must come
        // after them.
        EXPECT_EQ(out.mid(10, kept[0].size() + kept[1].size() + changed.size() + kept[2].size() +
                                  kept[3].size() + kept[4].size() + kept[5].size()),
                  kept[0] + kept[1] + changed + kept[2] + kept[3] + kept[4] + kept[5]);
        EXPECT_TRUE(out.contains(frame("TALB", latin1Text("added"))));
    }
}

// Chapters hold frames of their own; with the version kept they go back as they came, also
// sub-frames whose size needs more than seven bits.
TEST(ID3v2Write, ChapterSubFramesStayAsTheyWere) {
    // The sub-frame's data is 201 bytes, which needs a second synchsafe byte: 201 = 1*128 + 73
    // gives 00 00 01 49.
    const QByteArray sub = frame24("TIT2", latin1Text(QByteArray(200, 'c')));
    // CHAP data: element ID "ch0" with its terminator, start 0, end 1000, two all-ones offsets,
    // then the sub-frame.
    const QByteArray chap = frame24("CHAP", QByteArray("ch0\0", 4) + be32(0) + be32(1000) + be32(0xFFFFFFFF) +
                                                be32(0xFFFFFFFF) + sub);
    const QByteArray ctoc = frame24("CTOC", QByteArray("toc\0\x03\x01ch0\0", 10));
    testutil::ScratchDir dir;
    const QString path = dir.path("chapters.mp3");
    ASSERT_TRUE(testutil::writeFile(path, tag(4, 0, ctoc + chap + frame24("TIT2", latin1Text("Book")), 100) +
                                              testutil::readFile(testutil::fixturePath("mp3_cbr.mp3"))));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    set(t, "TITLE", {"Other book"});
    ASSERT_TRUE(save(t, path));
    const QByteArray file = testutil::readFile(path);
    EXPECT_EQ(file[3], '\x04');
    // Only the top-level TIT2 changes; CTOC and CHAP are copied as they were, sub-frame included.
    EXPECT_EQ(file.mid(10, ctoc.size() + chap.size()), ctoc + chap);
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        ASSERT_FALSE(m.contains("error"));
        const QString c = m["frames"].toObject()["CHAP:ch0"].toString();
        // mutagen's repr of the chapter holds its sub-frame's text, so the 200 c's prove the
        // sub-frame parsed.
        EXPECT_TRUE(c.contains(QString(200, 'c'))) << c.left(200).toStdString();
        EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{"Other book"});
    }
}

TEST(ID3v2Write, PopularimeterAndUrls) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    QString why;
    // A rating must fit in one byte, 0 to 255.
    EXPECT_FALSE(t.SetValues("RATING", {"300"}, &why)) << "a rating is one byte";
    EXPECT_FALSE(why.isEmpty());
    set(t, "RATING", {"255"});
    set(t, "WWWARTIST", {"http://artist.example"});
    set(t, "WWW", {"http://home.example"});
    set(t, "LENGTH", {"1000"});
    // WWW maps to WXXX, which holds only one URL.
    EXPECT_FALSE(t.SetValues("WWW", {"http://a", "http://b"}, &why)) << "WXXX holds one URL";
    ASSERT_TRUE(save(t, path));
    const QByteArray file = testutil::readFile(path);
    // A new POPM gets a fixed owner string, its terminator and the rating byte, with no play
    // counter bytes after it.
    EXPECT_EQ(rawFrame(file, "POPM").mid(10), QByteArray("Windows Media Player 9 Series\0\xFF", 31));
    // A URL frame holds the URL alone, with no encoding byte.
    EXPECT_EQ(rawFrame(file, "WOAR").mid(10), QByteArray("http://artist.example"));
    // TLEN is a text frame: encoding byte 0, then the digits.
    EXPECT_EQ(rawFrame(file, "TLEN").mid(10), QByteArray("\x00"
                                                         "1000",
                                                         5));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(value(r, "RATING"), "255");
    EXPECT_EQ(value(r, "WWW"), "http://home.example");
    if (testutil::haveMutagen()) {
        const QJsonObject m = mutagenView(path);
        // mutagen keys POPM by owner; index 1 of its array is the rating.
        EXPECT_EQ(m["frames"].toObject()["POPM:Windows Media Player 9 Series"].toArray()[1].toInt(), 255);
        EXPECT_EQ(mutagenTexts(m, "WOAR:http://artist.example"), QStringList{"http://artist.example"});
        EXPECT_EQ(mutagenTexts(m, "WXXX:"), QStringList{"http://home.example"});
    }
    // An existing rating keeps its owner and play counter.
    QByteArray popm = QByteArray("me@x\x00\xC4\x00\x00\x00\x07", 10);
    readBytes(t, tag(3, 0, frame23("POPM", popm)));
    set(t, "RATING", {"10"});
    // Only the rating byte may change; owner and counter stay.
    popm[5] = char(10);
    EXPECT_EQ(rawFrame(t.Render(0, &why), "POPM").mid(10), popm);
}

TEST(ID3v2Write, CompressedAndEncryptedFramesStayAsTheyWere) {
    const QByteArray plain = latin1Text(QByteArray(300, 'z'));
    // qCompress puts a 4-byte length before the zlib stream; mid(4) leaves the bare stream the
    // frame stores.
    const QByteArray z = qCompress(plain).mid(4);
    // Flags 0x0009 mark compression plus a data length indicator, so the data starts with the
    // synchsafe size of the uncompressed text.
    const QByteArray compressed = frame24("TIT2", synchsafe(quint32(plain.size())) + z, 0x0009);
    const QByteArray encrypted = frame24("TALB", QByteArray("\x80") + latin1Text("secret"), 0x0004);
    TId3v2Tag t;
    readBytes(t, tag(4, 0, compressed + encrypted + frame24("TPE1", latin1Text("a")), 100));
    // The compressed title is read by inflating it.
    EXPECT_EQ(value(t, "TITLE"), QString(300, 'z'));
    set(t, "ARTIST", {"b"});
    QString why;
    const QByteArray out = t.Render(t.Size(), &why);
    // The unchanged compressed and encrypted frames are copied raw, flags included.
    EXPECT_EQ(rawFrame(out, "TIT2"), compressed);
    EXPECT_EQ(rawFrame(out, "TALB"), encrypted);
    // Once changed, a frame is written plainly; its status flags stay.
    readBytes(t, tag(4, 0, frame24("TIT2", synchsafe(quint32(plain.size())) + z, 0x4009)));
    set(t, "TITLE", {"short"});
    // Once changed, the frame is written plainly: the compression and length bits of 0x4009 go,
    // its status flag 0x4000 stays.
    EXPECT_EQ(rawFrame(t.Render(0, &why), "TIT2"), frame24("TIT2", latin1Text("short"), 0x4000));
}

TEST(ID3v2Write, UnsynchronisationIsNotWritten) {
    for (const char* name : {"unsynch.id3", "unsynch24.id3"}) {
        SCOPED_TRACE(name);
        testutil::ScratchDir dir;
        const QString path = dir.copy(testutil::corpusPath(name));
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(path));
        const QList<TTagField> before = t.Fields();
        set(t, "COMPOSER", {"Someone"});
        ASSERT_TRUE(save(t, path));
        const QByteArray file = testutil::readFile(path);
        // Bit 0x80 of header byte 5 is the unsynchronisation flag; it is cleared in the written
        // tag.
        EXPECT_EQ(quint8(file[5]) & 0x80, 0) << "the tag's flag is cleared";
        TId3v2Tag r;
        ASSERT_TRUE(r.ReadFromFile(path));
        EXPECT_EQ(value(r, "COMPOSER"), "Someone");
        // Every value read before the save is still held after it.
        for (const TTagField& f : before)
            EXPECT_TRUE(values(r, f.id).contains(f.value)) << f.id.toStdString();
        if (testutil::haveMutagen()) {
            const QJsonObject m = mutagenView(path);
            ASSERT_FALSE(m.contains("error"));
            EXPECT_EQ(mutagenTexts(m, "TIT2"), QStringList{value(r, "TITLE")});
        }
    }
}

TEST(ID3v2Write, DamagedTagsAreNotWritten) {
    testutil::ScratchDir dir;
    // A 9-byte file that is only the start of a tag header, a tag claiming more bytes than
    // the file holds (with an ID3v1 tag at its end), an impossible extended header.
    const QString cut = dir.path("cut.mp3");
    // Only 9 bytes, shorter than a 10-byte header.
    ASSERT_TRUE(testutil::writeFile(cut, QByteArray("ID3\x04\0\0\0\0\0", 9)));
    const QString excessive = dir.copy(testutil::corpusPath("excessive_alloc.mp3"));
    const QString bad = dir.path("badext.mp3");
    // Header flag 0x40 announces an extended header, here with a size field of 5 before the
    // frames.
    ASSERT_TRUE(testutil::writeFile(bad, tag(4, 0x40, synchsafe(5) + frame24("TIT2", latin1Text("x")), 100) +
                                             testutil::readFile(testutil::fixturePath("mp3_id3v1.mp3"))));
    for (const QString& path : {cut, excessive, bad}) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray before = testutil::readFile(path);
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(path));
        // Such tags are read, so the file is known to hold a tag, but they are marked damaged.
        EXPECT_TRUE(t.IsValid());
        EXPECT_TRUE(t.IsDamaged());
        set(t, "TITLE", {"new"});
        QString why;
        // A damaged tag refuses to render and says why.
        EXPECT_TRUE(t.Render(t.Size(), &why).isEmpty());
        EXPECT_TRUE(why.contains("damaged")) << why.toStdString();
        why.clear();
        EXPECT_FALSE(tagfilewrite::WriteId3v2(path, t, &why));
        EXPECT_FALSE(why.isEmpty());
        // The failed write left the file's bytes as they were.
        EXPECT_EQ(testutil::readFile(path), before);
    }
}

TEST(ID3v2Write, RemoveEveryTagAtTheStart) {
    testutil::ScratchDir dir;
    const QString plain = dir.copy(testutil::fixturePath("mp3_cbr.mp3"));
    const QByteArray plainBytes = testutil::readFile(plain);
    QString error;
    // A file without a tag counts as a success and is left untouched.
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(plain, &error)) << "nothing to remove";
    EXPECT_EQ(testutil::readFile(plain), plainBytes);

    for (const char* name : {"mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3"}) {
        const QString path = dir.copy(testutil::fixturePath(name));
        TId3v2Tag t;
        ASSERT_TRUE(t.ReadFromFile(path));
        const QByteArray rest = testutil::readFile(path).mid(t.Size());
        ASSERT_TRUE(tagfilewrite::RemoveId3v2(path, &error)) << error.toStdString();
        EXPECT_EQ(testutil::readFile(path), rest);
        // The three fixtures hold the same audio as mp3_cbr, so removing their tags leaves exactly
        // that file.
        EXPECT_EQ(rest, plainBytes);
    }
    // Two tags one after the other: both go.
    const QString twice = dir.copy(testutil::corpusPath("duplicate_id3v2.mp3"));
    const QByteArray twiceBytes = testutil::readFile(twice);
    ASSERT_TRUE(tagfilewrite::RemoveId3v2(twice, &error)) << error.toStdString();
    // Both tags are cut, so what remains begins at the second tag's end.
    EXPECT_EQ(testutil::readFile(twice), twiceBytes.mid(3943 + 4106));
    EXPECT_FALSE(testutil::readFile(twice).startsWith("ID3"));
    // A tag claiming more than the file holds: nothing is cut.
    const QString broken = dir.copy(testutil::corpusPath("excessive_alloc.mp3"));
    const QByteArray brokenBytes = testutil::readFile(broken);
    tagfilewrite::RemoveId3v2(broken, &error);
    EXPECT_EQ(testutil::readFile(broken), brokenBytes);
    // plain, the three fixtures, twice and broken make 6 files; nothing else is left in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
}

TEST(ID3v2Write, FailuresLeaveTheFileUntouched) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    TId3v2Tag t;
    ASSERT_TRUE(t.ReadFromFile(path));
    TEmbeddedArt art;
    art.MIME = "image/jpeg";
    // The big picture no longer fits the old room, so the save goes through a full rewrite of the
    // file.
    art.PData = testutil::readFile(testutil::fixturePath("big_cover.jpg")); // forces a rewrite
    QString error;
    ASSERT_TRUE(t.SetPictures(t.Pictures() + QList<TEmbeddedArt>{art}, &error));
    for (TFileRewrite::TStep failing : {TFileRewrite::TStep::Create, TFileRewrite::TStep::Write,
                                        TFileRewrite::TStep::Flush, TFileRewrite::TStep::Replace}) {
        // The hook fails the named step of the rewrite; each step in turn must leave the file
        // unchanged and no other file, hidden ones included, behind.
        TFileRewrite::setFaultHook([failing](TFileRewrite::TStep s) { return s == failing; });
        error.clear();
        EXPECT_FALSE(tagfilewrite::WriteId3v2(path, t, &error)) << int(failing);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(testutil::readFile(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    // An empty hook turns fault injection off again, so later tests write normally.
    TFileRewrite::setFaultHook({});

    error.clear();
    EXPECT_FALSE(tagfilewrite::WriteId3v2(dir.path("missing.mp3"), t, &error));
    EXPECT_FALSE(error.isEmpty());
    // The file changed under the tag since it was read: nothing is written.
    const QString other = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "other.mp3");
    const QByteArray otherBytes = testutil::readFile(other);
    // t was read from the 2.3 fixture, and other holds a different tag, so the write is refused.
    EXPECT_FALSE(tagfilewrite::WriteId3v2(other, t, &error));
    EXPECT_EQ(testutil::readFile(other), otherBytes);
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
    // TP4 reads under REMIXEDBY, TDA under TDAT.
    EXPECT_EQ(value(t, "REMIXEDBY"), "remixer");
    EXPECT_EQ(value(t, "TDAT"), "0304") << "a date part without a year shows under its own name";
    set(t, "TITLE", {"new"});
    ASSERT_TRUE(save(t, path));
    const QByteArray file = testutil::readFile(path);
    // Frames are renamed for 2.3: TP4 to TPE4, TDA to TDAT, UFI to UFID, with their data
    // unchanged.
    EXPECT_EQ(file[3], '\x03') << "a 2.2 tag is written as 2.3";
    EXPECT_EQ(rawFrame(file, "TPE4").mid(10), latin1Text("remixer"));
    EXPECT_EQ(rawFrame(file, "TDAT").mid(10), latin1Text("0304"));
    EXPECT_EQ(rawFrame(file, "UFID").mid(10), QByteArray("owner\0id", 8));
    EXPECT_TRUE(rawFrame(file, "CRM").isEmpty());
    ASSERT_TRUE(t.ReadFromFile(path));
    EXPECT_EQ(value(t, "REMIXEDBY"), "remixer");
    EXPECT_EQ(value(t, "TITLE"), "new");
}
