/*
 * Turns a rename plan or run into the lines of the results list and the clipboard text, and keeps
 * a record list's paths in step with what a run or an undo moved. ResultLines first decides for
 * the whole plan whether any row changes folder, and that one flag picks how every old name is
 * shown. The Apply functions change only the records' Name fields. ApplyUndoToList keeps a
 * name-to-index map current as names change, so later outcomes of the same report still find their
 * records, and it returns the indices whose files must be read again.
 */
#include "renamer/RenameResults.h"

#include "filelist/RecordList.h"
#include "model/NativeName.h"
#include "renamer/RenameRun.h"

#include <QHash>
#include <algorithm>

namespace {

// Below folder, or the whole path when it does not lie there.
QString below(const QString& path, const QString& folder) {
    // Trailing slashes are stripped except for "/" itself. Example: path "/music/a/b.mp3" with
    // folder "/music/" gives base "/music" and returns "a/b.mp3"; with folder "/" it returns
    // "music/a/b.mp3".
    QString base = folder;
    while (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty() || !IsInside(path, base)) return path;
    return path.mid(base == QLatin1String("/") ? 1 : base.size() + 1);
}

// QHash::insert replaces an existing key, so when two records share a name the later index is the
// one kept.
QHash<QString, int> positions(const TRecordList& list) {
    QHash<QString, int> position;
    for (int i = 0; i < list.Count(); ++i) position.insert(list.At(i).Name, i);
    return position;
}

} // namespace

QRgb StatusColour(TRenameStatus status) {
    switch (status) {
    case TRenameStatus::Done:
        return qRgb(0, 166, 22);
    case TRenameStatus::Failed:
        return qRgb(255, 21, 0);
    case TRenameStatus::Unchanged:
    case TRenameStatus::Carried:
    case TRenameStatus::Kept:
        return qRgb(0, 128, 255);
    case TRenameStatus::Emptied:
    case TRenameStatus::Removed:
        return qRgb(208, 73, 0);
    case TRenameStatus::NotReached:
        return qRgb(128, 128, 128);
    // Naming every status with no default keeps the switch complete; these planning statuses share
    // the fallback colour below.
    case TRenameStatus::Ok:
    case TRenameStatus::NoTags:
    case TRenameStatus::Exists:
    case TRenameStatus::Taken:
    case TRenameStatus::TooLong:
    case TRenameStatus::Outside:
    case TRenameStatus::Missing:
        break;
    }
    return qRgb(127, 0, 255);
}

QList<TResultLine> ResultLines(const TRenamePlan& plan, const QString& workFolder, bool preview) {
    // Set when any row with a new path changes its parent folder. It then shows every old name
    // relative to workFolder, including rows that stay in place.
    bool folderMode = false;
    for (const TRenameRow& row : plan.Rows)
        if (!row.NewPath.isEmpty() && ParentFolder(row.NewPath) != ParentFolder(row.OldPath))
            folderMode = true;
    QList<TResultLine> lines;
    lines.reserve(plan.Rows.size());
    for (int i = 0; i < plan.Rows.size(); ++i) {
        const TRenameRow& row = plan.Rows[i];
        TResultLine line;
        line.Row = i;
        line.Child = row.Parent >= 0;
        const bool folderRow =
            row.Kind == TRenameRowKind::EmptiedFolder || row.Kind == TRenameRowKind::RenamedFolder;
        // Folder rows always show their path below workFolder, even when folderMode is off.
        line.OldName = folderMode || folderRow ? below(row.OldPath, workFolder) : FileNameOf(row.OldPath);
        if (!row.NewPath.isEmpty()) {
            line.NewName = FileNameOf(row.NewPath);
            // Folder is filled only when the parent changes. Example: old "/w/a.mp3", new
            // "/w/Artist/a.mp3", workFolder "/w" gives Folder "Artist/" and NewName "a.mp3".
            if (ParentFolder(row.NewPath) != ParentFolder(row.OldPath))
                line.Folder = below(ParentFolder(row.NewPath), workFolder) + QLatin1Char('/');
        }
        // A row that will simply move says nothing in a preview.
        if (!(preview && row.Status == TRenameStatus::Ok)) {
            line.Status = StatusText(row.Status);
            // A run's message follows the status text after ": ".
            if (!row.Message.isEmpty()) line.Status += QStringLiteral(": ") + DisplayName(row.Message);
        }
        line.StatusColour = StatusColour(row.Status);
        lines << line;
    }
    return lines;
}

QString ResultsText(const QList<TResultLine>& lines) {
    QString text;
    for (const TResultLine& line : lines) {
        // Only rows without a parent are written, which means file rows and folder rows;
        // companions and carried entries are left out. Folder is empty when the parent is
        // unchanged, so such a line reads "old | new".
        if (line.Child) continue;
        text += DisplayName(line.OldName) + QStringLiteral(" | ") + DisplayName(line.Folder) +
                DisplayName(line.NewName) + QStringLiteral("\r\n");
    }
    return text;
}

int ApplyRenameToList(TRecordList& list, const TRenamePlan& plan, const QList<int>& recordIndex) {
    int changed = 0;
    for (const TRenameRow& row : plan.Rows) {
        // Only file rows that the run actually moved (Done) change a record.
        if (row.Kind != TRenameRowKind::File || row.Status != TRenameStatus::Done) continue;
        const int index = recordIndex.value(row.Record, -1);
        // The row is skipped when recordIndex has no entry for the record (value gives -1), when
        // the index is outside the list, or when the record no longer holds the row's old path.
        if (index < 0 || index >= list.Count() || list.At(index).Name != row.OldPath) continue;
        list[index].Name = row.NewPath;
        ++changed;
    }
    return changed;
}

int ApplyFolderRenameToList(TRecordList& list, const TRenamePlan& plan) {
    int changed = 0;
    for (const TRenameRow& row : plan.Rows) {
        if (row.Kind != TRenameRowKind::RenamedFolder || row.Status != TRenameStatus::Done) continue;
        // The whole list is scanned for each renamed folder. RelocatedPath returns paths outside
        // the folder unchanged, so only records inside it are counted. The rows come in plan order
        // with inner folders' paths already relocated, so the later rows match the names changed
        // by earlier ones.
        for (int i = 0; i < list.Count(); ++i) {
            const QString moved = RelocatedPath(list.At(i).Name, row.OldPath, row.NewPath);
            if (moved == list.At(i).Name) continue;
            list[i].Name = moved;
            ++changed;
        }
    }
    return changed;
}

QList<int> ApplyUndoToList(TRecordList& list, const TUndoJournal::TUndoReport& report) {
    QList<int> reread;
    QHash<QString, int> position = positions(list);
    for (const TUndoJournal::TOutcome& o : report.Outcomes) {
        if (!o.Restored) continue;
        const TUndoJournal::TEntry& e = o.Entry;
        switch (e.Kind) {
        case TUndoJournal::TEntryKind::TagState:
            // A restored tag state keeps the name; the record is only queued to be read again.
            if (const auto it = position.constFind(e.Path); it != position.constEnd()) reread << *it;
            break;
        case TUndoJournal::TEntryKind::FileMove:
        case TUndoJournal::TEntryKind::FileRename:
            // e.Path is where the file was moved to. The record takes e.OldPath back, and the map
            // is moved with it so later outcomes find it.
            if (const auto it = position.constFind(e.Path); it != position.constEnd()) {
                const int index = *it;
                list[index].Name = e.OldPath;
                position.remove(e.Path);
                position.insert(e.OldPath, index);
                reread << index;
            }
            break;
        case TUndoJournal::TEntryKind::FileCreated:
        case TUndoJournal::TEntryKind::FileReplaced:
            break; // not a music file of the list
        case TUndoJournal::TEntryKind::FolderRename:
            // A folder rename that was undone moves every record inside e.Path back under
            // e.OldPath. These records are not queued to be read again.
            for (int i = 0; i < list.Count(); ++i) {
                const QString back = RelocatedPath(list.At(i).Name, e.Path, e.OldPath);
                if (back == list.At(i).Name) continue;
                position.remove(list.At(i).Name);
                list[i].Name = back;
                position.insert(back, i);
            }
            break;
        }
    }
    // One index can be queued twice, for example by a move back and a tag restore, so the list is
    // sorted and duplicates are dropped.
    std::sort(reread.begin(), reread.end());
    reread.erase(std::unique(reread.begin(), reread.end()), reread.end());
    return reread;
}

QString UndoHint(TUndoJournal::TContent content) {
    switch (content) {
    case TUndoJournal::TContent::Tags:
        return QStringLiteral("Undo the last change of tags");
    case TUndoJournal::TContent::Files:
        return QStringLiteral("Undo the last renaming or moving of files");
    case TUndoJournal::TContent::Empty:
        break;
    }
    return QStringLiteral("Nothing to undo");
}
