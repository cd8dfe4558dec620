#pragma once
// What the renamer's results list shows of a plan or a run, and how the file list follows it:
// plain data that the window draws and the tests check.

#include "renamer/RenamePlan.h"
#include "renamer/UndoJournal.h"

#include <QList>
#include <QRgb>
#include <QString>

class TRecordList;

struct TResultLine {
    int Row = -1;       // the plan row
    bool Child = false; // companion, carried file: drawn under its file, in grey
    QString OldName;    // file name, or folder + file name below the root in folder mode
    QString Folder;     // the destination folder, shown shaded before the new name
    QString NewName;    // the new name below the destination folder
    QString Status;     // the status text; empty for a row that will simply move
    QRgb StatusColour = 0;
};

// The lines of a plan: old names relative to workFolder when the plan makes folders or
// restructures (else bare file names), new names below their destination.
QList<TResultLine> ResultLines(const TRenamePlan& plan, const QString& workFolder, bool preview);

// The colour a status is drawn in (the same in light and dark palettes: they are signal colours).
QRgb StatusColour(TRenameStatus status);

// The text the "copy results" command puts on the clipboard: for each file row, old name,
// " | ", destination folder and new name, lines ending in CR LF.
QString ResultsText(const QList<TResultLine>& lines);

// Makes the list follow a run: each moved file's record takes its new path. recordIndex maps
// the plan's record numbers to list indices. Returns how many records changed.
int ApplyRenameToList(TRecordList& list, const TRenamePlan& plan, const QList<int>& recordIndex);
// The same for folder renames: every record inside a renamed folder moves with it.
int ApplyFolderRenameToList(TRecordList& list, const TRenamePlan& plan);
// And for an undo: records follow the files and folders that moved back. Returns the list
// indices whose files changed (moved back or tags restored), to be read again.
QList<int> ApplyUndoToList(TRecordList& list, const TUndoJournal::TUndoReport& report);

// The hint of the Undo command for what the journal holds.
QString UndoHint(TUndoJournal::TContent content);
