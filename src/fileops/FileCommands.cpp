/*
 * Carries out move, copy and trash on files for the file list and the command line, reporting each
 * file's outcome as a TFileResult. RunFileCommand checks the target folder once, then for each
 * file either plans a dry run or calls MoveFileTo, CopyFileTo or TrashFile, advancing the
 * TOperation for each file it reaches. Moves rename without replacing, fall back to
 * copy-then-unlink across file systems, and handle case-only renames through a temporary name;
 * copies always go to a new file. Name clashes lead to numbered names up to kMaxNumber or to a
 * skip, as TExisting says. ResultWord, FileCommandSummary and ApplyToList turn the results into
 * words, a sentence and changes to the record list.
 */
#include "fileops/FileCommands.h"

#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "model/NativeName.h"
#include "model/NewFileCopy.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TStatus = TFileResult::TStatus;

// Numbered names tried before giving up on a folder full of them.
constexpr int kMaxNumber = 9999;

QString shown(const QString& path) {
    return DisplayName(path);
}

// Builds a TFileResult; message and target default to empty, and target is filled where a file was
// or would be placed.
TFileResult result(const QString& source, TStatus status, const QString& message = {},
                   const QString& target = {}) {
    TFileResult r;
    r.Source = source;
    r.Status = status;
    r.Message = message;
    r.Target = target;
    return r;
}

// The source as it is now: a regular file or a link, else a sentence saying why not.
QString sourceProblem(const QString& source, struct stat* st) {
    // lstat, so a symbolic link is itself the source and is accepted, whatever it points to;
    // ENOENT and ENOTDIR both mean the path is gone.
    if (::lstat(NativeName(source).constData(), st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return QStringLiteral("%1 no longer exists").arg(shown(source));
        return QStringLiteral("Cannot reach %1: %2").arg(shown(source), SystemErrorText(e));
    }
    // Folders, devices and other special entries are refused; only regular files and links pass.
    if (!S_ISREG(st->st_mode) && !S_ISLNK(st->st_mode))
        return QStringLiteral("%1 is not a regular file").arg(shown(source));
    return {};
}

QString folderProblem(const QString& folder) {
    struct stat st {};
    if (folder.isEmpty()) return QStringLiteral("No target folder given");
    // stat, so a link to a folder counts as that folder.
    if (::stat(NativeName(folder).constData(), &st) != 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return QStringLiteral("The folder %1 does not exist").arg(shown(folder));
        return QStringLiteral("Cannot reach the folder %1: %2").arg(shown(folder), SystemErrorText(e));
    }
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(shown(folder));
    return {};
}

// Compares device and inode, so different spellings of one folder (links, extra slashes, relative
// paths) count as the same; if either stat fails they count as different.
bool sameFolder(const QString& a, const QString& b) {
    struct stat x {};
    struct stat y {};
    return ::stat(NativeName(a).constData(), &x) == 0 && ::stat(NativeName(b).constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

QString takenText(const QString& name, const QString& folder) {
    return QStringLiteral("A file named %1 already exists in %2").arg(shown(FileNameOf(name)), shown(folder));
}

// The copy's progress as the operation's part of the item in hand; its stop flag stops it.
std::function<bool(qint64, qint64)> copyProgress(TOperation* op) {
    // Without an operation there is neither progress nor a way to stop. The callback reports
    // done/total as the item's fraction, skipping the report when total is 0, and returns false
    // once the operation is cancelled.
    if (!op) return {};
    return [op](qint64 done, qint64 total) {
        if (total > 0) op->SetItemFraction(double(done) / double(total));
        return !op->IsCancelled();
    };
}

// A link moved to another file system: a new link that points where the old one did.
int moveLinkAcross(const QString& source, const QString& target) {
    const QByteArray s = NativeName(source);
    QByteArray text(4096, '\0');
    const ssize_t n = ::readlink(s.constData(), text.data(), size_t(text.size()));
    if (n < 0) return errno;
    // readlink adds no terminator, so the text is cut to its length n. A relative target is then
    // made absolute from the link's own folder; for example, "../x.flac" read in /music/a gives
    // /music/x.flac.
    text.truncate(n);
    // A relative link would point elsewhere from its new folder.
    if (!text.startsWith('/'))
        text = NativeName(
            QDir::cleanPath(ParentFolder(AbsolutePath(source)) + QLatin1Char('/') + NameFromNative(text)));
    const QByteArray t = NativeName(target);
    // symlink fails with EEXIST when the target name is taken, and moveAcross reports that as
    // Skipped.
    if (::symlink(text.constData(), t.constData()) != 0) return errno;
    // The old link is removed only after the new one exists; if removing it fails, the new link
    // goes again so there is still only one link.
    if (::unlink(s.constData()) != 0) {
        const int e = errno;
        ::unlink(t.constData());
        return e;
    }
    return 0;
}

// A move to another file system: a verified copy, then the original goes. Nothing is
// copied when the original could not go afterwards.
TFileResult moveAcross(const QString& source, const QString& target, const struct stat& st, TOperation* op) {
    const QString folder = ParentFolder(target);
    // Removing an entry needs write and search permission on its folder, so that is checked before
    // any copying.
    if (::access(NativeName(ParentFolder(AbsolutePath(source))).constData(), W_OK | X_OK) != 0) {
        const int e = errno;
        return result(source, TStatus::Failed,
                      QStringLiteral("Cannot move %1: its folder cannot be changed (%2)")
                          .arg(shown(source), SystemErrorText(e)));
    }
    // A link is recreated; what it points to is not copied.
    if (S_ISLNK(st.st_mode)) {
        const int e = moveLinkAcross(source, target);
        if (e == EEXIST) return result(source, TStatus::Skipped, takenText(target, folder));
        if (e)
            return result(source, TStatus::Failed,
                          QStringLiteral("Cannot move %1 to %2: %3")
                              .arg(shown(source), shown(folder), SystemErrorText(e)));
        return result(source, TStatus::Done, {}, target);
    }
    QString error;
    // An Exists outcome becomes Skipped, which MoveFileTo answers by trying the next numbered name
    // when both files are kept.
    switch (CopyToNewFile(source, target, &error, copyProgress(op))) {
    case TNewCopy::Exists:
        return result(source, TStatus::Skipped, takenText(target, folder));
    case TNewCopy::Stopped:
        // NotReached, so RunFileCommand does not advance the operation for this file.
        return result(source, TStatus::NotReached,
                      QStringLiteral("Stopped before %1 was moved").arg(shown(source)));
    case TNewCopy::Failed:
        return result(source, TStatus::Failed,
                      QStringLiteral("Cannot move %1: %2").arg(shown(source), shown(error)));
    case TNewCopy::Copied:
        break;
    }
    if (::unlink(NativeName(source).constData()) != 0) {
        const int e = errno;
        // The original stays: the copy goes again, so the file is in one place only.
        ::unlink(NativeName(target).constData());
        return result(source, TStatus::Failed,
                      QStringLiteral("Cannot remove %1 after copying it to %2 (%3); it stays where it was")
                          .arg(shown(source), shown(folder), SystemErrorText(e)));
    }
    return result(source, TStatus::Done, {}, target);
}

// Dry run of a move or copy: where each file would go, with names given earlier in the same
// run counted as taken.
TFileResult plan(const TFileCommand& command, const QString& source, QSet<QString>& planned) {
    // Runs the same checks as the real commands without changing any file.
    struct stat st {};
    const QString problem = sourceProblem(source, &st);
    if (!problem.isEmpty()) return result(source, TStatus::Failed, problem);
    // Trash needs only a valid UTF-8 name, as trash() requires; no target is chosen.
    if (command.Action == TFileAction::Trash) {
        if (HasRawBytes(source))
            return result(
                source, TStatus::Failed,
                QStringLiteral("%1 cannot go to the trash: its name is not valid UTF-8").arg(shown(source)));
        return result(source, TStatus::Done);
    }
    const QString folder = command.TargetFolder;
    if (command.Action == TFileAction::Move && sameFolder(ParentFolder(AbsolutePath(source)), folder))
        return result(source, TStatus::Skipped,
                      QStringLiteral("%1 is already in %2").arg(shown(source), shown(folder)));
    const QString target = PathInFolder(source, folder);
    // Names are tried as MoveFileTo and CopyFileTo try them: the plain name, then "name (2).ext",
    // "name (3).ext" and so on. planned holds names already given to earlier files of this run, so
    // two sources sharing a name plan different targets.
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString name = n == 1 ? target : NumberedName(target, n);
        struct stat existing {};
        const bool taken = planned.contains(name) || ::lstat(NativeName(name).constData(), &existing) == 0;
        if (!taken) {
            planned.insert(name);
            return result(source, TStatus::Done, {}, name);
        }
        // Skip stops at the first taken name; otherwise the next number is tried.
        if (command.Existing == TExisting::Skip)
            return result(source, TStatus::Skipped, takenText(name, folder));
    }
    return result(source, TStatus::Failed,
                  QStringLiteral("No free name for %1 in %2").arg(shown(source), shown(folder)));
}

} // namespace

// Trailing slashes are cut so the join has one slash, and the root stays "/": ("/a/x.mp3", "/b//")
// gives "/b/x.mp3", and ("/a/x.mp3", "/") gives "/x.mp3".
QString PathInFolder(const QString& file, const QString& folder) {
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base == QLatin1String("/")) return base + FileNameOf(file);
    return base + QLatin1Char('/') + FileNameOf(file);
}

// The number goes before the extension: ("/m/song.mp3", 2) gives "/m/song (2).mp3". "/m/.hidden"
// and "/m.d/noext" take it at the end, because a dot that starts the name or lies before the last
// slash is no extension.
QString NumberedName(const QString& path, int n) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".hidden") starts the name, not its extension.
    const bool hasExtension = dot > slash + 1;
    const QString stem = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot) : QString();
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
}

namespace {
// Like sameFolder but with lstat, so a link is compared as itself rather than as its target.
bool sameEntry(const QString& a, const QString& b) {
    struct stat x {};
    struct stat y {};
    return ::lstat(NativeName(a).constData(), &x) == 0 && ::lstat(NativeName(b).constData(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// A new name that differs only in letter case, on a disk that ignores case (the FAT and exFAT
// disks of music players): there the new name is "taken" by the file itself, so the rename
// goes through a free temporary name. 0 or an errno; on failure the old name stays.
int renameCaseOnly(const QString& source, const QString& target) {
    // The process id and an atomic serial make the temporary name differ between processes and
    // between concurrent calls; the leading dot keeps it hidden in the meantime.
    static std::atomic<int> serial{0};
    const QString temp =
        ParentFolder(target) + QStringLiteral("/.vellumtone-case-%1-%2").arg(::getpid()).arg(++serial);
    int e = RenameNoReplace(source, temp);
    if (e) return e;
    // When the second step fails, the file is renamed back from the temporary name and the second
    // step's error is returned.
    e = RenameNoReplace(temp, target);
    if (e) RenameNoReplace(temp, source);
    return e;
}

// MoveFileAs and MoveFolderAs once the source is known to be there.
TFileResult moveAs(const QString& source, const QString& target, const struct stat& st, TOperation* op) {
    const QString folder = ParentFolder(target);
    // EEXIST from RenameNoReplace means the target name is taken.
    int e = RenameNoReplace(source, target);
    // A taken name counts as a case-only rename only when the names match case-insensitively, both
    // by compare and by case folding, and lstat shows the target is the source's own entry, as on
    // a disk that ignores case; for example, "song.mp3" to "Song.mp3".
    if (e == EEXIST && source.compare(target, Qt::CaseInsensitive) == 0 &&
        source.toCaseFolded() == target.toCaseFolded() && sameEntry(source, target))
        e = renameCaseOnly(source, target);
    if (e == 0) return result(source, TStatus::Done, {}, target);
    if (e == EEXIST) return result(source, TStatus::Skipped, takenText(target, folder));
    // Folders are not copied across file systems.
    if (e == EXDEV && S_ISDIR(st.st_mode))
        return result(source, TStatus::Failed,
                      QStringLiteral("Cannot move the folder %1 to %2: it is on another file system")
                          .arg(shown(source), shown(folder)));
    // Files and links that cross file systems are copied and then removed.
    if (e == EXDEV) return moveAcross(source, target, st, op);
    return result(
        source, TStatus::Failed,
        QStringLiteral("Cannot move %1 to %2: %3").arg(shown(source), shown(folder), SystemErrorText(e)));
}
} // namespace

// Equal absolute paths catch only identical names; a change of letter case is different text and
// goes on to moveAs.
TFileResult MoveFileAs(const QString& source, const QString& target, TOperation* op) {
    struct stat st {};
    const QString problem = sourceProblem(source, &st);
    if (!problem.isEmpty()) return result(source, TStatus::Failed, problem);
    if (AbsolutePath(source) == AbsolutePath(target))
        return result(source, TStatus::Skipped,
                      QStringLiteral("%1 already has that name").arg(shown(source)));
    return moveAs(source, target, st, op);
}

// lstat, so a link to a folder is refused. No operation is passed, as a folder is never copied
// across file systems.
TFileResult MoveFolderAs(const QString& source, const QString& target) {
    struct stat st {};
    if (::lstat(NativeName(source).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return result(source, TStatus::Failed, QStringLiteral("%1 is not a folder").arg(shown(source)));
    if (AbsolutePath(source) == AbsolutePath(target))
        return result(source, TStatus::Skipped,
                      QStringLiteral("%1 already has that name").arg(shown(source)));
    return moveAs(source, target, st, nullptr);
}

// Each candidate name is noted before the move so undo can reverse it, and forgotten again when
// the move does not happen.
TFileResult MoveFileTo(const QString& source, const QString& folder, TExisting existing, TOperation* op,
                       const TMoveNotes& notes) {
    struct stat st {};
    const QString problem = sourceProblem(source, &st);
    if (!problem.isEmpty()) return result(source, TStatus::Failed, problem);
    if (sameFolder(ParentFolder(AbsolutePath(source)), folder))
        return result(source, TStatus::Skipped,
                      QStringLiteral("%1 is already in %2").arg(shown(source), shown(folder)));
    const QString target = PathInFolder(source, folder);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString name = n == 1 ? target : NumberedName(target, n);
        struct stat there {};
        // With notes, a name already taken is passed over without a note; without notes, moveAs
        // finds out through EEXIST instead.
        if (notes.Note && ::lstat(NativeName(name).constData(), &there) == 0) {
            // Taken: not worth a note.
            if (existing == TExisting::Skip) return result(source, TStatus::Skipped, takenText(name, folder));
            continue;
        }
        QString error;
        if (notes.Note && !notes.Note(source, name, &error))
            return result(source, TStatus::Failed,
                          QStringLiteral("%1 was not moved: %2").arg(shown(source), shown(error)));
        // Skipped only when the name is taken: then the next number, when both are kept.
        const TFileResult r = moveAs(source, name, st, op);
        // Forget withdraws the note for every outcome but Done, Skipped included.
        if (r.Status != TStatus::Done && notes.Forget) notes.Forget(source, name);
        // Only a Skipped result with both files kept goes round again to the next number.
        if (r.Status != TStatus::Skipped || existing == TExisting::Skip) return r;
    }
    return result(source, TStatus::Failed,
                  QStringLiteral("No free name for %1 in %2").arg(shown(source), shown(folder)));
}

// Copies never remove the source; CopyToNewFile reporting Exists is what drives the numbering.
TFileResult CopyFileTo(const QString& source, const QString& folder, TExisting existing, TOperation* op) {
    struct stat st {};
    const QString problem = sourceProblem(source, &st);
    if (!problem.isEmpty()) return result(source, TStatus::Failed, problem);
    const QString target = PathInFolder(source, folder);
    // In the source's own folder, the first name is the source itself, so the copy starts at "name
    // (2)".
    const bool ownFolder = sameFolder(ParentFolder(AbsolutePath(source)), folder);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const QString name = n == 1 ? target : NumberedName(target, n);
        QString error;
        // In its own folder the file's name is taken by the file itself.
        const TNewCopy outcome =
            ownFolder && n == 1 ? TNewCopy::Exists : CopyToNewFile(source, name, &error, copyProgress(op));
        switch (outcome) {
        case TNewCopy::Copied:
            return result(source, TStatus::Done, {}, name);
        case TNewCopy::Stopped:
            return result(source, TStatus::NotReached,
                          QStringLiteral("Stopped before %1 was copied").arg(shown(source)));
        case TNewCopy::Failed:
            return result(source, TStatus::Failed,
                          QStringLiteral("Cannot copy %1: %2").arg(shown(source), shown(error)));
        case TNewCopy::Exists:
            break;
        }
        // Skip stops at the first taken name; otherwise the loop tries the next number.
        if (existing == TExisting::Skip) return result(source, TStatus::Skipped, takenText(name, folder));
    }
    return result(source, TStatus::Failed,
                  QStringLiteral("No free name for %1 in %2").arg(shown(source), shown(folder)));
}

namespace {
// Moves a file or folder that is there into the trash and checks that it arrived.
TFileResult trash(const QString& source) {
    // Qt would write such a name with "?" in it: another file, or none.
    if (HasRawBytes(source))
        return result(
            source, TStatus::Failed,
            QStringLiteral("%1 cannot go to the trash: its name is not valid UTF-8").arg(shown(source)));
    // The home trash is made inside the data folder, which Qt does not make itself.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) QDir().mkpath(dataHome);
    QFile file(source);
    if (!file.moveToTrash())
        return result(
            source, TStatus::Failed,
            QStringLiteral("Cannot move %1 to the trash: %2").arg(shown(source), file.errorString()));
    // After moveToTrash, the QFile's name is the path inside the trash.
    const QString inTrash = file.fileName();
    struct stat after {};
    // The move is checked on disk both ways: the source must be gone, and the trash path must
    // exist and differ from it.
    if (::lstat(NativeName(source).constData(), &after) == 0)
        return result(
            source, TStatus::Failed,
            QStringLiteral("%1 is still in its folder after moving it to the trash").arg(shown(source)));
    if (inTrash == source || ::lstat(NativeName(inTrash).constData(), &after) != 0)
        return result(source, TStatus::Failed,
                      QStringLiteral("%1 did not arrive in the trash").arg(shown(source)));
    return result(source, TStatus::Done, {}, inTrash);
}
} // namespace

// Only regular files and links are trashed here; folders go through TrashFolder.
TFileResult TrashFile(const QString& source) {
    struct stat st {};
    const QString problem = sourceProblem(source, &st);
    if (!problem.isEmpty()) return result(source, TStatus::Failed, problem);
    return trash(source);
}

TFileResult TrashFolder(const QString& source) {
    struct stat st {};
    if (::lstat(NativeName(source).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return result(source, TStatus::Failed, QStringLiteral("%1 is not a folder").arg(shown(source)));
    return trash(source);
}

// Returns the sources whose plain name is already in use in the folder, before any numbering; a
// source that is already its own target is not counted.
QStringList TakenNames(const QStringList& sources, const QString& folder) {
    QStringList taken;
    for (const QString& source : sources) {
        const QString target = PathInFolder(source, folder);
        struct stat st {};
        if (target != AbsolutePath(source) && ::lstat(NativeName(target).constData(), &st) == 0)
            taken << source;
    }
    return taken;
}

// The folder is checked once up front, and if that fails every file gets the same failure. After a
// cancel, all remaining files become NotReached. planned carries dry-run names from one file to
// the next.
QList<TFileResult> RunFileCommand(const TFileCommand& command, const QStringList& files, TOperation* op) {
    QList<TFileResult> results;
    results.reserve(files.size());
    QString problem;
    if (command.Action != TFileAction::Trash) problem = folderProblem(command.TargetFolder);
    QSet<QString> planned;
    for (const QString& file : files) {
        if (!problem.isEmpty()) {
            results << result(file, TStatus::Failed, problem);
        } else if (op && op->IsCancelled()) {
            results << result(file, TStatus::NotReached);
        } else if (command.DryRun) {
            results << plan(command, file, planned);
        } else {
            switch (command.Action) {
            case TFileAction::Move:
                results << MoveFileTo(file, command.TargetFolder, command.Existing, op, command.Notes);
                break;
            case TFileAction::Copy:
                results << CopyFileTo(file, command.TargetFolder, command.Existing, op);
                break;
            case TFileAction::Trash:
                results << TrashFile(file);
                break;
            }
        }
        // Each reached file advances the operation whatever its result; NotReached ones, including
        // copies stopped midway, do not.
        if (op && results.last().Status != TStatus::NotReached) op->Advance();
    }
    return results;
}

// Gives one word per result for listing output: "moved", "copied" or "trashed", or "would-move",
// "would-copy" or "would-trash" in a dry run.
QString ResultWord(TFileAction action, const TFileResult& result, bool dryRun) {
    switch (result.Status) {
    case TStatus::Done: {
        const char* word = action == TFileAction::Move   ? "moved"
                           : action == TFileAction::Copy ? "copied"
                                                         : "trashed";
        if (!dryRun) return QLatin1String(word);
        return QStringLiteral("would-") + QLatin1String(action == TFileAction::Move   ? "move"
                                                        : action == TFileAction::Copy ? "copy"
                                                                                      : "trash");
    }
    case TStatus::Skipped:
        return QStringLiteral("skipped");
    case TStatus::Failed:
        return QStringLiteral("failed");
    case TStatus::NotReached:
        return QStringLiteral("not-reached");
    }
    return {};
}

// Counts results by status, and NotReached results fall into no count. For example, three moved
// and one skipped give "3 files moved, 1 skipped.".
QString FileCommandSummary(const TFileCommand& command, const QList<TFileResult>& results) {
    int done = 0;
    int skipped = 0;
    int failed = 0;
    for (const TFileResult& r : results) {
        done += r.Status == TStatus::Done;
        skipped += r.Status == TStatus::Skipped;
        failed += r.Status == TStatus::Failed;
    }
    const char* verb = command.Action == TFileAction::Move   ? "moved"
                       : command.Action == TFileAction::Copy ? "copied"
                                                             : "moved to the trash";
    QString text = command.DryRun
                       ? QStringLiteral("%1 %2 would be %3").arg(done).arg(done == 1 ? "file" : "files", verb)
                       : QStringLiteral("%1 %2 %3").arg(done).arg(done == 1 ? "file" : "files", verb);
    if (skipped) text += QStringLiteral(", %1 skipped").arg(skipped);
    if (failed) text += QStringLiteral(", %1 failed").arg(failed);
    return text + QLatin1Char('.');
}

// Copies leave the list unchanged. Results are matched to records by source name: a move renames
// the record to its target, and trashed records are removed together at the end so the positions
// taken beforehand stay valid. Returns how many records changed.
int ApplyToList(TRecordList& list, TFileAction action, const QList<TFileResult>& results) {
    if (action == TFileAction::Copy) return 0;
    QHash<QString, int> position;
    // With duplicate names, the last position wins.
    for (int i = 0; i < list.Count(); ++i) position.insert(list.At(i).Name, i);
    QSet<int> gone;
    int changed = 0;
    for (const TFileResult& r : results) {
        if (r.Status != TStatus::Done) continue;
        const auto it = position.constFind(r.Source);
        if (it == position.constEnd()) continue;
        if (action == TFileAction::Move) {
            list[*it].Name = r.Target;
            ++changed;
        } else {
            gone.insert(*it);
        }
    }
    if (!gone.isEmpty()) list.RemoveAll(gone);
    return changed + int(gone.size());
}
