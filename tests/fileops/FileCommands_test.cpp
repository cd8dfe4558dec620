// The file commands on real files: moves and copies that never replace a file, moves to
// another disk that copy and verify first, the trash, and how the list follows.

#include "FileopsSupport.h"

#include "filelist/RecordList.h"
#include "fileops/FileCommands.h"
#include "fileops/Operation.h"
#include "model/FileRewrite.h"
#include "model/NativeName.h"
#include "model/RewriteTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fileopstest;
using TStatus = TFileResult::TStatus;
using rewritetest::FolderEntries;

namespace {

struct HookGuard {
    ~HookGuard() { TFileRewrite::setFaultHook({}); }
};

TFileCommand command(TFileAction action, const QString& folder = {}, TExisting existing = TExisting::Skip) {
    TFileCommand c;
    c.Action = action;
    c.TargetFolder = folder;
    c.Existing = existing;
    return c;
}

TRecordList listOf(const QStringList& paths) {
    TRecordList list;
    for (const QString& path : paths) list.AppendPlaceholder(path);
    return list;
}

QStringList namesIn(const TRecordList& list) {
    QStringList names;
    for (const TMetaData& r : list) names << r.Name;
    return names;
}

} // namespace

TEST(FileCommands, NumberedNames) {
    const struct {
        const char* path;
        int n;
        const char* expected;
    } cases[] = {
        {"/m/Song.mp3", 2, "/m/Song (2).mp3"}, {"/m/Song.tar.gz", 3, "/m/Song.tar (3).gz"},
        {"/m/.hidden", 2, "/m/.hidden (2)"},   {"/m/noext", 2, "/m/noext (2)"},
        {"/m.d/noext", 2, "/m.d/noext (2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedName(c.path, c.n), c.expected) << c.path;
    EXPECT_EQ(PathInFolder("/a/b/Song.mp3", "/c/"), "/c/Song.mp3");
    EXPECT_EQ(PathInFolder("/a/b/Song.mp3", "/"), "/Song.mp3");
}

// One disk: each file is renamed into the folder; a taken name is skipped or numbered, and
// the list follows the files that moved.
TEST(FileCommands, MoveOnOneDisk) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3", "c.mp3"});
    QDir().mkpath(dir.path("target"));
    const QByteArray theirs = "theirs";
    ASSERT_TRUE(testutil::writeFile(dir.path("target/b.mp3"), theirs));

    QList<TFileResult> results = RunFileCommand(command(TFileAction::Move, dir.path("target")), files);
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0].Status, TStatus::Done);
    EXPECT_EQ(results[0].Target, dir.path("target/a.mp3"));
    EXPECT_EQ(results[1].Status, TStatus::Skipped);
    EXPECT_TRUE(results[1].Message.contains("already exists")) << results[1].Message.toStdString();
    EXPECT_EQ(results[2].Status, TStatus::Done);
    EXPECT_EQ(testutil::readFile(dir.path("target/a.mp3")), content("a.mp3"));
    EXPECT_EQ(testutil::readFile(dir.path("target/b.mp3")), theirs);
    EXPECT_EQ(testutil::readFile(dir.path("music/b.mp3")), content("b.mp3"));
    EXPECT_EQ(FolderEntries(dir.path("music")), QStringList{"b.mp3"});

    TRecordList list = listOf(files + QStringList{dir.path("elsewhere.mp3")});
    EXPECT_EQ(ApplyToList(list, TFileAction::Move, results), 2);
    EXPECT_EQ(namesIn(list), QStringList({dir.path("target/a.mp3"), files[1], dir.path("target/c.mp3"),
                                          dir.path("elsewhere.mp3")}));
    EXPECT_EQ(FileCommandSummary(command(TFileAction::Move), results), "2 files moved, 1 skipped.");

    // Keep both: the taken name gets a number, and the next one after that.
    makeFiles(dir.path("target"), {"b (2).mp3"});
    results = RunFileCommand(command(TFileAction::Move, dir.path("target"), TExisting::KeepBoth), {files[1]});
    ASSERT_EQ(results[0].Status, TStatus::Done) << results[0].Message.toStdString();
    EXPECT_EQ(results[0].Target, dir.path("target/b (3).mp3"));
    EXPECT_EQ(testutil::readFile(dir.path("target/b (3).mp3")), content("b.mp3"));

    // Into the folder it is in: nothing to do.
    results = RunFileCommand(command(TFileAction::Move, dir.path("target/")), {dir.path("target/a.mp3")});
    EXPECT_EQ(results[0].Status, TStatus::Skipped);
    EXPECT_TRUE(results[0].Message.contains("already in")) << results[0].Message.toStdString();
}

// A move under a new name, as the renamer makes them.
TEST(FileCommands, MoveUnderANewName) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3"});
    QDir().mkpath(dir.path("Artist"));
    TFileResult r = MoveFileAs(files[0], dir.path("Artist/01 Song.mp3"));
    ASSERT_EQ(r.Status, TStatus::Done) << r.Message.toStdString();
    EXPECT_EQ(r.Target, dir.path("Artist/01 Song.mp3"));
    EXPECT_EQ(testutil::readFile(r.Target), content("a.mp3"));
    r = MoveFileAs(files[1], dir.path("Artist/01 Song.mp3"));
    EXPECT_EQ(r.Status, TStatus::Skipped);
    EXPECT_TRUE(r.Message.contains("already exists")) << r.Message.toStdString();
    EXPECT_EQ(testutil::readFile(dir.path("Artist/01 Song.mp3")), content("a.mp3"));
    r = MoveFileAs(files[1], dir.path("Nobody/01 Song.mp3"));
    EXPECT_EQ(r.Status, TStatus::Failed);
    EXPECT_TRUE(r.Message.contains("No such file or directory")) << r.Message.toStdString();
    EXPECT_EQ(MoveFileAs(files[1], files[1]).Status, TStatus::Skipped);
    EXPECT_EQ(testutil::readFile(files[1]), content("b.mp3"));
    OtherDisk other;
    if (other.path().isEmpty()) return;
    r = MoveFileAs(files[1], other.path() + "/B side.mp3");
    ASSERT_EQ(r.Status, TStatus::Done) << r.Message.toStdString();
    EXPECT_EQ(testutil::readFile(other.path() + "/B side.mp3"), content("b.mp3"));
    EXPECT_FALSE(QFile::exists(files[1]));
}

// A name that differs only in case and is "taken" by the file itself goes through a temporary
// name (as on FAT disks). Here a hard link under the other case stands for such a disk: the
// second step finds the name really taken, so the file keeps its old name and nothing is left.
TEST(FileCommands, CaseOnlyRenameNeverLeavesATemporaryName) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"song.mp3"});
    ASSERT_EQ(::link(NativeName(files[0]).constData(), NativeName(dir.path("music/Song.mp3")).constData()),
              0);
    const TFileResult r = MoveFileAs(files[0], dir.path("music/Song.mp3"));
    EXPECT_EQ(r.Status, TStatus::Skipped) << r.Message.toStdString();
    EXPECT_EQ(QDir(dir.path("music")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Song.mp3", "song.mp3"}));
    // Folders: renamed on one disk, never over another folder, refused when not a folder.
    QDir().mkpath(dir.path("a/inner"));
    QDir().mkpath(dir.path("b"));
    EXPECT_EQ(MoveFolderAs(dir.path("a"), dir.path("b")).Status, TStatus::Skipped);
    EXPECT_EQ(MoveFolderAs(dir.path("a"), dir.path("c")).Status, TStatus::Done);
    EXPECT_TRUE(QFileInfo::exists(dir.path("c/inner")));
    EXPECT_EQ(MoveFolderAs(files[0], dir.path("d")).Status, TStatus::Failed);
}

TEST(FileCommands, CopyLeavesTheListAsItIs) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3"});
    QDir().mkpath(dir.path("target"));
    ASSERT_TRUE(testutil::writeFile(dir.path("target/b.mp3"), "theirs"));
    QList<TFileResult> results = RunFileCommand(command(TFileAction::Copy, dir.path("target")), files);
    EXPECT_EQ(results[0].Status, TStatus::Done);
    EXPECT_EQ(results[1].Status, TStatus::Skipped);
    EXPECT_EQ(testutil::readFile(dir.path("target/a.mp3")), content("a.mp3"));
    EXPECT_EQ(testutil::readFile(dir.path("target/b.mp3")), "theirs");
    EXPECT_EQ(FolderEntries(dir.path("music")), QStringList({"a.mp3", "b.mp3"}));
    TRecordList list = listOf(files);
    EXPECT_EQ(ApplyToList(list, TFileAction::Copy, results), 0);
    EXPECT_EQ(namesIn(list), files);

    // A copy in its own folder takes a numbered name when asked to keep both.
    results = RunFileCommand(command(TFileAction::Copy, dir.path("music"), TExisting::KeepBoth), {files[0]});
    ASSERT_EQ(results[0].Status, TStatus::Done) << results[0].Message.toStdString();
    EXPECT_EQ(results[0].Target, dir.path("music/a (2).mp3"));
    results = RunFileCommand(command(TFileAction::Copy, dir.path("music")), {files[0]});
    EXPECT_EQ(results[0].Status, TStatus::Skipped);
}

// Another disk: copied, flushed, read back and compared, then the original goes. A full
// disk or a failed check leaves the original and nothing on the other disk.
TEST(FileCommands, MoveToAnotherDisk) {
    OtherDisk other;
    if (other.path().isEmpty()) GTEST_SKIP() << "no second file system (/dev/shm)";
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3"});
    ASSERT_EQ(::chmod(QFile::encodeName(files[0]).constData(), 0604), 0);
    ASSERT_EQ(::symlink("a.mp3", QFile::encodeName(dir.path("music/link.mp3")).constData()), 0);

    QList<TFileResult> results =
        RunFileCommand(command(TFileAction::Move, other.path()), {files[0], dir.path("music/link.mp3")});
    ASSERT_EQ(results[0].Status, TStatus::Done) << results[0].Message.toStdString();
    EXPECT_EQ(testutil::readFile(other.path() + "/a.mp3"), content("a.mp3"));
    EXPECT_EQ(rewritetest::StatOf(other.path() + "/a.mp3").st_mode & 0777, 0604u);
    // A link moves as a link, pointing where it did.
    ASSERT_EQ(results[1].Status, TStatus::Done) << results[1].Message.toStdString();
    EXPECT_EQ(QFile::symLinkTarget(other.path() + "/link.mp3"), dir.path("music/a.mp3"));
    EXPECT_EQ(FolderEntries(dir.path("music")), QStringList{"b.mp3"});

    HookGuard hooks;
    for (const auto step : {TFileRewrite::TStep::Write, TFileRewrite::TStep::Verify}) {
        TFileRewrite::setFaultHook([step](TFileRewrite::TStep s) { return s == step; }, ENOSPC);
        results = RunFileCommand(command(TFileAction::Move, other.path()), {files[1]});
        EXPECT_EQ(results[0].Status, TStatus::Failed);
        EXPECT_TRUE(results[0].Message.contains(step == TFileRewrite::TStep::Write ? "No space left on device"
                                                                                   : "differs"))
            << results[0].Message.toStdString();
        EXPECT_EQ(testutil::readFile(files[1]), content("b.mp3"));
        EXPECT_EQ(FolderEntries(other.path()), QStringList({"a.mp3", "link.mp3"}));
        TRecordList list = listOf(files);
        EXPECT_EQ(ApplyToList(list, TFileAction::Move, results), 0);
    }
}

// A real full disk and a real read-only folder, where this test may mount them.
TEST(FileCommands, FullAndReadOnlyDisks) {
    testutil::ScratchDir dir;
    rewritetest::SmallMount small(dir.path("small"), 64 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
    QStringList files = makeFiles(dir.path("music"), {"big.flac"});
    ASSERT_TRUE(testutil::writeFile(files[0], content("big.flac", 200 * 1024)));
    makeFiles(dir.path("music"), {"small.mp3"});
    files << dir.path("music/small.mp3");

    const QList<TFileResult> full = RunFileCommand(command(TFileAction::Move, dir.path("small")), files);
    EXPECT_EQ(full[0].Status, TStatus::Failed);
    EXPECT_TRUE(full[0].Message.contains("No space left on device")) << full[0].Message.toStdString();
    EXPECT_EQ(testutil::readFile(files[0]), content("big.flac", 200 * 1024));
    EXPECT_EQ(full[1].Status, TStatus::Done) << full[1].Message.toStdString();
    EXPECT_EQ(FolderEntries(dir.path("small")), QStringList{"small.mp3"});

    ASSERT_TRUE(small.makeReadOnly());
    for (const TFileAction action : {TFileAction::Move, TFileAction::Copy}) {
        const QList<TFileResult> readOnly = RunFileCommand(command(action, dir.path("small")), {files[0]});
        EXPECT_EQ(readOnly[0].Status, TStatus::Failed);
        EXPECT_TRUE(readOnly[0].Message.contains("Read-only file system"))
            << readOnly[0].Message.toStdString();
        EXPECT_EQ(testutil::readFile(files[0]), content("big.flac", 200 * 1024));
    }
}

TEST(FileCommands, VanishedFilesAndMissingFolders) {
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3"});
    QDir().mkpath(dir.path("target"));
    ASSERT_TRUE(QFile::remove(files[0]));
    for (const TFileAction action : {TFileAction::Move, TFileAction::Copy, TFileAction::Trash}) {
        DataHomeGuard data(dir.path("data"));
        const QList<TFileResult> results = RunFileCommand(command(action, dir.path("target")), {files[0]});
        EXPECT_EQ(results[0].Status, TStatus::Failed);
        EXPECT_EQ(results[0].Message, files[0] + " no longer exists");
    }
    const QList<TFileResult> results = RunFileCommand(command(TFileAction::Move, dir.path("nowhere")), files);
    for (const TFileResult& r : results) {
        EXPECT_EQ(r.Status, TStatus::Failed);
        EXPECT_EQ(r.Message, "The folder " + dir.path("nowhere") + " does not exist");
    }
    EXPECT_TRUE(QFile::exists(files[1]));
}

// The trash of the data folder (made when missing, as Qt does not), with its record of where
// each file came from; a name that is not UTF-8 is refused rather than mistaken.
TEST(FileCommands, Trash) {
    testutil::ScratchDir dir;
    DataHomeGuard data(dir.path("home/.local/share"));
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3"});
    const QString raw = NameFromNative(QFile::encodeName(dir.path("music")) + "/caf\xE9.mp3");
    {
        const int fd = ::open(NativeName(raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const QList<TFileResult> results = RunFileCommand(command(TFileAction::Trash), {files[0], files[1], raw});
    const QString trash = dir.path("home/.local/share/Trash");
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results[i].Status, TStatus::Done) << results[i].Message.toStdString();
        EXPECT_EQ(results[i].Target, trash + "/files/" + QFileInfo(files[i]).fileName());
        EXPECT_EQ(testutil::readFile(results[i].Target), content(QFileInfo(files[i]).fileName()));
        const QByteArray info =
            testutil::readFile(trash + "/info/" + QFileInfo(files[i]).fileName() + ".trashinfo");
        EXPECT_TRUE(info.contains("Path=" + QFile::encodeName(files[i]))) << info.toStdString();
    }
    EXPECT_EQ(results[2].Status, TStatus::Failed);
    EXPECT_TRUE(results[2].Message.contains("not valid UTF-8")) << results[2].Message.toStdString();
    EXPECT_EQ(ListFolder(dir.path("music")).Files, QStringList{raw.mid(raw.lastIndexOf('/') + 1)});
    ::unlink(NativeName(raw).constData()); // QDir cannot remove it

    TRecordList list = listOf(files + QStringList{raw});
    EXPECT_EQ(ApplyToList(list, TFileAction::Trash, results), 2);
    EXPECT_EQ(namesIn(list), QStringList{raw});
}

// Dry runs change nothing and say where each file would go; names given earlier in the same
// run count as taken.
TEST(FileCommands, DryRun) {
    testutil::ScratchDir dir;
    QStringList files = makeFiles(dir.path("one"), {"a.mp3", "b.mp3"});
    files << makeFiles(dir.path("two"), {"a.mp3"});
    makeFiles(dir.path("target"), {"b.mp3"});
    for (const TExisting existing : {TExisting::Skip, TExisting::KeepBoth}) {
        TFileCommand c = command(TFileAction::Move, dir.path("target"), existing);
        c.DryRun = true;
        const QList<TFileResult> results = RunFileCommand(c, files);
        const bool both = existing == TExisting::KeepBoth;
        EXPECT_EQ(results[0].Target, dir.path("target/a.mp3"));
        EXPECT_EQ(results[1].Status, both ? TStatus::Done : TStatus::Skipped);
        EXPECT_EQ(results[2].Status, both ? TStatus::Done : TStatus::Skipped);
        if (both) {
            EXPECT_EQ(results[1].Target, dir.path("target/b (2).mp3"));
            EXPECT_EQ(results[2].Target, dir.path("target/a (2).mp3"));
        }
        EXPECT_EQ(ResultWord(TFileAction::Move, results[0], true), "would-move");
        EXPECT_EQ(FolderEntries(dir.path("target")), QStringList{"b.mp3"});
        EXPECT_EQ(FolderEntries(dir.path("one")), QStringList({"a.mp3", "b.mp3"}));
    }
    EXPECT_EQ(TakenNames(files, dir.path("target")), QStringList{files[1]});
}

// A cancel stops the run before the next file; a copy in hand is given up whole. What was
// done before stays done.
TEST(FileCommands, CancelKeepsWhatWasDone) {
    ensureApp();
    testutil::ScratchDir dir;
    const QStringList files = makeFiles(dir.path("music"), {"a.mp3", "b.mp3", "c.mp3"});
    TOperation op;
    ASSERT_TRUE(op.Start("Moving", int(files.size())));
    QObject::connect(
        &op, &TOperation::ProgressChanged, &op,
        [&op](int done) {
            if (done == 1) op.Cancel();
        },
        Qt::DirectConnection);
    const TFileCommand move = command(TFileAction::Move, dir.path("target"));
    QDir().mkpath(dir.path("target"));
    const QList<TFileResult> results = RunFileCommand(move, files, &op);
    op.Finish(FileCommandSummary(move, results));
    EXPECT_EQ(results[0].Status, TStatus::Done);
    EXPECT_EQ(results[1].Status, TStatus::NotReached);
    EXPECT_EQ(results[2].Status, TStatus::NotReached);
    EXPECT_EQ(FolderEntries(dir.path("target")), QStringList{"a.mp3"});
    EXPECT_EQ(op.Summary(), "Cancelled after 1 of 3. 1 file moved.");

    // Cancelled while a large file is copied to another disk: the copy goes, the file stays.
    OtherDisk other;
    if (other.path().isEmpty()) return;
    ASSERT_TRUE(testutil::writeFile(files[1], content("big", 5 << 20)));
    TOperation big;
    ASSERT_TRUE(big.Start("Moving", 1));
    QObject::connect(
        &big, &TOperation::ProgressChanged, &big,
        [&big] {
            if (big.Percent() > 0) big.Cancel();
        },
        Qt::DirectConnection);
    const QList<TFileResult> stopped =
        RunFileCommand(command(TFileAction::Move, other.path()), {files[1]}, &big);
    big.Finish();
    EXPECT_EQ(stopped[0].Status, TStatus::NotReached);
    EXPECT_EQ(FolderEntries(other.path()), QStringList());
    EXPECT_EQ(testutil::readFile(files[1]), content("big", 5 << 20));
    EXPECT_EQ(big.Summary(), "Cancelled after 0 of 1.");
}
