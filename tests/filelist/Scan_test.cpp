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
#include <unistd.h>

using testutil::fixturePath;
using testutil::ScratchDir;

namespace {

// top: a.mp3 b.flac notes.txt; sub/c.ogg; sub/deeper/d.m4a; sub2/e.wv
struct TLibrary {
    ScratchDir dir;
    // Besides the layout above, an empty folder is made. Scans thus find five supported files in
    // five folders, top included, and skip notes.txt.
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
    // The folder path with a trailing slash, the form in which record names and Folder() are
    // compared.
    QString root() const { return dir.path() + QLatin1Char('/'); }
};

QStringList names(const TRecordList& list) {
    QStringList out;
    for (const TMetaData& r : list) out << r.Name;
    return out;
}

// n copies of one fixture, named track01.mp3 ...
QString manyFiles(const ScratchDir& dir, int n) {
    // Numbers are zero-padded to two digits so that name order matches number order, e.g. track09
    // before track10.
    for (int i = 1; i <= n; ++i)
        dir.copy(fixturePath("mp3_id3v1.mp3"), QStringLiteral("track%1.mp3").arg(i, 2, 10, QLatin1Char('0')));
    return dir.path();
}

} // namespace

// Each case scans with two threads. Files of a folder come before its subfolders, notes.txt is
// left out and the empty folder adds nothing. Every record must be read under the current read
// mode, with its on-disk size and a positive length.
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
        // Returns only once the scan has ended, so the list is checked right after.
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

// A reference scan keeps its records. Then, with one and with four threads, the Consumer must
// receive each record once, in index order 0 to 39 and equal to the reference, while the list slot
// keeps only the path and no fields.
TEST(FolderScan, ConsumerGetsEveryRecordInListOrderAndTheListKeepsOnlyPaths) {
    ScratchDir dir;
    manyFiles(dir, 40);
    // The reference: the same scan keeping its records.
    TRecordList kept;
    TFolderScan(kept).RunBlocking(dir.path(), {false, 1});
    ASSERT_EQ(kept.Count(), 40);

    for (const int threads : {1, 4}) {
        TRecordList list;
        TFolderScan scan(list);
        TScanOptions options(false, threads);
        QList<int> order;
        QList<TMetaData> handed;
        options.Consumer = [&](int index, const TMetaData& record) {
            order << index;
            handed << record;
        };
        scan.RunBlocking(dir.path(), options);
        ASSERT_EQ(handed.size(), 40) << "threads " << threads;
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(order[i], i);
            EXPECT_EQ(handed[i].Name, kept.At(i).Name);
            EXPECT_EQ(handed[i].GetField("ARTIST"), kept.At(i).GetField("ARTIST"));
            EXPECT_EQ(handed[i].Time, kept.At(i).Time);
            EXPECT_FALSE(handed[i].Placeholder);
            // Handed on, the slot keeps its path and nothing else.
            EXPECT_EQ(list.At(i).Name, kept.At(i).Name);
            EXPECT_EQ(list.At(i).FieldsCount(), 0);
        }
    }
}

// The progress callback cancels once five records are done. The Consumer is still called for all
// 20 positions in order. Unread records arrive as placeholders: at least one, and at most 15,
// since five were read.
TEST(FolderScan, ConsumerStillGetsTheUnreadRecordsAfterAStop) {
    ScratchDir dir;
    manyFiles(dir, 20);
    TRecordList list;
    TFolderScan scan(list);
    TScanOptions options(false, 2);
    QList<int> order;
    int placeholders = 0;
    options.Consumer = [&](int index, const TMetaData& record) {
        order << index;
        if (record.Placeholder) ++placeholders;
    };
    scan.RunBlocking(dir.path(), options, [&](int done, int) {
        if (done == 5) scan.Cancel();
    });
    ASSERT_EQ(order.size(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
    EXPECT_GT(placeholders, 0);
    EXPECT_LE(placeholders, 15);
}

// A walk without reading fills the list with placeholders: a name only, size 0, no fields and the
// "< No info >" text. FolderCount includes the empty folder, and the found handler's last count
// equals the files added.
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

// Cancel comes from the progress callback at four records done, while count always reports all
// twelve files. With one thread exactly four are read. With three, records already in progress
// still finish, so up to 4 + 2 = 6. The done count must equal the records read, and every record
// stays at the position of its file name.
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
        // The conditional picks which variable to assign, so the loop leaves the last placeholder
        // index and the last read index.
        for (int i = 0; i < 12; ++i) (list.At(i).Placeholder ? placeholder : readOne) = i;
        ASSERT_GE(placeholder, 0);
        ASSERT_GE(readOne, 0);
        // RereadSelection returns only the indices it read again: the placeholder, which then has
        // the current read mode and the fixture's title.
        EXPECT_EQ(RereadSelection(list, {placeholder, readOne}), QList<int>{placeholder});
        EXPECT_EQ(list.At(placeholder).ReadMode, ReadMode());
        EXPECT_EQ(list.At(placeholder).GetField("TITLE"), "Test Tone");
    }
}

// Start runs the scan in the background and refuses a second Start while it runs. Progress must
// rise, never falling, to 7 of 7 at 100 percent. Finished fires once and FilesFound reports all 7.
TEST(FolderScan, BackgroundScanReportsProgressAndFinishes) {
    filelisttest::ensureApp();
    ScratchDir dir;
    manyFiles(dir, 7);
    TRecordList list;
    TFolderScan scan(list);
    QList<int> done;
    int lastPercent = -1, finished = 0, found = 0;
    QObject::connect(&scan, &TFolderScan::Progress, [&](int d, int count, int percent) {
        // The count is of the files found so far: the walk may still be going.
        EXPECT_LE(d, count);
        EXPECT_LE(count, 7);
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

    // An empty folder reports the end too.
    ScratchDir empty;
    // Start returns before the scan ends here, so events are processed until the second Finished
    // arrives, for at most five seconds.
    ASSERT_TRUE(scan.Start(empty.path()));
    QElapsedTimer t;
    t.start();
    while (finished < 2 && t.elapsed() < 5000) QCoreApplication::processEvents();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(scan.IsRunning());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(scan.Report().Problem, TScanReport::TProblem::None);
}

namespace {

// Polls done, letting queued events run for up to 10 ms between checks so signals reach the test's
// lambdas. Returns false once ms milliseconds (20 s by default) pass without success.
bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
} // namespace

// Ten folders of 300 hard links to one fixture give 3000 entries while storing one file's data,
// and source.bin is the one skipped file. The AfterFound hook holds the walk at 1500 files found.
// The BeforeRead hook holds the reader about to read index 1000. The test watches rows and reads
// while the rest is pending.
TEST(FolderScan, RowsArriveWhileTheWalkGoesOnAndFillInTheirSlots) {
    filelisttest::ensureApp();
    // A few thousand entries: hard links of one fixture in ten folders.
    ScratchDir dir;
    const QString source = dir.copy(fixturePath("mp3_id3v1.mp3"), "source.bin");
    const int folders = 10, perFolder = 300;
    QStringList expected;
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("album%1/").arg(f, 2, 10, QLatin1Char('0'));
        QDir(dir.path()).mkpath(folder);
        for (int i = 0; i < perFolder; ++i) {
            const QString name = folder + QStringLiteral("t%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
            ASSERT_EQ(::link(source.toLocal8Bit().constData(), dir.path(name).toLocal8Bit().constData()), 0);
            expected << dir.path(name);
        }
    }
    const int total = folders * perFolder;

    // The walk is held after half the files, the reading at position 1000.
    testutil::Gate walkGate, readGate;
    TScanOptions options;
    options.Threads = 3;
    // Called with the running count of files found; waiting here stalls the walk, so IsWalkDone
    // stays false.
    options.Hooks.AfterFound = [&](int found) {
        if (found == total / 2) walkGate.wait();
    };
    // Called before a record is read; waiting here stalls the thread about to read index 1000.
    options.Hooks.BeforeRead = [&](int index) {
        if (index == 1000) readGate.wait();
    };
    TRecordList list;
    TFolderScan scan(list);
    int finished = 0;
    QList<int> read;
    int rowsAddedTo = 0;
    QObject::connect(&scan, &TFolderScan::Finished, [&] { ++finished; });
    QObject::connect(&scan, &TFolderScan::RecordsRead, [&](const QList<int>& indices) { read << indices; });
    QObject::connect(&scan, &TFolderScan::RowsAdded, [&](int first, int count) {
        EXPECT_EQ(first, rowsAddedTo) << "rows are added at the end, in order";
        rowsAddedTo = first + count;
    });
    ASSERT_TRUE(scan.Start(dir.path(), options));

    // Half the folder is in the list and being read while the walk waits.
    ASSERT_TRUE(waitUntil([&] { return walkGate.reached() && list.Count() == total / 2; }));
    EXPECT_FALSE(scan.IsWalkDone());
    ASSERT_TRUE(waitUntil([&] { return read.size() >= 10; }));
    EXPECT_EQ(finished, 0);
    // Every index reported through RecordsRead already holds a read record.
    for (int i : read) EXPECT_FALSE(list.At(i).Placeholder);
    walkGate.release();

    // Every file is listed; the reading waits at position 1000.
    ASSERT_TRUE(waitUntil([&] { return readGate.reached() && list.Count() == total; }));
    ASSERT_TRUE(waitUntil([&] { return scan.IsWalkDone(); }));
    EXPECT_EQ(finished, 0);
    // Placeholders remain because reading is held at index 1000.
    EXPECT_GT(list.PlaceholderCount(), 0);
    readGate.release();
    scan.Wait();

    EXPECT_EQ(finished, 1);
    // Once both gates are open, rows were added in one run up to 3000, names keep the walk's
    // order, and RecordsRead reported 3000 indices spanning 0 to 2999.
    EXPECT_EQ(rowsAddedTo, total);
    EXPECT_EQ(names(list), expected);
    EXPECT_EQ(list.PlaceholderCount(), 0);
    EXPECT_EQ(scan.ReadCount(), total);
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read.size(), total);
    EXPECT_EQ(read.front(), 0);
    EXPECT_EQ(read.back(), total - 1);
    EXPECT_EQ(list.At(total - 1).GetField("ARTIST"), "Test Artist");
    EXPECT_EQ(scan.Report().Found, total);
    EXPECT_EQ(scan.Report().Skipped, 1); // source.bin
}

// In both blocks Cancel is called while a gate holds a scan thread. Then the gate is released so
// the held thread goes on and meets the cancel, and Wait returns once the scan has ended.
TEST(FolderScan, CancelDuringTheWalkReadsWhatWasFoundAndLaterCancelStopsTheReading) {
    filelisttest::ensureApp();
    ScratchDir dir;
    manyFiles(dir, 40);
    {
        // Cancel while the walk waits after 15 files: those 15 are all read.
        testutil::Gate gate;
        TScanOptions options;
        options.Recurse = false;
        options.Threads = 2;
        options.Hooks.AfterFound = [&](int found) {
            if (found == 15) gate.wait();
        };
        TRecordList list;
        TFolderScan scan(list);
        ASSERT_TRUE(scan.Start(dir.path(), options));
        ASSERT_TRUE(waitUntil([&] { return gate.reached(); }));
        scan.Cancel();
        gate.release();
        scan.Wait();
        // The walk stops at the 15 files found, so the list has no slots for the other 25.
        EXPECT_EQ(list.Count(), 15);
        EXPECT_EQ(list.PlaceholderCount(), 0);
    }
    {
        // Cancel once the walk is done, while the reading waits at position 10: the rest
        // stay placeholders in their places.
        testutil::Gate gate;
        TScanOptions options;
        options.Recurse = false;
        options.Threads = 1;
        options.Hooks.BeforeRead = [&](int index) {
            if (index == 10) gate.wait();
        };
        TRecordList list;
        TFolderScan scan(list);
        ASSERT_TRUE(scan.Start(dir.path(), options));
        ASSERT_TRUE(waitUntil([&] { return gate.reached() && scan.IsWalkDone(); }));
        scan.Cancel();
        gate.release();
        scan.Wait();
        ASSERT_EQ(list.Count(), 40);
        // Index 10 itself is not read: its BeforeRead hook was waiting when Cancel came, so 40 -
        // 10 = 30 placeholders.
        EXPECT_EQ(list.PlaceholderCount(), 30);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(list.At(i).Placeholder, i >= 10) << i;
    }
}

// Adds three files the scan skips besides notes.txt, and a folder without permissions.
// SkippedKinds groups skipped files by lower-cased extension, with ".hidden" and "README" both
// counted under the empty kind.
TEST(FolderScan, ReportSaysWhatTheFolderIsAndWhatWasLeftOut) {
    filelisttest::ensureApp();
    TLibrary lib;
    testutil::writeFile(lib.dir.path("cover.JPG"), "jpeg");
    testutil::writeFile(lib.dir.path("sub/.hidden"), "x");
    testutil::writeFile(lib.dir.path("sub/README"), "x");
    QDir(lib.dir.path()).mkpath("locked");
    // With no permissions, the folder is reported as unreadable with a trailing slash, unless the
    // tests run as root.
    ASSERT_TRUE(QFile::setPermissions(lib.dir.path("locked"), QFileDevice::Permissions()));

    TRecordList list;
    TFolderScan scan(list);
    ASSERT_TRUE(scan.Start(lib.dir.path(), {true, 2}));
    scan.Wait();
    QFile::setPermissions(lib.dir.path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const TScanReport& report = scan.Report();
    EXPECT_EQ(report.Problem, TScanReport::TProblem::None);
    EXPECT_EQ(report.Found, 5);
    EXPECT_EQ(report.Skipped, 4);
    const QMap<QString, int> kinds = {{"txt", 1}, {"jpg", 1}, {"", 2}};
    EXPECT_EQ(report.SkippedKinds, kinds);
    QStringList skipped = report.SkippedNames;
    skipped.sort();
    EXPECT_EQ(skipped, QStringList({lib.root() + "cover.JPG", lib.root() + "notes.txt",
                                    lib.root() + "sub/.hidden", lib.root() + "sub/README"}));
    if (filelisttest::runningAsRoot()) {
        GTEST_LOG_(INFO) << "running as root: folder permissions do not apply";
    } else {
        EXPECT_EQ(report.Unreadable, 1);
        EXPECT_EQ(report.UnreadableFolders, QStringList{lib.root() + "locked/"});
    }

    // The opened folder itself: missing, a file, or closed to us.
    const struct {
        QString path;
        TScanReport::TProblem problem;
    } cases[] = {
        {lib.dir.path("nowhere"), TScanReport::TProblem::Missing},
        {lib.dir.path("notes.txt"), TScanReport::TProblem::NotAFolder},
        {lib.dir.path("sub"), TScanReport::TProblem::None},
    };
    // Start is accepted even for a bad path; the problem is known once Finished arrives.
    // CheckFolder must classify the path the same way without scanning.
    for (const auto& c : cases) {
        int finished = 0;
        // Connected per case and disconnected after, so each case counts only its own Finished.
        const QMetaObject::Connection connection =
            QObject::connect(&scan, &TFolderScan::Finished, [&] { ++finished; });
        ASSERT_TRUE(scan.Start(c.path, {false, 1}));
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        QObject::disconnect(connection);
        EXPECT_EQ(scan.Report().Problem, c.problem) << c.path.toStdString();
        EXPECT_EQ(CheckFolder(c.path), c.problem) << c.path.toStdString();
    }
    // Each Start begins a new list: of the five records from the first scan, none remain.
    EXPECT_EQ(list.Count(), 1) << "sub holds one music file of its own";
    QDir(lib.dir.path()).mkpath("closed");
    // With write permission alone, the folder cannot be listed, so CheckFolder reports Unreadable
    // unless the tests run as root.
    ASSERT_TRUE(QFile::setPermissions(lib.dir.path("closed"), QFileDevice::WriteOwner));
    const TScanReport::TProblem closed = CheckFolder(lib.dir.path("closed"));
    QFile::setPermissions(lib.dir.path("closed"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!filelisttest::runningAsRoot()) {
        EXPECT_EQ(closed, TScanReport::TProblem::Unreadable);
    }
}

// Walk and read run as separate steps so a file can be removed in between. Bad entries stay as
// records: the removed file gets size -1 and no fields but is not a placeholder. The broken file
// keeps its size, the empty file has size 0, and the files after them are still read.
TEST(FolderScan, UnreadableFolderVanishedAndBrokenFilesDoNotStopTheScan) {
    TLibrary lib;
    QDir(lib.dir.path()).mkpath("locked");
    lib.dir.copy(fixturePath("mp3_cbr.mp3"), "locked/hidden.mp3");
    // 5000 filler bytes under an .mp3 name; the read must get past it and keep the size.
    testutil::writeFile(lib.dir.path("broken.mp3"), QByteArray(5000, '\xff'));
    testutil::writeFile(lib.dir.path("zero.flac"), QByteArray());
    ASSERT_TRUE(QFile::setPermissions(lib.dir.path("locked"), QFileDevice::Permissions()));

    TRecordList list;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(list, stopped);
    walker.Walk(lib.dir.path(), true);
    // The file disappears between the walk and the read.
    ASSERT_TRUE(QFile::remove(lib.dir.path("sub/c.ogg")));
    // Reads the walked placeholders with two threads, sharing the walk's stop flag.
    TScanReader::Run(list, stopped, 2);
    QFile::setPermissions(lib.dir.path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString root = lib.root();
    const int vanished = list.IndexOfName(root + "sub/c.ogg");
    ASSERT_GE(vanished, 0);
    EXPECT_EQ(list.At(vanished).Size, -1);
    EXPECT_EQ(list.At(vanished).FieldsCount(), 0);
    EXPECT_FALSE(list.At(vanished).Placeholder)
        << "a vanished file is read (as missing), not left as placeholder";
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

// The link sub/back points at the top folder. The walk must end that loop, so the five files are
// listed once and not again through sub/back.
TEST(FolderScan, SymlinkLoopIsWalkedOnce) {
    TLibrary lib;
    ASSERT_TRUE(QFile::link(lib.dir.path(), lib.dir.path("sub/back")));
    TRecordList list;
    std::atomic<bool> stopped{false};
    TFolderWalker walker(list, stopped);
    walker.Walk(lib.dir.path(), true);
    EXPECT_EQ(list.Count(), 5);
}

// Each read record keeps the read mode it was read under. RereadSelection rereads selected records
// whose mode differs from the current one. Under the same mode nothing is reread. After the
// switch, record 0 is reread with the ID3v1 comment and keeps its group label. The mode saved at
// the start is restored at the end.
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

// The first five type numbers must count as network file systems; the commented local types and 0
// must not.
TEST(FolderScan, NetworkFileSystemsGetManyReadingThreads) {
    struct TCase {
        qint64 type;
        bool network;
    };
    for (const TCase c : {TCase{0x6969, true},
                          {0xFF534D42, true},
                          {0xFE534D42, true},
                          {0x517B, true},
                          {0x65735546, true},
                          {0xEF53, false} /* ext4 */,
                          {0x01021994, false} /* tmpfs */,
                          {0x9123683E, false} /* btrfs */,
                          {0x58465342, false} /* xfs */,
                          {0, false}})
        EXPECT_EQ(TScanReader::IsNetworkFileSystemType(c.type), c.network) << std::hex << c.type;
    // The test's own folder is on a local disk; a missing one is treated as local.
    ScratchDir dir;
    EXPECT_EQ(TScanReader::DefaultThreadsFor(dir.path()), TScanReader::DefaultThreads());
    EXPECT_EQ(TScanReader::DefaultThreadsFor(dir.path("missing")), TScanReader::DefaultThreads());
}
