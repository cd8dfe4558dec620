// What the command line reads and writes beside the music files: picture files, JSON batches,
// playlists and exports. A name that is a FIFO, a device or a huge sparse file is refused at
// once; a written file never lands on music, on the source, or through a link outside.

#include "common/TestUtil.h"
#include "model/NativeName.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::cliPath;
using testutil::fixturePath;
using testutil::readFile;

namespace {

// Long enough for a slow machine, short of forever: a command that blocks on its input times
// out and fails the test instead of hanging it.
constexpr int kNoHangMs = 60000;

testutil::ProcessResult cli(const QStringList& args) {
    return testutil::run(cliPath(), args, kNoHangMs);
}

void makeFifo(const QString& path) {
    ASSERT_EQ(::mkfifo(NativeName(path).constData(), 0600), 0) << path.toStdString();
}

void makeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(NativeName(target).constData(), NativeName(link).constData()), 0)
        << link.toStdString();
}

void makeSparse(const QString& path, qint64 size) {
    const int fd = ::open(NativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
}

bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(NativeName(path).constData(), &st) == 0;
}

} // namespace

// Inputs that are no regular file, or far too large, give an error at once and change nothing.
TEST(CliInputs, InputsThatAreNoRegularFileOrTooLargeAreRefusedAtOnce) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString flac = dir.copy(fixturePath("flac.flac"), "song.flac");
    const QByteArray before = readFile(flac);
    makeFifo(dir.path("cover.jpg"));
    makeFifo(dir.path("list.m3u"));
    makeFifo(dir.path("edits.json"));
    makeLink("/dev/zero", dir.path("zero.jpg"));
    makeLink("/dev/urandom", dir.path("random.png"));
    makeSparse(dir.path("huge.jpg"), qint64(3) << 30);
    struct TCase {
        QStringList Args;
        int Exit;
        const char* Says; // in the error output
    };
    const QList<TCase> cases = {
        {{"write", "--cover", dir.path("cover.jpg"), flac}, 2, "not a regular file"},
        {{"write", "--cover", dir.path("zero.jpg"), flac}, 2, "not a regular file"},
        {{"write", "--cover", dir.path("random.png"), flac}, 2, "not a regular file"},
        {{"write", "--cover", dir.path("huge.jpg"), flac}, 2, "too large"},
        {{"write", "--from-json", "/dev/zero"}, 2, "not a regular file"},
        {{"write", "--from-json", dir.path("edits.json")}, 2, "not a regular file"},
        {{"playlist", "--read", "/dev/zero"}, 1, "not a regular file"},
        {{"playlist", "--read", dir.path("list.m3u")}, 1, "not a regular file"},
        {{"cover", "insert", "--replace", "--template", "cover", flac}, 1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const auto r = cli(c.Args);
        EXPECT_EQ(r.exitCode, c.Exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.Says)) << r.err.toStdString();
    }
    // The picture file that is a FIFO is named in the insert's own line.
    const auto insert = cli({"cover", "insert", "--replace", "--json", "--template", "cover", flac});
    const QJsonObject line = testutil::jsonLines(insert.out).value(0);
    EXPECT_EQ(line["status"].toString(), "failed");
    EXPECT_TRUE(line["message"].toString().contains("not a regular file")) << insert.out.toStdString();
    EXPECT_EQ(readFile(flac), before);
}

// Extracting never writes over music (judged by content), over the source, or through a link
// that leads out of the music file's folder.
TEST(CliInputs, CoverExtractNeverReplacesMusicOrFollowsLinksOut) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    QDir().mkpath(dir.path("music"));
    QDir().mkpath(dir.path("elsewhere"));
    const QString flac = dir.copy(fixturePath("flac.flac"), "music/song.flac");
    const QString mp3 = dir.copy(fixturePath("mp3_cbr.mp3"), "music/victim.mp3");
    const QString otherFlac = dir.copy(fixturePath("flac.flac"), "music/other.flac");
    // Music whose name does not say so.
    const QString disguised = dir.copy(fixturePath("mp3_cbr.mp3"), "music/notes.data");
    const QString outside = dir.path("elsewhere/target.txt");
    ASSERT_TRUE(testutil::writeFile(outside, "not yours\n"));
    makeLink(outside, dir.path("music/cover.jpg"));
    makeLink(dir.path("elsewhere"), dir.path("music/sub"));
    struct TCase {
        const char* Title;
        const char* Template;
        QString Kept; // the file that must stay as it was
    };
    const QList<TCase> cases = {
        {"victim.mp3", "%title%", mp3},       {"song.flac", "%title%", flac},
        {"other", "%title%.flac", otherFlac}, {"notes.data", "%title%", disguised},
        {"cover", "%title%", outside},        {"x", "sub/cover", dir.path("elsewhere/cover.jpg")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        ASSERT_EQ(cli({"write", "--set", QStringLiteral("TITLE=%1").arg(c.Title), flac}).exitCode, 0);
        const bool existed = exists(c.Kept);
        const QByteArray kept = readFile(c.Kept);
        const QByteArray source = readFile(flac);
        const auto r = cli({"cover", "extract", "--overwrite", "--json", "--template", c.Template, flac});
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_EQ(testutil::jsonLines(r.out).value(0)["status"].toString(), "failed") << r.out.toStdString();
        EXPECT_EQ(exists(c.Kept), existed);
        EXPECT_EQ(readFile(c.Kept), kept);
        EXPECT_EQ(readFile(flac), source);
    }
    EXPECT_EQ(QDir(dir.path("elsewhere")).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{"target.txt"});
}

// A picture file written by extract is in the undo journal: undo puts a replaced file's bytes
// back and removes a created one.
TEST(CliInputs, CoverExtractIsUndone) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString flac = dir.copy(fixturePath("flac.flac"), "song.flac");
    const QString old = dir.copy(fixturePath("big_cover.jpg"), "cover.jpg");
    const QByteArray oldBytes = readFile(old);
    auto r = cli({"cover", "extract", "--overwrite", "--template", "cover", flac});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readFile(old), readFile(fixturePath("cover.jpg")));
    r = cli({"undo", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_EQ(testutil::jsonLines(r.out).value(0)["kind"].toString(), "replaced");
    EXPECT_EQ(readFile(old), oldBytes);

    r = cli({"cover", "extract", "--template", "new", flac});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_TRUE(exists(dir.path("new.jpg")));
    r = cli({"undo"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(exists(dir.path("new.jpg")));

    // A created file that was changed since is left alone.
    ASSERT_EQ(cli({"cover", "extract", "--template", "new", flac}).exitCode, 0);
    ASSERT_TRUE(testutil::writeFile(dir.path("new.jpg"), "edited by hand"));
    EXPECT_EQ(cli({"undo"}).exitCode, 1);
    EXPECT_EQ(readFile(dir.path("new.jpg")), "edited by hand");
}

// An export writes only inside the folder the user chose, never on music (by content), never
// through a link that leads elsewhere, whatever the script says; --dry-run shows where it
// would write.
TEST(CliInputs, ExportStaysInItsFolderAndOffMusic) {
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("work"));
    QDir().mkpath(dir.path("elsewhere"));
    const QString work = dir.path("work");
    dir.copy(fixturePath("mp3_id3v24.mp3"), "work/song.mp3");
    const QString bare = dir.copy(fixturePath("mp3_cbr.mp3"), "work/tune");
    const QString outside = dir.path("elsewhere/victim.txt");
    ASSERT_TRUE(testutil::writeFile(outside, "keep me\n"));
    makeLink(outside, work + "/list.txt");
    const QString plain = dir.path("plain.tse");
    ASSERT_TRUE(testutil::writeFile(plain, "$file_name %workpath%out.txt\n$document_open\n%title%\n"));
    const QString hostile = dir.path("hostile.tse");
    ASSERT_TRUE(testutil::writeFile(hostile, "$file_name " +
                                                 NativeName(dir.path("elsewhere/autostart.desktop")) +
                                                 "\n$document_open\nx\n"));
    const QByteArray bareBytes = readFile(bare);
    struct TCase {
        QStringList Args;
        const char* Says;
    };
    const QList<TCase> cases = {
        {{"--script", plain, "--out", work + "/list.txt"}, "outside the output folder"},
        {{"--script", plain, "--out", bare}, "would overwrite a music file"},
        {{"--script", hostile}, "outside the output folder"},
        {{"--script", hostile, "--dry-run"}, "outside the output folder"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const auto r = cli(QStringList{"export", "--folder", work} + c.Args);
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.Says)) << r.err.toStdString();
    }
    EXPECT_EQ(readFile(outside), "keep me\n");
    EXPECT_EQ(readFile(bare), bareBytes);
    EXPECT_FALSE(exists(dir.path("elsewhere/autostart.desktop")));

    // The preview names the file and writes nothing; the export then writes exactly it.
    auto r = cli({"export", "--folder", work, "--script", plain, "--dry-run"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "Would write " + NativeName(work + "/out.txt") + "\n");
    EXPECT_FALSE(exists(work + "/out.txt"));
    r = cli({"export", "--folder", work, "--script", plain});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(exists(work + "/out.txt"));
}
