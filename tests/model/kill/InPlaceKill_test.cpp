// Kill tests of writes in place: a region of several pages replaced in a file that keeps its
// size. A kill can leave some pages new and the rest old; after the next recovery the file
// must be the old or the new one, byte for byte, with nothing left beside it.

#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "model/RewriteTestSupport.h"
#include "model/kill/KillHarness.h"
#include "model/kill/RewritePlan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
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

struct InPlaceScene {
    testutil::ScratchDir dir;
    // The music folder holds only a.mp3, so any other entry found there after a kill or a recovery
    // fails the folder check in the tests.
    QString music = dir.path("music");
    // The state folder is where the journal is looked for; the tests require it to hold no journal
    // files once recovery has run.
    QString state = dir.path("state");
    QString file = music + "/a.mp3";
    // The old content is 8 << 20 = 8388608 bytes, which is many pages, so a kill in the middle of
    // the write can leave some pages new and others old.
    QByteArray old = rewriteplan::OldContent(8 << 20);
    // The expected bytes after a full run of the in-place plan on the old content, compared byte
    // for byte by content().
    QByteArray fresh = rewriteplan::Expected(old, Plan::InPlace);

    InPlaceScene() { QDir().mkpath(music); }
    // The first test takes the inode once before its loops and checks it after every round, so
    // each restore has to leave the file on that same inode.
    bool restore() { return testutil::writeFile(file, old); }
    std::string content() const {
        const QByteArray now = testutil::readFile(file);
        if (now == old) return "old";
        if (now == fresh) return "new";
        // Anything that is neither old nor new counts as torn, including a shorter file or an
        // unreadable one.
        return "torn";
    }
};

// The content after a kill and the recovery of the next start.
void expectOldOrNewAfterRecovery(const InPlaceScene& s, ino_t inode) {
    // Recovery runs in the test process itself, standing in for the next start after the kill.
    const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
    EXPECT_EQ(report.failed, QStringList());
    const std::string after = s.content();
    EXPECT_TRUE(after == "old" || after == "new") << after;
    // An unchanged inode shows that recovery rewrote the bytes in place rather than renaming a new
    // copy over the file.
    EXPECT_EQ(StatOf(s.file).st_ino, inode) << "written in place, never replaced";
    // No temporary copy or other leftover may remain beside the file.
    EXPECT_EQ(FolderEntries(s.music), QStringList{"a.mp3"});
    // Recovery must also consume the journal it replayed or discarded.
    EXPECT_EQ(JournalFiles(s.state), QStringList());
}

TEST(InPlaceKill, KilledAtEveryStepTheFileIsOldOrNewAfterRecovery) {
    InPlaceScene s;
    JournalGuard journal(s.state);
    ASSERT_TRUE(s.restore());
    const ino_t inode = StatOf(s.file).st_ino;

    // A run with -1 is never stopped; its printed steps give the order of steps that the kill
    // points are taken from.
    const testutil::ProcessResult full =
        testutil::run(childPath(), childArgs(s.file, Plan::InPlace, s.state, -1));
    ASSERT_EQ(full.exitCode, 0) << full.out.toStdString() << full.err.toStdString();
    EXPECT_EQ(s.content(), "new");
    EXPECT_EQ(StatOf(s.file).st_ino, inode);
    const QStringList steps = stepsOf(full.out);
    const int firstWrite = int(steps.indexOf("Write"));
    const int sync = int(steps.indexOf("Sync"));
    // indexOf returns -1 when there is no Write step, and 0 when Write comes first; both fail, so
    // at least one step comes before the first write.
    ASSERT_GT(firstWrite, 0) << "the old bytes are journalled first: " << steps.join(' ').toStdString();
    // At least three Write steps means there are kill points that fall between two blocks of the
    // write.
    ASSERT_GE(steps.count("Write"), 3) << steps.join(' ').toStdString();
    // indexOf finds the first Sync, so it must come after the first write for the torn range below
    // to exist.
    ASSERT_GT(sync, firstWrite);

    for (const int point : killPoints(steps)) {
        SCOPED_TRACE(QStringLiteral("killed at step %1 (%2)").arg(point).arg(steps[point]).toStdString());
        ASSERT_TRUE(s.restore());
        {
            // The inner block ends the child's life after the kill, before the file is read.
            StoppedChild child(childArgs(s.file, Plan::InPlace, s.state, point));
            ASSERT_TRUE(child.stopped()) << child.output().toStdString();
            ASSERT_TRUE(child.kill());
        }
        // Killed between two blocks of the write, the file is torn until the recovery.
        const std::string before = s.content();
        // With firstWrite 2 and sync 5, point 2 gives "old", points 3 and 4 give "torn", and point
        // 5 or later gives "new".
        const char* expected = point <= firstWrite ? "old" : point < sync ? "torn" : "new";
        EXPECT_EQ(before, expected);
        expectOldOrNewAfterRecovery(s, inode);
        // Before the sync recovery rolls back to the old bytes; from the sync on, the new bytes
        // stay.
        EXPECT_EQ(s.content(), point >= sync ? "new" : "old");
    }

    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(s.restore());
    ASSERT_EQ(testutil::run(childPath(), childArgs(s.file, Plan::InPlace, s.state, -1)).exitCode, 0);
    // The timed run includes process start, so the kill delays below are fractions of a whole
    // child run.
    const int fullMs = int(timer.elapsed());
    // For a full run of 600 ms the kills land at 100, 200, 300, 400 and 500 ms; at these times
    // either outcome may be right, so only old or new is required.
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(QStringLiteral("killed after %1 ms").arg(fullMs * k / 6).toStdString());
        ASSERT_TRUE(s.restore());
        killAfter(childArgs(s.file, Plan::InPlace, s.state, -1), fullMs * k / 6);
        expectOldOrNewAfterRecovery(s, inode);
    }
}

// The kill lands while the region is being written: as soon as the first page of the file
// changes, with no step of ours in between.
TEST(InPlaceKill, KilledAsSoonAsTheFirstPageChanges) {
    InPlaceScene s;
    JournalGuard journal(s.state);
    int torn = 0;
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(s.restore());
        // The inode is read again after each restore, so this test does not depend on restore
        // keeping it.
        const ino_t inode = StatOf(s.file).st_ino;
        // A descriptor of our own, opened before the child starts, lets the loop read the first
        // bytes as the child changes them.
        const int fd = ::open(QFile::encodeName(s.file).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QProcess child;
        child.start(childPath(), childArgs(s.file, Plan::InPlace, s.state, -1));
        ASSERT_TRUE(child.waitForStarted(10000));
        char first[64];
        QElapsedTimer timer;
        timer.start();
        // The loop polls without sleeping so that the kill follows the first changed bytes as
        // closely as possible; it gives up after 20 s.
        while (timer.elapsed() < 20000) {
            // Only a full 64-byte read that differs from the old first 64 bytes triggers the kill;
            // a short read just polls again.
            if (::pread(fd, first, sizeof first, 0) == qint64(sizeof first) &&
                std::memcmp(first, s.old.constData(), sizeof first) != 0) {
                ::kill(pid_t(child.processId()), SIGKILL);
                break;
            }
            // If the child finishes before any change is seen, the round checks a completed write.
            if (child.state() == QProcess::NotRunning) break;
        }
        ::close(fd);
        child.waitForFinished(60000);
        // Qt reports CrashExit for a process ended by a signal, so this counts the rounds where
        // the kill landed before exit.
        killed += child.exitStatus() == QProcess::CrashExit ? 1 : 0;
        torn += s.content() == "torn" ? 1 : 0;
        expectOldOrNewAfterRecovery(s, inode);
    }
    // The counts are only printed; the rounds pass or fail on the recovery checks alone.
    std::printf(
        "[          ] %d of 12 killed while the first page was new, %d of them torn before recovery\n",
        killed, torn);
}

// Without a journal for the old bytes, a change of many pages goes through a new copy; one
// of a single page stays in place.
TEST(InPlaceKill, WithoutAJournalOnlyOnePageIsWrittenInPlace) {
    InPlaceScene s;
    ASSERT_TRUE(s.restore());
    const ino_t inode = StatOf(s.file).st_ino;
    // An empty state path gives the child no journal, so the many-page change is expected to go
    // through a Replace step onto a new inode.
    const testutil::ProcessResult many = testutil::run(childPath(), childArgs(s.file, Plan::InPlace, "", -1));
    ASSERT_EQ(many.exitCode, 0) << many.out.toStdString();
    EXPECT_EQ(s.content(), "new");
    EXPECT_TRUE(stepsOf(many.out).contains("Replace")) << many.out.toStdString();
    EXPECT_NE(StatOf(s.file).st_ino, inode);

    ASSERT_TRUE(s.restore());
    const ino_t again = StatOf(s.file).st_ino;
    QString error;
    // Offset 4096 + 10 = 4106 lies in the second page, and the 8 bytes end at 4114, well inside
    // it, so the change touches one page only.
    ASSERT_EQ(WriteInPlace(s.file, 4096 + 10, "one page", TFileStamp::OfPath(s.file), false, &error),
              TWriteOutcome::Written)
        << error.toStdString();
    EXPECT_EQ(StatOf(s.file).st_ino, again);
    EXPECT_EQ(testutil::readFile(s.file).mid(4106, 8), "one page");
}

// A save of a new title into an MP3 whose ID3v2 tag holds a cover of 428 KB and room to
// spare: the tag is written in place, and every byte after the title moves. Killed at every
// step and as soon as the first page changes, the file read by mutagen after the recovery
// holds the old title or the new one, with the cover whole.
TEST(SaveKill, TagWithABigCoverWrittenInPlaceIsOldOrNew) {
    VELLUM_REQUIRE_MUTAGEN();
    testutil::ScratchDir dir;
    const QString music = dir.path("music");
    const QString state = dir.path("state");
    ASSERT_TRUE(QDir().mkpath(music));
    const QString file = music + "/a.mp3";
    ASSERT_TRUE(testutil::writeFile(file, testutil::readFile(testutil::fixturePath("mp3_id3v24.mp3"))));
    // The random seed is fixed at 7, so the cover is the same on every run: a four-byte header
    // followed by 428 * 1024 = 438272 random bytes. The 65536 bytes of padding leave room for a
    // longer title.
    const testutil::ProcessResult made = testutil::python(
        "import sys, random\nfrom mutagen.id3 import ID3, APIC, TIT2\nt=ID3(sys.argv[1])\n"
        "random.seed(7)\ndata=b'\\xff\\xd8\\xff\\xe0'+bytes(random.getrandbits(8) for _ in range(428*1024))\n"
        "t.delall('APIC'); t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=data))\n"
        "t.add(TIT2(encoding=3, text=['Old']))\nt.save(sys.argv[1], v1=0, padding=lambda info: 65536)",
        {file});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray old = testutil::readFile(file);
    const ino_t inode = StatOf(file).st_ino;
    const QString child = QStringLiteral(VELLUM_SAVE_CHILD);
    const QString title = QStringLiteral("A new and longer title");
    // The script prints the title and then the SHA-256 of the first cover. Standard error is
    // merged in, so a file that fails to parse shows as text that matches neither expected result.
    const auto seen = [&] {
        const testutil::ProcessResult m = testutil::python(
            "import sys, hashlib\nfrom mutagen.id3 import ID3\nt=ID3(sys.argv[1])\n"
            "print(t['TIT2'].text[0]); print(hashlib.sha256(t.getall('APIC')[0].data).hexdigest())",
            {file});
        return QString::fromUtf8(m.out + m.err).trimmed();
    };
    const QString oldSeen = seen();
    ASSERT_TRUE(oldSeen.startsWith("Old\n")) << oldSeen.toStdString();
    // Section 1 is the second line, the cover's hash, which every later check must find unchanged.
    const QString cover = oldSeen.section('\n', 1);
    JournalGuard journal(state);

    const testutil::ProcessResult full = testutil::run(child, {file, state, "-1", title});
    ASSERT_EQ(full.exitCode, 0) << full.out.toStdString() << full.err.toStdString();
    const QByteArray fresh = testutil::readFile(file);
    // The same size and inode show that the longer title fit into the padding and the tag was
    // rewritten in place.
    ASSERT_EQ(fresh.size(), old.size()) << "written in place";
    ASSERT_EQ(StatOf(file).st_ino, inode);
    ASSERT_EQ(seen(), title + "\n" + cover);
    const QStringList steps = stepsOf(full.out);
    // A Journal step is required, so the kill points include moments after the old bytes were
    // saved.
    ASSERT_TRUE(steps.contains("Journal")) << steps.join(' ').toStdString();

    const auto check = [&](const std::string& how) {
        SCOPED_TRACE(how);
        const TFileRewrite::TRecoveryReport report = TFileRewrite::RecoverPendingWrites();
        EXPECT_EQ(report.failed, QStringList());
        const QByteArray now = testutil::readFile(file);
        // The bytes are checked first, then mutagen's reading, so a file that is byte-equal but
        // unparsable would still fail.
        EXPECT_TRUE(now == old || now == fresh) << "neither old nor new";
        const QString m = seen();
        EXPECT_TRUE(m == "Old\n" + cover || m == title + "\n" + cover) << m.toStdString();
        EXPECT_EQ(FolderEntries(music), QStringList{"a.mp3"});
        EXPECT_EQ(JournalFiles(state), QStringList());
    };
    for (const int point : killPoints(steps)) {
        ASSERT_TRUE(testutil::writeFile(file, old));
        {
            // The save child is passed explicitly, with the kill point as the third argument in
            // place of -1.
            StoppedChild stopped({file, state, QString::number(point), title}, child);
            ASSERT_TRUE(stopped.stopped()) << stopped.output().toStdString();
            ASSERT_TRUE(stopped.kill());
        }
        check("killed at step " + std::to_string(point) + " " + steps[point].toStdString());
    }
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(testutil::writeFile(file, old));
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        QProcess p;
        p.start(child, {file, state, "-1", title});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Here a whole first page is compared with the old one, rather than 64 bytes.
        QByteArray page(4096, 0);
        QElapsedTimer timer;
        timer.start();
        // The loop condition also ends the polling when the child exits, after which check() sees
        // a completed save.
        while (timer.elapsed() < 20000 && p.state() != QProcess::NotRunning) {
            if (::pread(fd, page.data(), page.size(), 0) == page.size() && page != old.left(4096)) {
                ::kill(pid_t(p.processId()), SIGKILL);
                break;
            }
        }
        ::close(fd);
        p.waitForFinished(60000);
        check("killed when the first page changed, round " + std::to_string(round));
    }
}

} // namespace
