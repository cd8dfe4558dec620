/*
 * Applies one edited cell of the file list to disk. A file name edit records a rename in the undo
 * journal, then moves the file with MoveFileAs. A field edit reads the tags, compares the typed
 * text with the text the cell showed, sets the field, and saves it. While the save runs, a
 * recorder hook writes the previous tag state into the journal. In both cases the journal is
 * started before the file changes, so a journal that cannot start leaves the file untouched.
 */
#include "renamer/CellEdit.h"

#include "filelist/ListColumns.h"
#include "fileops/FileCommands.h"
#include "model/FieldCatalogue.h"
#include "model/NativeName.h"
#include "renamer/UndoJournal.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

// Besides the file name, a column qualifies only when it maps to a field key and lies in one of
// the listed column ranges.
bool IsEditableColumn(int column) {
    if (column == lcFilename) return true;
    if (ColumnField(column).isEmpty()) return false;
    return (column >= lcArtist && column <= lcComment) || column == lcAlbumArtist ||
           (column >= lcBPM && column <= lcURL);
}

TCellEditResult ApplyCellEdit(const QString& path, int column, const QString& text,
                              const QString& journalFolder) {
    TCellEditResult result;
    result.NewPath = path;
    if (!IsEditableColumn(column)) {
        result.Error = QStringLiteral("This column cannot be edited");
        return result;
    }
    const QString typed = text.trimmed();
    TUndoJournal journal(journalFolder);
    if (column == lcFilename) {
        // The same name, after trimming, is success with Changed false and no journal entry.
        if (typed == FileNameOf(path)) {
            result.Ok = true;
            return result;
        }
        if (typed.isEmpty() || typed.contains(QLatin1Char('/')) || typed == QLatin1String(".") ||
            typed == QLatin1String("..")) {
            result.Error = QStringLiteral("\"%1\" cannot be a file name").arg(typed);
            return result;
        }
        const QString target = JoinPath(ParentFolder(path), typed);
        if (!journal.Start(TUndoJournal::TContent::Files, QStringLiteral("rename, 1 file"), &result.Error) ||
            !journal.RecordFileOperation(TUndoJournal::TEntryKind::FileRename, path, target, &result.Error))
            return result;
        const TFileResult moved = MoveFileAs(path, target);
        if (moved.Status != TFileResult::TStatus::Done) {
            // The failed rename's entry is forgotten, so Undo does not try to reverse a move that
            // never happened.
            journal.ForgetFileOperations(
                {TUndoJournal::TEntry{TUndoJournal::TEntryKind::FileRename, path, target, {}}});
            result.Error = moved.Message;
            return result;
        }
        result.Ok = result.Changed = true;
        result.NewPath = target;
        return result;
    }
    const QString key = ColumnField(column);
    TMetaData record = ReadMetaData(path, true);
    // Compared with the very text the cell showed: a field of several values shows them all
    // ("a; b"), and an edit that leaves it as it was must keep every one of them.
    const QString shown = FieldTextWithTotal(record, key);
    if (shown.trimmed() == typed) {
        result.Ok = true;
        return result;
    }
    record.SetField(key, typed);
    // A number column shows "3/12": the typed text is the whole number, its total goes.
    if (const TFieldRow* row = FieldCatalogue::Find(key); row && row->TotalKey)
        record.Delete(QLatin1String(row->TotalKey));
    // This start is reached only for a real change, so an edit that changes nothing leaves no Undo
    // command.
    if (!journal.Start(TUndoJournal::TContent::Tags, QStringLiteral("edit %1, 1 file").arg(key),
                       &result.Error))
        return result;
    QString journalProblem;
    // The previous recorder is swapped out and restored right after the save; only the first
    // journal problem is kept.
    const TUndoRecorder before = ExchangeUndoRecorder([&](const TMetaData& previous) {
        if (journalProblem.isEmpty()) journal.RecordTagState(previous, &journalProblem);
    });
    result.Ok = SaveMetaData(path, kSaveNormal, record, false, false, &result.Error);
    ExchangeUndoRecorder(before);
    // Changed follows Ok, since the equal-text case returned earlier.
    result.Changed = result.Ok;
    return result;
}
