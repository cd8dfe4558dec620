/*
 * Keeps, on disk, an undo journal of the last command that changed files, and takes that command
 * back. Start writes a journal header in a fresh folder and swaps it into `current`. The record
 * calls then add state files and entry lines, each synced, under an exclusive lock and only while
 * the id on disk is still the one Start gave. load() reads the lines back in order: a `forget`
 * line removes an earlier note and a `dropped` line clears all earlier entries. Undo walks the
 * entries newest first and writes whatever it could not restore, plus the tag states it overwrote,
 * into `next`, which then replaces `current`.
 */
#include "renamer/UndoJournal.h"

#include "fileops/FileCommands.h"
#include "model/FileRewrite.h"
#include "model/InputFile.h"
#include "model/NativeName.h"
#include "model/NewFileCopy.h"
#include "service/SaveMetaData.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = "vellumtone-undo 1";
constexpr quint32 kStateMagic = 0x56545553; // "VTUS"
constexpr quint16 kStateVersion = 1;

// Paths are kept as native bytes, percent-encoded with '/' left as is, so a space or newline in a
// name cannot split a line's fields: "a b/c" becomes "a%20b/c".
QByteArray pathField(const QString& path) {
    return NativeName(path).toPercentEncoding("/");
}

QString fieldPath(const QByteArray& field) {
    return NameFromNative(QByteArray::fromPercentEncoding(field));
}

// Unlike pathField, '/' is encoded too, so a free text such as a description always stays one
// space-free field.
QByteArray textField(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

QString fieldText(const QByteArray& field) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// Sets the message only when the caller asked for one and always returns false, so callers can
// write `return fail(...)`.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// lstat does not follow links, so a dangling symbolic link still counts as existing.
bool exists(const QString& path) {
    struct stat st {};
    return ::lstat(NativeName(path).constData(), &st) == 0;
}

// Writes a whole new file and syncs it; the name must not exist yet.
bool writeNewFile(const QString& path, const QByteArray& bytes, QString* error) {
    // O_EXCL makes the open fail when the name is taken, so a state file or journal is never
    // written over; 0600 keeps it to the owner.
    const int fd = ::open(NativeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot keep the undo record: %1").arg(SystemErrorText(errno)));
    qint64 done = 0;
    // Loops over short writes and retries on EINTR; any other failure, or a write of zero bytes,
    // closes the descriptor and removes the partial file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(NativeName(path).constData());
            return fail(error, QStringLiteral("Cannot keep the undo record: %1").arg(SystemErrorText(e)));
        }
        done += n;
    }
    // errno is saved before close so that close cannot change the reported reason; a file that
    // could not be synced is removed rather than left half durable.
    const bool synced = ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(NativeName(path).constData());
        return fail(error, QStringLiteral("Cannot keep the undo record: %1").arg(SystemErrorText(e)));
    }
    return true;
}

bool appendLine(const QString& file, const QByteArray& line, QString* error) {
    // There is no O_CREAT, so the journal file must already exist (made by makeJournalFolder);
    // O_APPEND puts the line at the end even with other writers.
    const int fd = ::open(NativeName(file).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return fail(error, QStringLiteral("Cannot write the undo journal: %1").arg(SystemErrorText(errno)));
    const QByteArray bytes = line + '\n';
    // One write, then fdatasync, so the entry is on disk before the caller makes the change it
    // describes; several lines joined by the caller get a single final newline here.
    const bool ok =
        ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) return fail(error, QStringLiteral("Cannot write the undo journal: %1").arg(SystemErrorText(e)));
    return true;
}

void syncFolder(const QString& folder) {
    // Syncing the folder itself makes new names and renames in it durable; a folder that cannot be
    // opened is passed over without an error.
    const int fd = ::open(NativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void removeTree(const QString& folder) {
    if (exists(folder)) QDir(folder).removeRecursively();
}

// Holds the journal's lock for as long as it lives; processes take turns.
class TLock {
public:
    // Makes the folder if needed, then flock(LOCK_EX) blocks until no other holder remains; ok()
    // is false when the lock file could not be opened or locked, and the lock ends when the
    // descriptor closes.
    explicit TLock(const QString& folder) {
        QDir().mkpath(folder);
        fFd = ::open(NativeName(folder + QStringLiteral("/lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC,
                     0600);
        if (fFd >= 0 && ::flock(fFd, LOCK_EX) != 0) {
            ::close(fFd);
            fFd = -1;
        }
    }
    ~TLock() {
        if (fFd >= 0) ::close(fFd);
    }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    bool ok() const { return fFd >= 0; }

private:
    int fFd = -1;
};

// These words are what load() matches when reading back, so changing one makes existing journals
// unreadable; the last return is reached only for a value outside the enum.
QByteArray kindWord(TUndoJournal::TEntryKind kind) {
    switch (kind) {
    case TUndoJournal::TEntryKind::TagState:
        return "tag";
    case TUndoJournal::TEntryKind::FileMove:
        return "move";
    case TUndoJournal::TEntryKind::FileRename:
        return "rename";
    case TUndoJournal::TEntryKind::FolderRename:
        return "folder";
    case TUndoJournal::TEntryKind::FileCreated:
        return "created";
    case TUndoJournal::TEntryKind::FileReplaced:
        return "replaced";
    }
    return "tag";
}

QByteArray contentWord(TUndoJournal::TContent content) {
    switch (content) {
    case TUndoJournal::TContent::Tags:
        return "tags";
    case TUndoJournal::TContent::Files:
        return "files";
    case TUndoJournal::TContent::Empty:
        break;
    }
    return "empty";
}

// These three kinds carry a state file; all the other kinds are a pair of paths.
bool keepsState(TUndoJournal::TEntryKind kind) {
    return kind == TUndoJournal::TEntryKind::TagState || kind == TUndoJournal::TEntryKind::FileCreated ||
           kind == TUndoJournal::TEntryKind::FileReplaced;
}

// State kinds are written as "kind path statefile" with only the file's name, which load() joins
// to the folder; moves are written as "kind old new", e.g. "rename /m/x.flac /m/y.flac".
QByteArray entryLine(const TUndoJournal::TEntry& e) {
    if (keepsState(e.Kind))
        return kindWord(e.Kind) + ' ' + pathField(e.Path) + ' ' +
               pathField(QFileInfo(e.StateFile).fileName());
    return kindWord(e.Kind) + ' ' + pathField(e.OldPath) + ' ' + pathField(e.Path);
}

// A record as a state file holds it: the fields and pictures a restoring save needs.
QByteArray stateBytes(const TMetaData& previous) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version and this exact field order must match ReadState; each list is
    // preceded by its count as qint32.
    out.setVersion(QDataStream::Qt_6_0);
    out << kStateMagic << kStateVersion << previous.Name << previous.Kind << previous.UnicodeTags
        << qint32(previous.ReadMode) << qint32(previous.Fields.size());
    for (const TTagField& f : previous.Fields) out << f.id << f.value;
    out << qint32(previous.Pictures.size());
    for (const TEmbeddedArt& p : previous.Pictures) out << p.Description << p.MIME << p.PType << p.PData;
    return bytes;
}

QString stateFileName(const QString& folder, int number) {
    // Numbers are zero-padded to six digits: number 7 gives ".../000007.state".
    return folder + QStringLiteral("/%1.state").arg(number, 6, 10, QLatin1Char('0'));
}

// Writes one state (a record, or a file's bytes) as file `number` of a journal folder and notes
// it in the folder's journal.
bool keepState(const QString& folder, int number, const QString& path, const QByteArray& bytes,
               QString* error, TUndoJournal::TEntryKind kind = TUndoJournal::TEntryKind::TagState) {
    TUndoJournal::TEntry e;
    e.Kind = kind;
    e.Path = path;
    // OldPath is set to Path for file writes, which mirrors what load() rebuilds; tag states leave
    // it empty.
    e.OldPath = kind == TUndoJournal::TEntryKind::TagState ? QString() : path;
    e.StateFile = stateFileName(folder, number);
    // The state file is written and synced before its line, so a journal line never names a
    // missing file; if the line fails, the orphan file is simply never read.
    return writeNewFile(e.StateFile, bytes, error) &&
           appendLine(folder + QStringLiteral("/journal"), entryLine(e), error);
}

// The id in a journal's header, read without the entries after it.
QByteArray journalId(const QString& folder) {
    // Reads only the first two lines; the result is empty when the file is missing, the header
    // differs or the second line is not "id ...". ownJournal compares it.
    QFile f;
    if (!OpenNative(f, folder + QStringLiteral("/journal"), QIODevice::ReadOnly)) return {};
    if (f.readLine().trimmed() != kHeader) return {};
    const QByteArray line = f.readLine().trimmed();
    return line.startsWith("id ") ? line.mid(3) : QByteArray();
}

QByteArray newId() {
    // 64 random bits in hex, so journals started by different commands or processes are told apart
    // with near certainty.
    return QByteArray::number(QRandomGenerator::system()->generate64(), 16);
}

// A journal folder with its header, not yet in place.
bool makeJournalFolder(const QString& folder, const QByteArray& id, TUndoJournal::TContent content,
                       const QString& description, QString* error) {
    // Clears leftovers of an attempt cut short, since writeNewFile refuses an existing journal
    // file.
    removeTree(folder);
    if (!QDir().mkpath(folder))
        return fail(error,
                    QStringLiteral("Cannot make the undo journal's folder %1").arg(DisplayName(folder)));
    // Four header lines; the description is percent-encoded, so "rename 12 files" is stored as
    // "description rename%2012%20files".
    const QByteArray head = kHeader + "\nid " + id + "\ncontent " + contentWord(content) + "\ndescription " +
                            textField(description) + '\n';
    if (!writeNewFile(folder + QStringLiteral("/journal"), head, error)) return false;
    // The folder is synced before it is swapped in, so the swapped journal is complete on disk.
    syncFolder(folder);
    return true;
}

// Puts a finished journal folder in the place of the current one, in one step.
bool putInPlace(const QString& root, const QString& fresh, QString* error) {
    const QString current = root + QStringLiteral("/current");
    const QByteArray from = NativeName(fresh);
    const QByteArray to = NativeName(current);
    // RENAME_EXCHANGE swaps both folders atomically, so a reader sees either the whole old journal
    // or the whole new one; ENOENT means `current` does not exist yet, and a plain rename then
    // places the new folder.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        if (errno != ENOENT || ::rename(from.constData(), to.constData()) != 0)
            return fail(error,
                        QStringLiteral("Cannot replace the undo journal: %1").arg(SystemErrorText(errno)));
    }
    syncFolder(root);
    // After a plain rename nothing is left at `fresh`, so this removes something only after an
    // exchange.
    removeTree(fresh); // the old journal, after an exchange
    return true;
}

// Takes back a file write: a created file is removed while it still holds what was written; a
// replaced one gets its old bytes back (old or new, never a mix). A symbolic link or anything
// but a regular file at the path is left alone.
bool undoFileWrite(const TUndoJournal::TEntry& e, QString* problem) {
    // The saved bytes are read up to 2^30 bytes; a state file that cannot be read stops this entry
    // before anything is touched.
    const TInputFile state = ReadInputFile(e.StateFile, qint64(1) << 30);
    if (!state.Ok()) {
        *problem = QStringLiteral("its saved bytes cannot be read");
        return false;
    }
    struct stat st {};
    // lstat, so a link at the path is judged as itself and never followed to its target.
    const bool there = ::lstat(NativeName(e.Path).constData(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("it is no longer a regular file; it was left as it is");
        return false;
    }
    if (e.Kind == TUndoJournal::TEntryKind::FileCreated) {
        // A created file that is already gone counts as restored.
        if (!there) return true; // already gone
        const TInputFile now = ReadInputFile(e.Path, state.Bytes.size());
        // Only an exact byte match with what the command wrote is removed, so later edits by
        // anyone are kept.
        if (!now.Ok() || now.Bytes != state.Bytes) {
            *problem = QStringLiteral("it was changed since; it was left as it is");
            return false;
        }
        // ENOENT is accepted because the file may vanish between the check and the unlink.
        if (::unlink(NativeName(e.Path).constData()) != 0 && errno != ENOENT) {
            *problem = SystemErrorText(errno);
            return false;
        }
        return true;
    }
    // A replaced file must still be there, because its old bytes are written back over it.
    if (!there) {
        *problem = QStringLiteral("it is no longer there");
        return false;
    }
    TFileRewrite rewrite(e.Path);
    // open, write and commit run in order and stop at the first failure; abort then discards the
    // rewrite, and its error text becomes the problem.
    if (!rewrite.open() || !rewrite.write(state.Bytes) || !rewrite.commit()) {
        rewrite.abort();
        *problem = rewrite.errorString();
        return false;
    }
    return true;
}

} // namespace

// What load() parses: Dropped is non-empty when the command's entries were thrown away for size.
struct TUndoJournal::TState {
    QByteArray Id;
    TContent Content = TContent::Empty;
    QString Description;
    QString Dropped;
    QList<TEntry> Entries;
};

int TUndoJournal::TUndoReport::Failed() const {
    int n = 0;
    // Counts outcomes not restored; in a dry run no outcome is restored, so this equals the entry
    // count.
    for (const TOutcome& o : Outcomes) n += o.Restored ? 0 : 1;
    return n;
}

// The default mover is MoveBackWithoutReplacing, and fDefaultMover stays true until SetMover
// replaces it.
TUndoJournal::TUndoJournal(QString folder) : fFolder(std::move(folder)), fMover(MoveBackWithoutReplacing) {}

TUndoJournal::TState TUndoJournal::load() const {
    TState s;
    const QString folder = fFolder + QStringLiteral("/current");
    QFile f;
    // A missing journal, or a first line other than the header, gives an empty state whose Content
    // is Empty.
    if (!OpenNative(f, folder + QStringLiteral("/journal"), QIODevice::ReadOnly)) return s;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.value(0) != kHeader) return s;
    // Lines are applied in file order, so a forget or dropped line acts only on the entries before
    // it.
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> w = line.split(' ');
        const QByteArray& word = w.value(0);
        if (word == "id") {
            s.Id = w.value(1);
        } else if (word == "content") {
            s.Content = w.value(1) == "tags"    ? TContent::Tags
                        : w.value(1) == "files" ? TContent::Files
                                                : TContent::Empty;
        } else if (word == "description") {
            s.Description = fieldText(w.value(1));
        } else if (word == "dropped") {
            s.Dropped = fieldText(w.value(1));
            // Entries noted before a `dropped` line are discarded, so nothing of that command is
            // undone.
            s.Entries.clear();
        } else if ((word == "tag" || word == "created" || word == "replaced") && w.size() == 3) {
            TEntry e;
            e.Kind = word == "tag"       ? TEntryKind::TagState
                     : word == "created" ? TEntryKind::FileCreated
                                         : TEntryKind::FileReplaced;
            e.Path = fieldPath(w[1]);
            if (e.Kind != TEntryKind::TagState) e.OldPath = e.Path;
            // The state file name is joined to the `current` folder, so it still resolves after
            // Undo swaps `next` into place.
            e.StateFile = folder + QLatin1Char('/') + fieldPath(w[2]);
            s.Entries << e;
        } else if (word == "forget" && w.size() == 4) {
            // The newest note of this move: it was not made.
            const QString from = fieldPath(w[2]);
            const QString to = fieldPath(w[3]);
            // Searches newest first and removes only one match, comparing paths but not kind: if
            // the same move was noted twice, "forget move /a/x /b/x" removes the later note and
            // keeps the earlier one.
            for (qsizetype i = s.Entries.size() - 1; i >= 0; --i)
                if (!keepsState(s.Entries[i].Kind) && s.Entries[i].OldPath == from &&
                    s.Entries[i].Path == to) {
                    s.Entries.removeAt(i);
                    break;
                }
        } else if ((word == "move" || word == "rename" || word == "folder") && w.size() == 3) {
            TEntry e;
            e.Kind = word == "move"     ? TEntryKind::FileMove
                     : word == "rename" ? TEntryKind::FileRename
                                        : TEntryKind::FolderRename;
            e.OldPath = fieldPath(w[1]);
            e.Path = fieldPath(w[2]);
            s.Entries << e;
        }
        // A line cut short by a crash, or one this version does not know, is skipped.
    }
    return s;
}

bool TUndoJournal::Start(TContent content, const QString& description, QString* error) {
    // The new journal is built in `start` and swapped in, so the old journal stays whole until the
    // new header is durable.
    TLock lock(fFolder);
    if (!lock.ok())
        return fail(error, QStringLiteral("Cannot lock the undo journal in %1").arg(DisplayName(fFolder)));
    const QByteArray id = newId();
    const QString fresh = fFolder + QStringLiteral("/start");
    if (!makeJournalFolder(fresh, id, content, description, error) || !putInPlace(fFolder, fresh, error)) {
        // With the id cleared, ownJournal refuses every later record call of this object.
        fId.clear();
        return false;
    }
    fId = QString::fromLatin1(id);
    fDropped.clear();
    // The size and numbering counters start over, so the first state file of this command is
    // 000001.
    fStateBytes = 0;
    fStates = 0;
    return true;
}

bool TUndoJournal::append(const QString& line, QString* error) {
    // Used only for the `dropped` line, whose text field is percent-encoded, so the Latin-1
    // conversion loses nothing.
    return appendLine(fFolder + QStringLiteral("/current/journal"), line.toLatin1(), error);
}

bool TUndoJournal::ownJournal(QString* error) const {
    if (fId.isEmpty()) return fail(error, QStringLiteral("No command has started the undo journal"));
    // When another command's Start has since replaced `current`, the ids differ, and this object
    // refuses rather than write into another command's journal.
    if (journalId(fFolder + QStringLiteral("/current")) != fId.toLatin1())
        return fail(
            error,
            QStringLiteral("Another command has started its own undo journal; this one cannot be undone"));
    if (!fDropped.isEmpty()) return fail(error, fDropped);
    return true;
}

bool TUndoJournal::RecordTagState(const TMetaData& previous, QString* error) {
    return keepBytes(TEntryKind::TagState, previous.Name, stateBytes(previous), error);
}

bool TUndoJournal::RecordFileWrite(const QString& path, const QByteArray* previous, const QByteArray& written,
                                   QString* error) {
    // A replaced file keeps its old bytes for restoring; a created file keeps the written bytes,
    // so undo can compare them before removing it.
    return previous ? keepBytes(TEntryKind::FileReplaced, path, *previous, error)
                    : keepBytes(TEntryKind::FileCreated, path, written, error);
}

bool TUndoJournal::keepBytes(TEntryKind kind, const QString& path, const QByteArray& bytes, QString* error) {
    TLock lock(fFolder);
    if (!ownJournal(error)) return false;
    const QString folder = fFolder + QStringLiteral("/current");
    // With a limit of 1 GiB, 900 MiB already kept and a 200 MiB state arriving, the command is
    // dropped and the message says 1024 MiB (fLimit >> 20).
    if (fStateBytes + bytes.size() > fLimit) {
        fDropped = QStringLiteral("This command changes more than %1 MiB of tags and cannot be undone")
                       .arg(fLimit >> 20);
        // Every state file kept so far is removed and a `dropped` line is written, so load()
        // reports the reason and offers no entries; later calls fail in ownJournal because
        // fDropped is now set.
        for (int n = 1; n <= fStates; ++n) ::unlink(NativeName(stateFileName(folder, n)).constData());
        append(QStringLiteral("dropped ") + QString::fromLatin1(textField(fDropped)), nullptr);
        return fail(error, fDropped);
    }
    // State files are numbered 1, 2, 3 in order; the counters advance only after the file and its
    // line are written.
    if (!keepState(folder, fStates + 1, path, bytes, error, kind)) return false;
    ++fStates;
    fStateBytes += bytes.size();
    return true;
}

bool TUndoJournal::RecordFileOperation(TEntryKind kind, const QString& oldPath, const QString& newPath,
                                       QString* error) {
    TEntry e;
    e.Kind = kind;
    e.OldPath = oldPath;
    e.Path = newPath;
    return RecordFileOperations({e}, error);
}

bool TUndoJournal::RecordFileOperations(const QList<TEntry>& entries, QString* error) {
    return appendEntries(entries, QByteArray(), error);
}

bool TUndoJournal::ForgetFileOperations(const QList<TEntry>& entries, QString* error) {
    return appendEntries(entries, "forget ", error);
}

// State kinds are skipped here because they need a state file through keepBytes; all other lines
// go out in one append, one write and one sync.
bool TUndoJournal::appendEntries(const QList<TEntry>& entries, const QByteArray& prefix, QString* error) {
    TLock lock(fFolder);
    if (!ownJournal(error)) return false;
    QByteArray lines;
    for (const TEntry& e : entries) {
        if (keepsState(e.Kind)) continue;
        if (!lines.isEmpty()) lines += '\n';
        lines += prefix + entryLine(e);
    }
    // A list with no path entries writes nothing but still needed the ownership check to pass.
    if (lines.isEmpty()) return true;
    return appendLine(fFolder + QStringLiteral("/current/journal"), lines, error);
}

bool TUndoJournal::ReadState(const QString& stateFile, TMetaData& record) {
    QFile f;
    if (!OpenNative(f, stateFile, QIODevice::ReadOnly)) return false;
    QDataStream in(&f);
    // Reads in exactly the order stateBytes writes and rejects any other magic or version.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (magic != kStateMagic || version != kStateVersion) return false;
    qint32 readMode = 0, fields = 0, pictures = 0;
    TMetaData r;
    in >> r.Name >> r.Kind >> r.UnicodeTags >> readMode >> fields;
    // The field and picture counts are bounded by kMaxFields, so a damaged count cannot drive a
    // huge loop; the loops also stop at the first stream error.
    if (in.status() != QDataStream::Ok || fields < 0 || fields > TMetaData::kMaxFields) return false;
    r.ReadMode = qint8(readMode);
    for (qint32 i = 0; i < fields && in.status() == QDataStream::Ok; ++i) {
        TTagField field;
        in >> field.id >> field.value;
        r.Fields << field;
    }
    in >> pictures;
    if (in.status() != QDataStream::Ok || pictures < 0 || pictures > TMetaData::kMaxFields) return false;
    for (qint32 i = 0; i < pictures && in.status() == QDataStream::Ok; ++i) {
        TEmbeddedArt p;
        in >> p.Description >> p.MIME >> p.PType >> p.PData;
        r.Pictures << p;
    }
    if (in.status() != QDataStream::Ok) return false;
    // The record is assigned only after every read succeeded, so a failed read leaves the caller's
    // record as it was.
    r.Placeholder = false;
    record = r;
    return true;
}

TUndoJournal::TContent TUndoJournal::Content() const {
    TLock lock(fFolder);
    const TState s = load();
    // Reports Empty when nothing is left to undo, e.g. after a dropped command, even if the header
    // says tags.
    return s.Entries.isEmpty() ? TContent::Empty : s.Content;
}

QString TUndoJournal::Description() const {
    TLock lock(fFolder);
    return load().Description;
}

QList<TUndoJournal::TEntry> TUndoJournal::Entries() const {
    TLock lock(fFolder);
    return load().Entries;
}

QString TUndoJournal::Dropped() const {
    TLock lock(fFolder);
    return load().Dropped;
}

TUndoJournal::TUndoReport TUndoJournal::Undo(bool dryRun, const std::function<void(int, int)>& progress) {
    TUndoReport report;
    // The lock is held for the whole undo, so no other command can start a journal halfway
    // through.
    TLock lock(fFolder);
    if (!lock.ok()) {
        report.Refusal = QStringLiteral("Cannot lock the undo journal in %1").arg(DisplayName(fFolder));
        return report;
    }
    const TState s = load();
    if (!s.Dropped.isEmpty()) {
        report.Refusal = s.Dropped;
        return report;
    }
    if (s.Entries.isEmpty()) {
        report.Refusal = QStringLiteral("There is nothing to undo");
        return report;
    }
    const int total = int(s.Entries.size());
    if (dryRun) {
        // A dry run lists the entries newest first, none restored, and changes nothing on disk.
        for (int i = total - 1; i >= 0; --i) report.Outcomes << TOutcome{s.Entries[i], false, QString()};
        return report;
    }

    // What replaces the journal: the states an undo of tags overwrites (so that undo can be
    // undone), and every entry that could not be restored.
    const QString next = fFolder + QStringLiteral("/next");
    // `next` gets a new id, so an object that still holds the old journal's id fails ownJournal
    // after the swap.
    const QByteArray nextId = newId();
    QString why;
    if (!makeJournalFolder(next, nextId, s.Content, QStringLiteral("undo of ") + s.Description, &why)) {
        report.Refusal = why;
        return report;
    }
    int nextStates = 0;
    // Carries an unrestored entry into `next`: a move as its line again, a state by copying its
    // state file under the next number; errors are ignored here.
    const auto keep = [&](const TEntry& e) {
        if (!keepsState(e.Kind)) {
            appendLine(next + QStringLiteral("/journal"), entryLine(e), nullptr);
            return;
        }
        QFile from;
        if (OpenNative(from, e.StateFile, QIODevice::ReadOnly))
            keepState(next, ++nextStates, e.Path, from.readAll(), nullptr, e.Kind);
    };
    // The state this undo overwrites, kept exactly as a command's would be.
    const TUndoRecorder before = ExchangeUndoRecorder([&](const TMetaData& previous) {
        // While this recorder is in place, each tag state that a restoring save overwrites is kept
        // in `next` as a TagState, so a second undo makes the change again; the earlier recorder
        // is put back after the loop.
        keepState(next, ++nextStates, previous.Name, stateBytes(previous), nullptr);
    });

    // Newest first, so chained moves unwind in order: a→b then b→c is undone as c→b, then b→a.
    for (int i = total - 1; i >= 0; --i) {
        const TEntry& e = s.Entries[i];
        TOutcome outcome{e, false, QString()};
        if (e.Kind == TEntryKind::TagState) {
            TMetaData state;
            if (!ReadState(e.StateFile, state)) {
                outcome.Problem = QStringLiteral("its saved tags cannot be read");
            } else {
                QString error;
                outcome.Restored = SaveMetaData(e.Path, kSaveRestore, state, false, false, &error);
                if (!outcome.Restored) outcome.Problem = error;
            }
        } else if (e.Kind == TEntryKind::FileCreated || e.Kind == TEntryKind::FileReplaced) {
            outcome.Restored = undoFileWrite(e, &outcome.Problem);
        } else if (fDefaultMover && RenameNoReplace(e.Path, e.OldPath) == 0) {
            outcome.Restored = true; // the common case in one system call
        } else if (!exists(e.Path) && exists(e.OldPath)) {
            outcome.Restored = true; // already back (an undo cut short, or the command never made it)
        } else if (!exists(e.Path)) {
            outcome.Problem = QStringLiteral("it is no longer there");
        } else {
            // Otherwise the mover does the work, e.g. a move back across file systems.
            QString error;
            outcome.Restored = fMover(e.Path, e.OldPath, &error);
            if (!outcome.Restored) outcome.Problem = error;
        }
        // Entries not restored stay in the next journal, so the undo can be run again for them.
        if (!outcome.Restored) keep(e);
        report.Outcomes << outcome;
        if (progress) progress(total - i, total);
    }
    ExchangeUndoRecorder(before);

    // When the swap fails, the outcomes still describe what was done, but Refusal carries the
    // reason.
    if (!putInPlace(fFolder, next, &why)) report.Refusal = why;
    return report;
}

bool MoveBackWithoutReplacing(const QString& from, const QString& to, QString* error) {
    const QString parent = ParentFolder(to);
    // The target's folders are made first, since the move would fail without them.
    if (!MakeFolders(parent))
        return fail(error, QStringLiteral("cannot make the folder %1").arg(DisplayName(parent)));
    struct stat st {};
    // lstat, so a link to a folder is moved as a file; a real folder goes through MoveFolderAs.
    const bool folder = ::lstat(NativeName(from).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const TFileResult moved = folder ? MoveFolderAs(from, to) : MoveFileAs(from, to);
    if (moved.Status == TFileResult::TStatus::Done) return true;
    // Skipped means a name at the target was in the way; it is reported and never replaced.
    if (moved.Status == TFileResult::TStatus::Skipped)
        return fail(error, QStringLiteral("%1 exists; it was not replaced").arg(DisplayName(to)));
    return fail(error, moved.Message);
}

TMoveNotes JournalNotes(TUndoJournal& journal) {
    TMoveNotes notes;
    // Every note is a FileMove, whatever kind of move the file commands made.
    const auto entry = [](const QString& from, const QString& to) {
        TUndoJournal::TEntry e;
        e.Kind = TUndoJournal::TEntryKind::FileMove;
        e.OldPath = from;
        e.Path = to;
        return e;
    };
    // The lambdas hold the journal by reference, so it must outlive the returned notes; Forget
    // ignores any error.
    notes.Note = [&journal, entry](const QString& from, const QString& to, QString* error) {
        return journal.RecordFileOperations({entry(from, to)}, error);
    };
    notes.Forget = [&journal, entry](const QString& from, const QString& to) {
        journal.ForgetFileOperations({entry(from, to)});
    };
    return notes;
}
