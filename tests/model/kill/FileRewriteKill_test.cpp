// Kill tests: a child process (rewrite_child) rewrites a file of tens of megabytes and is
// killed with SIGKILL at every step of the rewrite, at several blocks of its copy loops and
// after varying delays. After each kill the file is the old or the new one (for a hard-linked
// file, after the recovery), and the recovery leaves no temporary file and an empty journal.

#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "model/RewriteTestSupport.h"
#include "model/kill/KillHarness.h"
#include "model/kill/RewritePlan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using killharness::childArgs;
using killharness::childPath;
using killharness::killAfter;
using killharness::killPoints;
using killharness::stepsOf;
using killharness::StoppedChild;
using rewriteplan::Plan;
using rewritetest::FolderEntries;
using rewritetest::JournalFiles;
using rewritetest::JournalGuard;
using rewritetest::StatOf;

// name becomes the test name's suffix, linked adds a second hard link b.mp3 to the file, and plan
// selects how the new content differs from the old.
struct KillCase {
    const char* name;
    bool linked;
    Plan plan;
    bool named; // as on a file system without unnamed files
};

class FileRewriteKill : public ::testing::TestWithParam<KillCase> {};

// A full run first records the child's steps. Then the child is stopped and killed at each chosen
// step, and after that at delays spread over a full run. Each kill is followed by a recovery in
// this process and checks of content, links, folder entries and journal.
TEST_P(FileRewriteKill, FileIsOldOrNewAndNothingIsLeft) {
    const KillCase c = GetParam();
    testutil::ScratchDir dir;
    const QString music = dir.path("music");
    const QString state = dir.path("state");
    ASSERT_TRUE(QDir().mkpath(music));
    const QString a = music + "/a.mp3";
    const QString b = music + "/b.mp3";
    // The old content is 24 MB; fresh is what the plan should turn it into.
    const QByteArray old = rewriteplan::OldContent(24 << 20);
    const QByteArray fresh = rewriteplan::Expected(old, c.plan);
    // Which content the file holds; compared byte for byte (quicker than hashing).
    const std::string kOld = "old";
    const std::string kNew = "new";
    // Maps the file's content to a label for clear failure messages; unexpected content is
    // reported with its size.
    const auto contentOf = [&](const QString& path) -> std::string {
        const QByteArray now = testutil::readFile(path);
        if (now == old) return kOld;
        if (now == fresh) return kNew;
        return "neither (" + std::to_string(now.size()) + " bytes)";
    };
    // The only entries expected in the music folder after any recovery: the file, and its second
    // link when there is one.
    const QStringList files = c.linked ? QStringList{"a.mp3", "b.mp3"} : QStringList{"a.mp3"};
    ASSERT_TRUE(testutil::writeFile(a, old));
    if (c.linked) {
        ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    }
    // Old content back, in the same file (so both links see it).
    const auto restore = [&] { return testutil::writeFile(a, old); };
    const auto checkAfterRecovery = [&](const std::string& content) {
        EXPECT_TRUE(content == kOld || content == kNew);
        if (c.linked) {
            EXPECT_EQ(StatOf(a).st_ino, StatOf(b).st_ino);
            EXPECT_EQ(StatOf(a).st_nlink, 2u);
        }
        EXPECT_EQ(FolderEntries(music), files);
        EXPECT_EQ(JournalFiles(state), QStringList());
    };
    // The child receives "--named" in the named cases.
    const QStringList extra = c.named ? QStringList{"--named"} : QStringList{};
    // Recovery runs in this process and must read the same state folder that the child's journal
    // writes to.
    JournalGuard journal(state);

    // A whole run names the steps to stop at.
    QElapsedTimer timer;
    timer.start();
    // A stop point of -1 runs the child to the end without stopping.
    const testutil::ProcessResult full = testutil::run(childPath(), childArgs(a, c.plan, state, -1, extra));
    const int fullMs = int(timer.elapsed());
    ASSERT_EQ(full.exitCode, 0) << full.out.toStdString() << full.err.toStdString();
    EXPECT_EQ(contentOf(a), kNew);
    checkAfterRecovery(kNew);
    const QStringList steps = stepsOf(full.out);
    // Steps are found by name in the child's output: the first Replace and the last Cleanup mark
    // where the outcome must switch from old to new.
    const int replace = int(steps.indexOf("Replace"));
    const int cleanup = int(steps.lastIndexOf("Cleanup"));
    ASSERT_GE(replace, 0);
    ASSERT_GT(cleanup, replace);
    // At least 20 blocks of the copy loop make sure that kill points fall inside it: copy-back
    // blocks for a hard-linked file, write blocks otherwise.
    ASSERT_GE(steps.count(c.linked ? "CopyBack" : "Write"), 20) << steps.join(' ').toStdString();

    const std::vector<int> points = killPoints(steps);
    for (const int point : points) {
        SCOPED_TRACE(QStringLiteral("killed at step %1 (%2)").arg(point).arg(steps[point]).toStdString());
        ASSERT_TRUE(restore());
        {
            // The child is started, stopped at the given step and killed within this scope, so it
            // is gone before the file is read.
            StoppedChild child(childArgs(a, c.plan, state, point, extra));
            ASSERT_TRUE(child.stopped()) << child.output().toStdString();
            ASSERT_TRUE(child.kill());
        }
        const std::string before = contentOf(a);
        // Renamed: old up to the rename, new after it. Copied back: old until the
        // original is touched; torn while copying back, until the recovery.
        if (!c.linked) {
            // A file that is renamed switches atomically. A child stopped at Replace has not yet
            // renamed, so the file is old up to that index and new after it.
            EXPECT_EQ(before, point > replace ? kNew : kOld);
        }
        // Past Replace a hard-linked file may be torn by the copy-back, so it is checked only
        // before.
        if (c.linked && point < replace) {
            EXPECT_EQ(before, kOld);
        }

        const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
        EXPECT_EQ(report.failed, QStringList());
        // Recovery completes a copy-back only for a hard-linked file killed from Replace up to but
        // not including the last Cleanup; exactly then it reports one completed write.
        const bool rolledForward = c.linked && point >= replace && point < cleanup;
        EXPECT_EQ(report.completed.size(), rolledForward ? 1 : 0)
            << report.completed.join('\n').toStdString();
        const std::string after = contentOf(a);
        // After recovery a hard-linked file is new from Replace on, because the copy-back is
        // completed, and a renamed file is new only after Replace.
        EXPECT_EQ(after, (c.linked ? point >= replace : point > replace) ? kNew : kOld);
        if (!c.linked) {
            // Recovery never changes the content of a renamed file; it only removes what the
            // killed write left behind.
            EXPECT_EQ(after, before);
        }
        checkAfterRecovery(after);
    }

    // Kills between the steps, at moments spread over a whole run.
    int killed = 0;
    // Five delays at k/6 of the full run's time: a 1200 ms run is killed after 200, 400, 600, 800
    // and 1000 ms. killAfter reports whether the child was killed before it finished, which is
    // counted.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(QStringLiteral("killed after %1 ms").arg(fullMs * k / 6).toStdString());
        ASSERT_TRUE(restore());
        killed += killAfter(childArgs(a, c.plan, state, -1, extra), fullMs * k / 6) ? 1 : 0;
        // A hard-linked file may be torn at this point, so its content is checked only after the
        // recovery.
        if (!c.linked) {
            const std::string before = contentOf(a);
            EXPECT_TRUE(before == kOld || before == kNew);
        }
        const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
        EXPECT_EQ(report.failed, QStringList());
        checkAfterRecovery(contentOf(a));
    }
    // The counts are recorded in the test report and printed, so a run in which few kills happened
    // can be seen.
    RecordProperty("kill_points", int(points.size()));
    RecordProperty("delay_kills", killed);
    std::printf("[          ] %zu kill points, %d delay kills, whole run %d ms\n", points.size(), killed,
                fullMs);
}

// Five cases over the renamed and the hard-linked paths, each growing or shrinking, with and
// without named temporary files. The last argument makes the name field the test name.
INSTANTIATE_TEST_SUITE_P(Rewrites, FileRewriteKill,
                         ::testing::Values(KillCase{"Renamed", false, Plan::Grow, false},
                                           KillCase{"RenamedNamedTemp", false, Plan::Shrink, true},
                                           KillCase{"HardLinked", true, Plan::Grow, false},
                                           KillCase{"HardLinkedShrinking", true, Plan::Shrink, false},
                                           KillCase{"HardLinkedNamedTemp", true, Plan::Grow, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A small folder with one file of 4 MB and the steps of its rewrite.
struct Scene {
    // The constructor runs the child once to learn the steps and then writes the old content back;
    // steps stays empty if the child prints none.
    testutil::ScratchDir dir;
    QString music = dir.path("music");
    QString state = dir.path("state");
    QString file = music + "/a.mp3";
    QByteArray old = rewriteplan::OldContent(4 << 20);
    QStringList steps;

    explicit Scene(const QStringList& extra = {}) {
        QDir().mkpath(music);
        testutil::writeFile(file, old);
        steps = stepsOf(testutil::run(childPath(), childArgs(file, Plan::Grow, state, -1, extra)).out);
        testutil::writeFile(file, old);
    }
    // Gives -1 when the step name is absent, and -1 means no stop.
    int step(const char* name) const { return int(steps.indexOf(QString::fromLatin1(name))); }
    // The temporary files in the music folder.
    QStringList temps() const {
        // Matches the temporary names the rewrite makes: ".vellum-", 16 letters or digits, ".tmp".
        return FolderEntries(music).filter(
            QRegularExpression(QStringLiteral("^\\.vellum-[A-Za-z0-9]{16}\\.tmp$")));
    }
};

TEST(FileRewriteKill, JournalOfARunningProcessIsLeftAlone) {
    Scene s;
    JournalGuard journal(s.state);
    // The child is stopped, and so still alive, at Replace: its journal record and named temporary
    // file both exist.
    StoppedChild child(childArgs(s.file, Plan::Grow, s.state, s.step("Replace")));
    ASSERT_TRUE(child.stopped());
    ASSERT_EQ(s.temps().size(), 1); // named, about to be renamed over the file
    const TFileRewrite::TRecoveryReport early = TFileRewrite::RecoverPendingWrites();
    // Recovery while the writing process is alive removes nothing and leaves its journal.
    EXPECT_EQ(early.removedLeftovers, 0);
    EXPECT_EQ(s.temps().size(), 1);
    EXPECT_EQ(JournalFiles(s.state).size(), 1);

    // Once the child is killed, its journal no longer belongs to a living process and a recovery
    // acts on it.
    ASSERT_TRUE(child.kill());
    // A record cut short by a crash is skipped; the others still count.
    QFile journalFile(s.state + "/pending-writes/" + JournalFiles(s.state).value(0));
    ASSERT_TRUE(journalFile.open(QIODevice::Append));
    // The appended line is a record without a line end, naming a percent-encoded path outside the
    // music folder; recovery must not act on it.
    journalFile.write("\nT AAAAAAAAAAAAAAAA %2Fetc%2Fpass");
    journalFile.close();
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    // Exactly the child's one temporary file is removed. The file stays old because the kill came
    // before the rename.
    EXPECT_EQ(report.removedLeftovers, 1);
    EXPECT_EQ(report.failed, QStringList());
    EXPECT_EQ(FolderEntries(s.music), QStringList{"a.mp3"});
    EXPECT_EQ(testutil::readFile(s.file), s.old);
    EXPECT_EQ(JournalFiles(s.state), QStringList());
}

// What stands at a journalled temporary name after the kill, instead of our file.
enum class Tamper { ForeignFile, HardLinked, Directory, SymbolicLink };

const char* tamperName(Tamper t) {
    switch (t) {
    case Tamper::ForeignFile:
        return "ForeignFile";
    case Tamper::HardLinked:
        return "HardLinked";
    case Tamper::Directory:
        return "Directory";
    case Tamper::SymbolicLink:
        return "SymbolicLink";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

class FileRewriteLeftovers : public ::testing::TestWithParam<Tamper> {};

TEST_P(FileRewriteLeftovers, OnlyFilesTheJournalNamesAndWeMadeAreRemoved) {
    Scene s;
    JournalGuard journal(s.state);
    // Look like ours, but no journal names them.
    const QStringList foreign = {".vellum-AAAAAAAAAAAAAAAA.tmp", ".vellum-x1Y2z3.tmp", "song.mp3.tmp"};
    for (const QString& name : foreign) ASSERT_TRUE(testutil::writeFile(s.music + "/" + name, "user data"));
    {
        StoppedChild child(childArgs(s.file, Plan::Grow, s.state, s.step("Replace")));
        ASSERT_TRUE(child.stopped());
        ASSERT_TRUE(child.kill());
    }
    // The negative lookahead drops the foreign name that matches the pattern, leaving only the
    // child's own temporary file.
    const QStringList temps = s.temps().filter(QRegularExpression("^(?!\\.vellum-AAAAAAAAAAAAAAAA)"));
    ASSERT_EQ(temps.size(), 1);
    const QString temp = s.music + "/" + temps[0];
    const QByteArray t = QFile::encodeName(temp);
    const QString kept = s.music + "/kept.bin";
    switch (GetParam()) {
    // Replacing the temp with a link to another file gives the same name a different file, which
    // recovery must leave.
    case Tamper::ForeignFile: // someone else's file under that name: not one link of ours
        ASSERT_TRUE(QFile::remove(temp));
        ASSERT_TRUE(testutil::writeFile(kept, "theirs"));
        ASSERT_EQ(::link(QFile::encodeName(kept).constData(), t.constData()), 0);
        break;
    case Tamper::HardLinked:
        // An extra link makes the temp a file with two names, no longer only the rewrite's own.
        ASSERT_EQ(::link(t.constData(), QFile::encodeName(kept).constData()), 0);
        break;
    case Tamper::Directory:
        ASSERT_TRUE(QFile::remove(temp));
        ASSERT_TRUE(QDir().mkdir(temp));
        break;
    case Tamper::SymbolicLink:
        ASSERT_TRUE(QFile::remove(temp));
        // A symbolic link to the real file must not be followed or removed.
        ASSERT_TRUE(QFile::link(s.file, temp));
        break;
    }
    const QStringList before = FolderEntries(s.music);
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    // Nothing is removed and the folder lists the same entries, yet the journal is still emptied.
    EXPECT_EQ(report.removedLeftovers, 0);
    EXPECT_EQ(FolderEntries(s.music), before);
    EXPECT_EQ(testutil::readFile(s.file), s.old);
    for (const QString& name : foreign) EXPECT_EQ(testutil::readFile(s.music + "/" + name), "user data");
    EXPECT_EQ(JournalFiles(s.state), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Tampered, FileRewriteLeftovers,
                         ::testing::Values(Tamper::ForeignFile, Tamper::HardLinked, Tamper::Directory,
                                           Tamper::SymbolicLink),
                         [](const auto& info) { return std::string(tamperName(info.param)); });

TEST(FileRewriteKill, CopyBackThatKeepsFailingIsCompletedAtTheNextStart) {
    testutil::ScratchDir dir;
    const QString a = dir.path("a.mp3");
    const QString b = dir.path("b.mp3");
    const QString state = dir.path("state");
    const QByteArray old = rewriteplan::OldContent(4 << 20);
    ASSERT_TRUE(testutil::writeFile(a, old));
    ASSERT_EQ(::link(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()), 0);
    // "--fail=CopyBack" makes every copy-back attempt fail, so the child exits with 1 after
    // reporting the I/O error and that the write will be completed later.
    const testutil::ProcessResult r =
        testutil::run(childPath(), childArgs(a, Plan::Grow, state, -1, {"--fail=CopyBack"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Input/output error")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("incomplete; it will be completed at the next start")) << r.out.toStdString();

    JournalGuard journal(state);
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    // Recovery in this process completes the write: the new content is in a, which keeps the inode
    // it shares with b, and only the two files and the state folder remain.
    EXPECT_EQ(report.completed, QStringList{"Completed the interrupted write of " + a});
    EXPECT_EQ(testutil::readFile(a), rewriteplan::Expected(old, Plan::Grow));
    EXPECT_EQ(StatOf(a).st_ino, StatOf(b).st_ino);
    EXPECT_EQ(FolderEntries(dir.path()), (QStringList{"a.mp3", "b.mp3", "state"}));
    EXPECT_EQ(JournalFiles(state), QStringList());
}

// As another user (nobody), a read-only hard-linked file: refused by default; allowed, it
// is written (by lending its owner write permission for the open) and stays read-only, also
// when the write is killed in its copy-back and completed by that user's next start.
TEST(FileRewriteKill, ReadOnlyHardLinkedFileOfAnotherUser) {
    // Needs root to chown files and run the child as another user; otherwise the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    testutil::ScratchDir dir;
    const QString music = dir.path("music");
    const QString state = dir.path("state");
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(state));
    const QString a = music + "/a.mp3";
    const QString b = music + "/b.mp3";
    const QByteArray old = rewriteplan::OldContent(4 << 20);
    const QByteArray expected = rewriteplan::Expected(old, Plan::Grow);
    const auto enc = [](const QString& p) { return QFile::encodeName(p); };
    // 0755 on the scratch folder lets the other user reach the folders inside it.
    ASSERT_EQ(::chmod(enc(dir.path()).constData(), 0755), 0);
    for (const QString& p : {music, state}) ASSERT_EQ(::chown(enc(p).constData(), kNobody, kNobody), 0);
    // Both names are removed first because ::link fails when b already exists; a is then recreated
    // owned by the other user, read-only, with b linked to it.
    const auto reset = [&] {
        QFile::remove(a);
        QFile::remove(b);
        ASSERT_TRUE(testutil::writeFile(a, old));
        ASSERT_EQ(::chown(enc(a).constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(enc(a).constData(), 0444), 0);
        ASSERT_EQ(::link(enc(a).constData(), enc(b).constData()), 0);
    };
    const QString asNobody = QStringLiteral("--as-user=%1").arg(kNobody);

    reset();
    // Without "--allow-read-only" the write is refused with a message, and the file keeps its old
    // content.
    testutil::ProcessResult r = testutil::run(childPath(), childArgs(a, Plan::Grow, state, -1, {asNobody}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(a.toUtf8() + " is read-only")) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(a), old);

    // When allowed, b shows the new content through the shared inode, and a keeps mode 0444, its
    // owner and two links.
    r = testutil::run(childPath(), childArgs(a, Plan::Grow, state, -1, {asNobody, "--allow-read-only"}));
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(b), expected);
    EXPECT_EQ(StatOf(a).st_mode & 07777, 0444u);
    EXPECT_EQ(StatOf(a).st_uid, kNobody);
    EXPECT_EQ(StatOf(a).st_nlink, 2u);
    const QStringList steps = stepsOf(r.out);

    reset();
    {
        // The middle copy-back step: the first CopyBack index plus half their count. For example,
        // a first index of 10 and six CopyBack steps give 13. This assumes the CopyBack steps are
        // consecutive.
        const int middle = int(steps.indexOf("CopyBack") + steps.count("CopyBack") / 2);
        StoppedChild child(childArgs(a, Plan::Grow, state, middle, {asNobody, "--allow-read-only"}));
        ASSERT_TRUE(child.stopped());
        ASSERT_TRUE(child.kill());
    }
    // Killed during the copy-back, the file is neither old nor new.
    EXPECT_NE(testutil::readFile(a), old);
    EXPECT_NE(testutil::readFile(a), expected);
    // Root does not touch another user's journal.
    {
        JournalGuard journal(state);
        // A recovery run by root completes nothing from a journal that belongs to the other user.
        EXPECT_EQ(TFileRewrite::RecoverPendingWrites().completed, QStringList());
    }
    // The child's "recover" mode runs the recovery as that user, which completes the write and
    // keeps the mode.
    r = testutil::run(childPath(), {"-", "recover", state, "-1", asNobody});
    EXPECT_TRUE(r.out.contains("completed: Completed the interrupted write of " + a.toUtf8()))
        << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(a), expected);
    EXPECT_EQ(StatOf(a).st_mode & 07777, 0444u);
    EXPECT_EQ(FolderEntries(music), (QStringList{"a.mp3", "b.mp3"}));
    EXPECT_EQ(JournalFiles(state), QStringList());
}

// A file of another user in a folder of its group, edited by a member of that group (nobody
// of nogroup): a renamed new copy would belong to the editor, so the new content is copied
// over the file, which keeps its owner, group and mode; killed while that happens, the next
// start of the editor completes it. Without a journal to complete it, the write is refused.
TEST(FileRewriteKill, GroupMemberEditKeepsTheOwner) {
    // Needs root to create a file owned by root in a folder the other user's group may write.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNogroup = 65534;
    testutil::ScratchDir dir;
    const QString music = dir.path("music");
    const QString state = dir.path("state");
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(state));
    const auto enc = [](const QString& p) { return QFile::encodeName(p); };
    ASSERT_EQ(::chmod(enc(dir.path()).constData(), 0755), 0);
    // The music folder belongs to root with group nogroup and mode 0775, so the group member may
    // create files there but does not own the file being edited.
    ASSERT_EQ(::chown(enc(music).constData(), 0, kNogroup), 0);
    ASSERT_EQ(::chmod(enc(music).constData(), 0775), 0);
    ASSERT_EQ(::chown(enc(state).constData(), kNobody, kNogroup), 0);
    const QString a = music + "/a.mp3";
    const QByteArray old = rewriteplan::OldContent(4 << 20);
    const QString asNobody = QStringLiteral("--as-user=%1").arg(kNobody);
    const auto reset = [&] {
        ASSERT_TRUE(testutil::writeFile(a, old));
        ASSERT_EQ(::chown(enc(a).constData(), 0, kNogroup), 0);
        ASSERT_EQ(::chmod(enc(a).constData(), 0664), 0);
    };
    const auto expectOwnerKept = [&] {
        EXPECT_EQ(StatOf(a).st_uid, 0u);
        EXPECT_EQ(StatOf(a).st_gid, kNogroup);
        EXPECT_EQ(StatOf(a).st_mode & 07777, 0664u);
        EXPECT_EQ(FolderEntries(music), QStringList{"a.mp3"});
    };

    // All three plans must keep owner, group and mode, leave no extra entry and empty the journal.
    for (const Plan plan : {Plan::Grow, Plan::Shrink, Plan::InPlace}) {
        SCOPED_TRACE(int(plan));
        reset();
        const testutil::ProcessResult r =
            testutil::run(childPath(), childArgs(a, plan, state, -1, {asNobody}));
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
        EXPECT_EQ(testutil::readFile(a), rewriteplan::Expected(old, plan));
        expectOwnerKept();
        EXPECT_EQ(JournalFiles(state), QStringList());
    }

    reset();
    const testutil::ProcessResult full =
        testutil::run(childPath(), childArgs(a, Plan::Grow, state, -1, {asNobody}));
    const QStringList steps = stepsOf(full.out);
    // At least two copy-back steps are needed so that the middle one lies inside the copy.
    ASSERT_GE(steps.count("CopyBack"), 2) << full.out.toStdString();
    reset();
    {
        const int middle = int(steps.indexOf("CopyBack") + steps.count("CopyBack") / 2);
        StoppedChild child(childArgs(a, Plan::Grow, state, middle, {asNobody}));
        ASSERT_TRUE(child.stopped());
        ASSERT_TRUE(child.kill());
    }
    const testutil::ProcessResult recovered =
        testutil::run(childPath(), {"-", "recover", state, "-1", asNobody});
    // The group member's next start completes the interrupted copy-back, and the owner is still
    // kept.
    EXPECT_TRUE(recovered.out.contains("completed: Completed the interrupted write of " + a.toUtf8()))
        << recovered.out.toStdString();
    EXPECT_EQ(testutil::readFile(a), rewriteplan::Expected(old, Plan::Grow));
    expectOwnerKept();
    EXPECT_EQ(JournalFiles(state), QStringList());

    reset();
    const testutil::ProcessResult refused =
        testutil::run(childPath(), childArgs(a, Plan::Grow, "", -1, {asNobody}));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.contains("Cannot keep the owner of " + a.toUtf8())) << refused.out.toStdString();
    EXPECT_EQ(testutil::readFile(a), old);
    expectOwnerKept();
}

} // namespace

// A save that changes three tags of one MP3 at once (ID3v2 created in front, APEv2 and ID3v1
// edited at the end), killed at every step: the file is the old or the new one, never a mix
// (a hard-linked file after the recovery, which completes its copy-back), and after the next
// start nothing is left beside it.
TEST(SaveKill, ThreeTagsOfOneFileAreOldOrNew) {
    // Runs once with a single link and once with a hard link b.mp3.
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard-linked" : "single link");
        testutil::ScratchDir dir;
        const QString music = dir.path("music");
        const QString state = dir.path("state");
        ASSERT_TRUE(QDir().mkpath(music));
        const QString file = music + "/a.mp3";
        const QByteArray old = testutil::readFile(testutil::fixturePath("mp3_apev2.mp3"));
        ASSERT_TRUE(testutil::writeFile(file, old));
        QStringList entries{"a.mp3"};
        if (linked) {
            ASSERT_EQ(
                ::link(QFile::encodeName(file).constData(), QFile::encodeName(music + "/b.mp3").constData()),
                0);
            entries << "b.mp3";
        }
        JournalGuard journal(state);
        // The save child is a separate program; its path is given by VELLUM_SAVE_CHILD.
        const QString child = QStringLiteral(VELLUM_SAVE_CHILD);

        const testutil::ProcessResult full = testutil::run(child, {file, state, "-1"});
        ASSERT_EQ(full.exitCode, 0) << full.out.toStdString() << full.err.toStdString();
        const QByteArray fresh = testutil::readFile(file);
        ASSERT_NE(fresh, old);
        const QStringList steps = stepsOf(full.out);
        // A single Create shows that all three tags are written into one new copy.
        ASSERT_EQ(steps.count("Create"), 1) << "one new copy for all three tags";
        ASSERT_TRUE(steps.contains("Replace")) << steps.join(' ').toStdString();

        for (const int point : killPoints(steps)) {
            SCOPED_TRACE(QStringLiteral("killed at step %1 (%2)").arg(point).arg(steps[point]).toStdString());
            ASSERT_TRUE(testutil::writeFile(file, old));
            {
                // The StoppedChild constructor takes the program explicitly here, since the save
                // child is not the default rewrite child.
                StoppedChild stopped({file, state, QString::number(point)}, child);
                ASSERT_TRUE(stopped.stopped()) << stopped.output().toStdString();
                ASSERT_TRUE(stopped.kill());
            }
            const QByteArray now = testutil::readFile(file);
            if (!linked) {
                // With a single link the file is old or new even before recovery, and recovery
                // must not change it.
                EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
            }
            const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
            EXPECT_EQ(report.failed, QStringList());
            const QByteArray after = testutil::readFile(file);
            EXPECT_TRUE(after == old || after == fresh) << after.size() << " bytes";
            if (!linked) {
                EXPECT_EQ(after, now);
            } else {
                // For a hard-linked file, recovery leaves b with the same content as a and keeps
                // the link count at 2.
                EXPECT_EQ(testutil::readFile(music + "/b.mp3"), after);
                EXPECT_EQ(StatOf(file).st_nlink, 2u);
            }
            EXPECT_EQ(FolderEntries(music), entries);
            EXPECT_EQ(JournalFiles(state), QStringList());
        }
    }
}
