#include "cache/RecordCache.h"

#include "cache/RecordCodec.h"
#include "cache/StoredEntries.h"
#include "model/CodePages.h"
#include "model/NativeName.h"
#include "model/SharedTexts.h"
#include "service/ReadMetaData.h"

#include <QDateTime>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#ifndef VELLUM_VERSION
#define VELLUM_VERSION "0"
#endif

namespace {

// "VTRC" in the file's header: a cache file of this program.
constexpr int kApplicationId = 0x56545243;
constexpr int kSchemaVersion = 1;
// Records made by another reader must not be served: the program's version names the
// reader. Raise the number when reading a file gives other records than before (a parser
// fixed) without a new version; the entries of the old number are dropped at the next open.
const char* const kReaderRevision = VELLUM_VERSION "/1";

constexpr qint64 kNsPerSecond = 1'000'000'000;

qint64 nanoseconds(const timespec& t) {
    return qint64(t.tv_sec) * kNsPerSecond + t.tv_nsec;
}

// What decides the local time a record's date is counted in: the TZ variable (and where
// the C library looks for zone files) and the zone file it reads, whose identity changes with
// the system's zone and with an update of the zone data.
QByteArray zoneFingerprint() {
    const bool set = qEnvironmentVariableIsSet("TZ");
    const QByteArray tz = qgetenv("TZ");
    const QByteArray dir = qgetenv("TZDIR");
    QByteArray file = "/etc/localtime";
    if (set) {
        file = tz.startsWith(':') ? tz.mid(1) : tz;
        if (!file.startsWith('/'))
            file = (dir.isEmpty() ? QByteArray("/usr/share/zoneinfo") : dir) + '/' + file;
    }
    QByteArray print = (set ? "TZ=" + tz : QByteArray("TZ unset")) + "|TZDIR=" + dir;
    struct stat st {};
    if (::stat(file.constData(), &st) == 0)
        print += '|' + QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) +
                 ':' + QByteArray::number(qint64(st.st_size)) + ':' +
                 QByteArray::number(nanoseconds(st.st_mtim));
    return print;
}

// The reading profile as one number: entries of another profile are not served.
qint64 profileOf(int readMode, int codePage, const QByteArray& zone) {
    // FNV-1a, 64 bits: the same number in every process and version.
    quint64 h = 0xcbf29ce484222325ULL;
    auto add = [&h](const QByteArray& bytes) {
        for (const char c : bytes) {
            h ^= quint8(c);
            h *= 0x100000001b3ULL;
        }
    };
    add(QByteArray::number(readMode) + '|' + QByteArray::number(codePage) + '|');
    add(zone);
    return qint64(h);
}

bool isDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// A prepared statement that finalizes itself.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) { fCode = sqlite3_prepare_v2(db, sql, -1, &fStmt, nullptr); }
    ~TStatement() { sqlite3_finalize(fStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Ok() const { return fCode == SQLITE_OK; }
    int Code() const { return fCode; }
    sqlite3_stmt* operator*() const { return fStmt; }
    // SQLITE_ROW, SQLITE_DONE or an error (kept in Code()).
    int Step() {
        const int rc = sqlite3_step(fStmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) fCode = rc;
        return rc;
    }
    void Reset() {
        sqlite3_reset(fStmt);
        sqlite3_clear_bindings(fStmt);
    }
    void BindBlob(int i, const QByteArray& b) {
        sqlite3_bind_blob(fStmt, i, b.constData(), int(b.size()), SQLITE_STATIC);
    }
    void BindInt(int i, qint64 v) { sqlite3_bind_int64(fStmt, i, v); }
    void BindText(int i, const char* text) { sqlite3_bind_text(fStmt, i, text, -1, SQLITE_STATIC); }
    qint64 Int(int i) const { return sqlite3_column_int64(fStmt, i); }
    QString Text(int i) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(fStmt, i)));
    }

private:
    sqlite3_stmt* fStmt = nullptr;
    int fCode = SQLITE_OK;
};

} // namespace

bool StampFile(const QString& path, TFileStamp& stamp) {
    stamp.TakenNs = WallClockNs();
    struct stat st {};
    if (::stat(NativeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Times beyond what 64 bits of nanoseconds hold (centuries away) are not kept.
    constexpr time_t kLimit = 9'000'000'000;
    if (st.st_mtim.tv_sec > kLimit || st.st_mtim.tv_sec < -kLimit || st.st_ctim.tv_sec > kLimit ||
        st.st_ctim.tv_sec < -kLimit)
        return false;
    stamp.Size = qint64(st.st_size);
    stamp.MtimeNs = nanoseconds(st.st_mtim);
    stamp.CtimeNs = nanoseconds(st.st_ctim);
    stamp.Inode = quint64(st.st_ino);
    stamp.Device = quint64(st.st_dev);
    return true;
}

namespace {
// How far a clock runs ahead of the file system's: a file of the folder is touched, and the
// clock read just before is compared with the change time the file system gave it. 0 when the
// clock is not ahead or the file cannot be touched.
qint64 clockLead(const QString& folder, const std::function<qint64()>& clock) {
    const QByteArray name = NativeName(JoinPath(folder, QStringLiteral("clock")));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const qint64 before = clock();
    struct stat st {};
    const bool touched = ::futimens(fd, nullptr) == 0 && ::fstat(fd, &st) == 0;
    ::close(fd);
    return touched ? std::max<qint64>(0, before - nanoseconds(st.st_ctim)) : 0;
}
} // namespace

qint64 WallClockNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// ---------------------------------------------------------------------------------------
// The cache file

QString TRecordCache::TMessage::Text() const {
    if (Kind == TKind::SetAside)
        return QStringLiteral("The record cache could not be used (%1); it was set aside as %2 and a new one "
                              "is built.")
            .arg(Reason, DisplayName(SetAsideAs));
    return QStringLiteral("The record cache is off: %1").arg(Reason);
}

TRecordCache::TRecordCache(QString file) : fFile(std::move(file)) {}

TRecordCache::~TRecordCache() {
    std::lock_guard<std::mutex> lock(fLock);
    closeLocked();
}

QString TRecordCache::FileIn(const QString& folder) {
    return JoinPath(folder, QStringLiteral("records.sqlite"));
}

qint64 TRecordCache::CurrentProfile() {
    return profileOf(ReadMode(), AnsiCodePage(), zoneFingerprint());
}

bool TRecordCache::Open() {
    std::lock_guard<std::mutex> lock(fLock);
    return openLocked();
}

QList<TRecordCache::TMessage> TRecordCache::TakeMessages() {
    std::lock_guard<std::mutex> lock(fLock);
    return std::exchange(fMessages, {});
}

TRecordCache::TStats TRecordCache::LastScan() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fStats;
}

QString TRecordCache::errorText() const {
    return fDb ? QString::fromUtf8(sqlite3_errmsg(fDb)) : QStringLiteral("cannot open the file");
}

void TRecordCache::closeLocked() {
    if (fDb) sqlite3_close_v2(fDb);
    fDb = nullptr;
}

void TRecordCache::turnOffLocked(const QString& reason) {
    closeLocked();
    if (fOff.exchange(true)) return;
    fOffReason = reason;
    TMessage m;
    m.Kind = TMessage::TKind::Off;
    m.Reason = reason;
    fMessages << m;
}

void TRecordCache::failedLocked(int code, const QString& what, const QString& error) {
    const QString reason = what + QStringLiteral(": ") + error;
    if (isDamage(code)) {
        setAsideLocked(reason);
        // The next use builds a new file.
        if (!fOff.load()) fTried = false;
    } else {
        turnOffLocked(reason);
    }
}

int TRecordCache::execCodeLocked(const char* sql, QString* problem) {
    char* message = nullptr;
    const int rc = sqlite3_exec(fDb, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && problem) *problem = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc;
}

bool TRecordCache::execLocked(const char* sql, QString* problem) {
    return execCodeLocked(sql, problem) == SQLITE_OK;
}

bool TRecordCache::walLocked(QString* problem) {
    // Switching the journal needs the file to itself, and SQLite does not wait for that through
    // the busy timeout: while another process opens the same new file, ask again for as long.
    for (int waited = 0;; waited += 10) {
        const int rc = execCodeLocked("PRAGMA journal_mode=WAL", problem);
        if (rc == SQLITE_OK) return true;
        if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return false;
        ::usleep(10000);
    }
}

void TRecordCache::setAsideLocked(const QString& reason) {
    closeLocked();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = fFile + QStringLiteral(".broken-") + stamp;
    for (int n = 2; ::access(NativeName(aside).constData(), F_OK) == 0; ++n)
        aside = fFile + QStringLiteral(".broken-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(NativeName(fFile).constData(), NativeName(aside).constData()) != 0) {
        turnOffLocked(reason + QStringLiteral("; it cannot be set aside: ") + SystemErrorText(errno));
        return;
    }
    // The journal files belong to the old file; a new file must not take them up.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QByteArray from = NativeName(fFile + QLatin1String(suffix));
        if (::access(from.constData(), F_OK) == 0 &&
            ::rename(from.constData(), NativeName(aside + QLatin1String(suffix)).constData()) != 0)
            ::unlink(from.constData());
    }
    TMessage m;
    m.Kind = TMessage::TKind::SetAside;
    m.Reason = reason;
    m.SetAsideAs = aside;
    fMessages << m;
}

bool TRecordCache::openLocked() {
    if (fDb) return true;
    if (fTried || fOff.load()) return false;
    fTried = true;
    const QString folder = ParentFolder(fFile);
    if (!MakeFolders(folder)) {
        turnOffLocked(
            QStringLiteral("cannot make the folder %1: %2").arg(DisplayName(folder), SystemErrorText(errno)));
        return false;
    }
    // Tag texts of the user's files: for the user only (the journal files follow the file's mode).
    const QByteArray name = NativeName(fFile);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        turnOffLocked(QStringLiteral("cannot open %1: %2").arg(DisplayName(fFile), SystemErrorText(errno)));
        return false;
    }
    ::close(fd);
    // A file set aside gets one new start.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rc =
            sqlite3_open_v2(name.constData(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            turnOffLocked(QStringLiteral("cannot open %1: %2").arg(DisplayName(fFile), errorText()));
            return false;
        }
        sqlite3_extended_result_codes(fDb, 1);
        sqlite3_busy_timeout(fDb, kBusyTimeoutMs);
        QString problem;
        bool setAside = false;
        if (prepareLocked(&problem, &setAside)) return true;
        if (!setAside) {
            turnOffLocked(problem);
            return false;
        }
        setAsideLocked(problem);
        if (fOff.load()) return false;
        const int again = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (again >= 0) ::close(again);
    }
    turnOffLocked(QStringLiteral("a new cache file could not be made"));
    return false;
}

// Checks the file and brings it to the current schema. setAside: the file is not a usable
// cache of this program (damaged, foreign, newer); else the problem turns the cache off.
bool TRecordCache::prepareLocked(QString* problem, bool* setAside) {
    *setAside = false;
    enum class TState { Fresh, Ours, Older, Newer, Foreign };
    auto classify = [&](TState& state) {
        qint64 appId = 0, version = 0, tables = 0;
        for (auto [sql, value] : {std::pair{"PRAGMA application_id", &appId},
                                  {"PRAGMA user_version", &version},
                                  {"SELECT count(*) FROM sqlite_schema", &tables}}) {
            TStatement st(fDb, sql);
            if (!st.Ok() || st.Step() != SQLITE_ROW) {
                *setAside = isDamage(st.Code());
                *problem = errorText();
                return false;
            }
            *value = st.Int(0);
        }
        if (appId == 0 && tables == 0)
            state = TState::Fresh;
        else if (appId != kApplicationId)
            state = TState::Foreign;
        else if (version > kSchemaVersion)
            state = TState::Newer;
        else if (version < kSchemaVersion)
            state = TState::Older;
        else
            state = TState::Ours;
        return true;
    };

    TState state = TState::Ours;
    // Read in one snapshot: another process may be making the tables at this moment, and an
    // application id read before its commit with tables read after it would look foreign.
    if (!execLocked("BEGIN", problem)) return false;
    const bool classified = classify(state);
    execLocked(classified ? "COMMIT" : "ROLLBACK");
    if (!classified) return false;
    if (state == TState::Foreign) {
        *setAside = true;
        *problem = QStringLiteral("the file is another program's database");
        return false;
    }
    if (state == TState::Newer) {
        *setAside = true;
        *problem = QStringLiteral("the file was made by a newer version");
        return false;
    }
    if (state != TState::Ours) {
        // Another process may make the tables at the same moment: decide under the write lock.
        if (!walLocked(problem) || !execLocked("BEGIN IMMEDIATE", problem)) return false;
        if (!classify(state)) {
            execLocked("ROLLBACK");
            return false;
        }
        bool ok = true;
        if (state == TState::Older)
            ok = execLocked("DROP TABLE IF EXISTS records; DROP TABLE IF EXISTS meta;", problem);
        if (ok && (state == TState::Fresh || state == TState::Older)) {
            const QByteArray sql =
                QByteArrayLiteral("PRAGMA application_id=") + QByteArray::number(kApplicationId) +
                QByteArrayLiteral("; PRAGMA user_version=") + QByteArray::number(kSchemaVersion) +
                QByteArrayLiteral("; CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                  " CREATE TABLE records(path BLOB PRIMARY KEY, profile INTEGER NOT NULL,"
                                  " size INTEGER NOT NULL, mtime INTEGER NOT NULL, ctime INTEGER NOT NULL,"
                                  " inode INTEGER NOT NULL, device INTEGER NOT NULL, taken INTEGER NOT NULL,"
                                  " record BLOB NOT NULL);");
            ok = execLocked(sql.constData(), problem);
        }
        if (!ok || !execLocked("COMMIT", problem)) {
            execLocked("ROLLBACK");
            return false;
        }
        if (state == TState::Foreign || state == TState::Newer) return prepareLocked(problem, setAside);
    }

    // The tables as this version knows them.
    for (const char* sql :
         {"SELECT path, profile, size, mtime, ctime, inode, device, taken, record FROM records "
          "LIMIT 0",
          "SELECT key, value FROM meta LIMIT 0"}) {
        TStatement st(fDb, sql);
        if (!st.Ok()) {
            *setAside = true;
            *problem = QStringLiteral("its tables are not as expected (%1)").arg(errorText());
            return false;
        }
    }
    {
        TStatement check(fDb, "PRAGMA quick_check");
        if (!check.Ok() || check.Step() != SQLITE_ROW) {
            *setAside = isDamage(check.Code());
            *problem = QStringLiteral("checking the file failed: ") + errorText();
            return false;
        }
        const QString result = check.Text(0);
        if (result != QLatin1String("ok")) {
            *setAside = true;
            *problem = QStringLiteral("the file is damaged: ") + result;
            return false;
        }
    }
    // WAL lets one process read while another writes; a file system without shared memory
    // keeps the rollback journal, which locking makes safe too.
    if (!walLocked(problem) || !execLocked("PRAGMA synchronous=NORMAL", problem)) return false;

    // Entries of another reader are dropped.
    const auto readerKnown = [&](bool& known) {
        TStatement reader(fDb, "SELECT value FROM meta WHERE key = 'reader'");
        const int rc = reader.Ok() ? reader.Step() : reader.Code();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            *setAside = isDamage(reader.Code());
            *problem = errorText();
            return false;
        }
        known = rc == SQLITE_ROW && reader.Text(0) == QLatin1String(kReaderRevision);
        return true;
    };
    bool known = false;
    if (!readerKnown(known)) return false;
    if (!known) {
        if (!execLocked("BEGIN IMMEDIATE", problem)) return false;
        // Another process opening the new file at the same moment may have set it since and
        // stored records already: decide again under the write lock, or they would be lost.
        if (!readerKnown(known)) {
            execLocked("ROLLBACK");
            return false;
        }
        TStatement set(fDb, "INSERT OR REPLACE INTO meta(key, value) VALUES('reader', ?1)");
        set.BindText(1, kReaderRevision);
        if ((!known && (!execLocked("DELETE FROM records", problem) || set.Step() != SQLITE_DONE)) ||
            !execLocked("COMMIT", problem)) {
            if (problem->isEmpty()) *problem = errorText();
            execLocked("ROLLBACK");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Scans

std::unique_ptr<TCacheScan> TRecordCache::BeginScan(const QString& folder, bool recursive) {
    std::lock_guard<std::mutex> lock(fLock);
    fStats = {};
    QByteArray prefix = NativeName(folder);
    while (prefix.size() > 1 && prefix.endsWith('/')) prefix.chop(1);
    if (!prefix.endsWith('/')) prefix += '/';
    // A relative path names other files from another working folder.
    if (!prefix.startsWith('/') || !openLocked()) return nullptr;
    const std::function<qint64()> clock = fClock ? fClock : std::function<qint64()>(WallClockNs);
    fClockLeadNs = clockLead(ParentFolder(fFile), clock);
    std::unique_ptr<TCacheScan> scan(
        new TCacheScan(*this, prefix, recursive, fSettleNs.load(), clock, fClockLeadNs));

    // Every path below the folder, with its record when it was read under this profile;
    // '/' + 1 is '0'.
    QByteArray end = prefix;
    end[end.size() - 1] = char('/' + 1);
    {
        // Room for all at once: growing the table step by step costs more than counting.
        TStatement count(fDb, "SELECT count(*) FROM records WHERE path >= ?1 AND path < ?2");
        count.BindBlob(1, prefix);
        count.BindBlob(2, end);
        if (count.Ok() && count.Step() == SQLITE_ROW) scan->fEntries->Reserve(size_t(count.Int(0)));
    }
    TStatement st(fDb, "SELECT path, profile, size, mtime, ctime, inode, device, taken,"
                       " CASE WHEN profile = ?3 THEN record END FROM records WHERE path >= ?1 AND path < ?2");
    st.BindBlob(1, prefix);
    st.BindBlob(2, end);
    st.BindInt(3, scan->fProfile);
    int rc = st.Ok() ? SQLITE_ROW : st.Code();
    bool room = true;
    while (st.Ok() && room && (rc = st.Step()) == SQLITE_ROW) {
        const char* path = static_cast<const char*>(sqlite3_column_blob(*st, 0));
        const int length = sqlite3_column_bytes(*st, 0);
        if (!path || length <= int(prefix.size())) continue;
        // Without recursion only the folder's own files.
        if (!recursive && std::memchr(path + prefix.size(), '/', size_t(length - prefix.size()))) continue;
        const QByteArrayView below(path + prefix.size(), length - prefix.size());
        TFileStamp stamp;
        // Known but read under another profile: to be read again.
        if (st.Int(1) != scan->fProfile) {
            room = scan->fEntries->Add(below, stamp, {});
            continue;
        }
        stamp.Size = st.Int(2);
        stamp.MtimeNs = st.Int(3);
        stamp.CtimeNs = st.Int(4);
        stamp.Inode = quint64(st.Int(5));
        stamp.Device = quint64(st.Int(6));
        stamp.TakenNs = st.Int(7);
        const void* record = sqlite3_column_blob(*st, 8);
        const int recordSize = sqlite3_column_bytes(*st, 8);
        room = scan->fEntries->Add(below, stamp,
                                   record ? QByteArrayView(static_cast<const char*>(record), recordSize)
                                          : QByteArrayView());
    }
    // Without memory for the entries, or when reading failed, the scan reads every file.
    const bool failed = room && rc != SQLITE_DONE;
    if (!room || failed) scan->fEntries->Clear();
    scan->fEntries->Index();
    if (failed) {
        failedLocked(st.Code(), QStringLiteral("reading failed"), errorText());
        // A damaged file was set aside: the scan stores into a new one.
        if (!openLocked()) return nullptr;
    }
    return scan;
}

bool TRecordCache::writeLocked(const std::vector<TPending>& entries,
                               const std::vector<QByteArray>& deletions) {
    if (!fDb) return false;
    QString problem;
    if (!execLocked("BEGIN IMMEDIATE", &problem)) {
        failedLocked(sqlite3_extended_errcode(fDb), QStringLiteral("writing failed"), problem);
        return false;
    }
    int code = SQLITE_OK;
    {
        TStatement insert(
            fDb, "INSERT INTO records(path, profile, size, mtime, ctime, inode, device, taken, record)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(path) DO UPDATE SET"
                 " profile = excluded.profile, size = excluded.size, mtime = excluded.mtime, ctime = "
                 "excluded.ctime,"
                 " inode = excluded.inode, device = excluded.device, taken = excluded.taken,"
                 " record = excluded.record");
        TStatement remove(fDb, "DELETE FROM records WHERE path = ?1");
        code = !insert.Ok() ? insert.Code() : remove.Code();
        for (size_t i = 0; code == SQLITE_OK && i < entries.size(); ++i) {
            const TPending& e = entries[i];
            insert.BindBlob(1, e.Path);
            insert.BindInt(2, e.Profile);
            insert.BindInt(3, e.Stamp.Size);
            insert.BindInt(4, e.Stamp.MtimeNs);
            insert.BindInt(5, e.Stamp.CtimeNs);
            insert.BindInt(6, qint64(e.Stamp.Inode));
            insert.BindInt(7, qint64(e.Stamp.Device));
            insert.BindInt(8, e.Stamp.TakenNs);
            insert.BindBlob(9, e.Record);
            if (insert.Step() != SQLITE_DONE) code = insert.Code();
            insert.Reset();
        }
        for (size_t i = 0; code == SQLITE_OK && i < deletions.size(); ++i) {
            remove.BindBlob(1, deletions[i]);
            if (remove.Step() != SQLITE_DONE) code = remove.Code();
            remove.Reset();
        }
    }
    if (code == SQLITE_OK && !execLocked("COMMIT", &problem)) code = sqlite3_extended_errcode(fDb);
    if (code != SQLITE_OK) {
        // The reason before the rollback (which some errors make by themselves) replaces it.
        const QString why = problem.isEmpty() ? errorText() : problem;
        if (!sqlite3_get_autocommit(fDb)) execLocked("ROLLBACK");
        failedLocked(code, QStringLiteral("writing failed"), why);
        return false;
    }
    return true;
}

void TRecordCache::Forget(const QStringList& paths) {
    if (paths.isEmpty()) return;
    std::lock_guard<std::mutex> lock(fLock);
    if (!openLocked()) return;
    std::vector<QByteArray> names;
    names.reserve(size_t(paths.size()));
    for (const QString& p : paths) names.push_back(NativeName(p));
    writeLocked({}, names);
}

bool TRecordCache::Clear(QString* error) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!openLocked()) {
        if (error) *error = QStringLiteral("The record cache is off: %1").arg(fOffReason);
        return false;
    }
    QString problem;
    if (!execLocked("DELETE FROM records", &problem)) {
        if (error) *error = problem;
        return false;
    }
    // Give the room back; another process reading at this moment only keeps the file's size.
    execLocked("VACUUM");
    execLocked("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

qint64 TRecordCache::Count() {
    std::lock_guard<std::mutex> lock(fLock);
    if (!openLocked()) return -1;
    TStatement st(fDb, "SELECT count(*) FROM records");
    if (!st.Ok() || st.Step() != SQLITE_ROW) return -1;
    return st.Int(0);
}

void TRecordCache::SetClock(std::function<qint64()> clock) {
    std::lock_guard<std::mutex> lock(fLock);
    fClock = std::move(clock);
}

qint64 TRecordCache::LastClockLeadNs() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fClockLeadNs;
}

TCacheScan::TCacheScan(TRecordCache& cache, QByteArray prefix, bool recursive, qint64 settleNs,
                       std::function<qint64()> clock, qint64 clockLeadNs)
    : fCache(cache), fPrefix(std::move(prefix)), fRecursive(recursive), fReadMode(ReadMode()),
      fCodePage(AnsiCodePage()), fProfile(profileOf(fReadMode, fCodePage, zoneFingerprint())),
      fSettleNs(settleNs), fClock(std::move(clock)), fClockLeadNs(clockLeadNs),
      fEntries(std::make_unique<TStoredEntries>()) {}

bool TCacheScan::Stamp(const QString& path, TFileStamp& stamp) const {
    const qint64 taken = fClock() - fClockLeadNs;
    const bool ok = StampFile(path, stamp);
    stamp.TakenNs = taken;
    return ok;
}

TCacheScan::~TCacheScan() {
    if (!fFinished) Finish(false, {});
}

TStoredEntries::TEntry* TCacheScan::entryOf(const QByteArray& path) const {
    if (!path.startsWith(fPrefix) || path.size() == fPrefix.size()) return nullptr;
    const QByteArrayView below = QByteArrayView(path).sliced(fPrefix.size());
    if (!fRecursive && below.contains('/')) return nullptr;
    return fEntries->Find(below);
}

bool TCacheScan::Find(const QString& path, const TFileStamp& stamp, TMetaData& record) const {
    const TStoredEntries::TEntry* entry = entryOf(NativeName(path));
    if (!entry) return false;
    // Each file is looked up once: its stored bytes are let go whatever the answer, so the
    // scan does not hold the folder's records twice (stored and read) at its peak.
    bool damaged = false;
    const bool served = fEntries->TakeRecord(*entry, [&](const QByteArray& bytes) {
        const TFileStamp& s = entry->Stamp;
        if (s.Size != stamp.Size || s.MtimeNs != stamp.MtimeNs || s.CtimeNs != stamp.CtimeNs ||
            s.Inode != stamp.Inode || s.Device != stamp.Device)
            return false;
        // Taken later than now: the clock was set back since, and the times say nothing.
        if (s.TakenNs > stamp.TakenNs) return false;
        // A change in the same tick of a coarse clock leaves the times as they were: only times
        // clearly older than the entry prove that the file did not change after it was read.
        if (std::max(s.MtimeNs, s.CtimeNs) > s.TakenNs - fSettleNs) return false;
        // As lean as a record read from its file: the short texts are the pool's copies.
        TMetaData r;
        if (!DecodeRecord(bytes, r, true)) {
            damaged = true;
            return false;
        }
        if (r.Size != stamp.Size) return false;
        r.Name = path;
        record = std::move(r);
        fHits.fetch_add(1, std::memory_order_relaxed);
        return true;
    });
    if (damaged) {
        // Not left for the next scan to trip over, whether or not this one stores the file.
        std::lock_guard<std::mutex> lock(fCache.fLock);
        if (fCache.fDb) fCache.writeLocked({}, {NativeName(path)});
    }
    return served;
}

bool TCacheScan::Holds(const QByteArray& path) const {
    const TStoredEntries::TEntry* entry = entryOf(path);
    return entry && entry->RecordSize > 0;
}

void TCacheScan::Store(const QString& path, const TFileStamp& stamp, const TMetaData& record) {
    if (record.Placeholder || record.Size < 0 || record.Size != stamp.Size) return;
    if (record.ReadMode != fReadMode || AnsiCodePage() != fCodePage) return;
    // An entry of a file that changed less than the settling time before it was read would
    // never be trusted; the next scan stores it.
    if (std::max(stamp.MtimeNs, stamp.CtimeNs) > stamp.TakenNs - fSettleNs) return;
    TRecordCache::TPending entry;
    entry.Path = NativeName(path);
    entry.Profile = fProfile;
    entry.Stamp = stamp;
    entry.Record = EncodeRecord(record);
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        fQueue.push_back(std::move(entry));
        full = fQueue.size() >= size_t(TRecordCache::kBatch);
    }
    if (full) flush(false);
}

void TCacheScan::flush(bool all) {
    std::vector<TRecordCache::TPending> batch;
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        if (fQueue.empty() || (!all && fQueue.size() < size_t(TRecordCache::kBatch))) return;
        batch.swap(fQueue);
    }
    std::lock_guard<std::mutex> lock(fCache.fLock);
    if (fCache.fDb && fCache.writeLocked(batch, {})) {
        fStored.fetch_add(int(batch.size()));
        fCache.fStats.Stored = fStored.load();
    }
}

void TCacheScan::Finish(bool walkComplete, const std::vector<QString>& found) {
    if (fFinished) return;
    fFinished = true;
    flush(true);
    std::vector<QByteArray> gone;
    // A walk that found nothing may have met an empty mount point: its entries wait.
    if (walkComplete && !found.empty()) {
        for (const QString& p : found)
            if (TStoredEntries::TEntry* entry = entryOf(NativeName(p))) entry->Found = true;
        for (const TStoredEntries::TEntry& entry : fEntries->Entries())
            if (!entry.Found) gone.push_back(fPrefix + entry.PathView().toByteArray());
    }
    fEntries->Clear();
    std::lock_guard<std::mutex> lock(fCache.fLock);
    if (!gone.empty() && fCache.fDb && fCache.writeLocked({}, gone)) fCache.fStats.Deleted = int(gone.size());
    fCache.fStats.Hits = fHits.load();
    fCache.fStats.Stored = fStored.load();
}

TMetaData ReadThroughCache(TCacheScan* scan, const QString& path) {
    if (!scan) return ReadMetaData(path);
    TFileStamp stamp;
    const bool stamped = scan->Stamp(path, stamp);
    TMetaData record;
    if (stamped && scan->Find(path, stamp, record)) return record;
    record = ReadMetaData(path);
    if (stamped) scan->Store(path, stamp, record);
    return record;
}
