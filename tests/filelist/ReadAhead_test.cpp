// Fetching ahead of the readers: every file once, never further ahead than the window, and a
// stop that does not wait for the rest.

#include "common/TestUtil.h"
#include "filelist/ReadAhead.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testutil::eventually;
using testutil::fixturePath;
using testutil::ScratchDir;

namespace {
std::vector<QString> files(const ScratchDir& dir, int n) {
    std::vector<QString> out;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("%1.mp3").arg(i);
        dir.copy(fixturePath("mp3_id3v24.mp3"), name);
        out.push_back(dir.path(name));
    }
    return out;
}
} // namespace

TEST(ReadAhead, FetchesEveryFileOnceWithinTheWindowAsTheReadersMove) {
    ScratchDir dir;
    const std::vector<QString> paths = files(dir, 60);
    TReadAhead ahead(4, 10);
    ahead.AddAll(paths);
    ahead.Finish();
    // Nobody reads yet: only the window is fetched.
    ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 10; }));
    QThread::msleep(50);
    EXPECT_EQ(ahead.Fetched(), 10);
    // The readers take the first 25: the window moves with them, and the files they took
    // already are not fetched (10 more: positions 25 to 34).
    // (One step: taken one by one, the window would let the threads fetch some of them.)
    ahead.Taken(24);
    ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 20; }));
    QThread::msleep(50);
    EXPECT_EQ(ahead.Fetched(), 20);
    for (int i = 25; i < 60; ++i) ahead.Taken(i);
    ahead.Stop();
    EXPECT_LE(ahead.Fetched(), 60);
}

TEST(ReadAhead, MissingFoldersAndSpecialFilesAreSkippedAndStopEndsAtOnce) {
    ScratchDir dir;
    std::vector<QString> paths = files(dir, 3);
    paths.push_back(dir.path("gone.mp3"));
    paths.push_back(dir.path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.path("pipe.mp3")).constData(), 0600), 0);
    paths.push_back(dir.path("pipe.mp3"));
    {
        TReadAhead ahead(3, 100);
        for (const QString& p : paths) ahead.Add(p);
        ahead.Finish();
        // A FIFO is opened without blocking and left alone.
        ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 6; })) << ahead.Fetched();
    }
    // Stop with files still to come and threads waiting for the window.
    TReadAhead waiting(4, 1);
    waiting.AddAll(files(dir, 5));
    ASSERT_TRUE(eventually([&] { return waiting.Fetched() == 1; }));
    waiting.Stop();
    EXPECT_EQ(waiting.Fetched(), 1);
}

TEST(ReadAhead, HeldUntilReleasedAndSkipsWhatTheCacheHolds) {
    ScratchDir dir;
    const std::vector<QString> paths = files(dir, 10);
    TReadAhead ahead(3, 100, true);
    ahead.AddAll(paths);
    ahead.Finish();
    QThread::msleep(50);
    EXPECT_EQ(ahead.Fetched(), 0);
    // The odd files are "in the cache".
    ahead.Release([&paths](const QByteArray& path) {
        for (size_t i = 1; i < paths.size(); i += 2)
            if (path == QFile::encodeName(paths[i])) return true;
        return false;
    });
    ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 5; }));
    QThread::msleep(50);
    EXPECT_EQ(ahead.Fetched(), 5);
}

TEST(ReadAhead, SkippedFilesKeepTheirPositionsAndCostNoThreads) {
    ScratchDir dir;
    const std::vector<QString> paths = files(dir, 10);
    const auto odd = [&paths](const QByteArray& path) {
        for (size_t i = 1; i < paths.size(); i += 2)
            if (path == QFile::encodeName(paths[i])) return false;
        return true;
    };
    // Only odd positions are fetched, within two positions of the readers: at first
    // position 1, after the readers took six files position 7 (9 is beyond the window).
    TReadAhead ahead(3, 2, true);
    ahead.Release(odd);
    for (const QString& p : paths) ahead.Add(p);
    ahead.Finish();
    ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 1; }));
    ahead.Taken(5);
    ASSERT_TRUE(eventually([&] { return ahead.Fetched() == 2; }));
    QThread::msleep(50);
    EXPECT_EQ(ahead.Fetched(), 2);
    EXPECT_LE(ahead.Threads(), 3);

    // A library the cache holds whole starts no thread at all.
    TReadAhead held(24, 100, true);
    held.AddAll(paths);
    held.Release([](const QByteArray&) { return true; });
    held.Add(dir.path("more.mp3"));
    held.Finish();
    EXPECT_EQ(held.Threads(), 0);
    EXPECT_EQ(held.Fetched(), 0);
}
