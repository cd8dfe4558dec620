#include "model/FileRewrite.h"

#include "model/NativeName.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using TStep = TFileRewrite::TStep;

constexpr qint64 kBlock = 1 << 20;
// Not an errno: the original ended before the range to copy did.
constexpr int kEndedEarly = -1;
// Not an errno: the caller asked to stop.
constexpr int kStopped = -2;

// ---- TFaults (test seam)

struct TFaults {
    TFileRewrite::FaultHook hook;
    int error = EIO;
};

TFaults& faults() {
    static TFaults f;
    return f;
}

// True when the hook fails this step; errno then holds the error to report.
bool injected(TStep step) {
    const TFaults& f = faults();
    if (!f.hook || !f.hook(step)) return false;
    errno = f.error;
    return true;
}

// ---- Small POSIX helpers; each returns 0 or the errno of the failure.

QString reason(int error) {
    if (error == kEndedEarly) return QStringLiteral("the file ended early");
    if (error == kStopped) return QStringLiteral("stopped");
    return SystemErrorText(error);
}

QByteArray encoded(const QString& path) {
    return NativeName(path);
}

class TFd {
public:
    explicit TFd(int fd = -1) : fFd(fd) {}
    ~TFd() { reset(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fFd; }
    int release() { return std::exchange(fFd, -1); }
    void reset(int fd = -1) {
        if (fFd >= 0) ::close(fFd);
        fFd = fd;
    }

private:
    int fFd;
};

int writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
    }
    return 0;
}

int pwriteAll(int fd, const char* data, qint64 size, qint64 offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

// Called after each block with the bytes copied so far; false stops the copy.
using TBlockDone = std::function<bool(qint64 copied)>;

// Copies length bytes of in from inOffset to out at outOffset (-1: at out's position), in
// blocks, each announced to the fault hook as step. The kernel copies where it can.
int copyBlocks(int in, qint64 inOffset, int out, qint64 outOffset, qint64 length, TStep step,
               const TBlockDone& blockDone = {}) {
    bool kernelCopy = true;
    std::vector<char> buffer;
    qint64 copied = 0;
    while (length > 0) {
        if (copied > 0 && blockDone && !blockDone(copied)) return kStopped;
        if (injected(step)) return errno;
        qint64 block = std::min(kBlock, length);
        while (block > 0) {
            ssize_t n = -1;
            if (kernelCopy) {
                loff_t inPos = inOffset;
                loff_t outPos = outOffset;
                n = ::copy_file_range(in, &inPos, out, outOffset < 0 ? nullptr : &outPos, size_t(block), 0);
                if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                              errno == EBADF || errno == ETXTBSY)) {
                    kernelCopy = false;
                    continue;
                }
            } else {
                if (buffer.empty()) buffer.resize(size_t(kBlock));
                n = ::pread(in, buffer.data(), size_t(block), inOffset);
                if (n > 0) {
                    const int e = outOffset < 0 ? writeAll(out, buffer.data(), n)
                                                : pwriteAll(out, buffer.data(), n, outOffset);
                    if (e) return e;
                }
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return kEndedEarly;
            inOffset += n;
            if (outOffset >= 0) outOffset += n;
            block -= n;
            length -= n;
            copied += n;
        }
    }
    if (copied > 0 && blockDone && !blockDone(copied)) return kStopped;
    return 0;
}

// The new content over the original, cut to its size and flushed to disk.
int copyBackOnce(int from, int to, qint64 size) {
    int e = copyBlocks(from, 0, to, 0, size, TStep::CopyBack);
    if (!e && ::ftruncate(to, size) != 0) e = errno;
    if (!e && (injected(TStep::Sync) || ::fsync(to) != 0)) e = errno;
    return e;
}

void fsyncFolder(const QString& folder) {
    const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // best effort: some file systems refuse it for folders
    ::close(fd);
}

// mkdir -p, owner-only for the folders it makes.
int makeFolders(const QString& path) {
    const QByteArray p = encoded(path);
    if (::mkdir(p.constData(), 0700) == 0) return 0;
    int e = errno;
    if (e == ENOENT) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) return e;
        if (const int pe = makeFolders(parent)) return pe;
        if (::mkdir(p.constData(), 0700) == 0) return 0;
        e = errno;
    }
    struct stat st {};
    if (e == EEXIST && ::stat(p.constData(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return e;
}

void copyExtendedAttributes(int from, int to) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (ssize_t i = 0; i < got;) {
        const char* name = names.data() + i;
        const size_t len = std::strlen(name);
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize >= 0) {
            std::vector<char> value(static_cast<size_t>(valueSize) + 1);
            const ssize_t v = ::fgetxattr(from, name, value.data(), size_t(valueSize));
            if (v >= 0) ::fsetxattr(to, name, value.data(), size_t(v), 0); // best effort
        }
        i += ssize_t(len) + 1;
    }
}

// Opens the file for writing and checks that it is still the given one (else *changed). A
// file without write permission for us is opened, when lendWrite allows, by giving its
// owner write permission for the moment of the open(2).
int openForWriting(const QByteArray& path, dev_t dev, ino_t ino, bool lendWrite, int* fdOut, bool* changed) {
    *fdOut = -1;
    *changed = false;
    int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES && lendWrite) {
        TFd readable(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (readable.get() >= 0 && ::fstat(readable.get(), &st) == 0 && st.st_dev == dev &&
            st.st_ino == ino && st.st_uid == ::geteuid()) {
            const mode_t mode = st.st_mode & 07777;
            if (::fchmod(readable.get(), mode | S_IWUSR) == 0) {
                fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
                const int e = errno;
                ::fchmod(readable.get(), mode);
                errno = e;
            }
        }
        if (fd < 0 && errno != EACCES) errno = EACCES;
    }
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP) *changed = true; // a symbolic link took its place
        return e == ELOOP ? 0 : e;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    if (st.st_dev != dev || st.st_ino != ino) {
        ::close(fd);
        *changed = true;
        return 0;
    }
    *fdOut = fd;
    return 0;
}

// Empty when the file may be written; else why not.
QString readOnlyRefusal(const QByteArray& p, const QString& path, const struct stat& st, bool allow) {
    // As root access(2) calls everything writable: the mode bits are checked as well.
    bool readOnly = (st.st_mode & 0222) == 0;
    if (!readOnly && ::faccessat(AT_FDCWD, p.constData(), W_OK, AT_EACCESS) != 0) {
        const int e = errno;
        if (e == EROFS) return QStringLiteral("Cannot write %1: %2").arg(path, reason(e));
        readOnly = true;
    }
    if (readOnly && !allow) return QStringLiteral("%1 is read-only").arg(path);
    return {};
}

QByteArray newMarker() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray marker(16, '0');
    for (char& c : marker) c = kChars[QRandomGenerator::system()->bounded(int(sizeof kChars) - 1)];
    return marker;
}

bool isMarker(const QByteArray& marker) {
    return marker.size() == 16 &&
           std::all_of(marker.begin(), marker.end(), [](char c) { return std::isalnum(uchar(c)) != 0; });
}

QString tempName(const QByteArray& marker) {
    return QStringLiteral(".vellum-%1.tmp").arg(QLatin1String(marker));
}

bool haveProcFd() {
    static const bool have = ::access("/proc/self/fd", X_OK) == 0;
    return have;
}

// ---- The journal
//
// One file per process in <folder>/pending-writes, "<pid>-<marker>.journal", locked with
// flock(2) while the process runs. Records are lines, each checked by a hash so that a line
// cut short by a crash is ignored:
//   T <marker> <temp> <owner>                            a temporary file may exist
//   C <marker> <original> <dev> <ino> <temp> <size> <mode> a copy-back is pending
//   F <marker>                                           the copy-back is complete
//   D <marker>                                           nothing of this write is left

struct TJournalFile {
    int fd = -1;
    QString path;
    int open = 0; // records not yet closed
};

// A copy-back that did not finish; its kept new content completes it.
struct TIncomplete {
    int journal = -1; // the journal holding its record (-1: none)
    QByteArray marker;
    QString path;
    quint64 dev = 0;
    quint64 ino = 0;
    QString temp;
    qint64 size = 0;
    uint mode = 0;
    uint owner = 0;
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

int recordCopyBack(const TIncomplete& c) {
    TJournalState& j = journal();
    QMutexLocker lock(&j.mutex);
    if (j.own.fd < 0) return EBADF;
    return appendRecord(j.own.fd,
                        {"C", c.marker, pathField(c.path), QByteArray::number(c.dev),
                         QByteArray::number(c.ino), pathField(c.temp), QByteArray::number(c.size),
                         QByteArray::number(c.mode, 8)},
                        true);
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

// Settles the incomplete copy-backs of one file before it is written again. False (with
// *why) when one cannot be completed now.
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

struct TRecord {
    QByteArray marker;
    QString temp;
    uint owner = uint(-1);
    bool copyBack = false;
    QString path;
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 size = 0;
    uint mode = 0;
    bool finished = false;
    bool done = false;
};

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

// ---- TFileRewrite: set-up

void TFileRewrite::setFaultHook(FaultHook hook, int error) {
    faults() = {std::move(hook), error};
}

const char* TFileRewrite::StepName(TStep step) {
    switch (step) {
    case TStep::Create:
        return "Create";
    case TStep::Write:
        return "Write";
    case TStep::Flush:
        return "Flush";
    case TStep::Reserve:
        return "Reserve";
    case TStep::Replace:
        return "Replace";
    case TStep::Journal:
        return "Journal";
    case TStep::Link:
        return "Link";
    case TStep::CopyBack:
        return "CopyBack";
    case TStep::Sync:
        return "Sync";
    case TStep::Cleanup:
        return "Cleanup";
    case TStep::Unnamed:
        return "Unnamed";
    case TStep::Verify:
        return "Verify";
    }
    return "?";
}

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

// ---- TFileRewrite: one rewrite

TFileRewrite::TFileRewrite(const QString& path) : fPath(path) {}

TFileRewrite::~TFileRewrite() {
    if (!fDone) abort();
}

bool TFileRewrite::fail(const QString& text) {
    fError = text;
    abort();
    return false;
}

bool TFileRewrite::failErrno(int error, const QString& what) {
    return fail(what + QStringLiteral(": ") + reason(error));
}

void TFileRewrite::endRecord(bool sync) {
    if (!fRecorded) return;
    fRecorded = false;
    closeTempRecord(fMarker, sync);
}

bool TFileRewrite::open() {
    // A symbolic link stays a link: the file it points to is the one rewritten, and the
    // new file goes beside that one so the final rename stays on its file system.
    fPath = ResolvedLink(fPath);
    const QByteArray p = encoded(fPath);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("%1 is not a regular file").arg(fPath));
    // A copy-back of this file that failed earlier is completed before the file is read.
    QString why;
    if (!settleIncompleteOf(st.st_dev, st.st_ino, &why))
        return fail(QStringLiteral(
                        "%1 is incomplete after an earlier failed write, which cannot be completed now: %2")
                        .arg(fPath, why));
    const QString refusal = readOnlyRefusal(p, fPath, st, fAllowReadOnly);
    if (!refusal.isEmpty()) return fail(refusal);

    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    fOriginal.setFileName(fPath);
    if (!fOriginal.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(QStringLiteral("Cannot open %1").arg(fPath));
    }
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot open %1").arg(fPath));
    }
    fOriginalSize = st.st_size;
    fFolder = QFileInfo(AbsolutePath(fPath)).path();
    fMarker = newMarker();

    const QString createWhat = QStringLiteral("Cannot create a new file beside %1").arg(fPath);
    if (injected(TStep::Create)) {
        const int e = errno;
        return failErrno(e, createWhat);
    }
    // Unnamed, the new file vanishes with a killed process. The name it gets at the end is
    // not the music file's, which may already be at the length limit.
    if (haveProcFd() && !injected(TStep::Unnamed)) {
        fTempFd = ::open(encoded(fFolder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fTempFd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int e = errno;
            return failErrno(e, createWhat);
        }
    }
    if (fTempFd < 0) {
        // No unnamed files here: an exclusively created hidden one, journalled first.
        const QString temp = fFolder + QLatin1Char('/') + tempName(fMarker);
        if (const int e = recordTemp(fMarker, temp, st.st_uid, &fRecorded))
            return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
        fTempFd = ::open(encoded(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fTempFd < 0) {
            const int e = errno;
            return failErrno(e, createWhat);
        }
        fTempPath = temp;
    }
    fOpen = true;
    return true;
}

bool TFileRewrite::flushBuffer() {
    if (fBuffer.isEmpty()) return true;
    const int e = writeAll(fTempFd, fBuffer.constData(), fBuffer.size());
    fBuffer.clear();
    if (e) return failErrno(e, QStringLiteral("Cannot write the new content of %1").arg(fPath));
    return true;
}

bool TFileRewrite::write(const QByteArray& bytes) {
    if (!fOpen) return false;
    if (bytes.isEmpty()) return true;
    if (injected(TStep::Write)) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot write the new content of %1").arg(fPath));
    }
    fBuffer.append(bytes);
    fWritten += bytes.size();
    return fBuffer.size() < kBlock || flushBuffer();
}

bool TFileRewrite::copyFromOriginal(qint64 offset, qint64 length) {
    if (!fOpen) return false;
    if (offset < 0 || length < 0 || offset > fOriginalSize || length > fOriginalSize - offset)
        return fail(QStringLiteral("Range outside %1").arg(fPath));
    if (!flushBuffer()) return false;
    const int e = copyBlocks(fOriginal.handle(), offset, fTempFd, -1, length, TStep::Write);
    if (e) return failErrno(e, QStringLiteral("Cannot copy %1 into its new content").arg(fPath));
    fWritten += length;
    return true;
}

bool TFileRewrite::commit() {
    if (!fOpen) return false;
    if (!flushBuffer()) return false;
    if (injected(TStep::Flush) || ::fsync(fTempFd) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot flush the new content of %1 to disk").arg(fPath));
    }
    struct stat st {};
    if (::fstat(fOriginal.handle(), &st) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot read the attributes of %1").arg(fPath));
    }
    if (!(st.st_nlink > 1 ? copyBackOverOriginal(st) : replaceByRename(st))) return false;
    fDone = true;
    fOpen = false;
    return true;
}

// Gives the unnamed new file its temporary name, journalled first.
bool TFileRewrite::nameNewFile(uint ownerAfterwards) {
    if (!fTempPath.isEmpty()) return true;
    const QString temp = fFolder + QLatin1Char('/') + tempName(fMarker);
    if (const int e = recordTemp(fMarker, temp, ownerAfterwards, &fRecorded))
        return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fTempFd);
    if (injected(TStep::Link) ||
        ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, encoded(temp).constData(), AT_SYMLINK_FOLLOW) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot name the new content of %1").arg(fPath));
    }
    fTempPath = temp;
    return true;
}

bool TFileRewrite::replaceByRename(const struct stat& st) {
    if (!nameNewFile(st.st_uid)) return false;
    copyExtendedAttributes(fOriginal.handle(), fTempFd);
    if (::fchown(fTempFd, st.st_uid, st.st_gid) != 0) {
        // Not allowed for other owners without privileges: keep ours.
    }
    ::fchmod(fTempFd, st.st_mode & 07777); // after the owner, which may clear set-id bits
    if (injected(TStep::Replace) ||
        ::rename(encoded(fTempPath).constData(), encoded(fPath).constData()) != 0) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Cannot replace %1").arg(fPath));
    }
    fTempPath.clear();
    ::close(std::exchange(fTempFd, -1));
    fOriginal.close();
    fsyncFolder(fFolder);     // makes the rename itself durable
    injected(TStep::Cleanup); // nothing to remove after a rename; the moment before the record closes
    endRecord(false);
    return true;
}

bool TFileRewrite::copyBackOverOriginal(const struct stat& st) {
    const qint64 newSize = fWritten;
    int fd = -1;
    bool changed = false;
    if (const int e = openForWriting(encoded(fPath), st.st_dev, st.st_ino, fAllowReadOnly, &fd, &changed))
        return failErrno(e, QStringLiteral("Cannot open %1 for writing").arg(fPath));
    if (changed) return fail(QStringLiteral("%1 was replaced while it was being rewritten").arg(fPath));
    TFd out(fd);
    // Takes back a reservation or growth, for failures before the first byte changes.
    const auto undo = [&] {
        if (newSize > fOriginalSize) ::ftruncate(out.get(), fOriginalSize);
    };
    // Reserve the room first: a full disk must fail before the first byte changes. Kept
    // beyond the end, the reservation changes nothing a reader sees.
    bool growLater = false;
    if (injected(TStep::Reserve)) {
        const int e = errno;
        return failErrno(e, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
    }
    if (newSize > fOriginalSize && ::fallocate(out.get(), FALLOC_FL_KEEP_SIZE, 0, newSize) != 0) {
        const int e = errno;
        if (e != EOPNOTSUPP && e != ENOSYS) {
            undo(); // frees what was reserved in part
            return failErrno(e, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
        }
        growLater = true; // by growing the file, once the copy-back is journalled
    }

    bool journalled = false;
    {
        TJournalState& j = journal();
        QMutexLocker lock(&j.mutex);
        journalled = !j.folder.isEmpty();
    }
    TIncomplete pending;
    pending.marker = fMarker;
    pending.path = fPath;
    pending.dev = quint64(st.st_dev);
    pending.ino = quint64(st.st_ino);
    pending.size = newSize;
    pending.mode = uint(st.st_mode & 07777);
    pending.owner = ::geteuid();
    if (journalled) {
        // The new content is kept under a journalled name, and the pending copy-back is
        // recorded, before the original changes: a kill from here on is completed at the
        // next start.
        if (!nameNewFile(::geteuid())) return undo(), false;
        fsyncFolder(fFolder);
        pending.temp = fTempPath;
        {
            TJournalState& j = journal();
            QMutexLocker lock(&j.mutex);
            pending.journal = j.own.fd;
        }
        if (const int e = recordCopyBack(pending)) {
            undo();
            return failErrno(e, QStringLiteral("Cannot record the write of %1 in the journal").arg(fPath));
        }
        fCopyBackRecorded = true;
    }
    if (growLater) {
        const int rc = ::posix_fallocate(out.get(), fOriginalSize, newSize - fOriginalSize);
        if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) {
            undo();
            return failErrno(rc, QStringLiteral("Not enough room to rewrite %1").arg(fPath));
        }
    }
    if (injected(TStep::Replace)) {
        const int e = errno;
        undo();
        return failErrno(e, QStringLiteral("Cannot replace %1").arg(fPath));
    }

    // From here the original changes. A failure is tried once more; then the file is
    // incomplete, and completed from the kept content later.
    int e = copyBackOnce(fTempFd, out.get(), newSize);
    if (e) e = copyBackOnce(fTempFd, out.get(), newSize);
    if (e) {
        fKeep = true;
        QString kept;
        if (!journalled && nameNewFile(::geteuid())) {
            pending.temp = fTempPath;
            kept = QStringLiteral("; its new content is kept in %1").arg(fTempPath);
        } else if (!journalled) {
            kept = QStringLiteral("; its new content is lost");
        }
        if (!pending.temp.isEmpty()) {
            TJournalState& j = journal();
            QMutexLocker lock(&j.mutex);
            j.incomplete << pending;
        }
        fError = QStringLiteral("Cannot write %1: %2. The file is incomplete%3")
                     .arg(fPath, reason(e),
                          journalled ? QStringLiteral("; it will be completed at the next start") : kept);
        abort();
        return false;
    }
    // Complete: the record closes and the kept content goes.
    if (journalled) {
        TJournalState& j = journal();
        QMutexLocker lock(&j.mutex);
        if (appendRecord(pending.journal, {"F", fMarker}, true) != 0) {
            // The record still says pending: the next rewrite of this file, or the next
            // start, completes it again (the same content) before anything else happens.
            j.incomplete << pending;
            fKeep = true;
            fRecorded = false;
            abort();
            return true;
        }
    }
    ::close(std::exchange(fTempFd, -1));
    if (!fTempPath.isEmpty()) {
        if (injected(TStep::Cleanup) || ::unlink(encoded(fTempPath).constData()) != 0) {
            // Left for the next start, which finds it in the journal.
            fRecorded = false;
        }
        fTempPath.clear();
    }
    endRecord(false);
    fOriginal.close();
    return true;
}

void TFileRewrite::abort() {
    if (fTempFd >= 0) ::close(std::exchange(fTempFd, -1));
    if (!fKeep) {
        bool removed = true;
        if (!fTempPath.isEmpty()) {
            removed = ::unlink(encoded(fTempPath).constData()) == 0 || errno == ENOENT;
            fTempPath.clear();
        }
        // A copy-back record is closed on disk at once: left open, the next start would
        // complete a write that was given up.
        if (removed) endRecord(fCopyBackRecorded);
    }
    fBuffer.clear();
    if (fOriginal.isOpen()) fOriginal.close();
    fOpen = false;
    fDone = true;
}

// ---- Writing in place

bool WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes, qint64 expectedSize,
                  QString* error, bool allowReadOnly) {
    const auto failed = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const QString file = ResolvedLink(path);
    const QByteArray p = encoded(file);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot open %1: %2").arg(file, reason(e)));
    }
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("%1 is not a regular file").arg(file));
    QString why;
    if (!settleIncompleteOf(st.st_dev, st.st_ino, &why))
        return failed(
            QStringLiteral("%1 is incomplete after an earlier failed write, which cannot be completed "
                           "now: %2")
                .arg(file, why));
    const QString refusal = readOnlyRefusal(p, file, st, allowReadOnly);
    if (!refusal.isEmpty()) return failed(refusal);
    int fd = -1;
    bool changed = false;
    if (const int e = openForWriting(p, st.st_dev, st.st_ino, allowReadOnly, &fd, &changed))
        return failed(QStringLiteral("Cannot open %1 for writing: %2").arg(file, reason(e)));
    if (changed) return failed(QStringLiteral("%1 was replaced while it was being written").arg(file));
    TFd out(fd);
    if (::fstat(out.get(), &st) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot read the attributes of %1: %2").arg(file, reason(e)));
    }
    if (st.st_size != expectedSize)
        return failed(QStringLiteral("%1 changed since it was read: it has %2 bytes, not %3")
                          .arg(file)
                          .arg(qint64(st.st_size))
                          .arg(expectedSize));
    if (offset < 0 || offset > expectedSize || bytes.size() > expectedSize - offset)
        return failed(QStringLiteral("The region to write lies outside %1").arg(file));
    if (bytes.isEmpty()) return true;
    if (injected(TStep::Write)) {
        const int e = errno;
        return failed(QStringLiteral("Cannot write %1: %2").arg(file, reason(e)));
    }
    if (const int e = pwriteAll(out.get(), bytes.constData(), bytes.size(), offset))
        return failed(QStringLiteral("Cannot write %1: %2").arg(file, reason(e)));
    if (injected(TStep::Sync) || ::fsync(out.get()) != 0) {
        const int e = errno;
        return failed(QStringLiteral("Cannot flush %1 to disk: %2").arg(file, reason(e)));
    }
    return true;
}

// ---- Older helpers

QString MakeTempName(const QString& path) {
    // The name is reserved by creating the file exclusively under a random name; it stays
    // (empty, owner-only) so that nobody can take the name before the caller writes it.
    const QStringList folders = {QDir::tempPath(), QFileInfo(AbsolutePath(path)).path()};
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        QTemporaryFile temp(folder + QStringLiteral("/vellum-XXXXXX.tmp"));
        temp.setAutoRemove(false);
        if (temp.open()) {
            const QString name = temp.fileName();
            temp.close();
            return name;
        }
    }
    return {};
}

bool ClearReadOnly(const QString& path) {
    const QByteArray p = encoded(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0) return false;
    if (st.st_mode & S_IWUSR) return true;
    return ::chmod(p.constData(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// ---- Files under new names

namespace {

// Names an existing file (from) also as to, never over an existing name: 0, EEXIST or errno.
int linkNoReplace(const QByteArray& from, const QByteArray& to, bool* linked) {
    *linked = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) return e;
    // The file system cannot refuse a taken name in a rename: link(2) does.
    if (::link(from.constData(), to.constData()) == 0) {
        *linked = true;
        return 0;
    }
    e = errno;
    if (e != EPERM && e != EOPNOTSUPP && e != ENOSYS) return e;
    // No hard links either (FAT): the name is checked just before the rename.
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Reads both files from the start and compares them; the copy's cached pages are dropped
// first, so that what is compared is what reached the disk. 0, kStopped, errno, or -3 for
// a difference.
constexpr int kDiffers = -3;
int compareFiles(int a, int b, qint64 size, const TBlockDone& blockDone) {
    ::posix_fadvise(b, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> x(static_cast<size_t>(kBlock));
    std::vector<char> y(static_cast<size_t>(kBlock));
    qint64 offset = 0;
    while (offset < size) {
        const qint64 block = std::min(kBlock, size - offset);
        for (auto [fd, buffer] : {std::pair{a, x.data()}, std::pair{b, y.data()}}) {
            qint64 got = 0;
            while (got < block) {
                const ssize_t n = ::pread(fd, buffer + got, size_t(block - got), offset + got);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return errno;
                if (n == 0) return kDiffers;
                got += n;
            }
        }
        if (std::memcmp(x.data(), y.data(), size_t(block)) != 0 || injected(TStep::Verify)) return kDiffers;
        offset += block;
        if (blockDone && !blockDone(offset)) return kStopped;
    }
    if (size == 0 && injected(TStep::Verify)) return kDiffers;
    // Nothing more in either file.
    char extra = 0;
    if (::pread(a, &extra, 1, size) != 0 || ::pread(b, &extra, 1, size) != 0) return kDiffers;
    return 0;
}

} // namespace

int RenameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = encoded(from);
    const QByteArray t = encoded(to);
    bool linked = false;
    const int e = linkNoReplace(f, t, &linked);
    if (e || !linked) return e;
    if (::unlink(f.constData()) == 0) return 0;
    const int unlinkError = errno;
    ::unlink(t.constData()); // the file keeps its old name only
    return unlinkError;
}

TNewCopy CopyToNewFile(const QString& source, const QString& target, QString* error,
                       const std::function<bool(qint64 done, qint64 total)>& blockDone) {
    const auto failed = [error](const QString& text) {
        if (error) *error = text;
        return TNewCopy::Failed;
    };
    const auto failedErrno = [&](int e, const QString& what) {
        if (e == kStopped) return TNewCopy::Stopped;
        return failed(what + QStringLiteral(": ") + reason(e));
    };
    const QByteArray t = encoded(target);
    TFd in(::open(encoded(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot open %1").arg(source));
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot read the attributes of %1").arg(source));
    }
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("%1 is not a regular file").arg(source));
    struct stat existing {};
    if (::lstat(t.constData(), &existing) == 0) return TNewCopy::Exists;

    const QString folder = QFileInfo(target).path();
    const QString createWhat = QStringLiteral("Cannot create %1").arg(target);
    if (injected(TStep::Create)) {
        const int e = errno;
        return failedErrno(e, createWhat);
    }
    int unnamed = -1;
    if (haveProcFd() && !injected(TStep::Unnamed)) {
        unnamed = ::open(encoded(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (unnamed < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            const int e = errno;
            return failedErrno(e, createWhat);
        }
    }
    TFd out(unnamed);
    // Without unnamed files: a hidden name, journalled before it exists and removed on
    // every way out but success (or by the next start after a kill).
    const QByteArray marker = newMarker();
    QString temp;
    bool recorded = false;
    struct TTempGuard {
        QString* temp;
        QByteArray marker;
        bool* recorded;
        ~TTempGuard() {
            if (!temp->isEmpty()) ::unlink(NativeName(*temp).constData());
            if (*recorded) closeTempRecord(marker, false);
        }
    } guard{&temp, marker, &recorded};
    if (out.get() < 0) {
        const QString name = folder + QLatin1Char('/') + tempName(marker);
        if (const int e = recordTemp(marker, name, ::geteuid(), &recorded))
            return failedErrno(e, QStringLiteral("Cannot record the copy to %1 in the journal").arg(target));
        const int fd =
            ::open(encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            const int e = errno;
            return failedErrno(e, createWhat);
        }
        out.reset(fd);
        temp = name;
    }

    const qint64 size = st.st_size;
    const qint64 total = 2 * size;
    TBlockDone copied;
    TBlockDone compared;
    if (blockDone) {
        copied = [&](qint64 n) { return blockDone(n, total); };
        compared = [&](qint64 n) { return blockDone(size + n, total); };
    }
    if (const int e = copyBlocks(in.get(), 0, out.get(), -1, size, TStep::Write, copied))
        return failedErrno(e, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    if (injected(TStep::Flush) || ::fsync(out.get()) != 0) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot flush %1 to disk").arg(target));
    }
    const int differs = compareFiles(in.get(), out.get(), size, compared);
    if (differs == kDiffers)
        return failed(QStringLiteral("The copy of %1 read back from the disk differs from it").arg(source));
    if (differs) return failedErrno(differs, QStringLiteral("Cannot read back the copy of %1").arg(source));

    copyExtendedAttributes(in.get(), out.get());
    if (::fchown(out.get(), st.st_uid, st.st_gid) != 0) {
        // Not allowed for other owners without privileges: the copy is ours.
    }
    ::fchmod(out.get(), st.st_mode & 0777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);

    if (injected(TStep::Link)) {
        const int e = errno;
        return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
    }
    if (temp.isEmpty()) {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(out.get());
        if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, t.constData(), AT_SYMLINK_FOLLOW) != 0) {
            const int e = errno;
            if (e == EEXIST) return TNewCopy::Exists;
            return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
        }
    } else {
        bool linked = false;
        const int e = linkNoReplace(encoded(temp), t, &linked);
        if (e == EEXIST) return TNewCopy::Exists;
        if (e) return failedErrno(e, QStringLiteral("Cannot name the copy %1").arg(target));
        if (!linked) temp.clear(); // renamed: nothing left to remove
    }
    fsyncFolder(folder);
    return TNewCopy::Copied;
}
