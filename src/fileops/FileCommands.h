#pragma once
// The file list's file commands on files by path: move to a folder, copy to a folder, move to
// the trash; and how their results change the record list.
//
// A move or copy never replaces a file: a name that is taken in the target folder is
// skipped, or (TExisting::KeepBoth) given a free numbered name "Song (2).mp3". A move on one
// file system is one rename; to another file system it is a copy that is flushed, read back
// and compared before the original goes. Every failure leaves the file where and as it was,
// with a sentence saying why. Paths keep their raw bytes (model/NativeName.h).

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TOperation;
class TRecordList;

enum class TFileAction { Move, Copy, Trash };

// What a name that is taken in the target folder gets.
enum class TExisting {
    Skip,     // the file is left where it is and reported
    KeepBoth, // the file gets the first free name "<name> (2).<ext>", "(3)", ...
};

// Where a move is noted before it is made (the undo journal), and taken back when it was not
// made after all. A move that cannot be noted is not made.
struct TMoveNotes {
    std::function<bool(const QString& from, const QString& to, QString* error)> Note;
    std::function<void(const QString& from, const QString& to)> Forget;
};

struct TFileCommand {
    TFileAction Action = TFileAction::Move;
    QString TargetFolder; // Move and Copy
    TExisting Existing = TExisting::Skip;
    // Only work out what would happen: nothing on disk changes.
    bool DryRun = false;
    // Move: every move noted here first (empty: not noted).
    TMoveNotes Notes;
};

struct TFileResult {
    enum class TStatus {
        Done,       // moved, copied, trashed (with DryRun: would be)
        Skipped,    // nothing to do, or the name is taken
        Failed,     // Message says why; the file is where and as it was
        NotReached, // the operation was cancelled before this file
    };
    QString Source;
    // The file's new path (Move, Copy), its place in the trash (Trash); empty otherwise.
    QString Target;
    TStatus Status = TStatus::NotReached;
    QString Message;
};

// The name a file would get in a folder: the folder, '/', the file's own name.
QString PathInFolder(const QString& file, const QString& folder);
// "<name> (n).<ext>" beside path; n >= 2.
QString NumberedName(const QString& path, int n);

// One file to a new path, its name included (the renamer's move): never over an existing
// file (Skipped, "already exists"); the target's folder must exist. Another file system: a
// verified copy, then the original goes.
TFileResult MoveFileAs(const QString& source, const QString& target, TOperation* op = nullptr);

// A folder to a new path on the same file system, never over an existing entry. A new name that
// differs only in letter case works on disks that ignore case (so does MoveFileAs).
TFileResult MoveFolderAs(const QString& source, const QString& target);

// One file into a folder. A cancelled operation (op may be null) stops a copy in hand, which then leaves
// nothing behind: such a result is NotReached.
TFileResult MoveFileTo(const QString& source, const QString& folder, TExisting existing,
                       TOperation* op = nullptr, const TMoveNotes& notes = {});
TFileResult CopyFileTo(const QString& source, const QString& folder, TExisting existing,
                       TOperation* op = nullptr);
// To the desktop's trash ($XDG_DATA_HOME/Trash, or the trash of the file's own disk), and
// checked to have arrived there.
TFileResult TrashFile(const QString& source);
// A folder and all it holds to the trash, the same way.
TFileResult TrashFolder(const QString& source);

// The sources whose name is taken in the folder (the question to ask before a move or copy).
QStringList TakenNames(const QStringList& sources, const QString& folder);

// Runs a command over files in order under the running operation (op may be null): one
// result per file, in the order given. Once the operation is cancelled the remaining files
// are NotReached. A target folder that does not exist fails every file.
QList<TFileResult> RunFileCommand(const TFileCommand& command, const QStringList& files,
                                  TOperation* op = nullptr);

// What a command did, in a sentence: "3 files moved, 1 skipped, 1 failed."
QString FileCommandSummary(const TFileCommand& command, const QList<TFileResult>& results);

// The word for a result in the command line's output: "moved", "would-copy", "skipped", ...
QString ResultWord(TFileAction action, const TFileResult& result, bool dryRun);

// Makes the list follow the files: a moved file's record takes its new path, a trashed
// file's record leaves the list. Copies and files that failed change nothing. Returns how
// many records changed or left.
int ApplyToList(TRecordList& list, TFileAction action, const QList<TFileResult>& results);
