// Copies under a new name (CopyToNewFile) and renames that never replace (RenameNoReplace):
// what file moves to another disk and copies are made of.

#include "model/FileRewrite.h"
#include "model/NewFileCopy.h"

#include "common/TestUtil.h"
#include "model/NativeName.h"
#include "model/RewriteTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Step = TFileRewrite::TStep;
using rewritetest::FolderEntries;
using rewritetest::JournalGuard;
using rewritetest::StatOf;

QByteArray Content(int size) {
    QByteArray data(size, '\0');
    // The byte pattern is deterministic. Bytes change gradually rather than repeating at a short
    // period, so a block written at a wrong offset differs from the source. For example, i = 8
    // gives 1048 >> 3 = 131.
    for (int i = 0; i < size; ++i) data[i] = char((i * 131) >> 3);
    return data;
}

// Members initialise in declaration order: dir comes first so that the path() calls in the later
// initialisers work, and journal follows state so that it points the journal at that folder for
// the test's lifetime.
struct Folders {
    testutil::ScratchDir dir;
    QString from = dir.path("from");
    QString to = dir.path("to");
    QString state = dir.path("state");
    JournalGuard journal{state};
    Folders() {
        QDir().mkpath(from);
        QDir().mkpath(to);
    }
};

struct HookGuard {
    // Clearing the hook in a destructor also runs when an ASSERT leaves the scope early, so no
    // later case keeps a fault hook.
    ~HookGuard() { TFileRewrite::setFaultHook({}); }
};

// A journal holds no open record once every write is over: it is empty.
bool JournalClosed(const QString& state) {
    // An empty journal file still counts as closed; only the bytes held are summed.
    return rewritetest::JournalBytes(state) == 0;
}

} // namespace

TEST(NewFileCopy, CopiesBytesPermissionsAndTimes) {
    Folders f;
    const QString source = f.from + "/song.mp3";
    const QByteArray content = Content(3 << 20);
    ASSERT_TRUE(testutil::writeFile(source, content));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    // The first entry is the access time and the second the modification time; the checks below
    // look at the modification time to the nanosecond.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);

    QList<qint64> progress;
    QString error;
    const QString target = f.to + "/song.mp3";
    const TNewCopy outcome = CopyToNewFile(source, target, &error, [&](qint64 done, qint64 total) {
        // The total is twice the size because the progress covers both writing the copy and
        // reading it back.
        EXPECT_EQ(total, 2 * content.size());
        progress << done;
        return true;
    });
    ASSERT_EQ(outcome, TNewCopy::Copied) << error.toStdString();
    EXPECT_EQ(testutil::readFile(target), content);
    EXPECT_EQ(testutil::readFile(source), content);
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0640u);
    EXPECT_EQ(StatOf(target).st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(StatOf(target).st_mtim.tv_nsec, 500);
    // The copy, then its read-back, block by block up to the whole.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 2 * content.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Three megabytes written and read back give at least six reports, so progress is reported
    // during the copy and not only once at the end.
    EXPECT_GE(progress.size(), 6);
    // Only the target is left in the folder; no temporary file remains beside it.
    EXPECT_EQ(FolderEntries(f.to), QStringList{"song.mp3"});
    EXPECT_TRUE(JournalClosed(f.state));
}

// A taken name is left alone, whether it was taken before the copy began or while it ran.
TEST(NewFileCopy, NeverReplacesAName) {
    // Each case runs twice. The hook's answer for Step::Unnamed is the named flag, so the second
    // run takes the way used when unnamed temporary files are not available.
    for (const bool named : {false, true}) {
        Folders f;
        HookGuard hooks;
        const QString source = f.from + "/a.mp3";
        const QString target = f.to + "/a.mp3";
        ASSERT_TRUE(testutil::writeFile(source, Content(5000)));
        ASSERT_TRUE(testutil::writeFile(target, "theirs"));
        QString error;
        EXPECT_EQ(CopyToNewFile(source, target, &error), TNewCopy::Exists);
        EXPECT_EQ(testutil::readFile(target), "theirs");

        // Taken between the check and the naming: the copy is dropped.
        ASSERT_TRUE(QFile::remove(target));
        TFileRewrite::setFaultHook([&](Step s) {
            if (s == Step::Unnamed) return named;
            // Writing the target when the Link step is reached takes the name after the existence
            // check. The copy must then report Exists and leave "late" in place.
            if (s == Step::Link) testutil::writeFile(target, "late");
            return false;
        });
        EXPECT_EQ(CopyToNewFile(source, target, &error), TNewCopy::Exists) << named;
        EXPECT_EQ(testutil::readFile(target), "late");
        EXPECT_EQ(FolderEntries(f.to), QStringList{"a.mp3"}) << named;
        EXPECT_EQ(testutil::readFile(source), Content(5000));
        EXPECT_TRUE(JournalClosed(f.state)) << named;
    }
}

// A failure at any step, with unnamed files and without: no target, nothing left behind, the
// source as it was, and a reason.
TEST(NewFileCopy, FailuresLeaveNothingBehind) {
    // Each failing step is given an errno, and the reported error must contain its system message.
    // Verify uses 0 and instead reports that the copy differs.
    const struct {
        Step step;
        int error;
        const char* says;
    } cases[] = {
        {Step::Create, EACCES, "Permission denied"},  {Step::Write, ENOSPC, "No space left on device"},
        {Step::Flush, EIO, "Input/output error"},     {Step::Verify, 0, "differs"},
        {Step::Link, EROFS, "Read-only file system"},
    };
    for (const bool named : {false, true}) {
        for (const auto& c : cases) {
            Folders f;
            HookGuard hooks;
            const QString source = f.from + "/a.mp3";
            const QByteArray content = Content(2 << 20);
            ASSERT_TRUE(testutil::writeFile(source, content));
            const Step failing = c.step;
            TFileRewrite::setFaultHook(
                [failing, named](Step s) { return s == Step::Unnamed ? named : s == failing; }, c.error);
            QString error;
            EXPECT_EQ(CopyToNewFile(source, f.to + "/a.mp3", &error), TNewCopy::Failed)
                << TFileRewrite::StepName(c.step) << " named " << named;
            EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
            EXPECT_EQ(FolderEntries(f.to), QStringList())
                << TFileRewrite::StepName(c.step) << " named " << named;
            EXPECT_EQ(testutil::readFile(source), content);
            EXPECT_TRUE(JournalClosed(f.state)) << TFileRewrite::StepName(c.step);
        }
    }
}

TEST(NewFileCopy, StopsBetweenBlocksLeavingNothing) {
    for (const bool named : {false, true}) {
        Folders f;
        HookGuard hooks;
        // Only the named/unnamed choice is set here; no step is made to fail.
        TFileRewrite::setFaultHook([named](Step s) { return s == Step::Unnamed && named; });
        const QString source = f.from + "/big.flac";
        ASSERT_TRUE(testutil::writeFile(source, Content(4 << 20)));
        int calls = 0;
        QString error;
        EXPECT_EQ(
            CopyToNewFile(source, f.to + "/big.flac", &error, [&](qint64, qint64) { return ++calls < 2; }),
            TNewCopy::Stopped);
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(FolderEntries(f.to), QStringList());
        EXPECT_TRUE(JournalClosed(f.state));
    }
}

TEST(NewFileCopy, BadSourcesAndRawByteNames) {
    Folders f;
    QString error;
    // Three failures in turn: a missing source, a folder as source, and a target whose folder does
    // not exist.
    EXPECT_EQ(CopyToNewFile(f.from + "/gone.mp3", f.to + "/gone.mp3", &error), TNewCopy::Failed);
    EXPECT_TRUE(error.contains("No such file")) << error.toStdString();
    EXPECT_EQ(CopyToNewFile(f.from, f.to + "/folder", &error), TNewCopy::Failed);
    EXPECT_TRUE(error.contains("not a regular file")) << error.toStdString();
    EXPECT_EQ(CopyToNewFile(f.from + "/gone.mp3", f.dir.path("missing/x.mp3"), &error), TNewCopy::Failed);

    // A Latin-1 name (not UTF-8) keeps its bytes on both sides.
    const QString raw = NameFromNative(QFile::encodeName(f.from) + "/caf\xE9.mp3");
    const QString rawTarget = NameFromNative(QFile::encodeName(f.to) + "/caf\xE9.mp3");
    ASSERT_TRUE(HasRawBytes(raw));
    {
        // The file is created with ::open on its native bytes, so the Latin-1 byte stays in the
        // name as it is.
        const int fd = ::open(NativeName(raw).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "abc", 3), 3);
        ::close(fd);
    }
    ASSERT_EQ(CopyToNewFile(raw, rawTarget, &error), TNewCopy::Copied) << error.toStdString();
    struct stat st {};
    // stat on the byte name shows that the target was created under the same raw bytes, with all
    // three bytes of content.
    EXPECT_EQ(::stat((QFile::encodeName(f.to) + "/caf\xE9.mp3").constData(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    // QDir cannot remove them.
    ::unlink(NativeName(raw).constData());
    ::unlink(NativeName(rawTarget).constData());
}

TEST(NewFileCopy, RenameNeverReplaces) {
    Folders f;
    const QString a = f.from + "/a.mp3";
    const QString b = f.to + "/b.mp3";
    ASSERT_TRUE(testutil::writeFile(a, "A"));
    ASSERT_TRUE(testutil::writeFile(b, "B"));
    // RenameNoReplace returns an errno value instead of a bool: EEXIST when the target exists
    // (both files are left as they were), 0 on success, and ENOENT once the source has gone.
    EXPECT_EQ(RenameNoReplace(a, b), EEXIST);
    EXPECT_EQ(testutil::readFile(a), "A");
    EXPECT_EQ(testutil::readFile(b), "B");
    EXPECT_EQ(RenameNoReplace(a, f.to + "/c.mp3"), 0);
    EXPECT_EQ(testutil::readFile(f.to + "/c.mp3"), "A");
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(RenameNoReplace(a, f.to + "/d.mp3"), ENOENT);

    // Another file system: the caller copies instead.
    struct stat shm {};
    // The cross-device check runs only where /dev/shm is a separate, writable file system;
    // otherwise it is skipped without any failure.
    if (::stat("/dev/shm", &shm) == 0 && shm.st_dev != StatOf(f.to).st_dev &&
        ::access("/dev/shm", W_OK) == 0) {
        QTemporaryDir other(QStringLiteral("/dev/shm/vellum-XXXXXX"));
        ASSERT_TRUE(other.isValid());
        // EXDEV tells the caller to copy instead, and the source stays where it was.
        EXPECT_EQ(RenameNoReplace(f.to + "/c.mp3", other.path() + "/c.mp3"), EXDEV);
        EXPECT_TRUE(QFile::exists(f.to + "/c.mp3"));
    }
}
