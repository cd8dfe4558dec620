#pragma once
// The window's renaming commands and its Undo: the renamer page's Preview and Rename, the
// list menu's "Rename folder by TAG" (user templates, then the built-in ones), and Undo of
// the last command that changed files. Each runs as the window's one operation, with the
// files handled on a worker thread, and the list follows the files afterwards. The logic is
// in renamer/ (plans, runs, results, the journal); this only connects it to the widgets.

#include "renamer/RenamePlan.h"
#include "renamer/UndoJournal.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;
class TFileListModel;
class TFileListView;
class TOperation;
class TRecordList;
class TRenamerPage;
class TSettings;

class TRenameCommands : public QObject {
    Q_OBJECT
public:
    // journalFolder: where the undo journal lives (shared with the CLI).
    TRenameCommands(TRecordList& list, TFileListModel& model, TFileListView& view, TOperation& operation,
                    TRenamerPage& page, const QString& journalFolder, QWidget* window);
    ~TRenameCommands() override;

    QAction* undoAction() const { return fUndo; }
    // "Rename folder by TAG": rebuilt each time it opens from the user templates.
    QMenu* folderMenu() const { return fFolderMenu; }
    void setUserFolderTemplates(const QStringList& templates) { fUserTemplates = templates; }
    // The folder open in the list; a rename of it makes the window follow (folderMoved).
    void setWorkFolder(const QString& folder) { fWorkFolder = folder; }

    void preview();
    void rename();
    void renameFolders(const QString& templateText);
    void undo();
    bool isRunning() const { return fRunning; }
    // Enables Undo by what the journal holds, with its hint.
    void updateUndo();
    const TRenamePlan& lastPlan() const { return fPlan; }

signals:
    // Records changed their path or were read again.
    void listChanged();
    // The folder open in the list was renamed (or renamed back).
    void folderMoved(const QString& from, const QString& to);
    // "Edit template" of the folder menu: the user's own folder templates are to be edited.
    void editFolderTemplatesRequested();
    void finished();

private:
    QList<int> selectedRecords() const;
    void showPlan(bool preview);
    void afterList(const QStringList& selectedBefore);

    TRecordList& fList;
    TFileListModel& fModel;
    TFileListView& fView;
    TOperation& fOperation;
    TRenamerPage& fPage;
    TUndoJournal fJournal;
    QPointer<QWidget> fWindow;
    QAction* fUndo = nullptr;
    QMenu* fFolderMenu = nullptr;
    QStringList fUserTemplates;
    QString fWorkFolder;
    TRenamePlan fPlan;
    QList<int> fPlanRecords; // list index of each record of the plan
    TUndoJournal::TUndoReport fUndoReport;
    bool fRunning = false;
};
