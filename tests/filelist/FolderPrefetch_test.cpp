// Listing folders ahead of the walk changes nothing the walk finds: the same files in the same
// order, the same folders counted, loops ended and unreadable folders reported, with no
// threads, a few or many.

#include "FilelistSupport.h"
#include "common/TestUtil.h"
#include "filelist/FolderPrefetch.h"
#include "filelist/FolderScan.h"
#include "filelist/RecordList.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::ScratchDir;

namespace {
struct TWalked {
    QStringList Files;
    int Folders = 0;
    int Unreadable = 0;
};

TWalked walk(const QString& root, int threads) {
    TRecordList unused;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(unused, stopped);
    TWalked out;
    walker.SetFileSink([&out](const QString& path) { out.Files << path; });
    walker.SetPrefetchThreads(threads);
    walker.Walk(root, true);
    out.Folders = walker.Report().Folders;
    out.Unreadable = walker.Report().Unreadable;
    return out;
}

// A tree of uneven depth and width: names whose order differs by case, a deep chain, empty
// folders, files beside folders at every level.
void makeTree(const ScratchDir& dir) {
    const auto file = [&dir](const QString& path) {
        QDir().mkpath(QFileInfo(dir.path(path)).absolutePath());
        ASSERT_TRUE(testutil::writeFile(dir.path(path), "not really music"));
    };
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < (a % 4) + 1; ++b)
            for (int t = 0; t < 3; ++t)
                file(QStringLiteral("Artist %1/%2 album %3/track %4.mp3")
                         .arg(a)
                         .arg(b % 2 ? QStringLiteral("b") : QStringLiteral("B"))
                         .arg(b)
                         .arg(t));
    QString deep = QStringLiteral("deep");
    for (int level = 0; level < 20; ++level) {
        file(deep + QStringLiteral("/level %1.flac").arg(level));
        deep += QStringLiteral("/d");
    }
    // Hundreds of subfolders in one: queueing them grows the prefetch's tables as it goes.
    for (int w = 0; w < 300; ++w) file(QStringLiteral("wide/sub %1/one.mp3").arg(w));
    QDir().mkpath(dir.path("empty/also empty"));
    file(QStringLiteral("root.mp3"));
    file(QStringLiteral("Artist 3/loose.ogg"));
}
} // namespace

TEST(FolderPrefetch, TheWalkFindsTheSameFilesInTheSameOrderWithAnyNumberOfThreads) {
    ScratchDir dir;
    makeTree(dir);
    // A link back up the tree: the walk ends the loop the same way with or without threads.
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                        QFile::encodeName(dir.path("Artist 5/back up")).constData()),
              0);
    const TWalked alone = walk(dir.path(), 0);
    ASSERT_GT(alone.Files.size(), 60);
    for (const int threads : {1, 2, 8, 32}) {
        const TWalked ahead = walk(dir.path(), threads);
        EXPECT_EQ(ahead.Files, alone.Files) << threads;
        EXPECT_EQ(ahead.Folders, alone.Folders) << threads;
        EXPECT_EQ(ahead.Unreadable, alone.Unreadable) << threads;
    }
}

TEST(FolderPrefetch, AnUnreadableFolderIsReportedAsWithoutThreads) {
    if (filelisttest::runningAsRoot()) GTEST_SKIP() << "root reads every folder";
    ScratchDir dir;
    makeTree(dir);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path("Artist 7")).constData(), 0), 0);
    const TWalked alone = walk(dir.path(), 0);
    const TWalked ahead = walk(dir.path(), 4);
    ::chmod(QFile::encodeName(dir.path("Artist 7")).constData(), 0700);
    EXPECT_EQ(alone.Unreadable, 1);
    EXPECT_EQ(ahead.Unreadable, 1);
    EXPECT_EQ(ahead.Files, alone.Files);
}

TEST(FolderPrefetch, ThreadsListTheSubfoldersOfWhatTheWalkTook) {
    ScratchDir dir;
    makeTree(dir);
    TFolderPrefetch prefetch(3, 100);
    const QString root = dir.path() + QLatin1Char('/');
    const TFolderEntries top = prefetch.List(root);
    ASSERT_TRUE(top.Ok);
    // The root's subfolders and theirs are listed without the walk asking.
    ASSERT_TRUE(testutil::eventually([&] { return prefetch.Prefetched() >= top.Folders.size(); }));
    EXPECT_LE(prefetch.Threads(), 3);
    for (const QString& name : top.Folders) {
        const TFolderEntries sub = prefetch.List(root + name + QLatin1Char('/'));
        EXPECT_TRUE(sub.Ok) << name.toStdString();
        EXPECT_EQ(sub.Files, ListFolder(root + name + QLatin1Char('/')).Files) << name.toStdString();
    }
    // A folder with no subfolders starts no thread.
    TFolderPrefetch idle(8, 10);
    EXPECT_TRUE(idle.List(dir.path("empty/also empty/")).Ok);
    EXPECT_EQ(idle.Threads(), 0);
}
