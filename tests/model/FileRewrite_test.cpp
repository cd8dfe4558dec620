/*
 * Tests TFileRewrite, which gives a file new content by writing a new copy and committing it, and
 * WriteInPlace, which overwrites a same-length region of a file that has not changed since it was
 * read. FaultGuard installs a hook that makes one chosen step fail with a chosen errno. After each
 * failure the tests check that the original is intact byte for byte, that the folder holds no
 * extra entry, that no journal bytes are left, and that the error text names the path and ends
 * with the system's message. Hard-linked files are written back into the same inode, while other
 * files are replaced; the attribute cases are named CopiedBack and Renamed after these two paths.
 * JournalGuard sets the journal folder, so that RecoverPendingWrites can finish a copy-back that
 * failed partway.
 */
#include "model/FileRewrite.h"

#include "common/TestUtil.h"
#include "model/RewriteTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <tuple>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using Step = TFileRewrite::TStep;
using rewritetest::FolderEntries;
using rewritetest::JournalBytes;
using rewritetest::JournalFiles;
using rewritetest::JournalGuard;
using rewritetest::StatOf;

// Makes the nth call of one step fail (every call when nth is 0), with the given error,
// for the lifetime of the guard; named: as on a file system without unnamed files.
class FaultGuard {
public:
    // The hook gets every step of the rewrite and returns true when that call is to fail.
    // Step::Unnamed is answered with named, so a true value makes the rewrite work as it would on
    // a file system without unnamed files.
    explicit FaultGuard(Step failing, int error = EIO, int nth = 0, bool named = false) {
        TFileRewrite::setFaultHook(
            [this, failing, nth, named](Step s) {
                if (s == Step::Unnamed) return named;
                // The short-circuit means fCalls counts only calls of the failing step, and only
                // when nth > 0. For example, with nth 2 the first call raises fCalls to 1 and
                // passes, the second raises it to 2 and fails, and the third passes. So exactly
                // one call is hit, while nth 0 fails every call.
                if (s != failing || (nth > 0 && ++fCalls != nth)) return false;
                ++fHits;
                return true;
            },
            error);
    }
    // The hook captures this, so it is removed when the guard dies. This also means later code
    // runs without faults.
    ~FaultGuard() { TFileRewrite::setFaultHook({}); }
    int hits() const { return fHits; }

private:
    int fCalls = 0;
    int fHits = 0;
};

// Rewrites the file with a new first block followed by the whole old content.
bool Rewrite(const QString& path, const QByteArray& head, QString* error, bool allowReadOnly = false) {
    // The new content is the head followed by the whole original. The && chain stops at the first
    // step that fails, and errorString then describes that step.
    TFileRewrite rw(path);
    rw.setAllowReadOnly(allowReadOnly);
    const bool ok = rw.open() && rw.write(head) && rw.copyRestOfOriginal(0) && rw.commit();
    if (!ok && error) *error = rw.errorString();
    return ok;
}

// 5000 bytes in which byte i is i*7 truncated to a char, so a shifted or lost byte changes the
// content. With this size, the in-place cases of offset 4997 with 3 bytes end exactly at the end,
// and offset 4998 with 3 bytes reaches byte 5001.
QByteArray Original() {
    QByteArray data;
    for (int i = 0; i < 5000; ++i) data.append(char(i * 7));
    return data;
}

bool Link(const QString& from, const QString& to) {
    // POSIX link() makes a second hard link to the same inode; encodeName converts the paths to
    // the file system's encoding.
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A music folder and a journal folder beside it, the journal set for the test.
struct Folders {
    // The members are initialized in declaration order, so dir exists before music and state are
    // derived from it, and state is set before the journal guard takes it. Only the music folder
    // is created here.
    testutil::ScratchDir dir;
    QString music = dir.path("music");
    QString state = dir.path("state");
    JournalGuard journal{state};
    Folders() { QDir().mkpath(music); }
    // Paths inside the music folder, which is where the file under test and any leftover of the
    // rewrite are counted.
    QString path(const QString& name) const { return music + "/" + name; }
};

struct FaultCase {
    Step step;
    // With nth 0 the rewrite must fail on the first call of the step, because each case expects
    // exactly one hit.
    int nth; // which call of the step fails; 0: every one
    // When set, a second name for the file is made before the rewrite.
    bool hardLinked;
    bool named;
    const char* name;
};

class FileRewriteFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FileRewriteFault, LeavesOriginalNothingBehindAndNamesTheCause) {
    // Every case runs twice, once with EIO and once with ENOSPC, each time in fresh folders, so
    // that the error text is checked against two different system messages.
    const FaultCase c = GetParam();
    for (const int error : {EIO, ENOSPC}) {
        Folders f;
        const QString path = f.path("song.mp3");
        ASSERT_TRUE(testutil::writeFile(path, Original()));
        if (c.hardLinked) {
            ASSERT_TRUE(Link(path, f.path("link.mp3")));
        }
        const QStringList before = FolderEntries(f.music);
        QString error_;
        {
            FaultGuard guard(c.step, error, c.nth, c.named);
            // A 3000-byte head over the 5000-byte original, so the committed file would have been
            // 8000 bytes.
            EXPECT_FALSE(Rewrite(path, QByteArray(3000, 'N'), &error_));
            // The guard's scope ends here, so the reads and the recovery below run without the
            // hook.
            EXPECT_EQ(guard.hits(), 1);
        }
        // The error ends with the strerror text of the injected errno, for example "No space left
        // on device" for ENOSPC.
        EXPECT_TRUE(error_.endsWith(QString::fromLocal8Bit(std::strerror(error)))) << error_.toStdString();
        EXPECT_TRUE(error_.contains(path)) << error_.toStdString();
        EXPECT_EQ(testutil::readFile(path), Original());
        if (c.hardLinked) {
            EXPECT_EQ(testutil::readFile(f.path("link.mp3")), Original());
            // A link count of 2 shows that the failure did not split the two names into separate
            // files.
            EXPECT_EQ(StatOf(path).st_nlink, 2u);
        }
        // Same entries as before: no temporary file was left beside the song.
        EXPECT_EQ(FolderEntries(f.music), before);
        EXPECT_EQ(JournalBytes(f.state), 0);
        // Nothing for a recovery to do either.
        const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
        // The sum of completed, failed and removed leftovers must be zero, so a failed rewrite
        // leaves no work for the next start.
        EXPECT_EQ(report.completed.size() + report.failed.size() + report.removedLeftovers, 0);
    }
}

// nth 2 lets the first call of the step pass and fails the second. The named cases force the named
// temporary file, and the Linked cases take the hard-link path. The last argument turns each
// case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Steps, FileRewriteFault,
                         ::testing::Values(FaultCase{Step::Create, 0, false, false, "Create"},
                                           FaultCase{Step::Write, 0, false, false, "Write"},
                                           FaultCase{Step::Write, 2, false, false, "WriteCopyBlock"},
                                           FaultCase{Step::Flush, 0, false, false, "Flush"},
                                           FaultCase{Step::Journal, 0, false, false, "Journal"},
                                           FaultCase{Step::Link, 0, false, false, "Link"},
                                           FaultCase{Step::Replace, 0, false, false, "Replace"},
                                           FaultCase{Step::Journal, 0, false, true, "JournalNamed"},
                                           FaultCase{Step::Create, 0, false, true, "CreateNamed"},
                                           FaultCase{Step::Flush, 0, false, true, "FlushNamed"},
                                           FaultCase{Step::Replace, 0, false, true, "ReplaceNamed"},
                                           FaultCase{Step::Create, 0, true, false, "CreateLinked"},
                                           FaultCase{Step::Write, 0, true, false, "WriteLinked"},
                                           FaultCase{Step::Flush, 0, true, false, "FlushLinked"},
                                           FaultCase{Step::Reserve, 0, true, false, "ReserveLinked"},
                                           FaultCase{Step::Journal, 1, true, false, "JournalTempLinked"},
                                           FaultCase{Step::Link, 0, true, false, "LinkLinked"},
                                           FaultCase{Step::Journal, 2, true, false, "JournalCopyBackLinked"},
                                           FaultCase{Step::Replace, 0, true, false, "ReplaceLinked"},
                                           FaultCase{Step::Journal, 2, true, true, "JournalCopyBackNamed"},
                                           FaultCase{Step::Replace, 0, true, true, "ReplaceLinkedNamed"}),
                         [](const auto& info) { return std::string(info.param.name); });

// "short" is written without copying the rest, so the new content (5 bytes) is shorter than the
// original (5000). The Reserve fault then makes the commit fail before either name changes.
TEST(FileRewrite, ShrinkingHardLinkedFileFailsCleanlyOnReserve) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_TRUE(Link(path, dir.path("b.mp3")));
    FaultGuard guard(Step::Reserve);
    TFileRewrite rw(path);
    ASSERT_TRUE(rw.open());
    ASSERT_TRUE(rw.write("short"));
    EXPECT_FALSE(rw.commit());
    EXPECT_EQ(testutil::readFile(path), Original());
    // Only the two names remain, listed in sorted order.
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"b.mp3", "song.mp3"}));
}

// The copy-back over a hard-linked file fails after the original started to change.
struct CopyBackCase {
    Step step;
    int nth; // 0: every call
    // When false, JournalGuard gets an empty path, so the test runs without a journal folder.
    bool journal;
    const char* name;
};

class FileRewriteCopyBack : public ::testing::TestWithParam<CopyBackCase> {};

// The file is written back into a hard-linked inode. Here a failure can leave it part new and part
// old, and the test checks whether one retry or the later recovery finishes the write.
TEST_P(FileRewriteCopyBack, IsTriedOnceMoreThenCompletedLater) {
    const CopyBackCase c = GetParam();
    testutil::ScratchDir dir;
    const QString music = dir.path("music");
    const QString state = dir.path("state");
    QDir().mkpath(music);
    JournalGuard journal(c.journal ? state : QString());
    const QString a = music + "/a.mp3";
    const QString b = music + "/b.mp3";
    // Several blocks, so that a failure in the second one leaves the file torn.
    QByteArray old(3 << 20, 'o');
    // The old content is 3 MiB of 'o' with every 1000th byte set to i/1000 as a char (byte 5000
    // holds 5), so a misplaced block shows up in the comparison.
    for (int i = 0; i < old.size(); i += 1000) old[i] = char(i / 1000);
    ASSERT_TRUE(testutil::writeFile(a, old));
    ASSERT_TRUE(Link(a, b));
    // The new content is 300000 'N' bytes in front of the whole old content.
    const QByteArray expected = QByteArray(300000, 'N') + old;
    QString error;
    bool ok = false;
    {
        FaultGuard guard(c.step, EIO, c.nth);
        ok = Rewrite(a, QByteArray(300000, 'N'), &error);
    }
    // With nth > 0 only one call fails, and the write succeeds on the second try. The folder and
    // the journal are then as they would be after a plain success.
    if (c.nth > 0) {
        // One failure: the second try succeeds.
        EXPECT_TRUE(ok) << error.toStdString();
        EXPECT_EQ(testutil::readFile(b), expected);
        EXPECT_EQ(FolderEntries(music), (QStringList{"a.mp3", "b.mp3"}));
        EXPECT_EQ(JournalBytes(state), 0);
        return;
    }
    ASSERT_FALSE(ok);
    EXPECT_TRUE(error.contains("Input/output error")) << error.toStdString();
    // The message depends on the journal: with one the write is left for the next start, and
    // without one the error names the file that keeps the new content.
    EXPECT_TRUE(error.contains(c.journal ? "incomplete; it will be completed at the next start"
                                         : "incomplete; its new content is kept in"))
        << error.toStdString();
    // Besides a.mp3 and b.mp3, the file holding the new content is still in the folder.
    EXPECT_EQ(FolderEntries(music).size(), 3); // the kept new content
    // Recovery completes the write even in the case without a journal. Afterwards both names share
    // one inode again and the extra file is gone.
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    EXPECT_EQ(report.completed, QStringList{"Completed the interrupted write of " + a});
    EXPECT_EQ(report.failed, QStringList());
    EXPECT_EQ(testutil::readFile(a), expected);
    EXPECT_EQ(StatOf(a).st_ino, StatOf(b).st_ino);
    EXPECT_EQ(FolderEntries(music), (QStringList{"a.mp3", "b.mp3"}));
    EXPECT_EQ(JournalBytes(state), 0);
}

INSTANTIATE_TEST_SUITE_P(Failures, FileRewriteCopyBack,
                         ::testing::Values(CopyBackCase{Step::CopyBack, 2, true, "OneBlockFailsOnce"},
                                           CopyBackCase{Step::Sync, 1, true, "SyncFailsOnce"},
                                           CopyBackCase{Step::CopyBack, 0, true, "BlocksKeepFailing"},
                                           CopyBackCase{Step::Sync, 0, true, "SyncKeepsFailing"},
                                           CopyBackCase{Step::CopyBack, 0, false, "KeepsFailingNoJournal"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first rewrite fails in the copy-back and leaves a.mp3 incomplete. The second rewrite first
// completes it to "first " + Original and then puts "second " in front, so b.mp3 reads "second
// first " + Original.
TEST(FileRewrite, NextRewriteCompletesAnIncompleteOneFirst) {
    Folders f;
    const QString a = f.path("a.mp3");
    ASSERT_TRUE(testutil::writeFile(a, Original()));
    ASSERT_TRUE(Link(a, f.path("b.mp3")));
    QString error;
    {
        FaultGuard guard(Step::CopyBack);
        ASSERT_FALSE(Rewrite(a, "first ", &error));
    }
    ASSERT_TRUE(Rewrite(a, "second ", &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(f.path("b.mp3")), "second first " + Original());
    EXPECT_EQ(FolderEntries(f.music), (QStringList{"a.mp3", "b.mp3"}));
    // The second rewrite already finished the pending one, so recovery has nothing left to
    // complete.
    EXPECT_EQ(TFileRewrite::RecoverPendingWrites().completed, QStringList());
    EXPECT_EQ(JournalBytes(f.state), 0);
}

TEST(FileRewrite, LeftoverOfAFailedCleanupGoesAtTheNextStart) {
    Folders f;
    const QString a = f.path("a.mp3");
    ASSERT_TRUE(testutil::writeFile(a, Original()));
    ASSERT_TRUE(Link(a, f.path("b.mp3")));
    QString error;
    {
        // Only the cleanup fails, so the rewrite itself reports success even though a leftover
        // stays in the folder.
        FaultGuard guard(Step::Cleanup);
        ASSERT_TRUE(Rewrite(a, "H", &error)) << error.toStdString();
    }
    EXPECT_EQ(testutil::readFile(f.path("b.mp3")), "H" + Original());
    EXPECT_EQ(FolderEntries(f.music).size(), 3);
    // The journal folder is set again, as a freshly started process would set it, before the
    // recovery runs.
    TFileRewrite::SetJournalFolder(f.state); // as a new process would
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    // The leftover is removed, but nothing is completed, because the content was already final.
    EXPECT_EQ(report.removedLeftovers, 1);
    EXPECT_EQ(report.completed, QStringList());
    EXPECT_EQ(testutil::readFile(a), "H" + Original());
    EXPECT_EQ(FolderEntries(f.music), (QStringList{"a.mp3", "b.mp3"}));
    EXPECT_EQ(JournalFiles(f.state), QStringList());
}

TEST(FileRewrite, JournalThatCannotBeWrittenFailsBeforeTheFileChanges) {
    testutil::ScratchDir dir;
    // The journal folder's path is a regular file, so every journal write fails with ENOTDIR.
    ASSERT_TRUE(testutil::writeFile(dir.path("state"), "a file, not a folder"));
    JournalGuard journal(dir.path("state"));
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    QString error;
    EXPECT_FALSE(Rewrite(path, "X", &error));
    EXPECT_TRUE(error.contains("journal: Not a directory")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), Original());
    // The journal failure happens before the file changes, so the folder holds only the song and
    // the state file.
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"song.mp3", "state"}));
}

// Mode, owner and extended attributes survive both ways of replacing the file.
class FileRewriteAttributes : public ::testing::TestWithParam<bool> {};

// Runs both ways of replacing: with a second link the content is copied back, and without one the
// file is replaced.
TEST_P(FileRewriteAttributes, AreKept) {
    const bool hardLinked = GetParam();
    Folders f;
    const QString path = f.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    if (hardLinked) {
        ASSERT_TRUE(Link(path, f.path("link.mp3")));
    }
    const QByteArray p = QFile::encodeName(path);
    // 0640 differs from the usual default mode, so a replacement made with default permissions
    // would show.
    ASSERT_EQ(::chmod(p.constData(), 0640), 0);
    // Only root can give a file to another owner, so the owner check runs only as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(p.constData(), 4321, 4322), 0);
    }
    // Not every file system takes user extended attributes, so the attribute check runs only if
    // setting one worked.
    const bool xattrs = ::setxattr(p.constData(), "user.vellum", "v1", 2, 0) == 0;
    QString error;
    ASSERT_TRUE(Rewrite(path, "HEAD", &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), "HEAD" + Original());
    const struct stat st = StatOf(path);
    // The mask 07777 keeps the permission and special bits and drops the file type bits from
    // st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_nlink, hardLinked ? 2u : 1u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    if (xattrs) {
        // The buffer is zeroed, so the two bytes read back form a terminated string for
        // EXPECT_STREQ.
        char value[8] = {};
        ASSERT_EQ(::getxattr(p.constData(), "user.vellum", value, sizeof value), 2);
        EXPECT_STREQ(value, "v1");
    }
    const QStringList files = hardLinked ? QStringList{"link.mp3", "song.mp3"} : QStringList{"song.mp3"};
    EXPECT_EQ(FolderEntries(f.music), files);
}

INSTANTIATE_TEST_SUITE_P(Paths, FileRewriteAttributes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CopiedBack" : "Renamed"; });

// A read-only file: refused by default, written and kept read-only when allowed.
struct ReadOnlyCase {
    bool hardLinked;
    bool allowed;
    const char* name;
};

class FileRewriteReadOnly : public ::testing::TestWithParam<ReadOnlyCase> {};

// A read-only mode of 0444 is refused with an exact message unless allowReadOnly is set. Either
// way the mode, the link count and the folder stay as they were.
TEST_P(FileRewriteReadOnly, IsRefusedUnlessAllowed) {
    const ReadOnlyCase c = GetParam();
    Folders f;
    const QString path = f.path("ro.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    if (c.hardLinked) {
        ASSERT_TRUE(Link(path, f.path("link.mp3")));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    const QStringList before = FolderEntries(f.music);
    QString error;
    const bool ok = Rewrite(path, "X", &error, c.allowed);
    EXPECT_EQ(ok, c.allowed) << error.toStdString();
    if (c.allowed) {
        EXPECT_EQ(testutil::readFile(path), "X" + Original());
    } else {
        // The refusal uses its own text rather than a system error message.
        EXPECT_EQ(error, path + " is read-only");
        EXPECT_EQ(testutil::readFile(path), Original());
    }
    // An allowed write leaves the file read-only, as before.
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0444u);
    EXPECT_EQ(StatOf(path).st_nlink, c.hardLinked ? 2u : 1u);
    EXPECT_EQ(FolderEntries(f.music), before);
    EXPECT_EQ(JournalBytes(f.state), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileRewriteReadOnly,
                         ::testing::Values(ReadOnlyCase{false, false, "Refused"},
                                           ReadOnlyCase{true, false, "RefusedLinked"},
                                           ReadOnlyCase{false, true, "Allowed"},
                                           ReadOnlyCase{true, true, "AllowedLinked"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FileRewrite, HardLinkedFileKeepsBothLinks) {
    Folders f;
    const QString a = f.path("a.mp3");
    const QString b = f.path("b.mp3");
    ASSERT_TRUE(testutil::writeFile(a, Original()));
    ASSERT_TRUE(Link(a, b));
    const ino_t inode = StatOf(a).st_ino;
    // First pass: a 10000-byte 'G' head before all of the original makes 15000 bytes. Second pass:
    // an empty head, and copyRestOfOriginal(10000) skips the G's, leaving the 5000-byte original.
    // That is a shrink, so the file must be truncated in place.
    for (const QByteArray& head : {QByteArray(10000, 'G'), QByteArray()}) {
        // Grows, then shrinks back to the old content (covers the truncation).
        TFileRewrite rw(a);
        // TFileRewrite is used directly here, so the second pass can copy from offset 10000 rather
        // than from 0.
        ASSERT_TRUE(rw.open());
        ASSERT_TRUE(rw.write(head));
        ASSERT_TRUE(rw.copyRestOfOriginal(head.isEmpty() ? 10000 : 0));
        ASSERT_TRUE(rw.commit()) << rw.errorString().toStdString();
        const QByteArray expected = head + Original();
        EXPECT_EQ(testutil::readFile(a), expected);
        EXPECT_EQ(testutil::readFile(b), expected);
        // Both names keep the original inode after a grow and after a shrink.
        EXPECT_EQ(StatOf(a).st_ino, inode);
        EXPECT_EQ(StatOf(b).st_ino, inode);
        EXPECT_EQ(StatOf(a).st_nlink, 2u);
        EXPECT_EQ(FolderEntries(f.music), (QStringList{"a.mp3", "b.mp3"}));
        EXPECT_EQ(JournalBytes(f.state), 0);
    }
}

// The guards of earlier tests put the journal folder back, so it is empty by default here. The
// first rewrite runs on a lone file and the second after a link is added. b.mp3 then reads "2" +
// "1" + Original.
TEST(FileRewrite, WithoutJournalNothingIsLeftEither) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(TFileRewrite::JournalFolder().isEmpty());
    const QString a = dir.path("a.mp3");
    ASSERT_TRUE(testutil::writeFile(a, Original()));
    QString error;
    ASSERT_TRUE(Rewrite(a, "1", &error)) << error.toStdString();
    ASSERT_TRUE(Link(a, dir.path("b.mp3")));
    ASSERT_TRUE(Rewrite(a, "2", &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(dir.path("b.mp3")), "21" + Original());
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"a.mp3", "b.mp3"}));
}

// The rewrite goes through the symbolic link and writes the target. The link itself is still a
// link afterwards, and the folder gains no entry.
TEST(FileRewrite, SymbolicLinkStaysALink) {
    Folders f;
    const QString target = f.path("real.mp3");
    const QString link = f.path("link.mp3");
    ASSERT_TRUE(testutil::writeFile(target, Original()));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(Rewrite(link, "X", nullptr));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(testutil::readFile(target), "X" + Original());
    EXPECT_EQ(FolderEntries(f.music), (QStringList{"link.mp3", "real.mp3"}));
}

TEST(FileRewrite, LongFileName) {
    Folders f;
    // 250 'n' plus ".mp3" makes a 254-byte name, close to the common 255-byte limit for a file
    // name.
    const QString path = f.path(QString(250, QLatin1Char('n')) + ".mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    for (const bool named : {false, true}) {
        // The 99th Create call never comes, so the guard serves only to switch between unnamed and
        // named temporary files. The two rewrites give "LL" + Original.
        FaultGuard guard(Step::Create, EIO, 99, named); // never fails
        QString error;
        EXPECT_TRUE(Rewrite(path, "L", &error)) << error.toStdString();
    }
    EXPECT_EQ(testutil::readFile(path), "LL" + Original());
}

TEST(FileRewrite, ReadOnlyFolderIsAFailureWithText) {
    // Root can create files in a 0555 folder, so the test would not fail there.
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
    QString error;
    // The folder's mode is restored right after the call and before any check, because otherwise
    // the scratch folder could not be emptied at the end.
    EXPECT_FALSE(Rewrite(path, "X", &error));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_TRUE(error.endsWith("Permission denied")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

// A real small file system: full, then read-only.
TEST(FileRewrite, FullAndReadOnlyFileSystemsNameTheCause) {
    testutil::ScratchDir dir;
    // A tmpfs of 1100 KiB. If mounting fails, for example without the needed rights, the test is
    // skipped.
    rewritetest::SmallMount mount(dir.path("fs"), 1100 * 1024);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    JournalGuard journal(dir.path("state"));
    const QString a = dir.path("fs/a.mp3");
    const QString b = dir.path("fs/b.mp3");
    const QByteArray old(400 * 1024, 'o');
    ASSERT_TRUE(testutil::writeFile(a, old));
    QString error;
    // Renamed: the new copy does not fit beside the old one.
    EXPECT_FALSE(Rewrite(a, QByteArray(800 * 1024, 'n'), &error));
    // The replacement copy alone is 1200 KiB (800 + 400), which with the 400 KiB original far
    // exceeds the 1100 KiB available.
    EXPECT_TRUE(error.endsWith("No space left on device")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(a), old);
    EXPECT_EQ(FolderEntries(dir.path("fs")), QStringList{"a.mp3"});
    // Copied back: the new copy fits, the room to grow the original does not.
    ASSERT_TRUE(Link(a, b));
    // The copy-back needs the new 600 KiB copy beside the 400 KiB original (1000 KiB), and then
    // growing the original by another 200 KiB, which comes to about 1200 KiB.
    EXPECT_FALSE(Rewrite(a, QByteArray(200 * 1024, 'n'), &error));
    EXPECT_TRUE(error.endsWith("No space left on device")) << error.toStdString();
    EXPECT_EQ(testutil::readFile(b), old);
    EXPECT_EQ(FolderEntries(dir.path("fs")), (QStringList{"a.mp3", "b.mp3"}));
    EXPECT_EQ(JournalBytes(dir.path("state")), 0);
    // With room again both work.
    ASSERT_TRUE(Rewrite(a, QByteArray(10, 'n'), &error)) << error.toStdString();
    EXPECT_EQ(testutil::readFile(b), QByteArray(10, 'n') + old);

    ASSERT_TRUE(mount.makeReadOnly());
    // A read-only file system fails with EROFS whether or not read-only files are allowed, for
    // both TFileRewrite and WriteInPlace.
    for (const bool allow : {false, true}) {
        EXPECT_FALSE(Rewrite(a, "X", &error, allow));
        EXPECT_TRUE(error.endsWith("Read-only file system")) << error.toStdString();
        QString inPlace;
        EXPECT_EQ(WriteInPlace(a, 0, "X", TFileStamp::OfPath(a), allow, &inPlace), TWriteOutcome::Failed);
        EXPECT_TRUE(inPlace.endsWith("Read-only file system")) << inPlace.toStdString();
    }
    EXPECT_EQ(testutil::readFile(b), QByteArray(10, 'n') + old);
}

TEST(FileRewrite, MissingFileAndBadRangesFail) {
    Folders f;
    TFileRewrite missing(f.path("none.mp3"));
    // open fails on a missing file and keeps the system's ENOENT text.
    EXPECT_FALSE(missing.open());
    EXPECT_TRUE(missing.errorString().endsWith("No such file or directory"))
        << missing.errorString().toStdString();

    const QString path = f.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    TFileRewrite rw(path);
    ASSERT_TRUE(rw.open());
    // 4000 + 2000 = 6000 goes past the 5000-byte original, so the copy fails. The following commit
    // then fails as well.
    EXPECT_FALSE(rw.copyFromOriginal(4000, 2000)); // past the end
    EXPECT_FALSE(rw.commit());
    EXPECT_EQ(testutil::readFile(path), Original());
    EXPECT_EQ(FolderEntries(f.music), QStringList{"song.mp3"});
    EXPECT_EQ(JournalBytes(f.state), 0);
}

// Runs with both an unnamed and a named temporary file. In both cases, destroying the rewrite
// without a commit removes the temporary file and any journal record.
TEST(FileRewrite, DroppedWithoutCommitLeavesNothing) {
    for (const bool named : {false, true}) {
        Folders f;
        const QString path = f.path("song.mp3");
        ASSERT_TRUE(testutil::writeFile(path, Original()));
        FaultGuard guard(Step::Create, EIO, 99, named); // never fails
        {
            TFileRewrite rw(path);
            ASSERT_TRUE(rw.open());
            ASSERT_TRUE(rw.write("partial"));
            // Unnamed, the new file is nowhere to be seen; named, it is journalled.
            EXPECT_EQ(rw.tempPath().isEmpty(), !named);
            EXPECT_EQ(FolderEntries(f.music).size(), named ? 2 : 1);
            EXPECT_EQ(JournalBytes(f.state) > 0, named);
        }
        EXPECT_EQ(testutil::readFile(path), Original());
        EXPECT_EQ(FolderEntries(f.music), QStringList{"song.mp3"});
        EXPECT_EQ(JournalBytes(f.state), 0);
    }
}

// ---- Writing in place

struct InPlaceCase {
    qint64 offset;
    QByteArray bytes;
    // The stamp is made one nanosecond older than the file's, which looks like a change by another
    // program since the read.
    bool stale; // the stamp of what was read is not the file's any more
    TWriteOutcome outcome;
    const char* errorPart;
    const char* name;
};

class WriteInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// Each case either writes the region into the same inode or fails with a text containing
// errorPart. In neither case is an extra file left.
TEST_P(WriteInPlaceTest, WritesOnlyASameLengthRegionOfAnUnchangedFile) {
    const InPlaceCase c = GetParam();
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    const ino_t inode = StatOf(path).st_ino;
    TFileStamp stamp = TFileStamp::OfPath(path);
    // This shifts ChangedNs by one, enough for the stamp to no longer match the file.
    if (c.stale) stamp.ChangedNs -= 1;
    QString error;
    EXPECT_EQ(WriteInPlace(path, c.offset, c.bytes, stamp, false, &error), c.outcome) << error.toStdString();
    QByteArray expected = Original();
    if (c.outcome == TWriteOutcome::Written) {
        // On success, exactly the written range of the original is replaced and nothing else
        // changes.
        expected.replace(c.offset, c.bytes.size(), c.bytes);
    } else {
        EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
    }
    EXPECT_EQ(testutil::readFile(path), expected);
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList{"song.mp3"});
}

INSTANTIATE_TEST_SUITE_P(
    Regions, WriteInPlaceTest,
    ::testing::Values(InPlaceCase{128, "TAG-NEW", false, TWriteOutcome::Written, "", "Middle"},
                      InPlaceCase{4997, "END", false, TWriteOutcome::Written, "", "UpToTheEnd"},
                      InPlaceCase{0, "", false, TWriteOutcome::Written, "", "Empty"},
                      InPlaceCase{4998, "END", false, TWriteOutcome::Failed, "outside", "PastTheEnd"},
                      InPlaceCase{-1, "X", false, TWriteOutcome::Failed, "outside", "NegativeOffset"},
                      InPlaceCase{0, "X", true, TWriteOutcome::Changed, "changed by another program",
                                  "ChangedSinceRead"}),
    [](const auto& info) { return std::string(info.param.name); });

// WriteInPlace writes through a symbolic link and leaves the link a link. On a read-only target it
// follows the same rule as TFileRewrite and keeps the 0444 mode when allowed.
TEST(WriteInPlace, FollowsLinksAndTheReadOnlyRule) {
    testutil::ScratchDir dir;
    const QString target = dir.path("real.mp3");
    const QString link = dir.path("link.mp3");
    ASSERT_TRUE(testutil::writeFile(target, Original()));
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    ASSERT_EQ(WriteInPlace(link, 0, "AB", TFileStamp::OfPath(link), false, &error), TWriteOutcome::Written)
        << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    EXPECT_EQ(WriteInPlace(target, 2, "CD", TFileStamp::OfPath(target), false, &error),
              TWriteOutcome::Failed);
    EXPECT_EQ(error, target + " is read-only");
    EXPECT_EQ(WriteInPlace(target, 2, "CD", TFileStamp::OfPath(target), true, &error), TWriteOutcome::Written)
        << error.toStdString();
    // The first write put "AB" at 0 through the link and the second put "CD" at 2, so the first
    // four bytes are replaced.
    EXPECT_EQ(testutil::readFile(target), "ABCD" + Original().mid(4));
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0444u);
}

TEST(WriteInPlace, FailuresNameTheCause) {
    testutil::ScratchDir dir;
    const QString path = dir.path("song.mp3");
    ASSERT_TRUE(testutil::writeFile(path, Original()));
    // A failing write and a failing sync both end with the injected ENOSPC text and are each hit
    // exactly once.
    for (const Step step : {Step::Write, Step::Sync}) {
        FaultGuard guard(step, ENOSPC);
        QString error;
        EXPECT_EQ(WriteInPlace(path, 0, "X", TFileStamp::OfPath(path), false, &error), TWriteOutcome::Failed);
        EXPECT_TRUE(error.endsWith("No space left on device")) << error.toStdString();
        EXPECT_EQ(guard.hits(), 1);
    }
    QString error;
    // A default-constructed stamp is enough here, because the missing file fails with ENOENT.
    EXPECT_EQ(WriteInPlace(dir.path("none.mp3"), 0, "X", {}, false, &error), TWriteOutcome::Failed);
    EXPECT_TRUE(error.endsWith("No such file or directory")) << error.toStdString();
}

} // namespace

namespace {

// A change of many pages in place, journalled: a write that fails half way puts the old
// pages back at once; one whose journal record cannot be written changes nothing.
TEST(WriteInPlace, FailureHalfWayPutsTheOldPagesBack) {
    // 3 MiB in which byte i is i*13 % 251. The pattern repeats every 251 bytes, which does not
    // divide a 4096-byte page, so a page restored to the wrong place would differ.
    Folders f;
    const QString path = f.path("song.mp3");
    QByteArray old(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < old.size(); ++i) old[i] = char(i * 13 % 251);
    // The region is 2 MiB + 100 bytes written at offset 100, so it spans many pages and starts
    // partway into the first one.
    const QByteArray region((2 << 20) + 100, 'n');
    ASSERT_TRUE(testutil::writeFile(path, old));
    const ino_t inode = StatOf(path).st_ino;
    // A failing second write and a failing sync both report that the file was left as it was. A
    // journal record that cannot be written is reported as such and changes nothing.
    for (const auto& [step, nth, text] : {std::tuple{Step::Write, 2, "it was left as it was"},
                                          std::tuple{Step::Sync, 0, "it was left as it was"},
                                          std::tuple{Step::Journal, 0, "Cannot record the write"}}) {
        // The failure output names the step of the case being run.
        SCOPED_TRACE(TFileRewrite::StepName(step));
        FaultGuard guard(step, EIO, nth);
        QString error;
        EXPECT_EQ(WriteInPlace(path, 100, region, TFileStamp::OfPath(path), false, &error),
                  TWriteOutcome::Failed);
        EXPECT_TRUE(error.contains(text)) << error.toStdString();
        EXPECT_EQ(guard.hits(), 1);
        EXPECT_EQ(testutil::readFile(path), old);
        EXPECT_EQ(StatOf(path).st_ino, inode);
        // After each failure the journal is empty again and the file is back to the old bytes in
        // the same inode.
        EXPECT_EQ(JournalBytes(f.state), 0);
    }
    QString error;
    ASSERT_EQ(WriteInPlace(path, 100, region, TFileStamp::OfPath(path), false, &error),
              TWriteOutcome::Written)
        << error.toStdString();
    // Only the range from 100 to 100 + region.size() is new, and the bytes on both sides are the
    // old ones.
    EXPECT_EQ(testutil::readFile(path), old.left(100) + region + old.mid(100 + region.size()));
    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(JournalBytes(f.state), 0);
}

} // namespace
