// Folder walk and background reading: order, placeholders, cancel, bad folders and files.

#include "FilelistSupport.h"
#include "common/TestUtil.h"
#include "filelist/FileTree.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"

#include "service/ReadMetaData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testutil::fixturePath;
using testutil::ScratchDir;

namespace {

// top: a.mp3 b.flac notes.txt; sub/c.ogg; sub/deeper/d.m4a; sub2/e.wv
struct TLibrary {
    ScratchDir dir;
    TLibrary() {
        QDir(dir.path()).mkpath(QStringLiteral("sub/deeper"));
        QDir(dir.path()).mkpath(QStringLiteral("sub2"));
        QDir(dir.path()).mkpath(QStringLiteral("empty"));
        dir.copy(fixturePath("mp3_id3v1.mp3"), "a.mp3");
        dir.copy(fixturePath("flac.flac"), "b.flac");
        testutil::writeFile(dir.path("notes.txt"), "not music");
        dir.copy(fixturePath("vorbis.ogg"), "sub/c.ogg");
        dir.copy(fixturePath("aac.m4a"), "sub/deeper/d.m4a");
        dir.copy(fixturePath("wavpack.wv"), "sub2/e.wv");
    }
    QString root() const { return dir.path() + QLatin1Char('/'); }
};

QStringList names(const TRecordList& list) {
    QStringList out;
    for (const TMetaData& r : list) out << r.Name;
    return out;
}

// n copies of one fixture, named track01.mp3 ...
QString manyFiles(const ScratchDir& dir, int n) {
    for (int i = 1; i <= n; ++i)
        dir.copy(fixturePath("mp3_id3v1.mp3"), QStringLiteral("track%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    return dir.path();
}

} // namespace

TEST(FolderScan, FlatAndRecursiveWalksFindTheSupportedFilesInOrder) {
    TLibrary lib;
    const QString root = lib.root();
    struct Case {
        bool recurse;
        QStringList expected;
    } cases[] = {
        {false, {"a.mp3", "b.flac"}},
        // Files of a folder before its subfolders, depth-first.
        {true, {"a.mp3", "b.flac", "sub/c.ogg", "sub/deeper/d.m4a", "sub2/e.wv"}},
    };
    for (const Case& c : cases) {
        TRecordList list;
        TFolderScan scan(list);
        scan.RunBlocking(lib.dir.path(), {c.recurse, 2});
        QStringList expected;
        for (const QString& e : c.expected) expected << root + e;
        EXPECT_EQ(names(list), expected) << "recurse " << c.recurse;
        EXPECT_EQ(scan.Folder(), root);
        EXPECT_EQ(list.PlaceholderCount(), 0);
        for (const TMetaData& r : list) {
            EXPECT_EQ(r.ReadMode, ReadMode()) << r.Name.toStdString();
            EXPECT_EQ(r.Size, QFileInfo(r.Name).size()) << r.Name.toStdString();
            EXPECT_GT(r.Time, 0) << r.Name.toStdString();
        }
        EXPECT_EQ(list.At(0).GetField("ARTIST"), "Test Artist");
    }
}

TEST(FolderScan, WalkAloneGivesPlaceholdersWithOnlyTheirNames) {
    TLibrary lib;
    TRecordList list;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(list, stopped);
    QList<int> counts;
    walker.SetFoundHandler([&](int count, const QString&) { counts << count; });
    walker.Walk(lib.dir.path(), true);
    ASSERT_EQ(list.Count(), 5);
    EXPECT_EQ(walker.FolderCount(), 5); // top, empty, sub, sub/deeper, sub2
    EXPECT_EQ(counts.last(), 5);
    for (const TMetaData& r : list) {
        EXPECT_TRUE(r.Placeholder);
        EXPECT_EQ(r.FieldsCount(), 0);
        EXPECT_EQ(r.Size, 0);
        EXPECT_EQ(r.Info, "< No info >");
    }
    // A stopped walk adds nothing more.
    TRecordList second;
    std::atomic<bool> stop{true};
    TFolderWalker stoppedWalker(second, stop);
    stoppedWalker.Walk(lib.dir.path(), true);
    EXPECT_EQ(second.Count(), 0);
}

TEST(FolderScan, CancelAfterNLeavesTheRestAsPlaceholdersInTheirPlaces) {
    ScratchDir dir;
    manyFiles(dir, 12);
    for (int threads : {1, 3}) {
        TRecordList list;
        TFolderScan scan(list);
        int seen = 0;
        scan.RunBlocking(dir.path(), {false, threads}, [&](int done, int count) {
            EXPECT_EQ(count, 12);
            seen = done;
            if (done == 4) scan.Cancel();
        });
        ASSERT_EQ(list.Count(), 12);
        const int read = 12 - list.PlaceholderCount();
        if (threads == 1)
            EXPECT_EQ(read, 4);
        else {
            // Records already being read when Cancel came still finish.
            EXPECT_GE(read, 4);
            EXPECT_LE(read, 4 + threads - 1);
        }
        EXPECT_EQ(seen, read);
        for (int i = 0; i < 12; ++i) {
            const TMetaData& r = list.At(i);
            EXPECT_EQ(FileNamePart(r.Name),
                      QStringLiteral("track%1.mp3").arg(i + 1, 2, 10, QLatin1Char('0')));
            if (r.Placeholder) {
                EXPECT_EQ(r.FieldsCount(), 0);
            }
        }
        // Selecting a placeholder reads it; a read record is left alone.
        int placeholder = -1, readOne = -1;
        for (int i = 0; i < 12; ++i) (list.At(i).Placeholder ? placeholder : readOne) = i;
        ASSERT_GE(placeholder, 0);
        ASSERT_GE(readOne, 0);
        EXPECT_EQ(RereadSelection(list, {placeholder, readOne}), QList<int>{placeholder});
        EXPECT_EQ(list.At(placeholder).ReadMode, ReadMode());
        EXPECT_EQ(list.At(placeholder).GetField("TITLE"), "Test Tone");
    }
}

TEST(FolderScan, BackgroundScanReportsProgressAndFinishes) {
    filelisttest::ensureApp();
    ScratchDir dir;
    manyFiles(dir, 7);
    TRecordList list;
    TFolderScan scan(list);
    QList<int> done;
    int lastPercent = -1, finished = 0, found = 0;
    QObject::connect(&scan, &TFolderScan::Progress, [&](int d, int count, int percent) {
        EXPECT_EQ(count, 7);
        done << d;
        lastPercent = percent;
    });
    QObject::connect(&scan, &TFolderScan::Finished, [&] { ++finished; });
    QObject::connect(&scan, &TFolderScan::FilesFound, [&](int count, const QString&) { found = count; });
    ASSERT_TRUE(scan.Start(dir.path(), {false, 2}));
    EXPECT_TRUE(scan.IsRunning());
    EXPECT_FALSE(scan.Start(dir.path())) << "a second scan while one runs is refused";
    scan.Wait();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(scan.IsRunning());
    EXPECT_EQ(found, 7);
    ASSERT_FALSE(done.isEmpty());
    EXPECT_EQ(done.last(), 7);
    EXPECT_EQ(lastPercent, 100);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(list.PlaceholderCount(), 0);

    // An empty folder starts no reader but still reports the end.
    ScratchDir empty;
    ASSERT_TRUE(scan.Start(empty.path()));
    EXPECT_FALSE(scan.IsRunning());
    QElapsedTimer t;
    t.start();
    while (finished < 2 && t.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(list.Count(), 0);
}

TEST(FolderScan, UnreadableFolderVanishedAndBrokenFilesDoNotStopTheScan) {
    TLibrary lib;
    QDir(lib.dir.path()).mkpath("locked");
    lib.dir.copy(fixturePath("mp3_cbr.mp3"), "locked/hidden.mp3");
    testutil::writeFile(lib.dir.path("broken.mp3"), QByteArray(5000, '\xff'));
    testutil::writeFile(lib.dir.path("zero.flac"), QByteArray());
    ASSERT_TRUE(QFile::setPermissions(lib.dir.path("locked"), QFileDevice::Permissions()));

    TRecordList list;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(list, stopped);
    walker.Walk(lib.dir.path(), true);
    // The file disappears between the walk and the read.
    ASSERT_TRUE(QFile::remove(lib.dir.path("sub/c.ogg")));
    TScanReader::Run(list, stopped, 2);
    QFile::setPermissions(lib.dir.path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString root = lib.root();
    const int vanished = list.IndexOfName(root + "sub/c.ogg");
    ASSERT_GE(vanished, 0);
    EXPECT_EQ(list.At(vanished).Size, -1);
    EXPECT_EQ(list.At(vanished).FieldsCount(), 0);
    EXPECT_FALSE(list.At(vanished).Placeholder) << "a vanished file is read (as missing), not left as placeholder";
    const int broken = list.IndexOfName(root + "broken.mp3");
    ASSERT_GE(broken, 0);
    EXPECT_EQ(list.At(broken).Size, 5000);
    ASSERT_GE(list.IndexOfName(root + "zero.flac"), 0);
    EXPECT_EQ(list.At(list.IndexOfName(root + "zero.flac")).Size, 0);
    // Everything else was read normally, after the bad entries too.
    EXPECT_EQ(list.At(list.IndexOfName(root + "sub/deeper/d.m4a")).GetField("ARTIST"), "Test Artist");
    EXPECT_GT(list.At(list.IndexOfName(root + "sub2/e.wv")).Time, 0);
    const bool hiddenListed = list.IndexOfName(root + "locked/hidden.mp3") >= 0;
    if (filelisttest::runningAsRoot())
        GTEST_LOG_(INFO) << "running as root: folder permissions do not apply, locked folder listed="
                         << hiddenListed;
    else
        EXPECT_FALSE(hiddenListed);
    EXPECT_EQ(list.PlaceholderCount(), 0);
}

TEST(FolderScan, SymlinkLoopIsWalkedOnce) {
    TLibrary lib;
    ASSERT_TRUE(QFile::link(lib.dir.path(), lib.dir.path("sub/back")));
    TRecordList list;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(list, stopped);
    walker.Walk(lib.dir.path(), true);
    EXPECT_EQ(list.Count(), 5);
}

TEST(FolderScan, ChangedReadModeRereadsOnSelection) {
    TLibrary lib;
    TRecordList list;
    TFolderScan scan(list);
    const int before = ReadMode();
    SetReadMode(rmID3v2);
    scan.RunBlocking(lib.dir.path(), {false, 1});
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(RereadSelection(list, {0, 1}).isEmpty());
    SetReadMode(rmID3v1);
    list.SetGroupLabels(0, "keep", {});
    EXPECT_EQ(RereadSelection(list, {0}), QList<int>{0});
    EXPECT_EQ(list.At(0).ReadMode, rmID3v1);
    EXPECT_EQ(list.GroupLabel(0), "keep");
    EXPECT_EQ(list.At(0).GetField("COMMENT"), "ID3v1 comment");
    EXPECT_EQ(list.At(1).ReadMode, rmID3v2) << "not selected, not read again";
    SetReadMode(before);
}

TEST(FolderScan, CorpusFolderScansWithoutCrash) {
    TRecordList list;
    TFolderScan scan(list);
    scan.RunBlocking(testutil::corpusPath(""), {true, 0});
    EXPECT_GT(list.Count(), 10);
    EXPECT_EQ(list.PlaceholderCount(), 0);
}
