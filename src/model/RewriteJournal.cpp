#include "model/RewriteJournal.h"

#include "model/FileWriteLock.h"
#include "model/QuickHash.h"
#include "model/RewriteIo.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace rewriteio;

namespace rewritejournal {

namespace {

struct TJournalFile {
    int fd = -1;
    QString path;
    int open = 0; // records not yet closed
};

struct TJournalState {
    QRecursiveMutex mutex;
    QString folder;
    TJournalFile own;
    QList<TJournalFile> adopted; // journals of gone processes with copy-backs still to complete
    QList<TIncomplete> incomplete;

    ~TJournalState() { closeAll(); }

    void closeAll() {
        if (own.fd >= 0) {
            if (own.open == 0) ::unlink(encoded(own.path).constData());
            ::close(own.fd);
        }
        own = {};
        for (const TJournalFile& f : adopted) ::close(f.fd);
        adopted.clear();
        incomplete.clear();
    }

    QString journalFolder() const { return folder + QStringLiteral("/pending-writes"); }

    TJournalFile* fileOf(int fd) {
        if (fd < 0) return nullptr;
        if (own.fd == fd) return &own;
        for (TJournalFile& f : adopted)
            if (f.fd == fd) return &f;
        return nullptr;
    }
};

TJournalState& journal() {
    static TJournalState j;
    return j;
}

quint64 lineHash(const QByteArray& bytes) {
    quint64 h = 14695981039346656037ull; // FNV-1a
    for (const char c : bytes) h = (h ^ uchar(c)) * 1099511628211ull;
    return h;
}

QByteArray pathField(const QString& path) {
    return encoded(path).toPercentEncoding("/");
}

QString fieldPath(const QByteArray& field) {
    return NameFromNative(QByteArray::fromPercentEncoding(field));
}

// Appends one record. Each starts on a line of its own, so that one cut short by a failed
// write cannot spoil the next. A kill cannot lose a record that write(2) took; sync makes it
// survive a crash of the machine too. A temporary name is not synced: lost with a crash,
// it costs at worst a hidden leftover, never the file, while syncing it would slow every
// rewrite. A pending copy-back and its completion are.
int appendRecord(int fd, const QByteArrayList& fields, bool sync) {
    if (fields.value(0) != "D" && injected(TStep::Journal)) return errno;
    const QByteArray body = fields.join(' ');
    const QByteArray line = '\n' + body + ' ' + QByteArray::number(lineHash(body), 16) + '\n';
    int e = writeAll(fd, line.constData(), line.size());
    if (!e && sync && ::fdatasync(fd) != 0) e = errno;
    return e;
}

// Our own journal, made and locked when first needed; -1 with *error when it cannot be.
int ownJournal(TJournalState& j, int* error) {
    if (j.own.fd >= 0) return j.own.fd;
    const QString dir = j.journalFolder();
    if (const int e = makeFolders(dir)) {
        *error = e;
        return -1;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString file =
            QStringLiteral("%1/%2-%3.journal").arg(dir).arg(::getpid()).arg(QLatin1String(newMarker()));
        const QByteArray p = encoded(file);
        TFd fd(::open(p.constData(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return -1;
        }
        // A recovery may take a new, empty journal for a gone process's and remove it
        // before we lock it: then we start again.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat a {};
        struct stat b {};
        if (::fstat(fd.get(), &a) != 0 || ::stat(p.constData(), &b) != 0 || a.st_ino != b.st_ino ||
            a.st_dev != b.st_dev)
            continue;
        fsyncFolder(dir);
        j.own = {fd.release(), file, 0};
        return j.own.fd;
    }
    *error = EAGAIN;
    return -1;
}

// Closes one record of a journal: its file is emptied (ours) or removed (a gone process's)
// once it holds no open record.
void releaseRecord(TJournalState& j, int fd) {
    TJournalFile* f = j.fileOf(fd);
    if (!f || --f->open > 0) return;
    if (f == &j.own) {
        ::ftruncate(fd, 0);
        return;
    }
    ::unlink(encoded(f->path).constData());
    ::close(fd);
    j.adopted.removeIf([fd](const TJournalFile& a) { return a.fd == fd; });
}

// Removes a temporary file a journal names, if it is one we made: the name carries the
// record's marker, it is a regular file with one link, and it is ours (or was given the
// owner of the file it replaces). Anything else is left alone.
int removeLeftover(const QString& temp, const QByteArray& marker, uint owner, bool* removed) {
    *removed = false;
    if (QFileInfo(temp).fileName() != tempName(marker)) return 0;
    const QByteArray p = encoded(temp);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (st.st_uid != ::geteuid() && st.st_uid != owner))
        return 0;
    if (::unlink(p.constData()) != 0) return errno == ENOENT ? 0 : errno;
    fsyncFolder(QFileInfo(temp).path());
    *removed = true;
    return 0;
}

enum class TSettled { Completed, Dropped, Failed };

// Completes a copy-back from its kept new content (roll forward), only while the original
// is still the same file. *why says what went wrong; *closed whether its record was
// closed (it stays open while a leftover cannot be removed, for a later recovery).
TSettled settle(const TIncomplete& c, QString* why, bool* closed) {
    *closed = false;
    const QByteArray temp = encoded(c.temp);
    struct stat ts {};
    const bool keptOk = QFileInfo(c.temp).fileName() == tempName(c.marker) &&
                        ::lstat(temp.constData(), &ts) == 0 && S_ISREG(ts.st_mode) && ts.st_nlink == 1 &&
                        (ts.st_uid == ::geteuid() || ts.st_uid == c.owner) && ts.st_size == c.size;
    TSettled outcome = TSettled::Completed;
    if (!keptOk) {
        struct stat ds {};
        if (::stat(encoded(QFileInfo(c.path).path()).constData(), &ds) != 0) {
            // Its folder is not there (an unmounted drive?): try again next time.
            *why = QStringLiteral("its folder cannot be reached");
            return TSettled::Failed;
        }
        *why = QStringLiteral("its new content is gone");
        outcome = TSettled::Dropped;
    } else {
        TFd from(::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (from.get() < 0) {
            *why = reason(errno);
            return TSettled::Failed;
        }
        int fd = -1;
        bool changed = false;
        const int e = openForWriting(encoded(c.path), dev_t(c.dev), ino_t(c.ino), true, &fd, &changed);
        if (changed || e == ENOENT) {
            *why = QStringLiteral("it was replaced or removed since; its new content was dropped");
            outcome = TSettled::Dropped;
        } else if (e) {
            *why = reason(e);
            return TSettled::Failed;
        } else {
            TFd to(fd);
            if (const int ce = copyBackOnce(from.get(), to.get(), c.size)) {
                *why = reason(ce);
                return TSettled::Failed;
            }
            // A kill while write permission was lent leaves it given: take it back.
            struct stat os {};
            if (::fstat(to.get(), &os) == 0 && (os.st_mode & 07777) == (c.mode | S_IWUSR) &&
                (os.st_mode & 07777) != c.mode)
                ::fchmod(to.get(), c.mode);
            if (c.journal >= 0) {
                if (const int je = appendRecord(c.journal, {"F", c.marker}, true)) {
                    *why = QStringLiteral("cannot record its completion in the journal: %1").arg(reason(je));
                    return TSettled::Failed;
                }
            }
        }
    }
    bool removed = false;
    if (removeLeftover(c.temp, c.marker, c.owner, &removed) != 0) return outcome;
    if (c.journal >= 0) appendRecord(c.journal, {"D", c.marker}, outcome == TSettled::Dropped);
    *closed = true;
    return outcome;
}

struct TRecord {
    QByteArray marker;
    QString temp;
    uint owner = uint(-1);
    bool copyBack = false;
    bool inPlace = false;
    QByteArray undo; // of an in-place write: the old bytes and the hashes of the new pages
    QString path;
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    uint mode = 0;
    bool finished = false;
    bool done = false;
};

// ---- In-place writes taken back

constexpr qint64 kPage = 4096;
const QByteArray kUndoMagic = QByteArrayLiteral("VTUNDO1\n");

// The pieces of a run that lie in one page of the file each (a kill splits a write only
// between pages): their start within the run and their length.
QList<std::pair<qsizetype, qsizetype>> pagePieces(qint64 offset, qsizetype length) {
    QList<std::pair<qsizetype, qsizetype>> pieces;
    for (qsizetype at = 0; at < length;) {
        const qint64 pageEnd = (offset + at) / kPage * kPage + kPage;
        const qsizetype n = qsizetype(std::min<qint64>(pageEnd - (offset + at), length - at));
        pieces.append({at, n});
        at += n;
    }
    return pieces;
}

void putNumber(QByteArray& out, quint64 n) {
    out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// Reads the undo file of an in-place write: its runs of old bytes with the hash of each new
// page. False when it is not whole.
struct TUndoRun {
    qint64 offset = 0;
    QByteArray oldBytes;
    QList<quint64> newHashes;
};

bool parseUndo(const QByteArray& bytes, QList<TUndoRun>* runs) {
    if (bytes.size() < kUndoMagic.size() + 16 || !bytes.startsWith(kUndoMagic)) return false;
    const qsizetype bodySize = bytes.size() - 8;
    quint64 check = 0;
    std::memcpy(&check, bytes.constData() + bodySize, 8);
    if (check != QuickHash(bytes.constData(), size_t(bodySize))) return false;
    qsizetype at = kUndoMagic.size();
    const auto number = [&](quint64* n) {
        if (bodySize - at < 8) return false;
        std::memcpy(n, bytes.constData() + at, 8);
        at += 8;
        return true;
    };
    quint64 count = 0;
    if (!number(&count)) return false;
    for (quint64 i = 0; i < count; ++i) {
        quint64 offset = 0;
        quint64 length = 0;
        if (!number(&offset) || !number(&length) || length > quint64(bodySize - at)) return false;
        TUndoRun run;
        run.offset = qint64(offset);
        run.oldBytes = bytes.mid(at, qsizetype(length));
        at += qsizetype(length);
        for (qsizetype page = pagePieces(run.offset, run.oldBytes.size()).size(); page > 0; --page) {
            quint64 h = 0;
            if (!number(&h)) return false;
            run.newHashes << h;
        }
        *runs << run;
    }
    return at == bodySize;
}

// Takes back an interrupted in-place write: each changed page of the file holds its old or
// its new bytes; when some hold new ones and not all do, the old ones go back. A page that
// holds neither was changed by someone else since: then nothing is touched. *restored says
// whether old bytes went back.
TSettled takeBackInPlace(const TRecord& r, QString* why, bool* restored) {
    *restored = false;
    QList<TUndoRun> runs;
    if (!parseUndo(r.undo, &runs)) {
        *why = QStringLiteral("its earlier content is damaged");
        return TSettled::Dropped;
    }
    int fd = -1;
    bool changed = false;
    const int e = openForWriting(encoded(r.path), dev_t(r.dev), ino_t(r.ino), true, &fd, &changed);
    if (changed || e == ENOENT) {
        *why = QStringLiteral("it was replaced or removed since");
        return TSettled::Dropped;
    }
    if (e) {
        *why = reason(e);
        return TSettled::Failed;
    }
    TFd file(fd);
    // Our own writers wait while the old bytes go back.
    ::flock(file.get(), LOCK_EX);
    bool anyNew = false;
    bool anyOld = false;
    for (const TUndoRun& run : runs) {
        QByteArray now(run.oldBytes.size(), Qt::Uninitialized);
        if (const int re = preadAll(file.get(), now.data(), now.size(), run.offset)) {
            *why = re == kEndedEarly ? QStringLiteral("it was shortened since") : reason(re);
            return re == kEndedEarly ? TSettled::Dropped : TSettled::Failed;
        }
        const auto pieces = pagePieces(run.offset, run.oldBytes.size());
        for (qsizetype page = 0; page < pieces.size(); ++page) {
            const auto [at, n] = pieces[page];
            if (std::memcmp(now.constData() + at, run.oldBytes.constData() + at, size_t(n)) == 0) {
                anyOld = true;
            } else if (QuickHash(now.constData() + at, size_t(n)) == run.newHashes[page]) {
                anyNew = true;
            } else {
                *why = QStringLiteral("it was changed since by another program; it was left as it is");
                return TSettled::Dropped;
            }
        }
    }
    if (anyNew && anyOld) {
        for (const TUndoRun& run : runs)
            if (const int we =
                    pwriteAll(file.get(), run.oldBytes.constData(), run.oldBytes.size(), run.offset)) {
                *why = reason(we);
                return TSettled::Failed;
            }
        if (::fsync(file.get()) != 0) {
            *why = reason(errno);
            return TSettled::Failed;
        }
        *restored = true;
    }
    return TSettled::Completed;
}

QList<TRecord> parseJournal(const QByteArray& text) {
    QList<TRecord> records;
    QHash<QByteArray, qsizetype> index;
    QList<QByteArray> lines = text.split('\n');
    lines.removeLast(); // empty, or a line cut short
    for (const QByteArray& line : lines) {
        const qsizetype cut = line.lastIndexOf(' ');
        if (cut <= 0) continue;
        const QByteArray body = line.left(cut);
        bool ok = false;
        if (line.mid(cut + 1).toULongLong(&ok, 16) != lineHash(body) || !ok) continue;
        const QByteArrayList f = body.split(' ');
        if (f.size() < 2 || !isMarker(f[1])) continue;
        const QByteArray kind = f[0];
        if (!index.contains(f[1])) {
            index.insert(f[1], records.size());
            records.append(TRecord{});
            records.last().marker = f[1];
        }
        TRecord& r = records[index.value(f[1])];
        if (kind == "T" && f.size() == 4) {
            r.temp = fieldPath(f[2]);
            r.owner = f[3].toUInt();
        } else if (kind == "C" && f.size() == 8) {
            r.copyBack = true;
            r.path = fieldPath(f[2]);
            r.dev = f[3].toULongLong();
            r.ino = f[4].toULongLong();
            r.temp = fieldPath(f[5]);
            r.size = f[6].toLongLong();
            r.mode = f[7].toUInt(nullptr, 8);
        } else if (kind == "I" && f.size() == 6) {
            r.inPlace = true;
            r.path = fieldPath(f[2]);
            r.dev = f[3].toULongLong();
            r.ino = f[4].toULongLong();
            r.undo = QByteArray::fromBase64(f[5]);
        } else if (kind == "F") {
            r.finished = true;
        } else if (kind == "D") {
            r.done = true;
        }
    }
    return records;
}

QByteArray readAll(int fd) {
    QByteArray text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, n);
    }
    return text;
}

// Recovers the journal of a process that is gone (one still running holds its lock).
void recoverJournal(TJournalState& j, const QString& file, TFileRewrite::TRecoveryReport& report) {
    const QByteArray p = encoded(file);
    TFd fd(::open(p.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
    struct stat a {};
    struct stat b {};
    if (::fstat(fd.get(), &a) != 0 || !S_ISREG(a.st_mode) || a.st_uid != ::geteuid() ||
        ::stat(p.constData(), &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev)
        return; // removed meanwhile by another recovery, or not ours
    QList<TIncomplete> keep;
    int open = 0; // records that stay open
    for (const TRecord& r : parseJournal(readAll(fd.get()))) {
        if (r.done) continue;
        if (r.copyBack && !r.finished) {
            const TIncomplete c{fd.get(), r.marker, r.path, r.dev, r.ino, r.temp, r.size, r.mode, r.owner};
            QString why;
            bool closed = false;
            switch (settle(c, &why, &closed)) {
            case TSettled::Completed:
                report.completed << QStringLiteral("Completed the interrupted write of %1").arg(r.path);
                break;
            case TSettled::Dropped:
                report.failed
                    << QStringLiteral("Cannot complete the interrupted write of %1: %2").arg(r.path, why);
                break;
            case TSettled::Failed:
                report.failed << QStringLiteral(
                                     "Cannot complete the interrupted write of %1 now: %2. It will be "
                                     "tried again at the next start")
                                     .arg(r.path, why);
                keep << c;
                break;
            }
            if (!closed) ++open;
            continue;
        }
        if (r.inPlace) {
            QString why;
            bool restored = false;
            const TSettled outcome = takeBackInPlace(r, &why, &restored);
            if (outcome == TSettled::Failed) {
                report.failed << QStringLiteral(
                                     "Cannot take back the interrupted write of %1 now: %2. It will be "
                                     "tried again at the next start")
                                     .arg(r.path, why);
                ++open;
                continue;
            }
            if (outcome == TSettled::Dropped)
                report.failed
                    << QStringLiteral("Cannot take back the interrupted write of %1: %2").arg(r.path, why);
            if (restored)
                report.completed << QStringLiteral(
                                        "Took back the interrupted write of %1; it is as it was before")
                                        .arg(r.path);
            appendRecord(fd.get(), {"D", r.marker}, false);
            continue;
        }
        bool removed = false;
        if (const int e = removeLeftover(r.temp, r.marker, r.owner, &removed)) {
            report.failed << QStringLiteral("Cannot remove the leftover %1: %2").arg(r.temp, reason(e));
            ++open;
            continue;
        }
        if (removed) ++report.removedLeftovers;
        appendRecord(fd.get(), {"D", r.marker}, false);
    }
    if (open == 0) {
        ::unlink(p.constData());
        fsyncFolder(QFileInfo(file).path());
        return;
    }
    // Only leftovers that cannot be removed now: the next start tries again.
    if (keep.isEmpty()) return;
    // Copy-backs still to complete: the journal stays locked, so that this process
    // completes them before it writes those files again and no other process races it.
    j.adopted << TJournalFile{fd.release(), file, open};
    j.incomplete << keep;
}

} // namespace

// Records a temporary name before it exists (no journal: nothing to do).
int recordTemp(const QByteArray& marker, const QString& temp, uint owner, bool* recorded) {
    *recorded = false;
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.folder.isEmpty()) return 0;
    int e = 0;
    const int fd = ownJournal(j, &e);
    if (fd < 0) return e;
    if ((e = appendRecord(fd, {"T", marker, pathField(temp), QByteArray::number(owner)}, false))) return e;
    ++j.own.open;
    *recorded = true;
    return 0;
}

// Closes the record of a temporary name that no longer exists.
void closeTempRecord(const QByteArray& marker, bool sync) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.own.fd < 0) return;
    appendRecord(j.own.fd, {"D", marker}, sync);
    releaseRecord(j, j.own.fd);
}

bool enabled() {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    return !j.folder.isEmpty();
}

int recordCopyBack(TIncomplete& c) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.own.fd < 0) return EBADF;
    c.journal = j.own.fd;
    return appendRecord(j.own.fd,
                        {"C", c.marker, pathField(c.path), QByteArray::number(c.dev),
                         QByteArray::number(c.ino), pathField(c.temp), QByteArray::number(c.size),
                         QByteArray::number(c.mode, 8)},
                        true);
}

int recordCopyBackDone(const TIncomplete& c) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    return appendRecord(c.journal, {"F", c.marker}, true);
}

void keepIncomplete(const TIncomplete& c) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    j.incomplete << c;
}

bool settleIncompleteOf(dev_t dev, ino_t ino, QString* why) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    for (qsizetype i = 0; i < j.incomplete.size();) {
        const TIncomplete c = j.incomplete.at(i);
        // Only while its own name still leads to this file: once that file is gone, its inode
        // may be reused by an unrelated file, which the stale entry must not block. The entry
        // stays for the recovery at the next start.
        struct stat ps {};
        if (c.dev != quint64(dev) || c.ino != quint64(ino) || ::stat(encoded(c.path).constData(), &ps) != 0 ||
            ps.st_dev != dev || ps.st_ino != ino) {
            ++i;
            continue;
        }
        bool closed = false;
        if (settle(c, why, &closed) == TSettled::Failed) return false;
        j.incomplete.removeAt(i);
        if (closed) releaseRecord(j, c.journal);
    }
    return true;
}

int recordInPlace(const QByteArray& marker, const QString& path, const struct stat& st,
                  const QList<TChangedRun>& runs, const QByteArray& newBytes, qint64 newOffset) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.folder.isEmpty()) return EINVAL;
    QByteArray undo = kUndoMagic;
    putNumber(undo, quint64(runs.size()));
    for (const TChangedRun& run : runs) {
        putNumber(undo, quint64(run.offset));
        putNumber(undo, quint64(run.oldBytes.size()));
        undo += run.oldBytes;
        const char* fresh = newBytes.constData() + (run.offset - newOffset);
        for (const auto& [at, n] : pagePieces(run.offset, run.oldBytes.size()))
            putNumber(undo, QuickHash(fresh + at, size_t(n)));
    }
    putNumber(undo, QuickHash(undo.constData(), size_t(undo.size())));
    int e = 0;
    const int fd = ownJournal(j, &e);
    if (fd < 0) return e;
    if ((e = appendRecord(fd,
                          {"I", marker, pathField(path), QByteArray::number(quint64(st.st_dev)),
                           QByteArray::number(quint64(st.st_ino)), undo.toBase64()},
                          true)))
        return e;
    ++j.own.open;
    return 0;
}

void closeInPlace(const QByteArray& marker) {
    closeTempRecord(marker, false);
}

} // namespace rewritejournal

using namespace rewritejournal;

void TFileRewrite::SetJournalFolder(const QString& folder) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    j.closeAll();
    j.folder = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString TFileRewrite::JournalFolder() {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    return j.folder;
}

TFileRewrite::TRecoveryReport TFileRewrite::RecoverPendingWrites() {
    TRecoveryReport report;
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    // Copy-backs of this process (or adopted at an earlier call) that failed.
    const QList<TIncomplete> pending = j.incomplete;
    j.incomplete.clear();
    for (const TIncomplete& c : pending) {
        QString why;
        bool closed = false;
        const TSettled outcome = settle(c, &why, &closed);
        if (closed) releaseRecord(j, c.journal);
        switch (outcome) {
        case TSettled::Completed:
            report.completed << QStringLiteral("Completed the interrupted write of %1").arg(c.path);
            break;
        case TSettled::Dropped:
            report.failed
                << QStringLiteral("Cannot complete the interrupted write of %1: %2").arg(c.path, why);
            break;
        case TSettled::Failed:
            report.failed
                << QStringLiteral("Cannot complete the interrupted write of %1 now: %2").arg(c.path, why);
            j.incomplete << c;
            break;
        }
    }
    if (j.folder.isEmpty()) return report;
    const QDir dir(j.journalFolder());
    for (const QString& name :
         dir.entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString file = dir.filePath(name);
        if (file == j.own.path || std::any_of(j.adopted.begin(), j.adopted.end(),
                                              [&](const TJournalFile& f) { return f.path == file; }))
            continue;
        recoverJournal(j, file, report);
    }
    return report;
}
