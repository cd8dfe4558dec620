#pragma once
// The file list's file commands and its context menu: open, show in the folder, copy to,
// move to, move to the trash, remove from the list. Move, copy and trash run as the window's
// operation on a worker thread (fileops/FileCommands.h does the work); when they end, the
// list follows the files that moved or went, and what failed is shown with its reason.

#include "fileops/FileCommands.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QWidget;
class TFileListModel;
class TFileListView;
class TLanguage;
class TOperation;
class TRecordList;
class TUndoJournal;

class TListFileCommands : public QObject {
    Q_OBJECT
public:
    // window: parent of the menu and the dialogs.
    TListFileCommands(TRecordList& list, TFileListModel& model, TFileListView& view, TOperation& operation,
                      QWidget* window);
    // A command still running is cancelled and waited for; its results are not applied.
    ~TListFileCommands() override;

    void applyLanguage(const TLanguage& lang);

    QMenu* menu() const { return fMenu; }
    QAction* openAction() const { return fOpen; }
    QAction* showAction() const { return fShow; }
    QAction* copyAction() const { return fCopy; }
    QAction* moveAction() const { return fMove; }
    QAction* trashAction() const { return fTrash; }
    QAction* removeAction() const { return fRemove; }

    // The records of the selected file rows (group rows stand for nothing).
    QList<int> selectedRecords() const;
    // The record of the focused row; an open group's row stands for its first file.
    int focusedRecord() const;
    // Enables the entries for the selection and the busy state.
    void updateActions();

    // Opens the focused file with its default application; shows it in its folder.
    void openFile();
    void showInFolder();
    // Asks for a folder (see setFolderChooser) and moves or copies the selected files there.
    void moveTo();
    void copyTo();
    // The same into a given folder: when names are taken there the user is asked first
    // (skip them, or keep both under numbered names).
    void moveTo(const QString& folder);
    void copyTo(const QString& folder);
    void moveToTrash();
    // Drops the selected records from the list; the files stay on disk.
    void removeFromList();

    bool isRunning() const { return fRunning; }
    // The results of the last move, copy or trash.
    const QList<TFileResult>& lastResults() const { return fResults; }

    // How the target folder is chosen (default: the folder dialog); empty is no choice.
    using TFolderChooser = std::function<QString(const QString& title, const QString& start)>;
    void setFolderChooser(TFolderChooser chooser) { fChooseFolder = std::move(chooser); }
    // Where moves are noted for Undo (empty: not noted).
    void setUndoJournalFolder(const QString& folder) { fJournalFolder = folder; }

signals:
    // These files are about to leave the list or their place (move, trash, remove), before
    // anything is done to them (the player stops a file that plays).
    void filesLeaving(const QStringList& paths);
    // Records left the list or changed their path.
    void listChanged();
    // A move, copy or trash ended and its results are applied.
    void finished();

private:
    void showMenu(const QPoint& pos);
    QStringList selectedPaths() const;
    void transfer(TFileAction action, const QString& folder);
    void run(const TFileCommand& command, const QStringList& files);
    void done();
    void reselect(const QStringList& names, int fallbackRow);
    QString caption(TFileAction action) const;

    TRecordList& fList;
    TFileListModel& fModel;
    TFileListView& fView;
    TOperation& fOperation;
    QPointer<QWidget> fWindow;
    QMenu* fMenu = nullptr;
    QAction* fOpen = nullptr;
    QAction* fShow = nullptr;
    QAction* fCopy = nullptr;
    QAction* fMove = nullptr;
    QAction* fTrash = nullptr;
    QAction* fRemove = nullptr;
    TFolderChooser fChooseFolder;
    QString fJournalFolder;
    std::unique_ptr<TUndoJournal> fJournal; // of the running move
    QString fLastFolder;
    bool fRunning = false; // a move, copy or trash of ours is the running operation
    bool fClosing = false;
    TFileCommand fCommand; // the one running or last run
    QList<TFileResult> fResults;
    QStringList fSelectedBefore;
    int fRowBefore = 0;
};
