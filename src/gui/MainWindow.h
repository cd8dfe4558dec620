#pragma once
// The main window: menus, the path box, the file list with its find box and info panel, and
// the status line with the scan's progress. It shows what the session (settings, language),
// the record list and the scan give, and hands the user's actions back to them; the session
// saves the settings when the program ends.

#include <QMainWindow>
#include <QTimer>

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
class QTreeView;
class TAppSession;
class TFileListModel;
class TFolderScan;
class TRecordList;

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
    // Stops a running scan (the Cancel button and Escape).
    void cancelScan();
    bool isScanning() const { return fBusy; }
    QString currentFolder() const { return fCurrentFolder; }

    QMenu* folderMenu() const { return fFolderMenu; }
    QMenu* optionsMenu() const { return fOptionsMenu; }
    QLabel* pathLabel() const { return fPathLabel; }
    QComboBox* pathBox() const { return fPathBox; }
    QCheckBox* recurseBox() const { return fRecurseBox; }
    QTreeView* fileList() const { return fFileList; }
    TFileListModel* fileModel() const { return fModel; }
    QLineEdit* findBox() const { return fFindBox; }
    QLabel* statusLabel() const { return fStatus; }
    QPlainTextEdit* infoPanel() const { return fInfo; }
    QToolButton* cancelButton() const { return fCancelButton; }
    QProgressBar* progressBar() const { return fProgress; }
    QAction* groupAction() const { return fGroupAction; }

signals:
    // The scan ended (read, or cancelled) and the list shows its files.
    void scanFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildCentralArea();
    void applyLanguage();
    void applySettings();
    void browse();
    void showAbout();
    void openStartFolder();

    void setBusy(bool busy);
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

    TAppSession& fSession;
    TRecordList& fList;
    TFolderScan* fScan = nullptr;
    TFileListModel* fModel = nullptr;
    QMenu* fFolderMenu = nullptr;
    QMenu* fOptionsMenu = nullptr;
    QMenu* fHelpMenu = nullptr;
    QAction* fBrowseAction = nullptr;
    QAction* fRescanAction = nullptr;
    QAction* fQuitAction = nullptr;
    QAction* fRecurseAction = nullptr;
    QAction* fGroupAction = nullptr;
    QAction* fAutosizeAction = nullptr;
    QAction* fNaturalAction = nullptr;
    QAction* fAboutAction = nullptr;
    QLabel* fPathLabel = nullptr;
    QComboBox* fPathBox = nullptr;
    QPushButton* fBrowseButton = nullptr;
    QToolButton* fRescanButton = nullptr;
    QCheckBox* fRecurseBox = nullptr;
    QLabel* fFindLabel = nullptr;
    QLineEdit* fFindBox = nullptr;
    QTreeView* fFileList = nullptr;
    QPlainTextEdit* fInfo = nullptr;
    QLabel* fStatus = nullptr;
    QLabel* fHint = nullptr;
    QProgressBar* fProgress = nullptr;
    QToolButton* fCancelButton = nullptr;
    QTimer fFindTimer;
    QString fCurrentFolder;
    QString fCurrentFile; // path of the record the info panel shows
    bool fBusy = false;
    bool fWalking = false;
    bool fCloseAfterWalk = false;
    bool fStored = false;
};
