#pragma once
// Performing rename plans: the renamer's run and the folder rename by tag.
//
// A run works through the rows of its plan in order. Every move is noted in the undo journal
// (which the caller has started) before it is made, and a move the journal cannot note is not
// made. A move never replaces anything: a name taken since the plan was made leaves the file
// where it is (status Exists). Companion and carried rows only move when their file did.

#include "renamer/RenamePlan.h"

class TOperation;
class TUndoJournal;

// Performs the moving rows of a plan and sets each row's outcome: Done (file and companion
// rows), Carried (carried rows), Removed or Kept (emptied folders: a folder is looked at again
// and goes to the trash only when it holds nothing but names beginning with "."), Exists,
// Failed (Message says why), NotReached (cancelled, or its file did not move). Rows that do
// not move keep their status. journal and op may be null.
void RunRenamePlan(TRenamePlan& plan, TUndoJournal* journal, TOperation* op = nullptr);

// The folder rename by tag: each record's folder gets the name the template gives for the
// record (cleaned to one component) under the same parent folder. The first record of a
// folder decides its name; empty ARTIST, ALBUM and YEAR read "no Artist", "no Album", "0000",
// and an empty ALBUMARTIST takes the artist. Rows are of kind RenamedFolder; Record is the
// deciding record's index. Unchanged names, the root folder and missing folders do not move.
TRenamePlan PlanFolderRename(const QList<TMetaData>& records, const QString& templateText,
                             const TTemplateOptions& options = {});
// The same for files whose tags are read now.
TRenamePlan PlanFolderRenameFiles(const QStringList& paths, const QString& templateText,
                                  const TTemplateOptions& options = {});

// Renames the folders of such a plan, journalled as folder renames. The first failure stops
// the run: later rows are NotReached.
void RunFolderRename(TRenamePlan& plan, TUndoJournal* journal, TOperation* op = nullptr);

// The built-in folder templates offered after the user's own.
const QStringList& BuiltInFolderTemplates();

// Where a path lies after its folder (or a folder above it) moved from oldFolder to newFolder;
// the path itself when it does not lie there.
QString RelocatedPath(const QString& path, const QString& oldFolder, const QString& newFolder);

// What a run did, in a sentence: "12 files renamed, 1 refused, 2 failed."
QString RenameSummary(const TRenamePlan& plan);
