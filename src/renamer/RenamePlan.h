#pragma once
// The plan of a rename run: for each file its new path, the companion files that follow it,
// the other content of its folder carried along, and the folders that would be left empty, each
// with a status. Planning reads the disk (does a target exist, what does a folder hold) but
// never changes it: the preview shows the plan, and the run performs its rows in order.
//
// Rules the plan keeps, whatever the tags hold:
// - Every target lies under its root (the file's folder, or the destination folder when
//   restructuring): values are cleaned per component (CleanFileName), so ".." or a '/' inside
//   a value never makes a folder, and the final path is checked once more.
// - No two rows of one plan go to the same path, and no row goes to a path that exists on disk
//   (unless it is the file itself under another letter case).
// - Every component is at most 255 bytes (as the file system stores the name) and the path at
//   most 4,095; trimming cuts between whole characters and keeps the extension.

#include "model/MetaData.h"
#include "templates/Template.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TRenameOptions {
    QString Pattern;              // template; the template's own '/' and '\' make folders
    QString SupportExtensions;    // "*.cdg;*.txt": companion files renamed with a file
    bool RenameCompanions = true; // whether the support extensions are used at all
    bool Restructure = false;     // folder mode, under DestinationRoot when set
    QString DestinationRoot;      // empty: each file's own folder
    bool MoveAll = false;         // with Restructure: carry the rest of each source folder
    bool DeleteEmpty = false;     // with MoveAll: plan to remove source folders left empty
    int TrimLength = 0;           // > 0: every component cut to this many characters
    TTemplateOptions Template;    // Counter is set per file
};

enum class TRenameRowKind { File, Companion, Carried, EmptiedFolder, RenamedFolder };

enum class TRenameStatus {
    Ok,        // the file (or companion) moves to NewPath
    Carried,   // content of the source folder that moves to NewPath
    Emptied,   // a source folder left empty, to be removed
    NoTags,    // the pattern gives what it gives for a record without tags
    Exists,    // NewPath exists on disk
    Taken,     // an earlier row of this plan goes to NewPath
    Unchanged, // NewPath is the old path
    TooLong,   // the path would be longer than the file system allows
    Outside,   // the path would not lie under its root (never expected; checked anyway)
    Missing,   // the file is not there
    // Outcomes of a run (renamer/RenameRun.h):
    Done,       // the file (companion, folder) was moved to NewPath
    Removed,    // an emptied source folder went to the trash
    Kept,       // a source folder expected to be emptied still holds files: kept
    Failed,     // the move failed; Message says why, the file is where it was
    NotReached, // not moved: the run was cancelled, or the row's file did not move
};

struct TRenameRow {
    TRenameRowKind Kind = TRenameRowKind::File;
    int Record = -1; // index of the record the row belongs to; -1 for emptied folders
    int Parent = -1; // row index of a child row's file row; -1 for top rows
    QString OldPath;
    QString NewPath; // empty when no new path could be made (NoTags, Missing)
    TRenameStatus Status = TRenameStatus::Ok;
    QString Message; // after a run: why a row failed

    // Whether the run moves (or removes) this row.
    bool Moves() const {
        return Status == TRenameStatus::Ok || Status == TRenameStatus::Carried ||
               Status == TRenameStatus::Emptied;
    }
};

struct TRenamePlan {
    QList<TRenameRow>
        Rows; // file rows in record order, each followed by its child rows; emptied folders last
    // Number of file (and folder-rename) rows refused by the plan or failed in the run.
    int Refused() const;
};

// Plans the run for records read from their files (TMetaData::Name is the path).
TRenamePlan PlanRename(const QList<TMetaData>& records, const TRenameOptions& options);
// The records of files read now, each named by its absolute path.
QList<TMetaData> ReadRecordsOf(const QStringList& paths);
// The same for files whose tags are read now (as a run does, so that it sees the disk).
TRenamePlan PlanRenameFiles(const QStringList& paths, const TRenameOptions& options);

// The record with every field value passed through the switched-on transform scripts for
// that field (processing/TransformScript.h).
TMetaData TransformedFields(const TMetaData& record);

// The support extensions of a text like "*.cdg;*.txt": at most 10 tokens, split at '*' and ';',
// trimmed, empty ones skipped (".cdg", ".txt").
QStringList SupportTokens(const QString& text);

// The longest start of name, cut between whole characters, with at most maxChars characters
// (none: maxChars <= 0) and at most maxBytes bytes as a file name on disk.
QString CutName(const QString& name, int maxChars, int maxBytes);

// Short names of statuses for the CLI and JSON ("ok", "exists", ...), and texts for people.
QString StatusName(TRenameStatus status);
QString StatusText(TRenameStatus status);
QString RowKindName(TRenameRowKind kind);

constexpr int kMaxNameBytes = 255;
constexpr int kMaxPathBytes = 4095;
