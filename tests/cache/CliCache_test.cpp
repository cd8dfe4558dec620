#include "cache/RecordCache.h"

#include "CacheSupport.h"

#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace cachetest;
using testutil::ScratchDir;

namespace {

// The CLI with its cache in a folder of the test's (never the user's).
struct TCliHome {
    ScratchDir dir;
    testutil::ScopedEnv home{"VELLUMTONE_HOME", QString()};
    testutil::ScopedEnv xdg;
    explicit TCliHome(const QString& below = QStringLiteral("xdg"))
        : xdg("XDG_CACHE_HOME", dir.path(below)) {}
    QString cacheFile() const { return dir.path("xdg/vellumtone/records.sqlite"); }
};

testutil::ProcessResult cli(const QStringList& args) {
    return testutil::run(testutil::cliPath(), args);
}

} // namespace

TEST(CliCache, ScanUsesTheCacheUnlessToldNotAndCacheClearEmptiesIt) {
    if (fixturesAge() < 10) GTEST_SKIP() << "the fixtures were made a moment ago";
    TCliHome home;
    const QStringList scan{"scan", "--json", "--recursive", fixturesFolder()};
    const auto uncached = cli(scan + QStringList{"--no-cache"});
    ASSERT_EQ(uncached.exitCode, 0) << uncached.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.cacheFile())) << "--no-cache leaves no cache";
    const int files = int(testutil::jsonLines(uncached.out).size());
    ASSERT_GT(files, 30);

    for (int round = 0; round < 2; ++round) {
        const auto cached = cli(scan);
        EXPECT_EQ(cached.exitCode, 0);
        EXPECT_EQ(cached.out, uncached.out) << "round " << round;
        EXPECT_EQ(cached.err, "");
        const auto info = cli({"cache", "info"});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(info.out, home.cacheFile().toUtf8() + "\n" + QByteArray::number(files) + " entries\n");
    }
    TRecordCache cache(home.cacheFile());
    const auto clear = cli({"cache", "clear"});
    EXPECT_EQ(clear.exitCode, 0) << clear.err.toStdString();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cli({"cache", "info"}).out, home.cacheFile().toUtf8() + "\n0 entries\n");
    EXPECT_EQ(cli({"cache", "tidy"}).exitCode, 2);
    EXPECT_EQ(cli({"cache"}).exitCode, 2);
}

TEST(CliCache, AnUnusableCacheSaysSoOnceAndTheScanGoesOn) {
    TCliHome home(QStringLiteral("file/xdg"));
    ASSERT_TRUE(testutil::writeFile(home.dir.path("file"), "a file, not a folder"));
    const QStringList scan{"scan", "--json", "--recursive", fixturesFolder()};
    const auto uncached = cli(scan + QStringList{"--no-cache"});
    const auto cached = cli(scan);
    EXPECT_EQ(cached.exitCode, uncached.exitCode);
    EXPECT_EQ(cached.out, uncached.out);
    EXPECT_EQ(cached.err.count("The record cache is off: "), 1) << cached.err.toStdString();
    const auto clear = cli({"cache", "clear"});
    EXPECT_EQ(clear.exitCode, 1);
    EXPECT_EQ(clear.err.count("The record cache is off: "), 1) << clear.err.toStdString();
}

// Two processes scanning into one cache at the same time, again and again: each gives what a
// fresh read gives, and the file stays whole with every entry.
TEST(CliCache, TwoProcessesScanIntoOneCacheAtOnce) {
    if (fixturesAge() < 10) GTEST_SKIP() << "the fixtures were made a moment ago";
    TCliHome home;
    const QStringList folders{fixturesFolder(), QStringLiteral(VELLUM_CORPUS_DIR)};
    QList<QByteArray> expected;
    int files = 0;
    for (const QString& folder : folders) {
        expected << cli({"scan", "--json", "--recursive", "--no-cache", folder}).out;
        files += int(testutil::jsonLines(expected.last()).size());
    }
    for (int round = 0; round < 3; ++round) {
        QList<QProcess*> running;
        for (const QString& folder : folders) {
            auto* p = new QProcess;
            p->start(testutil::cliPath(), {"scan", "--json", "--recursive", folder});
            running << p;
        }
        for (int i = 0; i < running.size(); ++i) {
            QProcess* p = running[i];
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->readAllStandardOutput(), expected[i]) << "round " << round;
            EXPECT_FALSE(p->readAllStandardError().contains("record cache"));
            delete p;
        }
    }
    TCacheFile db(home.cacheFile());
    EXPECT_EQ(db.text(QStringLiteral("PRAGMA integrity_check")), "ok");
    // Files of the corpus the reader cannot open are not kept.
    const qint64 unreadable = expected[1].count("\"Cannot open\"");
    EXPECT_EQ(db.number(QStringLiteral("SELECT count(*) FROM records")), files - unreadable);
}

// A scan under a clock that runs ahead of the file system's (faketime): the entry of a file the
// file system dates after the scan's true time would be taken as settled, and a later change in
// the same second would never be seen. The scan measures the lead and stores no such entry.
TEST(CliCache, AClockAheadOfTheFileSystemKeepsNoUnsettledEntry) {
    if (testutil::run(QStringLiteral("faketime"), {"-f", "+30s", "true"}).exitCode != 0) {
        if (qgetenv("CI") == "true") FAIL() << "faketime is missing";
        GTEST_SKIP() << "faketime is missing";
    }
    TCliHome home;
    ScratchDir lib;
    const QString mp3 = lib.copy(testutil::fixturePath("mp3_id3v1.mp3"), "tone.mp3");
    // Ten seconds ahead on the file system's clock, thirty behind the scan's.
    ASSERT_TRUE(setTimes(mp3, WallClockNs() + 10'000'000'000LL));
    const auto scan = testutil::run(QStringLiteral("faketime"),
                                    {"-f", "+30s", testutil::cliPath(), "scan", "--json", lib.path()});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    EXPECT_EQ(testutil::jsonLines(scan.out).size(), 1);
    EXPECT_EQ(cli({"cache", "info"}).out, home.cacheFile().toUtf8() + "\n0 entries\n");
}
