#pragma once
// The main window: menus, the path box and the file list's frame. It shows what the session
// (settings, language) gives and hands the user's changes back to it; the session saves
// them when the program ends.

#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class TAppSession;

class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainWindow(TAppSession& session, QWidget* parent = nullptr);

    // Shows the window as the settings left it (maximised or at its rectangle).
    void showAsSaved();
    // Writes placement, column layout and options into the session's settings.
    void storeState();

    QMenu* folderMenu() const { return fFolderMenu; }
    QMenu* optionsMenu() const { return fOptionsMenu; }
    QLabel* pathLabel() const { return fPathLabel; }
    QComboBox* pathBox() const { return fPathBox; }
    QTreeWidget* fileList() const { return fFileList; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildCentralArea();
    void applyLanguage();
    void applySettings();
    void browse();
    void showAbout();

    TAppSession& fSession;
    QMenu* fFolderMenu = nullptr;
    QMenu* fOptionsMenu = nullptr;
    QMenu* fHelpMenu = nullptr;
    QAction* fBrowseAction = nullptr;
    QAction* fRescanAction = nullptr;
    QAction* fQuitAction = nullptr;
    QAction* fRecurseAction = nullptr;
    QAction* fGroupAction = nullptr;
    QAction* fAutosizeAction = nullptr;
    QAction* fAboutAction = nullptr;
    QLabel* fPathLabel = nullptr;
    QComboBox* fPathBox = nullptr;
    QPushButton* fBrowseButton = nullptr;
    QCheckBox* fRecurseBox = nullptr;
    QTreeWidget* fFileList = nullptr;
    QLabel* fStatus = nullptr;
    bool fStored = false;
};
