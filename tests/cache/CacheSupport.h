#pragma once
// Helpers of the record cache tests: scans with and without a cache, record comparison,
// libraries copied from the fixtures and direct access to a cache file's rows.

#include "cache/RecordCache.h"
#include "common/TestUtil.h"
#include "filelist/FolderScan.h"
#include "model/MetaData.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace cachetest {

// A QCoreApplication for the whole test program (created on first use).
inline void ensureApp() {
    testutil::ensureCoreApp();
}

// Every member of the two records but the pictures, strings with their null state, fields in
// order; a difference fails the test with the member's name and where.
void expectSameRecord(const TMetaData& a, const TMetaData& b, const QString& where);
// The lists hold the same records in the same order.
void expectSameLists(const TRecordList& a, const TRecordList& b, const QString& where);

// A scan as the command line makes it (blocking), or as the window makes it (threaded).
TRecordList scanBlocking(const QString& folder, bool recursive, std::shared_ptr<TRecordCache> cache = {});
TRecordList scanThreaded(const QString& folder, bool recursive, std::shared_ptr<TRecordCache> cache = {});

// A cache file in a folder of its own; settleNs < 0 keeps the cache's own settling time.
std::shared_ptr<TRecordCache> cacheIn(const QString& folder, qint64 settleNs = -1);

// The music files of the fixtures folder (the faults included), copied: the top folder's
// files at the top, those of faults/ in sub/.
struct TLibrary {
    testutil::ScratchDir dir;
    QStringList files; // every copied music file
    TLibrary();
    QString root() const { return dir.path("lib"); }
    QString path(const QString& name) const { return dir.path("lib/" + name); }
};

// The fixtures folder itself: files made long before the test (their times have settled).
QString fixturesFolder();
// Seconds since the newest change of a fixture file.
double fixturesAge();

// Rows of a cache file, changed behind the cache's back.
class TCacheFile {
public:
    explicit TCacheFile(const QString& file);
    ~TCacheFile();
    // Runs SQL with blob parameter ?1 = the path's bytes; false on an error.
    bool exec(const QString& sql, const QString& path = {}, const QByteArray& blob = {});
    qint64 number(const QString& sql, const QString& path = {});
    QString text(const QString& sql);

private:
    struct sqlite3* fDb = nullptr;
};

// Sets a file's access and modification times (nanoseconds since the epoch).
bool setTimes(const QString& path, qint64 mtimeNs);
qint64 mtimeNs(const QString& path);

} // namespace cachetest
