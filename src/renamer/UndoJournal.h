#pragma once
// The undo journal: what the last command that changed files did, so that it can be taken back.
//
// It lives on disk, in a folder of its own under the program's state folder, and every entry is
// written (and synced) before the change it describes is made: after a crash, a power cut or a
// closed window the last command can still be undone, from the window or from the CLI. The
// folder holds `current/` with a `journal` text file (one line an entry) and one file per tag
// state; an undo of tags builds the states it replaces in `next/` and swaps the two folders in
// one step. Restoring a tag state twice gives the same file, and a move back is only made when
// the file is still where the command left it, so an undo cut short can simply be run again.
// Processes share the journal under a lock; the newest command's journal wins.

#include "model/MetaData.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TUndoJournal {
public:
    // What a journal holds: the window's Undo hint tells them apart.
    enum class TContent { Empty, Tags, Files };
    // FileCreated, FileReplaced: a file other than a music file that the command wrote (a
    // picture extracted from one); OldPath is Path, StateFile keeps the bytes written (created)
    // or the bytes it replaced (replaced).
    enum class TEntryKind { TagState, FileMove, FileRename, FolderRename, FileCreated, FileReplaced };

    struct TEntry {
        TEntryKind Kind = TEntryKind::TagState;
        QString OldPath; // file entries: where the file was before the command
        QString Path;    // where it is now (tag states: the file)
        QString StateFile;
    };

    // One entry's outcome in an undo.
    struct TOutcome {
        TEntry Entry;
        bool Restored = false;
        QString Problem;
    };
    struct TUndoReport {
        QList<TOutcome> Outcomes; // newest entry first
        QString Refusal;          // why nothing was undone (empty journal, too large, locked)
        int Failed() const;
    };

    // Moves a file or folder back from `from` to `to` without replacing anything at `to`.
    using TMover = std::function<bool(const QString& from, const QString& to, QString* error)>;

    explicit TUndoJournal(QString folder);

    // Starts the journal of a new command: every entry of the last one goes. The description
    // ("write TITLE", "rename 12 files") is shown by the CLI's undo.
    bool Start(TContent content, const QString& description, QString* error = nullptr);

    // Keeps a file's record (pictures included) before a write changes it. False once the
    // command has gone past the size bound: the journal then holds nothing and says so.
    bool RecordTagState(const TMetaData& previous, QString* error = nullptr);
    // Keeps what a file is about to become before the command writes it: previous is null when
    // the file is new (undo removes it while it still holds `written`), else its bytes before
    // (undo puts them back). Counts against the same size bound as tag states.
    bool RecordFileWrite(const QString& path, const QByteArray* previous, const QByteArray& written,
                         QString* error = nullptr);
    // Notes a move or rename before it is made.
    bool RecordFileOperation(TEntryKind kind, const QString& oldPath, const QString& newPath,
                             QString* error = nullptr);
    // Notes many moves at once, in one write, before any of them is made. An entry whose move
    // is then not made costs nothing: undo finds the file still at its old path.
    bool RecordFileOperations(const QList<TEntry>& entries, QString* error = nullptr);
    // Takes back the notes of moves that were not made after all, so that an undo never moves
    // a file that someone else put at their target.
    bool ForgetFileOperations(const QList<TEntry>& entries, QString* error = nullptr);

    TContent Content() const;
    QString Description() const;
    QList<TEntry> Entries() const;
    // Set when the last command was too large to keep: the text says so.
    QString Dropped() const;

    // Takes the last command back, newest entry first. A tag undo leaves the states it replaced,
    // so that a second undo makes the change again; entries that could not be restored stay.
    // dryRun: only says what would be done. progress: (done, total) after each entry.
    TUndoReport Undo(bool dryRun = false, const std::function<void(int, int)>& progress = {});

    // The bound on the tag states of one command, in bytes.
    void SetSizeLimit(qint64 bytes) { fLimit = bytes; }
    void SetMover(TMover mover) {
        fMover = std::move(mover);
        fDefaultMover = false;
    }

    // The record kept in a state file, or false when it cannot be read.
    static bool ReadState(const QString& stateFile, TMetaData& record);

private:
    struct TState;
    TState load() const;
    bool append(const QString& line, QString* error);
    // Keeps one state file of the current journal under the size bound, with its journal line.
    bool keepBytes(TEntryKind kind, const QString& path, const QByteArray& bytes, QString* error);
    bool appendEntries(const QList<TEntry>& entries, const QByteArray& prefix, QString* error);
    // Whether the journal on disk is still the one this object started, and not dropped.
    bool ownJournal(QString* error) const;

    QString fFolder;
    QString fId; // the journal this object started; empty when it only reads
    qint64 fLimit = qint64(1) << 30;
    QString fDropped; // why this object's command cannot be undone
    qint64 fStateBytes = 0;
    int fStates = 0;
    TMover fMover;
    bool fDefaultMover = true; // moves back may try a plain rename first
};

struct TMoveNotes;
// The notes of the file commands' moves, kept in a journal (started by the caller) as file moves.
TMoveNotes JournalNotes(TUndoJournal& journal);

// Moves a file or folder without replacing anything (a file also to another file system);
// creates the target's folders. False with a reason.
bool MoveBackWithoutReplacing(const QString& from, const QString& to, QString* error);
