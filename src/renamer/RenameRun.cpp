/*
 * Carries out a rename plan and plans and carries out folder renames. A run first notes every
 * moving row in the undo journal in a single write. It then works through the rows in order,
 * making each target folder once per run and trying a no-replace rename before the fuller move
 * helpers. At the end it takes back the notes of rows that did not move. A folder plan has one row
 * per distinct parent folder of the records, and it rewrites nested rows to the paths they will
 * have after their outer folder moves, so a failed folder rename stops the rest.
 */
#include "renamer/RenameRun.h"

#include "fileops/FileCommands.h"
#include "fileops/Operation.h"
#include "model/FieldKeys.h"
#include "model/NativeName.h"
#include "model/NewFileCopy.h"
#include "processing/TransformScript.h"
#include "renamer/UndoJournal.h"
#include "templates/PathNames.h"

#include <QHash>
#include <QSet>
#include <sys/stat.h>

namespace {
using namespace FieldKey;

bool isFolder(const QString& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder does not count as a folder here.
    return ::lstat(NativeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files and companions are files (the plan saw them); carried entries may be folders.
bool rowIsFolder(const TRenameRow& row) {
    if (row.Kind == TRenameRowKind::RenamedFolder) return true;
    // For carried rows the disk is checked when the run reaches them.
    return row.Kind == TRenameRowKind::Carried && isFolder(row.OldPath);
}

bool cancelled(const TOperation* op) {
    // A null operation is never cancelled, and neither is one that is not running.
    return op && op->IsRunning() && op->IsCancelled();
}

// On Done it returns early, so a success never takes the result's message. A Skipped result is
// reported as Exists.
void setOutcome(TRenameRow& row, const TFileResult& result, TRenameStatus done) {
    switch (result.Status) {
    case TFileResult::TStatus::Done:
        row.Status = done;
        return;
    case TFileResult::TStatus::Skipped:
        row.Status = TRenameStatus::Exists;
        break;
    case TFileResult::TStatus::Failed:
        row.Status = TRenameStatus::Failed;
        break;
    case TFileResult::TStatus::NotReached:
        row.Status = TRenameStatus::NotReached;
        break;
    }
    row.Message = result.Message;
}

TUndoJournal::TEntryKind entryKind(const TRenameRow& row, bool folder) {
    if (folder) return TUndoJournal::TEntryKind::FolderRename;
    return ParentFolder(row.OldPath) == ParentFolder(row.NewPath) ? TUndoJournal::TEntryKind::FileRename
                                                                  : TUndoJournal::TEntryKind::FileMove;
}

// Notes every move of a run in the journal before the first is made (one synced write, not
// one per file). False, with every moving row failed, when the journal cannot take them.
bool journalMoves(TRenamePlan& plan, TUndoJournal* journal) {
    // Without a journal the run goes ahead with no notes.
    if (!journal) return true;
    QList<TUndoJournal::TEntry> entries;
    for (const TRenameRow& row : plan.Rows) {
        // Emptied folders go to the trash and are not moves, so they are not noted.
        if (!row.Moves() || row.Kind == TRenameRowKind::EmptiedFolder) continue;
        TUndoJournal::TEntry e;
        e.Kind = entryKind(row, rowIsFolder(row));
        e.OldPath = row.OldPath;
        e.Path = row.NewPath;
        entries << e;
    }
    QString error;
    if (journal->RecordFileOperations(entries, &error)) return true;
    // When the journal refuses, every moving row, emptied folders included, is marked Failed.
    // Failed rows no longer count under Moves(), and the caller returns before touching the disk.
    for (TRenameRow& row : plan.Rows) {
        if (!row.Moves()) continue;
        row.Status = TRenameStatus::Failed;
        row.Message = error;
    }
    return false;
}

// Takes back the notes of the journalled moves that were not made.
void forgetUnmade(const TRenamePlan& plan, TUndoJournal* journal) {
    if (!journal) return;
    QList<TUndoJournal::TEntry> entries;
    for (const TRenameRow& row : plan.Rows) {
        // Rows without a new path were never noted.
        if (row.Kind == TRenameRowKind::EmptiedFolder || row.NewPath.isEmpty()) continue;
        // These are the statuses a noted row can end in without having moved.
        const bool noted = row.Status == TRenameStatus::Exists || row.Status == TRenameStatus::Failed ||
                           row.Status == TRenameStatus::NotReached;
        if (!noted) continue;
        TUndoJournal::TEntry e;
        e.Kind = entryKind(row, rowIsFolder(row));
        e.OldPath = row.OldPath;
        e.Path = row.NewPath;
        entries << e;
    }
    journal->ForgetFileOperations(entries);
}

// Makes one move (noted in the journal already): the row's outcome. made: folders known to exist.
void moveRow(TRenameRow& row, TOperation* op, QSet<QString>& made) {
    // Carried entries end as Carried and all other moves end as Done. A child row is run only when
    // its file row is Done, so a carried row never gates another.
    const TRenameStatus done =
        row.Kind == TRenameRowKind::Carried ? TRenameStatus::Carried : TRenameStatus::Done;
    const QString targetFolder = ParentFolder(row.NewPath);
    // The set holds folders already made, so MakeFolders runs once per target folder in a run.
    if (!made.contains(targetFolder)) {
        if (!MakeFolders(targetFolder)) {
            row.Status = TRenameStatus::Failed;
            // errno is read right after MakeFolders fails, before any other call can change it.
            row.Message = QStringLiteral("Cannot make the folder %1: %2")
                              .arg(DisplayName(targetFolder), SystemErrorText(errno));
            return;
        }
        made.insert(targetFolder);
    }
    const bool folder = rowIsFolder(row);
    // The common case in one system call; anything else (a taken name, another disk, a
    // case-only rename) through the moves that handle it and say why.
    if (!folder && RenameNoReplace(row.OldPath, row.NewPath) == 0) {
        row.Status = done;
        return;
    }
    setOutcome(row,
               folder ? MoveFolderAs(row.OldPath, row.NewPath) : MoveFileAs(row.OldPath, row.NewPath, op),
               done);
}

// Whether a folder holds anything but names beginning with ".".
bool holdsFiles(const TFolderEntries& entries) {
    // Names starting with "." do not count. A folder holding only such entries is treated as empty
    // and goes to the trash with them.
    for (const QStringList* names : {&entries.Files, &entries.Folders})
        for (const QString& name : *names)
            if (!name.startsWith(QLatin1Char('.'))) return true;
    return false;
}

void removeEmptied(TRenameRow& row) {
    // The folder is checked when the run reaches it, because earlier rows may have failed and left
    // files there; such a folder ends as Kept.
    const TFolderEntries entries = ListFolder(row.OldPath);
    if (!entries.Ok) {
        row.Status = TRenameStatus::Failed;
        row.Message = QStringLiteral("Cannot read the folder %1: %2")
                          .arg(DisplayName(row.OldPath), SystemErrorText(errno));
        return;
    }
    if (holdsFiles(entries)) {
        row.Status = TRenameStatus::Kept;
        return;
    }
    setOutcome(row, TrashFolder(row.OldPath), TRenameStatus::Removed);
}

// The record a folder template sees: the placeholders of an album folder are never empty.
TMetaData withFolderDefaults(TMetaData record) {
    if (record.GetField(kArtist).isEmpty()) record.SetField(kArtist, QStringLiteral("no Artist"));
    if (record.GetField(kAlbum).isEmpty()) record.SetField(kAlbum, QStringLiteral("no Album"));
    if (record.GetField(kYear).isEmpty()) record.SetField(kYear, QStringLiteral("0000"));
    // This runs after the artist default, so a record with no artist and no album artist gets "no
    // Artist" for both.
    if (record.GetField(kAlbumArtist).isEmpty()) record.SetField(kAlbumArtist, record.GetField(kArtist));
    return record;
}

} // namespace

void RunRenamePlan(TRenamePlan& plan, TUndoJournal* journal, TOperation* op) {
    if (!journalMoves(plan, journal)) return;
    QSet<QString> made;
    bool stopped = false;
    for (TRenameRow& row : plan.Rows) {
        const bool moves = row.Moves();
        // Cancellation is checked only at file rows and emptied folders. A file's companions and
        // carried entries therefore finish or stop together with their file.
        if (row.Kind == TRenameRowKind::File || row.Kind == TRenameRowKind::EmptiedFolder)
            stopped = stopped || cancelled(op);
        if (!moves) continue;
        if (stopped) {
            row.Status = TRenameStatus::NotReached;
            continue;
        }
        // A child row moves only when its file row ended as Done; otherwise it is NotReached with
        // a reason.
        if (row.Parent >= 0) {
            const TRenameStatus parent = plan.Rows[row.Parent].Status;
            if (parent != TRenameStatus::Done) {
                row.Status = TRenameStatus::NotReached;
                row.Message = QStringLiteral("Its file was not renamed");
                continue;
            }
        }
        if (row.Kind == TRenameRowKind::EmptiedFolder)
            removeEmptied(row);
        else
            moveRow(row, op, made);
        // Progress advances once per file row, not for child rows.
        if (op && row.Kind == TRenameRowKind::File) op->Advance();
    }
    forgetUnmade(plan, journal);
}

TRenamePlan PlanFolderRename(const QList<TMetaData>& records, const QString& templateText,
                             const TTemplateOptions& options) {
    TRenamePlan plan;
    const TTemplate pattern(templateText);
    QSet<QString> seen;
    QSet<QString> claimed;
    for (int i = 0; i < records.size(); ++i) {
        // Only the first record of each parent folder makes a row, and that record names it.
        // Example: "/m/A/1.mp3", "/m/A/2.mp3", "/m/B/3.mp3" give rows for "/m/A" (counter 1) and
        // "/m/B" (counter 3).
        const QString folder = ParentFolder(AbsolutePath(records[i].Name));
        if (seen.contains(folder)) continue;
        seen.insert(folder);
        TRenameRow row;
        row.Kind = TRenameRowKind::RenamedFolder;
        row.Record = i;
        row.OldPath = folder;
        // The root folder cannot be renamed, so it is Unchanged. A folder not found on disk is
        // Missing, and its NewPath stays empty.
        if (folder == QLatin1String("/") || !isFolder(folder)) {
            row.Status = folder == QLatin1String("/") ? TRenameStatus::Unchanged : TRenameStatus::Missing;
            plan.Rows << row;
            continue;
        }
        TTemplateOptions o = options;
        o.Counter = i + 1;
        const QString name = CleanFileNameAll(
            ApplyTransforms(pattern.Expand(withFolderDefaults(TransformedFields(records[i])), o),
                            QStringLiteral("--filename")));
        // The new name, cut to 255 bytes, stays in the old folder's parent, so a folder is renamed
        // in place and never moved elsewhere.
        row.NewPath = JoinPath(ParentFolder(folder), CutName(name, 0, kMaxNameBytes));
        struct stat there {};
        struct stat self {};
        if (row.NewPath == folder) {
            row.Status = TRenameStatus::Unchanged;
        } else if (claimed.contains(row.NewPath.toCaseFolded())) {
            row.Status = TRenameStatus::Taken;
        } else if (::lstat(NativeName(row.NewPath).constData(), &there) == 0 &&
                   !(::lstat(NativeName(folder).constData(), &self) == 0 && self.st_dev == there.st_dev &&
                     self.st_ino == there.st_ino)) {
            row.Status = TRenameStatus::Exists;
        } else if (NativeName(row.NewPath).size() > kMaxPathBytes) {
            row.Status = TRenameStatus::TooLong;
        } else {
            // Only rows left Ok claim their target.
            claimed.insert(row.NewPath.toCaseFolded());
        }
        plan.Rows << row;
    }
    // A folder inside another one that is renamed first moves with it.
    for (int i = 0; i < plan.Rows.size(); ++i)
        for (int j = i + 1; j < plan.Rows.size(); ++j) {
            const TRenameRow& outer = plan.Rows[i];
            TRenameRow& inner = plan.Rows[j];
            // Both paths of the inner row are rewritten. Example: outer "/m/A" to "/m/X" turns
            // inner "/m/A/CD1" to "/m/A/Disc" into "/m/X/CD1" to "/m/X/Disc".
            if (outer.Status == TRenameStatus::Ok && IsInside(inner.OldPath, outer.OldPath)) {
                inner.OldPath = RelocatedPath(inner.OldPath, outer.OldPath, outer.NewPath);
                inner.NewPath = RelocatedPath(inner.NewPath, outer.OldPath, outer.NewPath);
            }
        }
    return plan;
}

TRenamePlan PlanFolderRenameFiles(const QStringList& paths, const QString& templateText,
                                  const TTemplateOptions& options) {
    return PlanFolderRename(ReadRecordsOf(paths), templateText, options);
}

void RunFolderRename(TRenamePlan& plan, TUndoJournal* journal, TOperation* op) {
    if (!journalMoves(plan, journal)) return;
    QSet<QString> made;
    bool stopped = false;
    for (TRenameRow& row : plan.Rows) {
        if (!row.Moves()) continue;
        // Cancellation is checked before each folder move.
        stopped = stopped || cancelled(op);
        if (stopped) {
            row.Status = TRenameStatus::NotReached;
            continue;
        }
        moveRow(row, op, made);
        // A folder that cannot be renamed stops the run: the next may depend on it.
        if (row.Status != TRenameStatus::Done) stopped = true;
        if (op) op->Advance();
    }
    forgetUnmade(plan, journal);
}

const QStringList& BuiltInFolderTemplates() {
    static const QStringList templates = {
        QStringLiteral("%year% - %album%"),
        QStringLiteral("%album% (%year%)"),
        QStringLiteral("%albumartist% - %album%"),
        QStringLiteral("%artist% - %year% - %album%"),
        QStringLiteral("%artist% - %album% (%year%)"),
    };
    return templates;
}

QString RelocatedPath(const QString& path, const QString& oldFolder, const QString& newFolder) {
    // Example: path "/m/A/1.mp3", oldFolder "/m/A", newFolder "/m/X" gives "/m/X/1.mp3". A path
    // outside oldFolder is returned as it was.
    if (path == oldFolder) return newFolder;
    if (!IsInside(path, oldFolder)) return path;
    return JoinPath(newFolder, path.mid(oldFolder == QLatin1String("/") ? 1 : oldFolder.size() + 1));
}

QString RenameSummary(const TRenamePlan& plan) {
    int done = 0, unchanged = 0, refused = 0, failed = 0, notReached = 0;
    for (const TRenameRow& row : plan.Rows) {
        // Only file and folder-rename rows are counted; companions, carried entries and emptied
        // folders are not.
        if (row.Kind != TRenameRowKind::File && row.Kind != TRenameRowKind::RenamedFolder) continue;
        switch (row.Status) {
        case TRenameStatus::Done:
            ++done;
            break;
        case TRenameStatus::Unchanged:
            ++unchanged;
            break;
        case TRenameStatus::Failed:
            ++failed;
            break;
        case TRenameStatus::NotReached:
            ++notReached;
            break;
        // Ok, a row that was planned but never run, is counted nowhere. Every status not named
        // here counts as refused.
        case TRenameStatus::Ok:
            break;
        default:
            ++refused;
        }
    }
    // The wording depends on the kind of the first row only.
    const bool folders = !plan.Rows.isEmpty() && plan.Rows.first().Kind == TRenameRowKind::RenamedFolder;
    QStringList parts;
    parts << (folders ? QStringLiteral("%1 folder(s) renamed") : QStringLiteral("%1 file(s) renamed"))
                 .arg(done);
    if (unchanged) parts << QStringLiteral("%1 unchanged").arg(unchanged);
    if (refused) parts << QStringLiteral("%1 refused").arg(refused);
    if (failed) parts << QStringLiteral("%1 failed").arg(failed);
    if (notReached) parts << QStringLiteral("%1 not reached").arg(notReached);
    return parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}
