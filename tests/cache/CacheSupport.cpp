/*
 * Implements the cache test helpers. Record comparison checks each member and the null state of
 * each string. Scans run through TFolderScan, blocking or threaded, with an optional cache.
 * TLibrary builds a scratch copy of the fixture music, and fixturesAge is measured from file
 * stamps. TCacheFile holds its own sqlite3 connection to a cache file and runs one statement at a
 * time, with a path and a blob bound as parameters 1 and 2.
 */
#include "CacheSupport.h"

#include "model/NativeName.h"

#include <QDir>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace cachetest {

namespace {
// Null state is checked apart from the value because QString equality treats a null and an empty
// string as equal.
void expectSameString(const QString& a, const QString& b, const char* member, const QString& where) {
    EXPECT_EQ(a, b) << member << " of " << where.toStdString();
    EXPECT_EQ(a.isNull(), b.isNull()) << member << " (null) of " << where.toStdString();
}
} // namespace

void expectSameRecord(const TMetaData& a, const TMetaData& b, const QString& where) {
    expectSameString(a.Name, b.Name, "Name", where);
    expectSameString(a.Kind, b.Kind, "Kind", where);
    EXPECT_EQ(a.Size, b.Size) << "Size of " << where.toStdString();
    EXPECT_EQ(a.Date, b.Date) << "Date of " << where.toStdString();
    EXPECT_EQ(a.Placeholder, b.Placeholder) << "Placeholder of " << where.toStdString();
    EXPECT_EQ(a.ReadMode, b.ReadMode) << "ReadMode of " << where.toStdString();
    EXPECT_EQ(a.Fields.size(), b.Fields.size()) << "Fields of " << where.toStdString();
    // Stops at the shorter list so a size mismatch, already reported above, never indexes past
    // either list.
    for (qsizetype i = 0; i < std::min(a.Fields.size(), b.Fields.size()); ++i) {
        const QString at = where + QStringLiteral(" field ") + QString::number(i);
        expectSameString(a.Fields[i].id, b.Fields[i].id, "Fields.id", at);
        expectSameString(a.Fields[i].value, b.Fields[i].value, "Fields.value", at);
    }
    expectSameString(a.PicParam, b.PicParam, "PicParam", where);
    EXPECT_EQ(a.UnicodeTags, b.UnicodeTags) << "UnicodeTags of " << where.toStdString();
    expectSameString(a.Tagver, b.Tagver, "Tagver", where);
    for (size_t i = 0; i < a.TagList.size(); ++i)
        expectSameString(a.TagList[i], b.TagList[i], "TagList", where);
    EXPECT_EQ(a.Time, b.Time) << "Time of " << where.toStdString();
    EXPECT_EQ(a.Bitrate, b.Bitrate) << "Bitrate of " << where.toStdString();
    EXPECT_EQ(a.Samplerate, b.Samplerate) << "Samplerate of " << where.toStdString();
    expectSameString(a.Vbr, b.Vbr, "Vbr", where);
    expectSameString(a.Mode, b.Mode, "Mode", where);
    expectSameString(a.Codec, b.Codec, "Codec", where);
    expectSameString(a.Profile, b.Profile, "Profile", where);
    expectSameString(a.Info, b.Info, "Info", where);
}

void expectSameLists(const TRecordList& a, const TRecordList& b, const QString& where) {
    // ASSERT returns from this function on a count mismatch, so the loop below only indexes
    // positions both lists have.
    ASSERT_EQ(a.Count(), b.Count()) << where.toStdString();
    for (int i = 0; i < a.Count(); ++i)
        expectSameRecord(a.At(i), b.At(i), where + QStringLiteral(": ") + a.At(i).Name);
}

TRecordList scanBlocking(const QString& folder, bool recursive, std::shared_ptr<TRecordCache> cache) {
    TRecordList list;
    TFolderScan scan(list);
    TScanOptions options(recursive, 3);
    options.Cache = std::move(cache);
    scan.RunBlocking(folder, options);
    return list;
}

TRecordList scanThreaded(const QString& folder, bool recursive, std::shared_ptr<TRecordCache> cache) {
    // A core application exists before the threaded scan starts.
    ensureApp();
    TRecordList list;
    TFolderScan scan(list);
    TScanOptions options(recursive, 3);
    options.Cache = std::move(cache);
    EXPECT_TRUE(scan.Start(folder, options));
    // Wait blocks until the scan ends, so the returned list is complete.
    scan.Wait();
    return list;
}

std::shared_ptr<TRecordCache> cacheIn(const QString& folder, qint64 settleNs) {
    auto cache = std::make_shared<TRecordCache>(TRecordCache::FileIn(folder));
    // A settling time of 0, as most tests pass, lets files copied a moment ago be stored at once.
    if (settleNs >= 0) cache->SetSettleNs(settleNs);
    return cache;
}

TLibrary::TLibrary() {
    // One mkpath creates both lib and lib/sub before any copy into them.
    QDir().mkpath(dir.path("lib/sub"));
    const QDir fixtures(QStringLiteral(VELLUM_FIXTURE_DIR));
    auto copyMusic = [&](const QString& from, const QString& to) {
        // Only files, in name order; pictures and notes are skipped so files holds just what a
        // scan is expected to return.
        for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files, QDir::Name)) {
            const QString suffix = f.suffix().toLower();
            if (suffix == QLatin1String("jpg") || suffix == QLatin1String("png") ||
                suffix == QLatin1String("md"))
                continue;
            const QString target = to + QLatin1Char('/') + f.fileName();
            EXPECT_TRUE(QFile::copy(f.absoluteFilePath(), target)) << target.toStdString();
            files << target;
        }
    };
    copyMusic(fixtures.path(), dir.path("lib"));
    copyMusic(fixtures.filePath(QStringLiteral("faults")), dir.path("lib/sub"));
}

QString fixturesFolder() {
    return QStringLiteral(VELLUM_FIXTURE_DIR);
}

double fixturesAge() {
    // Starting at 0 means a folder with no stampable files gives an age of seconds since the
    // epoch, far above any threshold.
    qint64 newest = 0;
    QStringList folders{fixturesFolder(), fixturesFolder() + QStringLiteral("/faults")};
    for (const QString& folder : folders)
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files)) {
            TFileStamp s;
            // Both times count, since a change may show only in the change time.
            if (StampFile(f.absoluteFilePath(), s)) newest = std::max({newest, s.MtimeNs, s.CtimeNs});
        }
    // For example, a newest change 5e9 ns before now gives 5.0 seconds.
    return double(WallClockNs() - newest) / 1e9;
}

TCacheFile::TCacheFile(const QString& file) {
    EXPECT_EQ(sqlite3_open_v2(NativeName(file).constData(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    // A 10000 ms busy timeout lets statements wait for another connection's lock instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(fDb, 10000);
}

TCacheFile::~TCacheFile() {
    sqlite3_close_v2(fDb);
}

namespace {
sqlite3_stmt* prepare(sqlite3* db, const QString& sql, const QString& path, const QByteArray& blob) {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << text.constData();
        return nullptr;
    }
    // A null path or blob leaves that parameter unbound, which SQLite treats as NULL.
    if (!path.isNull()) {
        const QByteArray name = NativeName(path);
        // The path is bound as its native bytes, matching the x'…' keys the tests build from
        // NativeName; SQLITE_TRANSIENT makes SQLite copy the local buffer.
        sqlite3_bind_blob(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    }
    if (!blob.isNull()) sqlite3_bind_blob(st, 2, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    return st;
}
} // namespace

bool TCacheFile::exec(const QString& sql, const QString& path, const QByteArray& blob) {
    sqlite3_stmt* st = prepare(fDb, sql, path, blob);
    if (!st) return false;
    // Only one step runs, so a statement that yields a row returns SQLITE_ROW and counts as a
    // failure here.
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(fDb);
    return rc == SQLITE_DONE;
}

qint64 TCacheFile::number(const QString& sql, const QString& path) {
    sqlite3_stmt* st = prepare(fDb, sql, path, {});
    if (!st) return -1;
    // -1 stands both for a failed prepare and for no row.
    const qint64 v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return v;
}

QString TCacheFile::text(const QString& sql) {
    sqlite3_stmt* st = prepare(fDb, sql, {}, {});
    if (!st) return {};
    QString v;
    if (sqlite3_step(st) == SQLITE_ROW)
        v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return v;
}

bool setTimes(const QString& path, qint64 mtimeNs) {
    timespec times[2];
    // For example, 1'500'000'000'123 ns splits into tv_sec 1500 and tv_nsec 123.
    times[0].tv_sec = mtimeNs / 1'000'000'000;
    times[0].tv_nsec = mtimeNs % 1'000'000'000;
    // The access time is set to the same value as the modification time.
    times[1] = times[0];
    // AT_FDCWD resolves a relative path against the working directory, and flags 0 follow symbolic
    // links.
    return ::utimensat(AT_FDCWD, NativeName(path).constData(), times, 0) == 0;
}

qint64 mtimeNs(const QString& path) {
    TFileStamp s;
    // Gives -1 when the file cannot be stamped.
    return StampFile(path, s) ? s.MtimeNs : -1;
}

} // namespace cachetest
