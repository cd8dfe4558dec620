#pragma once
// The main window: menus, the path box, the file list with its find box and info panel, and
// the status line with the scan's progress. It shows what the session (settings, language),
// the record list and the scan give, and hands the user's actions back to them; the session
// saves the settings when the program ends.

#include "filelist/FolderScan.h"
#include "gui/FileDetailsDialog.h"
#include "gui/FileListView.h"
#include "gui/ScriptsCatalog.h"
#include "gui/ThemePalette.h"
#include "model/MetaData.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

class TAppSession;
class TExportPage;
class TListFileCommands;
class TRenameCommands;
class TRenamerPage;
class TTagEditorCommands;
class TTagEditorPage;
class QTabWidget;
class TOperation;
class TOperationStatus;
class TPlayerControls;
class TFileListModel;
class TRecordList;
class TScriptsWatcher;
class TTransformQuickPanel;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // list: the record list the window shows and fills (the process-wide one by default).
    explicit TMainWindow(TAppSession& session, QWidget* parent = nullptr);
    TMainWindow(TAppSession& session, TRecordList& list, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Shows the window as the settings left it (maximised or at its rectangle) and then
    // opens the folder given at start.
    void showAsSaved();
    // Writes placement, column layout, sort order and options into the session's settings.
    void storeState();

    // Opens a folder: empties the list, walks it and reads its files in the background.
    // False while a scan runs or when the folder is empty text.
    bool openFolder(const QString& folder);
    // Reads the folder of the path box again.
    void rescan();
    // Stops a running scan or duplicate search (the Cancel button and Escape).
    void cancelScan();
    bool isScanning() const { return fBusy; }
    // What the last scan met besides music files.
    const TScanReport& scanReport() const;
    // Points where the next scans wait (tests).
    TScanHooks& scanHooks() { return fScanHooks; }

    // The colours of the window: the desktop's, light or dark; applied at once and kept in
    // the settings.
    void setTheme(TTheme theme);
    QAction* themeAction(TTheme theme) const;

    // The details of the file at a row of the list (a double click or Enter).
    void showDetails(const QModelIndex& index);
    TFileDetailsDialog* detailsDialog() const { return fDetails; }
    // The files and folders the last scan left out, in a dialog (the status line's link).
    void showLeftOut();
    QDialog* leftOutDialog() const { return fLeftOut; }
    // A column's width from the font: its caption or typical content, whichever is wider.
    int defaultColumnWidth(int column) const;

    // A sort menu entry: the column's sort (the same column again reverses), or the shuffle.
    void sortBy(int column);
    // Shows the files that share a title, a length or a size, grouped by what they share.
    // Cancel ends it early with the groups found so far.
    void findDuplicates();
    // Back from the duplicates (or a filter) to every file of the folder.
    void showAllFiles();

    // The path box's folder history: keep the box's text, remove it, sort the list.
    void keepPath();
    void removePath();
    void sortPaths();
    QStringList pathHistory() const;

    // The export and transform scripts of the scripts folder, kept current while it changes.
    const TScriptsCatalog& scripts() const { return fScripts; }
    TScriptsCatalog& scripts() { return fScripts; }
    QString currentFolder() const { return fCurrentFolder; }

    // The export page (made when first shown) and the playlist commands.
    void showExportPage();
    TExportPage* exportPage() const { return fExportPage; }
    // Saves every file of the list, or the selected ones, as a playlist in display order.
    void savePlaylist(bool selectedOnly);
    // Fills the list with the files a playlist names, in its order (read in the background);
    // entries whose file is missing are reported in the status line. False when it cannot
    // start (busy, or the playlist cannot be read: then *error says why).
    bool openPlaylist(const QString& path, QString* error = nullptr);
    // Moves the one selected file a step up or down among the files of its group; the list
    // then keeps that order (no sort column).
    bool moveCurrentFile(bool up);
    QMenu* listsMenu() const { return fListsMenu; }
    // The records of the selected file rows (or of every file row), in display order.
    std::vector<TMetaData> recordsInView(bool selectedOnly) const;

    QMenu* folderMenu() const { return fFolderMenu; }
    QMenu* optionsMenu() const { return fOptionsMenu; }
    QMenu* sortMenu() const { return fSortMenu; }
    // The sort menu's entry for a column (49 cover, 33 shuffle); null when it has none.
    QAction* sortAction(int column) const;
    QAction* naturalAction() const { return fNaturalAction; }
    QAction* duplicatesAction() const { return fDuplicatesAction; }
    QAction* showAllAction() const { return fShowAllAction; }
    QToolButton* duplicatesButton() const { return fDuplicatesButton; }
    QToolButton* showAllButton() const { return fShowAllButton; }
    QToolButton* keepPathButton() const { return fKeepPathButton; }
    QToolButton* removePathButton() const { return fRemovePathButton; }
    QToolButton* sortPathsButton() const { return fSortPathsButton; }
    QLabel* pathLabel() const { return fPathLabel; }
    QComboBox* pathBox() const { return fPathBox; }
    QCheckBox* recurseBox() const { return fRecurseBox; }
    TFileListView* fileList() const { return fFileList; }
    TFileListModel* fileModel() const { return fModel; }
    QLineEdit* findBox() const { return fFindBox; }
    QLabel* statusLabel() const { return fStatus; }
    QPlainTextEdit* infoPanel() const { return fInfo; }
    QToolButton* cancelButton() const { return fCancelButton; }
    QProgressBar* progressBar() const { return fProgress; }
    // The one running operation (the scan, the file commands, later batch commands) and
    // its display in the status area.
    TOperation& operation() const { return *fOperation; }
    TOperationStatus* operationStatus() const { return fOperationStatus; }
    // The file list's file commands and its context menu.
    TListFileCommands* fileCommands() const { return fFileCommands; }
    TRenameCommands* renameCommands() const { return fRenameCommands; }
    TRenamerPage* renamerPage() const { return fRenamerPage; }
    TTagEditorPage* tagEditorPage() const { return fTagEditorPage; }
    TTagEditorCommands* tagCommands() const { return fTagCommands; }
    // The player, its controls and its place on the desktop's media controls.
    TPlayerControls* playerControls() const { return fPlayerControls; }
    QTabWidget* sideTabs() const { return fSideTabs; }
    QAction* groupAction() const { return fGroupAction; }
    QAction* quitAction() const { return fQuitAction; }
    QAction* autosizeAction() const { return fAutosizeAction; }
    // The record cache switch and its Clear entry (Settings menu).
    QAction* useCacheAction() const { return fUseCacheAction; }
    QAction* clearCacheAction() const { return fClearCacheAction; }
    // Empties the record cache; the hint says so, or a message box why not.
    void clearRecordCache();
    // The strip of transform scripts and the menu entry that shows it.
    TTransformQuickPanel* transformPanel() const { return fTransformPanel; }
    QAction* transformPanelAction() const { return fTransformPanelAction; }
    // The status line's note on what a scan left out, with its "show" link.
    QLabel* reportLabel() const { return fReport; }
    // Beside the find box: how many files match.
    QLabel* findCountLabel() const { return fFindCount; }

signals:
    // The scan ended (read, or cancelled) and the list shows its files.
    void scanFinished();
    // The duplicate search ended and the list shows its groups.
    void duplicatesShown();
    // The scripts folder changed and scripts() lists it anew.
    void scriptsChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildMenus();
    void buildCentralArea();
    void buildFileCommands();
    void applyLanguage();
    void applySettings();
    void browse();
    void showAbout();
    void openStartFolder();

    void setBusy(bool busy);
    // Applies text typed into a cell of the list (a rename or one field).
    void editCell(int record, int column, const QString& text);
    void placeWindow();
    void keepFrameOnScreen();
    void updateIcons();
    void updateTitle();
    void updateFindInfo();
    void updateFindColumns();
    void fitColumns();
    void rowsAdded(int first, int count);
    void recordsRead(const QList<int>& indices);
    void filesFound(int count, const QString& folder);
    void scanProgress(int done, int count, int percent);
    void scanDone();
    void headerClicked(int column);
    void showHeaderMenu(const QPoint& pos);
    void applyFind();
    void afterRebuild();
    void selectCurrentFile();
    void currentRowChanged();
    void selectionChanged();
    void updateStatus();
    void updateCheckColumn();
    void updateSortIndicator();
    void rebuildSortMenu();
    void updateListActions();
    void reloadScripts();
    // The generator, the CUE import and the transform editor on the selected files.
    void showGenerator(const QString& cueSheet = {});
    void importCueSheet();
    void editTransforms(int select = 0, bool addNew = false);
    void refreshTransforms();
    void reReadFiles(const QStringList& paths);
    void setPathHistory(const QStringList& history);

    TAppSession& fSession;
    TRecordList& fList;
    TFolderScan* fScan = nullptr;
    TFileListModel* fModel = nullptr;
    QMenu* fFolderMenu = nullptr;
    QMenu* fOptionsMenu = nullptr;
    QMenu* fHelpMenu = nullptr;
    QMenu* fListsMenu = nullptr;
    QAction* fExportAction = nullptr;
    QAction* fSavePlaylistAction = nullptr;
    QAction* fSaveSelectionAction = nullptr;
    QAction* fOpenPlaylistAction = nullptr;
    QAction* fMoveUpAction = nullptr;
    QAction* fMoveDownAction = nullptr;
    TExportPage* fExportPage = nullptr;
    QMenu* fSortMenu = nullptr;
    QList<QAction*> fSortActions;
    QAction* fDuplicatesAction = nullptr;
    QAction* fShowAllAction = nullptr;
    QAction* fBrowseAction = nullptr;
    QAction* fRescanAction = nullptr;
    QAction* fQuitAction = nullptr;
    QAction* fRecurseAction = nullptr;
    QAction* fGroupAction = nullptr;
    QAction* fAutosizeAction = nullptr;
    QAction* fUseCacheAction = nullptr;
    QAction* fClearCacheAction = nullptr;
    QAction* fNaturalAction = nullptr;
    QAction* fAboutAction = nullptr;
    QMenu* fToolsMenu = nullptr;
    QAction* fGeneratorAction = nullptr;
    QAction* fCueAction = nullptr;
    QAction* fTransformAction = nullptr;
    QAction* fTransformPanelAction = nullptr;
    TTransformQuickPanel* fTransformPanel = nullptr;
    QMenu* fThemeMenu = nullptr;
    QList<QAction*> fThemeActions; // System, Light, Dark
    QLabel* fPathLabel = nullptr;
    QComboBox* fPathBox = nullptr;
    QPushButton* fBrowseButton = nullptr;
    QToolButton* fRescanButton = nullptr;
    QToolButton* fKeepPathButton = nullptr;
    QToolButton* fRemovePathButton = nullptr;
    QToolButton* fSortPathsButton = nullptr;
    QCheckBox* fRecurseBox = nullptr;
    QLabel* fFindLabel = nullptr;
    QLineEdit* fFindBox = nullptr;
    QLabel* fFindCount = nullptr;
    QToolButton* fDuplicatesButton = nullptr;
    QToolButton* fShowAllButton = nullptr;
    TFileListView* fFileList = nullptr;
    QPlainTextEdit* fInfo = nullptr;
    QLabel* fStatus = nullptr;
    QLabel* fHint = nullptr;
    QLabel* fReport = nullptr;
    QProgressBar* fProgress = nullptr;
    QToolButton* fCancelButton = nullptr;
    TOperation* fOperation = nullptr;
    TOperationStatus* fOperationStatus = nullptr;
    TListFileCommands* fFileCommands = nullptr;
    TRenameCommands* fRenameCommands = nullptr;
    TRenamerPage* fRenamerPage = nullptr;
    TTagEditorPage* fTagEditorPage = nullptr;
    TTagEditorCommands* fTagCommands = nullptr;
    TPlayerControls* fPlayerControls = nullptr;
    QTabWidget* fSideTabs = nullptr;
    QMenu* fEditMenu = nullptr;
    QTimer fFindTimer;
    QString fCurrentFolder;
    QString fCurrentFile; // path of the record the info panel shows
    TScriptsWatcher* fScriptsWatcher = nullptr;
    TScanHooks fScanHooks;
    // Made when it is switched on (its file is opened at the first use); this program's saves
    // make it forget their files.
    std::shared_ptr<TRecordCache> fCache;
    std::shared_ptr<TRecordCache> recordCache();
    QPointer<TFileDetailsDialog> fDetails;
    QPointer<QDialog> fLeftOut;
    // The file the user picked while the scan ran; it stays current when the list is sorted.
    bool fPickedDuringScan = false;
    TScriptsCatalog fScripts;
    // Set by Cancel to end the duplicate search; the scan has its own.
    std::atomic<bool> fStopped{true};
    bool fBusy = false;
    bool fFindingDuplicates = false;
    bool fCloseAfterWalk = false;
    bool fStored = false;
};
