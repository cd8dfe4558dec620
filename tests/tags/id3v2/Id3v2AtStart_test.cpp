/*
 * Tests ID3v2SizeAtStart and ID3v2SizeOfAllAtStart, which measure the ID3v2 tag, or the run of
 * back-to-back tags, at the start of a device. It also tests tagfilewrite::RemoveId3v2, which
 * strips that head tag from a file on disk. The size checks read zero-padded QBuffer data and
 * fixture files, and each starts from a moved read position. That shows the size is taken from
 * offset zero and the position is put back afterwards. The removal checks compare the file
 * afterwards with the bytes that followed the measured tag.
 */
#include "tags/id3v2/Id3v2AtStart.h"

#include "common/TagFileWrite.h"
#include "common/TestUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Builds a 10-byte version 2.3 header: magic and version bytes, one flags byte, then the four size
// bytes exactly as given, so a case can set each size byte on its own.
QByteArray Id3Header(quint8 flags, quint8 s6, quint8 s7, quint8 s8, quint8 s9) {
    QByteArray h("ID3\x03\x00", 5);
    h.append(char(flags));
    h.append(char(s6));
    h.append(char(s7));
    h.append(char(s8));
    h.append(char(s9));
    return h;
}

// Expected values are whole tag lengths. Size bytes 0,0,2,1 give 2*128+1 = 257, plus 10 header
// bytes makes 267. Flag 0x10 adds a 10-byte footer, making 277. A last byte of 0x80 counts as 128,
// giving 138. A stream one byte too short gives 0.
TEST(ID3v2SizeAtStartTest, Table) {
    const struct {
        QByteArray head;
        qint64 streamSize;
        qint64 expected;
    } cases[] = {
        {Id3Header(0, 0, 0, 2, 1), 267, 267},
        {Id3Header(0, 0, 0, 2, 1), 266, 0},      // beyond the stream
        {Id3Header(0x10, 0, 0, 2, 1), 277, 277}, // footer
        {Id3Header(0x10, 0, 0, 2, 1), 276, 0},
        {Id3Header(0, 0, 0, 0, 0x80), 1000, 138}, // top bit taken whole
        {Id3Header(0, 0xFF, 0xFF, 0xFF, 0xFF), 1000, 0},
        {QByteArray("ID4\x03\x00\x00\x00\x00\x00\x00", 10), 100, 0},
        {QByteArray("ID3\x03\x00", 5), 5, 0}, // shorter than a header
    };
    for (const auto& c : cases) {
        QByteArray data = c.head;
        // Zero padding up to streamSize means the stream length alone decides whether the claimed
        // size fits.
        if (data.size() < c.streamSize) data.append(c.streamSize - data.size(), '\0');
        QBuffer buf(&data);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        // Starting at offset 3 rather than 0 shows the function seeks to the start on its own.
        buf.seek(3);
        EXPECT_EQ(ID3v2SizeAtStart(buf), c.expected) << c.head.toHex().constData();
        EXPECT_EQ(buf.pos(), 3); // position restored
    }
    // A buffer that was never opened yields 0.
    QBuffer closed;
    EXPECT_EQ(ID3v2SizeAtStart(closed), 0);
}

TEST(RemoveId3v2Test, RemovesTagKeepsTheRest) {
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    ASSERT_FALSE(path.isEmpty());
    const QByteArray before = testutil::readFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 tagSize = ID3v2SizeAtStart(f);
    f.close();
    ASSERT_GT(tagSize, 10);

    QString error;
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(path, &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), before.mid(tagSize));
    // Hidden files are listed too, so any working file left beside the edited one would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"mp3_id3v23.mp3"});

    // Nothing left to remove: unchanged and a success.
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(path, &error));
    EXPECT_EQ(testutil::readFile(path), before.mid(tagSize));
}

TEST(RemoveId3v2Test, NothingToDo) {
    testutil::ScratchDir dir;
    // Empty, blank and missing paths all count as success with nothing done.
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(""));
    EXPECT_TRUE(tagfilewrite::RemoveId3v2("   "));
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(dir.path("missing.mp3")));
    // A size that runs past the end is no tag: the file stays as it is.
    const QByteArray bogus = Id3Header(0, 0, 0, 0x7F, 0x7F) + QByteArray(50, 'x');
    // Size bytes 0x7F,0x7F claim 127*128+127+10 = 16393 bytes while the file holds 60, so no tag
    // is found and the file must stay byte for byte.
    ASSERT_TRUE(testutil::writeFile(dir.path("short.mp3"), bogus));
    EXPECT_TRUE(tagfilewrite::RemoveId3v2(dir.path("short.mp3")));
    EXPECT_EQ(testutil::readFile(dir.path("short.mp3")), bogus);
}

TEST(RemoveId3v2Test, ReadOnlyFolderFailsAndKeepsFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores permissions";
    testutil::ScratchDir dir;
    const QString path = dir.copy(testutil::fixturePath("mp3_id3v23.mp3"));
    const QByteArray before = testutil::readFile(path);
    const auto perms = QFile::permissions(dir.path());
    // The owner keeps read and search rights on the folder but loses write. The call must then
    // fail and fill in the error text, while the file keeps its bytes.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString error;
    EXPECT_FALSE(tagfilewrite::RemoveId3v2(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // Permissions are put back before the content check.
    QFile::setPermissions(dir.path(), perms);
    EXPECT_EQ(testutil::readFile(path), before);
}

} // namespace

namespace {

// The duplicate corpus file holds two tags back to back, of 3943 and 4106 bytes. ID3v2SizeAtStart
// counts the first only, ID3v2SizeOfAllAtStart sums both, and neither moves the read position from
// 7.
TEST(ID3v2SizeOfAllAtStartTest, ConsecutiveTags) {
    QFile twice(testutil::corpusPath("duplicate_id3v2.mp3"));
    ASSERT_TRUE(twice.open(QIODevice::ReadOnly));
    twice.seek(7);
    EXPECT_EQ(ID3v2SizeAtStart(twice), 3943);
    EXPECT_EQ(ID3v2SizeOfAllAtStart(twice), 3943 + 4106);
    EXPECT_EQ(twice.pos(), 7);
    QFile once(testutil::fixturePath("mp3_id3v23.mp3"));
    ASSERT_TRUE(once.open(QIODevice::ReadOnly));
    EXPECT_EQ(ID3v2SizeOfAllAtStart(once), ID3v2SizeAtStart(once));
    QFile none(testutil::fixturePath("mp3_cbr.mp3"));
    ASSERT_TRUE(none.open(QIODevice::ReadOnly));
    EXPECT_EQ(ID3v2SizeOfAllAtStart(none), 0);
    // A second tag that runs past the end is not counted.
    QByteArray data =
        Id3Header(0, 0, 0, 0, 10) + QByteArray(10, '\0') + Id3Header(0, 0, 0, 1, 0) + QByteArray(20, 'x');
    // The first tag claims a 10-byte body, 20 bytes in all. The second claims 1*128+10 = 138, but
    // only 30 bytes follow, so the sum stops at 20.
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    EXPECT_EQ(ID3v2SizeOfAllAtStart(buf), 20);
}

} // namespace
