#include "cache/RecordCache.h"
#include "cache/RecordCodec.h"
#include "model/CodePages.h"
#include "model/NativeName.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "service/ServiceOptions.h"

#include "CacheSupport.h"
#include "model/RewriteTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace cachetest;
using testutil::ScratchDir;

namespace {

constexpr qint64 kSecond = 1'000'000'000;

// Replaces bytes of a file by as many others, in place or as a new file (a new inode) renamed
// over it, and puts its modification time back: only the change time (and the inode) tell.
void rewriteBehindOurBack(const QString& path, const QByteArray& from, const QByteArray& to, bool newInode) {
    ASSERT_EQ(from.size(), to.size());
    const qint64 mtime = mtimeNs(path);
    QByteArray bytes = testutil::readFile(path);
    const qsizetype at = bytes.indexOf(from);
    ASSERT_GE(at, 0) << path.toStdString() << " holds no " << from.toStdString();
    bytes.replace(at, to.size(), to);
    if (newInode) {
        ASSERT_TRUE(testutil::writeFile(path + ".new", bytes));
        ASSERT_EQ(::rename(QFile::encodeName(path + ".new").constData(), QFile::encodeName(path).constData()),
                  0);
    } else {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(to), to.size());
    }
    ASSERT_TRUE(setTimes(path, mtime));
}

int indexOfName(const TRecordList& list, const QString& path) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.At(i).Name == path) return i;
    return -1;
}

bool renameFile(const QString& from, const QString& to) {
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A made-up record under a made-up path for the writers of the concurrency tests.
void storeMadeUp(TCacheScan& scan, const QString& path, int n) {
    TMetaData r;
    r.Placeholder = false;
    r.Kind = QStringLiteral("mp3");
    r.Size = 1000 + n;
    r.ReadMode = qint8(ReadMode());
    r.Fields = {{QStringLiteral("TITLE"), QStringLiteral("Title %1").arg(n)},
                {QStringLiteral("COMMENT"), QString(200 + n % 50, QLatin1Char('x'))}};
    TFileStamp stamp;
    stamp.Size = r.Size;
    stamp.MtimeNs = stamp.CtimeNs = 1'000'000'000 * kSecond;
    stamp.Inode = quint64(n);
    stamp.Device = 7;
    stamp.TakenNs = WallClockNs();
    scan.Store(path, stamp, r);
}

} // namespace

// The decisive one: whatever happened to the files, a scan through the cache gives what reading
// every file gives, member by member; and it serves every file that did not change.
TEST(RecordCache, CachedScansMatchFreshReadsThroughEveryKindOfChange) {
    ensureApp();
    TLibrary lib;
    ScratchDir home;
    // The files were copied a moment ago: settled at once, or nothing would be stored.
    const auto cache = cacheIn(home.path("cache"), 0);
    const int total = int(lib.files.size());

    expectSameLists(scanBlocking(lib.root(), true, cache), scanBlocking(lib.root(), true), "first scan");
    EXPECT_EQ(cache->LastScan().Stored, total);
    EXPECT_EQ(cache->LastScan().Hits, 0);
    expectSameLists(scanBlocking(lib.root(), true, cache), scanBlocking(lib.root(), true), "second scan");
    EXPECT_EQ(cache->LastScan().Hits, total);
    EXPECT_EQ(cache->LastScan().Stored, 0);

    // Written by us, keeping the file's date (and, with the tag's padding, its size).
    const QString ours = lib.path("mp3_id3v23.mp3");
    {
        const TServiceOptions before = ServiceOptions();
        TServiceOptions keep = before;
        keep.KeepDate = true;
        SetServiceOptions(keep);
        TMetaData r = ReadMetaData(ours, true);
        r.SetField(QStringLiteral("TITLE"), QStringLiteral("Saved by us"));
        QString error;
        EXPECT_TRUE(SaveMetaData(ours, kSaveNormal, r, false, false, &error)) << error.toStdString();
        SetServiceOptions(before);
    }
    // Changed behind our back: same size, same modification time, in place or as a new file.
    const QString inPlace = lib.path("flac.flac");
    rewriteBehindOurBack(inPlace, "Test Tone", "Best Tone", false);
    const QString replaced = lib.path("mp3_id3v24.mp3");
    rewriteBehindOurBack(replaced, "Test Tone", "Rest Tone", true);
    int changed = 3;
    // By another tagger, its date put back.
    const QString peer = lib.path("vorbis.ogg");
    if (testutil::haveMutagen()) {
        const auto m = testutil::python("import mutagen, os, sys\np = sys.argv[1]\nst = os.stat(p)\n"
                                        "f = mutagen.File(p)\nf['title'] = 'Peer title'\nf.save()\n"
                                        "os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))",
                                        {peer});
        EXPECT_EQ(m.exitCode, 0) << m.err.toStdString();
        ++changed;
    }
    // Renamed, deleted, and two files that swap their names.
    ASSERT_TRUE(renameFile(lib.path("sub/flac_rich.flac"), lib.path("sub/flac_rich renamed.flac")));
    ASSERT_TRUE(QFile::remove(lib.path("wma.wma")));
    ASSERT_TRUE(renameFile(lib.path("mp3_cbr.mp3"), lib.path("swap.tmp")));
    ASSERT_TRUE(renameFile(lib.path("mp3_vbr.mp3"), lib.path("mp3_cbr.mp3")));
    ASSERT_TRUE(renameFile(lib.path("swap.tmp"), lib.path("mp3_vbr.mp3")));
    changed += 3; // the new name and the two swapped

    // The window's scan after the changes.
    const TRecordList fresh = scanBlocking(lib.root(), true);
    ASSERT_EQ(fresh.Count(), total - 1);
    expectSameLists(scanThreaded(lib.root(), true, cache), fresh, "after the changes");
    EXPECT_EQ(cache->LastScan().Hits, total - 1 - changed);
    EXPECT_EQ(cache->LastScan().Stored, changed);
    EXPECT_EQ(cache->LastScan().Deleted, 2) << "the old name and the deleted file";
    EXPECT_EQ(cache->Count(), total - 1);

    // The changes were real ones: the records show them.
    EXPECT_EQ(fresh.At(indexOfName(fresh, ours)).GetField("TITLE"), "Saved by us");
    EXPECT_EQ(fresh.At(indexOfName(fresh, inPlace)).GetField("TITLE"), "Best Tone");
    EXPECT_TRUE(fresh.At(indexOfName(fresh, replaced)).GetField("TITLE").startsWith("Rest Tone"));
    if (testutil::haveMutagen()) {
        EXPECT_EQ(fresh.At(indexOfName(fresh, peer)).GetField("TITLE"), "Peer title");
    }

    // And now every file is served again.
    expectSameLists(scanBlocking(lib.root(), true, cache), fresh, "served again");
    EXPECT_EQ(cache->LastScan().Hits, total - 1);
}

// Files that changed less than the settling time before they were read would be served after a
// change in the same tick of a coarse clock: they are neither stored nor served.
TEST(RecordCache, FilesChangedJustBeforeTheScanAreReadAgain) {
    TLibrary lib;
    ScratchDir home;
    const qint64 copied = WallClockNs();
    const auto cache = cacheIn(home.path("cache"));
    const TRecordList first = scanBlocking(lib.root(), true, cache);
    const TRecordList second = scanBlocking(lib.root(), true, cache);
    if (WallClockNs() - copied > TRecordCache::kSettleNs * 3 / 4) GTEST_SKIP() << "the machine was too slow";
    EXPECT_EQ(cache->LastScan().Hits, 0);
    EXPECT_EQ(cache->LastScan().Stored, 0);
    expectSameLists(second, scanBlocking(lib.root(), true), "young files");
}

// A clock running ahead of the file system's (a faked or drifting one) would date the entries
// of files changed a moment ago as settled; measured against a file the scan touches, the lead
// is taken off, and such files are neither stored nor served.
TEST(RecordCache, AClockAheadOfTheFileSystemsDoesNotSettleYoungFiles) {
    TLibrary lib;
    ScratchDir home;
    const qint64 copied = WallClockNs();
    const auto cache = cacheIn(home.path("cache"));
    cache->SetClock([] { return WallClockNs() + 3 * kSecond; });
    scanBlocking(lib.root(), true, cache);
    if (WallClockNs() - copied > TRecordCache::kSettleNs * 3 / 4) GTEST_SKIP() << "the machine was too slow";
    EXPECT_GE(cache->LastClockLeadNs(), 2 * kSecond);
    EXPECT_EQ(cache->LastScan().Stored, 0);
    const TRecordList second = scanBlocking(lib.root(), true, cache);
    EXPECT_EQ(cache->LastScan().Hits, 0);
    expectSameLists(second, scanBlocking(lib.root(), true), "young files, clock ahead");
    // The wall clock agrees with the file system: no lead.
    const auto plain = cacheIn(home.path("plain"));
    scanBlocking(lib.root(), true, plain);
    EXPECT_LT(plain->LastClockLeadNs(), kSecond / 10);
}

// A stored record with one byte changed on disk is not served: its checksum fails, the file is
// read again, and the damaged entry is dropped (here replaced by the fresh record).
TEST(RecordCache, AnEntryWithAFlippedByteIsDropped) {
    if (fixturesAge() < 10) GTEST_SKIP() << "the fixtures were made a moment ago";
    const QString target = fixturesFolder() + QStringLiteral("/mp3_id3v1.mp3");
    const TMetaData fresh = ReadMetaData(target);
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"));
    scanBlocking(fixturesFolder(), false, cache);
    ASSERT_GT(cache->LastScan().Stored, 10);
    {
        TCacheFile file(cache->File());
        const QString where = QStringLiteral(" FROM records WHERE path = x'%1'")
                                  .arg(QString::fromLatin1(NativeName(target).toHex()));
        QByteArray record =
            QByteArray::fromHex(file.text(QStringLiteral("SELECT hex(record)") + where).toLatin1());
        // "Test Tone" -> "Test Tonf": the same length, a plausible title.
        const qsizetype at = record.indexOf("Test Tone");
        ASSERT_GT(at, 0);
        record[at + 8] = 'f';
        ASSERT_TRUE(
            file.exec(QStringLiteral("UPDATE records SET record = ?2 WHERE path = ?1"), target, record));
    }
    const TRecordList list = scanBlocking(fixturesFolder(), false, cache);
    expectSameRecord(list.At(indexOfName(list, target)), fresh, QStringLiteral("flipped byte"));
    // The damaged entry is gone: what is stored now is the fresh record.
    TCacheFile file(cache->File());
    const QString where = QStringLiteral(" FROM records WHERE path = x'%1'")
                              .arg(QString::fromLatin1(NativeName(target).toHex()));
    const QByteArray now =
        QByteArray::fromHex(file.text(QStringLiteral("SELECT hex(record)") + where).toLatin1());
    EXPECT_FALSE(now.contains("Test Tonf"));
    TMetaData decoded;
    EXPECT_TRUE(DecodeRecord(now, decoded));
}

// A file dated in the future (a clock that was ahead, or a date set by another program) cannot
// prove that it has not changed since: it is read each time. One dated long ago is served.
TEST(RecordCache, FilesDatedInTheFutureAreReadEveryTime) {
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    const QString future = lib.path("opus.opus");
    const QString past = lib.path("speex.spx");
    ASSERT_TRUE(setTimes(future, WallClockNs() + 24 * 3600 * kSecond));
    ASSERT_TRUE(setTimes(past, 946'684'800 * kSecond)); // 2000-01-01
    scanBlocking(lib.root(), true, cache);
    const TRecordList cached = scanBlocking(lib.root(), true, cache);
    EXPECT_EQ(cache->LastScan().Hits, int(lib.files.size()) - 1);
    expectSameLists(cached, scanBlocking(lib.root(), true), "dated files");
}

// Entries as the cache file holds them, changed one column at a time: only an entry whose stamp
// equals the file's, taken clearly after the file's last change and not after now, is served.
// The served record here is a decoy (another file's), so serving shows.
TEST(RecordCache, OnlyAnEntryThatMatchesAndHasSettledIsServed) {
    if (fixturesAge() < 10) GTEST_SKIP() << "the fixtures were made a moment ago";
    const QString target = fixturesFolder() + QStringLiteral("/mp3_id3v23.mp3");
    TMetaData decoy = ReadMetaData(fixturesFolder() + QStringLiteral("/flac.flac"));
    decoy.Size = QFileInfo(target).size();
    const QByteArray decoyBytes = EncodeRecord(decoy);
    const QString settled = QStringLiteral("taken = max(mtime, ctime) + 3000000000");
    const qint64 otherMode = TRecordCache::CurrentProfile() ^ 1;
    struct TCase {
        const char* name;
        QString set;
        bool served;
    };
    const QList<TCase> cases = {
        {"settled", settled, true},
        {"taken in the same second as the change", QStringLiteral("taken = max(mtime, ctime) + 1000000000"),
         false},
        {"taken in the future (the clock was set back since)",
         QStringLiteral("taken = %1").arg(WallClockNs() + 3600 * kSecond), false},
        {"other size", settled + QStringLiteral(", size = size + 1"), false},
        {"other modification time", settled + QStringLiteral(", mtime = mtime + 1"), false},
        {"other change time", settled + QStringLiteral(", ctime = ctime - 1"), false},
        {"other inode", settled + QStringLiteral(", inode = inode + 1"), false},
        {"other device", settled + QStringLiteral(", device = device + 1"), false},
        {"other read mode", settled + QStringLiteral(", profile = %1").arg(otherMode), false},
    };
    const TMetaData fresh = ReadMetaData(target);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir home;
        const auto cache = cacheIn(home.path("cache"));
        scanBlocking(fixturesFolder(), false, cache);
        ASSERT_GT(cache->LastScan().Stored, 10);
        {
            TCacheFile file(cache->File());
            ASSERT_TRUE(file.exec(QStringLiteral("UPDATE records SET record = ?2, ") + c.set +
                                      QStringLiteral(" WHERE path = ?1"),
                                  target, decoyBytes));
        }
        const TRecordList list = scanBlocking(fixturesFolder(), false, cache);
        const TMetaData& got = list.At(indexOfName(list, target));
        if (c.served) {
            EXPECT_EQ(got.Kind, "flac");
            EXPECT_EQ(got.Name, target);
        } else {
            expectSameRecord(got, fresh, QString::fromLatin1(c.name));
        }
    }
    // Bytes that do not decode are read again (and replaced).
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"));
    scanBlocking(fixturesFolder(), false, cache);
    TCacheFile(cache->File())
        .exec(QStringLiteral("UPDATE records SET record = ?2, ") + settled +
                  QStringLiteral(" WHERE path = ?1"),
              target, QByteArray::fromHex("01ff"));
    const TRecordList list = scanBlocking(fixturesFolder(), false, cache);
    expectSameRecord(list.At(indexOfName(list, target)), fresh, QStringLiteral("undecodable"));
    EXPECT_EQ(cache->LastScan().Stored, 1);
}

TEST(RecordCache, RecordsOfAnotherReadModeOrCodePageAreNotServed) {
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    const int total = int(lib.files.size());
    const int mode = ReadMode();
    const int codePage = AnsiCodePage();
    scanBlocking(lib.root(), true, cache);

    SetReadMode(rmID3v1);
    const TRecordList v1 = scanBlocking(lib.root(), true);
    expectSameLists(scanBlocking(lib.root(), true, cache), v1, "ID3v1 mode, first");
    EXPECT_EQ(cache->LastScan().Hits, 0);
    expectSameLists(scanBlocking(lib.root(), true, cache), v1, "ID3v1 mode, again");
    EXPECT_EQ(cache->LastScan().Hits, total);

    // One entry per file: the other mode's records replaced the first ones.
    SetReadMode(mode);
    const TRecordList v2 = scanBlocking(lib.root(), true);
    expectSameLists(scanBlocking(lib.root(), true, cache), v2, "back to the first mode");
    EXPECT_EQ(cache->LastScan().Hits, 0);
    EXPECT_EQ(cache->Count(), total);
    int differ = 0;
    for (int i = 0; i < total; ++i) differ += v1.At(i).Fields.size() != v2.At(i).Fields.size() ? 1 : 0;
    EXPECT_GT(differ, 0) << "the two modes must give other records for some fixtures";

    SetAnsiCodePage(1251);
    expectSameLists(scanBlocking(lib.root(), true, cache), scanBlocking(lib.root(), true), "code page 1251");
    EXPECT_EQ(cache->LastScan().Hits, 0);
    SetAnsiCodePage(codePage);
}

// The date is local time: records read in another time zone are not served, so a cached
// record shows the date a fresh read in today's zone shows.
TEST(RecordCache, DatesFollowTheTimeZoneOfTheScan) {
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    const int total = int(lib.files.size());
    const auto inZone = [&](const char* zone, int hits) {
        const testutil::ScopedEnv tz("TZ", QString::fromLatin1(zone));
        ::tzset();
        const TRecordList cached = scanBlocking(lib.root(), true, cache);
        EXPECT_EQ(cache->LastScan().Hits, hits) << zone;
        expectSameLists(cached, scanBlocking(lib.root(), true), QString::fromLatin1(zone));
        return cached;
    };
    const TRecordList utc = inZone("UTC", 0);
    const TRecordList tokyo = inZone("Asia/Tokyo", 0);
    EXPECT_NEAR(tokyo.At(0).Date - utc.At(0).Date, 9.0 / 24, 1e-6);
    inZone("Asia/Tokyo", total);
    inZone("UTC", 0);
    ::tzset();
}

TEST(RecordCache, OnlyACompleteWalkDeletesEntriesAndOnlyOfWhatItWalked) {
    ensureApp();
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    const int total = int(lib.files.size());
    scanBlocking(lib.root(), true, cache);
    ASSERT_EQ(cache->Count(), total);
    ASSERT_TRUE(QFile::remove(lib.path("aac.aac")));
    ASSERT_TRUE(QFile::remove(lib.path("sub/tta_ape.tta")));

    // Without recursion only the folder's own files are looked at.
    scanBlocking(lib.root(), false, cache);
    EXPECT_EQ(cache->LastScan().Deleted, 1);
    EXPECT_EQ(cache->Count(), total - 1);

    // A walk cancelled before its end does not know what is gone.
    {
        testutil::Gate gate;
        TScanOptions options(true, 2);
        options.Cache = cache;
        options.Hooks.AfterFound = [&](int found) {
            if (found == 3) gate.wait();
        };
        TRecordList list;
        TFolderScan scan(list);
        ASSERT_TRUE(scan.Start(lib.root(), options));
        while (!gate.reached()) std::this_thread::yield();
        scan.Cancel();
        gate.release();
        scan.Wait();
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(cache->LastScan().Deleted, 0);
        EXPECT_EQ(cache->Count(), total - 1);
    }
    // The blocking scan too, cancelled from another thread during its walk.
    {
        TRecordList list;
        TFolderScan scan(list);
        TScanOptions options(true, 2);
        options.Cache = cache;
        // The walk calls the found handler every 10 files; a cancel there ends it.
        QObject::connect(&scan, &TFolderScan::FilesFound, [&](int count, const QString&) {
            if (count >= 10) scan.Cancel();
        });
        scan.RunBlocking(lib.root(), options);
        EXPECT_LT(list.Count(), total - 2);
        EXPECT_EQ(cache->LastScan().Deleted, 0);
    }

    scanBlocking(lib.root(), true, cache);
    EXPECT_EQ(cache->LastScan().Deleted, 1);
    EXPECT_EQ(cache->Count(), total - 2);
}

TEST(RecordCache, OurOwnWritesMakeTheCacheForgetTheFile) {
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    const int total = int(lib.files.size());
    scanBlocking(lib.root(), true, cache);
    SetWriteObserver([cache](const QString& path) { cache->Forget({path}); });
    const QString saved = lib.path("flac.flac");
    const QString stripped = lib.path("mp3_id3v24.mp3");
    TMetaData r = ReadMetaData(saved, true);
    r.SetField(QStringLiteral("TITLE"), QStringLiteral("New"));
    EXPECT_TRUE(SaveMetaData(saved, kSaveNormal, r, false, false));
    EXPECT_TRUE(RemoveTagsFromFile(stripped));
    // A save that fails changes nothing and forgets nothing.
    EXPECT_FALSE(SaveMetaData(lib.path("missing.mp3"), kSaveNormal, r, false, false));
    SetWriteObserver({});
    EXPECT_EQ(cache->Count(), total - 2);
    TCacheFile file(cache->File());
    EXPECT_EQ(file.number(QStringLiteral("SELECT count(*) FROM records WHERE path = ?1"), saved), 0);
    EXPECT_EQ(file.number(QStringLiteral("SELECT count(*) FROM records WHERE path = ?1"), stripped), 0);
    expectSameLists(scanBlocking(lib.root(), true, cache), scanBlocking(lib.root(), true),
                    "after our writes");
    EXPECT_EQ(cache->LastScan().Hits, total - 2);
}

TEST(RecordCache, ClearEmptiesIt) {
    TLibrary lib;
    ScratchDir home;
    const auto cache = cacheIn(home.path("cache"), 0);
    scanBlocking(lib.root(), true, cache);
    ASSERT_EQ(cache->Count(), lib.files.size());
    QString error;
    ASSERT_TRUE(cache->Clear(&error)) << error.toStdString();
    EXPECT_EQ(cache->Count(), 0);
    scanBlocking(lib.root(), true, cache);
    EXPECT_EQ(cache->LastScan().Hits, 0);
    EXPECT_EQ(cache->LastScan().Stored, lib.files.size());
}

// A cache file that is not a cache of this version is never trusted: it is set aside under
// another name, a new one is built, and the cache says so once.
TEST(RecordCache, DamagedOrForeignFilesAreSetAsideAndRebuilt) {
    if (fixturesAge() < 10) GTEST_SKIP() << "the fixtures were made a moment ago";
    const auto makeCache = [](const QString& file) {
        TRecordCache cache(file);
        cache.BeginScan(fixturesFolder(), false)->Finish(false, {});
        EXPECT_FALSE(cache.IsOff());
    };
    const auto withSql = [](const QString& file, const char* sql) {
        TCacheFile db(file);
        for (const QString& statement : QString::fromLatin1(sql).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            db.exec(statement);
    };
    QByteArray garbage(8192, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char& c : garbage) c = char(random.bounded(256));
    struct TCase {
        const char* name;
        std::function<void(const QString&)> make;
        bool setAside;
    };
    const QList<TCase> cases = {
        {"garbage", [&](const QString& f) { testutil::writeFile(f, garbage); }, true},
        {"a text file", [](const QString& f) { testutil::writeFile(f, "records\n"); }, true},
        {"another program's database",
         [&](const QString& f) {
             withSql(f, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('x')");
         },
         true},
        {"a newer version's cache",
         [&](const QString& f) {
             makeCache(f);
             withSql(f, "PRAGMA user_version = 99");
         },
         true},
        {"ours without its tables",
         [&](const QString& f) {
             withSql(f, "PRAGMA application_id = 1448366659; PRAGMA user_version = 1; CREATE TABLE meta(x)");
         },
         true},
        {"damaged pages",
         [&](const QString& f) {
             makeCache(f);
             QByteArray bytes = testutil::readFile(f);
             ASSERT_GT(bytes.size(), 3 * 4096);
             bytes.replace(4096, bytes.size() - 4096, QByteArray(bytes.size() - 4096, '\x55'));
             testutil::writeFile(f, bytes);
         },
         true},
        {"an empty file", [](const QString& f) { testutil::writeFile(f, ""); }, false},
    };
    const TRecordList fresh = scanBlocking(fixturesFolder(), false);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir home;
        QDir().mkpath(home.path("cache"));
        const QString file = TRecordCache::FileIn(home.path("cache"));
        c.make(file);
        const QByteArray before = testutil::readFile(file);
        const auto cache = std::make_shared<TRecordCache>(file);
        expectSameLists(scanBlocking(fixturesFolder(), false, cache), fresh, QString::fromLatin1(c.name));
        EXPECT_EQ(cache->LastScan().Hits, 0);
        const QList<TRecordCache::TMessage> messages = cache->TakeMessages();
        if (c.setAside) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_EQ(messages[0].Kind, TRecordCache::TMessage::TKind::SetAside);
            EXPECT_TRUE(messages[0].SetAsideAs.startsWith(file + ".broken-"))
                << messages[0].SetAsideAs.toStdString();
            EXPECT_EQ(testutil::readFile(messages[0].SetAsideAs), before) << "set aside as it was";
            EXPECT_TRUE(messages[0].Text().contains(QStringLiteral("set aside")))
                << messages[0].Text().toStdString();
        } else {
            EXPECT_TRUE(messages.isEmpty());
        }
        // The new file works, and the message was given once.
        EXPECT_EQ(cache->Count(), fresh.Count());
        expectSameLists(scanBlocking(fixturesFolder(), false, cache), fresh, QString::fromLatin1(c.name));
        EXPECT_EQ(cache->LastScan().Hits, fresh.Count());
        EXPECT_TRUE(cache->TakeMessages().isEmpty());
        EXPECT_EQ(TCacheFile(file).text(QStringLiteral("PRAGMA integrity_check")), "ok");
    }
}

// A cache that cannot be opened or written is off: the scan reads every file, and the cache
// says why once.
TEST(RecordCache, AnUnusableCacheIsOffAndTheScanGoesOn) {
    TLibrary lib;
    const TRecordList fresh = scanBlocking(lib.root(), true);
    ScratchDir home;
    ASSERT_TRUE(testutil::writeFile(home.path("file"), "a file, not a folder"));
    rewritetest::SmallMount readOnly(home.path("ro"), 1 << 20);
    const bool mounted = readOnly.mounted() && readOnly.makeReadOnly();
    QDir().mkpath(home.path("locked"));
    QFile::setPermissions(home.path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    struct TCase {
        const char* name;
        QString folder;
        bool possible;
    };
    const QList<TCase> cases = {
        {"below a regular file", home.path("file/cache"), true},
        {"on a read-only file system", home.path("ro/cache"), mounted},
        {"in a folder without write permission", home.path("locked/cache"), ::geteuid() != 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.possible) continue;
        const auto cache = cacheIn(c.folder, 0);
        expectSameLists(scanBlocking(lib.root(), true, cache), fresh, QString::fromLatin1(c.name));
        expectSameLists(scanThreaded(lib.root(), true, cache), fresh, QString::fromLatin1(c.name));
        EXPECT_TRUE(cache->IsOff());
        const QList<TRecordCache::TMessage> messages = cache->TakeMessages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].Kind, TRecordCache::TMessage::TKind::Off);
        EXPECT_TRUE(messages[0].Text().startsWith(QStringLiteral("The record cache is off: ")))
            << messages[0].Text().toStdString();
        scanBlocking(lib.root(), true, cache);
        EXPECT_TRUE(cache->TakeMessages().isEmpty());
        QString error;
        EXPECT_FALSE(cache->Clear(&error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// The disk fills while records are written: the cache turns off once, what was read stays.
TEST(RecordCache, AFullDiskTurnsTheCacheOff) {
    ScratchDir home;
    rewritetest::SmallMount small(home.path("small"), 256 << 10);
    if (!small.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    TRecordCache cache(TRecordCache::FileIn(home.path("small")));
    std::unique_ptr<TCacheScan> scan = cache.BeginScan(QStringLiteral("/made/up"), true);
    ASSERT_TRUE(scan);
    for (int n = 0; n < 4000; ++n) storeMadeUp(*scan, QStringLiteral("/made/up/%1.mp3").arg(n), n);
    scan->Finish(true, {});
    EXPECT_TRUE(cache.IsOff());
    const QList<TRecordCache::TMessage> messages = cache.TakeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].Text().contains(QStringLiteral("full"))) << messages[0].Text().toStdString();
    EXPECT_EQ(cache.BeginScan(QStringLiteral("/made/up"), true), nullptr);
    EXPECT_TRUE(cache.TakeMessages().isEmpty());
}

// Two connections (as two windows would have) write into one file at the same time while a
// third reads: every entry arrives and the file stays whole.
TEST(RecordCache, TwoWritersAtOnceLoseNothing) {
    ScratchDir home;
    const QString file = TRecordCache::FileIn(home.path("cache"));
    constexpr int kEach = 3000;
    std::atomic<bool> writing{true};
    auto writer = [&](const QString& folder) {
        TRecordCache cache(file);
        std::unique_ptr<TCacheScan> scan = cache.BeginScan(folder, true);
        ASSERT_TRUE(scan);
        for (int n = 0; n < kEach; ++n) storeMadeUp(*scan, folder + QStringLiteral("/%1.mp3").arg(n), n);
        scan->Finish(false, {});
        EXPECT_FALSE(cache.IsOff());
        EXPECT_TRUE(cache.TakeMessages().isEmpty());
    };
    int reads = 0;
    std::thread reader([&] {
        TRecordCache cache(file);
        while (writing.load()) {
            if (std::unique_ptr<TCacheScan> scan = cache.BeginScan(QStringLiteral("/a"), true)) ++reads;
        }
        EXPECT_FALSE(cache.IsOff());
    });
    std::thread a(writer, QStringLiteral("/a"));
    std::thread b(writer, QStringLiteral("/b"));
    a.join();
    b.join();
    writing.store(false);
    reader.join();
    EXPECT_GT(reads, 0);

    TRecordCache cache(file);
    EXPECT_EQ(cache.Count(), 2 * kEach);
    TCacheFile db(file);
    EXPECT_EQ(db.text(QStringLiteral("PRAGMA integrity_check")), "ok");
    EXPECT_EQ(db.text(QStringLiteral("PRAGMA journal_mode")), "wal");
}
