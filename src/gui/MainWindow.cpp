/*
 * Builds the main window: the menus, the path and find row, the file list with its side tabs, the
 * status bar and the player strip. It connects the folder scan, the shared TOperation and the
 * file, rename and tag commands, which all work on the same record list, model and view. The
 * constructor's steps depend on each other in order, because later steps use the widgets and
 * commands made by earlier ones. Settings and the window's place are restored when it opens and
 * stored by storeState when it closes. The record cache is created only when first needed.
 */
#include "gui/MainWindow.h"

#include "app/AppSession.h"
#include "app/ColumnLayout.h"
#include "app/ColumnWidths.h"
#include "app/FileDetails.h"
#include "app/ListTexts.h"
#include "app/WindowPlacement.h"
#include "cache/RecordCache.h"
#include "export/Playlist.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"
#include "filelist/ScriptsWatcher.h"
#include "fileops/Operation.h"
#include "gui/ExportPage.h"
#include "gui/FileDetailsDialog.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListFileCommands.h"
#include "gui/ListMenu.h"
#include "gui/ListStatus.h"
#include "gui/OperationStatus.h"
#include "gui/PlayerBar.h"
#include "gui/PlayerControls.h"
#include "gui/ProcessingDialogs.h"
#include "gui/RenameCommands.h"
#include "gui/RenamerPage.h"
#include "gui/TagEditorCommands.h"
#include "gui/TagEditorPage.h"
#include "gui/TransformQuickPanel.h"
#include "model/NativeName.h"
#include "player/MpvEngine.h"
#include "processing/TransformScript.h"
#include "processing/TransformStore.h"
#include "renamer/CellEdit.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// kSettings is the settings group for the window's own values; kPaths is the key of the folder
// history.
const QString kSettings = QStringLiteral("Settings");
const QString kPaths = QStringLiteral("Paths");

// Hints of controls with a shortcut carry it in parentheses.
QString withShortcut(const QString& text, const QKeySequence& key) {
    // An empty key sequence leaves the text alone. Otherwise the key follows in the platform's
    // native spelling in parentheses.
    if (key.isEmpty()) return text;
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

// Small line icons for the folder history buttons, drawn in the palette's text colour so
// they suit light and dark desktops alike.
enum class TLineIcon { Plus, Minus, Sort, Duplicates };
// Draws one pixmap for the Active colour group and one for the Disabled group, so a disabled
// button shows the disabled text colour instead of a dimmed copy.
QIcon lineIcon(TLineIcon kind, const QPalette& palette) {
    QIcon icon;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled}) {
        QPixmap pixmap(32, 32);
        // At ratio 2 the 32×32 pixmap is 16×16 logical units, which is why the drawing coordinates
        // below stay between 2.5 and 13.5.
        pixmap.setDevicePixelRatio(2.0);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette.color(group, QPalette::ButtonText), 1.6, Qt::SolidLine, Qt::RoundCap));
        switch (kind) {
        case TLineIcon::Plus:
            painter.drawLine(QPointF(8, 3.5), QPointF(8, 12.5));
            painter.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
            break;
        case TLineIcon::Minus:
            painter.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
            break;
        case TLineIcon::Sort:
            painter.drawLine(QPointF(3, 4.5), QPointF(13, 4.5));
            painter.drawLine(QPointF(3, 8), QPointF(10, 8));
            painter.drawLine(QPointF(3, 11.5), QPointF(7, 11.5));
            break;
        case TLineIcon::Duplicates:
            painter.drawRoundedRect(QRectF(2.5, 2.5, 7.5, 8.5), 1.2, 1.2);
            painter.drawRoundedRect(QRectF(6, 5, 7.5, 8.5), 1.2, 1.2);
            break;
        }
        // The painter is ended before the pixmap is handed to the icon, so the drawing is complete
        // at that point.
        painter.end();
        icon.addPixmap(pixmap, group == QPalette::Active ? QIcon::Normal : QIcon::Disabled);
    }
    return icon;
}
} // namespace

// Delegates to the main constructor with the list that FileList() returns.
TMainWindow::TMainWindow(TAppSession& session, QWidget* parent) : TMainWindow(session, FileList(), parent) {}

TMainWindow::TMainWindow(TAppSession& session, TRecordList& list, QWidget* parent)
    : QMainWindow(parent), fSession(session), fList(list) {
    setWindowTitle(WindowTitle({}, {}));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("vellumtone")));
    // The scan and the model share fList; the scan's signals are connected before anything can
    // start a scan.
    fScan = new TFolderScan(fList, this);
    fModel = new TFileListModel(fList, this);
    connect(fScan, &TFolderScan::RowsAdded, this, &TMainWindow::rowsAdded);
    connect(fScan, &TFolderScan::RecordsRead, this, &TMainWindow::recordsRead);
    connect(fScan, &TFolderScan::FilesFound, this, &TMainWindow::filesFound);
    connect(fScan, &TFolderScan::Progress, this, &TMainWindow::scanProgress);
    connect(fScan, &TFolderScan::Finished, this, &TMainWindow::scanDone);
    // The operation must exist before buildCentralArea and buildFileCommands, which hand it to the
    // status widget and to the commands.
    fOperation = new TOperation(this);
    // The order matters. buildCentralArea connects the actions that buildMenus made.
    // buildFileCommands needs the list view, the side pages and the Edit menu. applySettings uses
    // the rename and tag commands. applyLanguage uses the player controls made in
    // buildFileCommands.
    buildMenus();
    buildCentralArea();
    buildFileCommands();
    applySettings();
    applyLanguage();
    // With every text in place, so the window's least size is known.
    placeWindow();

    // The export and transform pages list the scripts; keep that list in step with the
    // folder while the program runs.
    fScriptsWatcher = new TScriptsWatcher(this);
    connect(fScriptsWatcher, &TScriptsWatcher::Changed, this, &TMainWindow::reloadScripts);
    // The natural-order flag comes from the action that applySettings has just checked or cleared.
    fScripts.Reload(fSession.folders().scriptsFolder, fNaturalAction->isChecked());
    fScripts.SelectExport(
        fSession.settings().stringValue(QStringLiteral("Export"), QStringLiteral("Format")));
    fScriptsWatcher->Watch(fSession.folders().scriptsFolder);

    // The strip of transform scripts above the list: a switch is stored at once.
    fTransformPanel = new TTransformQuickPanel(centralWidget());
    // The panel stays hidden until its Tools entry is checked. It is inserted at index 0, above
    // the path row, only when the central layout is a box layout.
    fTransformPanel->hide();
    if (auto* central = qobject_cast<QBoxLayout*>(centralWidget()->layout()))
        central->insertWidget(0, fTransformPanel);
    connect(fTransformPanelAction, &QAction::toggled, fTransformPanel, &QWidget::setVisible);
    // The set is stored into the scripts folder; a failure shows the collected errors, yet the set
    // is made active either way.
    connect(fTransformPanel, &TTransformQuickPanel::switched, this, [this] {
        TTransformSet set = fTransformPanel->scripts();
        QStringList errors;
        if (!StoreTransformScripts(set, fSession.folders().scriptsFolder, &errors))
            QMessageBox::warning(this, fTransformPanelAction->text(), errors.join(QLatin1Char('\n')));
        SetActiveTransforms(set);
    });
    connect(fTransformPanel, &TTransformQuickPanel::editRequested, this,
            [this](int i) { editTransforms(i); });
    connect(fTransformPanel, &TTransformQuickPanel::newRequested, this,
            [this] { editTransforms(int(fTransformPanel->scripts().Scripts().size()) - 1, true); });
    refreshTransforms();
}

TMainWindow::~TMainWindow() {
    // A running file command ends (cancelled) while the list and the operation still exist.
    delete fFileCommands;
    // Closing moves the focus around; nothing may start a scan in a window going away.
    disconnect(fPathBox, nullptr, this, nullptr);
    // The line edit's own connections, such as returnPressed to rescan, are cut as well, since it
    // is a separate sender.
    if (fPathBox->lineEdit()) disconnect(fPathBox->lineEdit(), nullptr, this, nullptr);
    // Removes the application-wide filter that buildCentralArea installed for Escape.
    qApp->removeEventFilter(this);
    // The reader threads write into the list; stop them before the list is shown again.
    fScan->Cancel();
    // The stop flag is set besides Cancel, as closeEvent does for the duplicate search.
    fStopped.store(true);
    // The write observer exists only if recordCache() created the cache, so it is cleared only
    // then.
    if (fCache) SetWriteObserver({});
}

// The cache is created on first use. The observer holds only a weak pointer, so it does not keep
// the cache alive, and once the cache is gone a write is simply ignored.
std::shared_ptr<TRecordCache> TMainWindow::recordCache() {
    if (!fCache) {
        fCache = std::make_shared<TRecordCache>(fSession.folders().recordCacheFile());
        // A file this program wrote is read again at the next scan whatever its times say.
        SetWriteObserver([weak = std::weak_ptr<TRecordCache>(fCache)](const QString& path) {
            if (const std::shared_ptr<TRecordCache> cache = weak.lock()) cache->Forget({path});
        });
    }
    return fCache;
}

void TMainWindow::clearRecordCache() {
    const TLanguage& lang = fSession.language();
    QString error;
    // On failure the warning's title is the action text with its '&' mnemonic markers removed; the
    // hint changes only on success.
    if (!recordCache()->Clear(&error)) {
        QMessageBox::warning(this, fClearCacheAction->text().remove(QLatin1Char('&')), error);
        return;
    }
    // What the cache had to say is in the message box or the hint now, not at the next scan.
    fCache->TakeMessages();
    fHint->setText(lang.text(QStringLiteral("str_cache_cleared")));
}

void TMainWindow::buildMenus() {
    // Most menus and actions start with empty texts; applyLanguage fills them in.
    fFolderMenu = menuBar()->addMenu(QString());
    fBrowseAction = fFolderMenu->addAction(QString(), this, &TMainWindow::browse);
    fBrowseAction->setShortcut(QKeySequence::Open);
    fRescanAction = fFolderMenu->addAction(QString(), this, &TMainWindow::rescan);
    fRescanAction->setShortcut(QKeySequence(Qt::Key_F5));
    fFolderMenu->addSeparator();
    fQuitAction = fFolderMenu->addAction(QString(), this, &QWidget::close);
    // Spelled out: the platform's standard Quit key is empty under some desktops' themes.
    fQuitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // As an application shortcut, Quit works in whichever window of the program is active.
    fQuitAction->setShortcutContext(Qt::ApplicationShortcut);

    fEditMenu = menuBar()->addMenu(tr("&Edit"));

    fOptionsMenu = menuBar()->addMenu(QString());
    fRecurseAction = fOptionsMenu->addAction(QString());
    fRecurseAction->setCheckable(true);
    fGroupAction = fOptionsMenu->addAction(QString());
    fGroupAction->setCheckable(true);
    fNaturalAction = fOptionsMenu->addAction(QString());
    fNaturalAction->setCheckable(true);
    fAutosizeAction = fOptionsMenu->addAction(QString());
    fAutosizeAction->setCheckable(true);
    fOptionsMenu->addSeparator();
    fUseCacheAction = fOptionsMenu->addAction(QString());
    fUseCacheAction->setCheckable(true);
    fClearCacheAction = fOptionsMenu->addAction(QString(), this, &TMainWindow::clearRecordCache);
    fOptionsMenu->addSeparator();
    fThemeMenu = fOptionsMenu->addMenu(QString());
    // Actions in a QActionGroup are exclusive, so only one theme is checked at a time. Their order
    // (system, light, dark) is the order of the theme keys in applyLanguage.
    auto* themes = new QActionGroup(fThemeMenu);
    for (const TTheme theme : {TTheme::System, TTheme::Light, TTheme::Dark}) {
        QAction* action = fThemeMenu->addAction(QString());
        action->setCheckable(true);
        themes->addAction(action);
        connect(action, &QAction::triggered, this, [this, theme] { setTheme(theme); });
        fThemeActions << action;
    }

    // The sort menu: one entry per column (the hidden ones and the cover too), the shuffle,
    // the grouping and natural-order switches, and the duplicate search.
    fSortMenu = new QMenu(this);
    // The sort menu sits before Options; rebuildSortMenu, called from applyLanguage, fills it.
    menuBar()->insertMenu(fOptionsMenu->menuAction(), fSortMenu);
    // These two actions are in no menu here; their triggers run the same slots as the find row's
    // buttons.
    fDuplicatesAction = new QAction(this);
    connect(fDuplicatesAction, &QAction::triggered, this, &TMainWindow::findDuplicates);
    fShowAllAction = new QAction(this);
    connect(fShowAllAction, &QAction::triggered, this, &TMainWindow::showAllFiles);

    fListsMenu = menuBar()->addMenu(QString());
    fExportAction = fListsMenu->addAction(QString(), this, &TMainWindow::showExportPage);
    fListsMenu->addSeparator();
    fSavePlaylistAction = fListsMenu->addAction(QString(), this, [this] { savePlaylist(false); });
    fSaveSelectionAction = fListsMenu->addAction(QString(), this, [this] { savePlaylist(true); });
    fOpenPlaylistAction = fListsMenu->addAction(QString(), this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, fOpenPlaylistAction->text(), fCurrentFolder,
                                                          tr("Playlists (*.m3u *.m3u8 *.pls)"));
        QString error;
        // A cancelled dialog returns an empty path and nothing happens; the warning appears only
        // when opening fails and says why.
        if (!path.isEmpty() && !openPlaylist(path, &error) && !error.isEmpty())
            QMessageBox::warning(this, fOpenPlaylistAction->text(), error);
    });
    fListsMenu->addSeparator();
    fMoveUpAction = fListsMenu->addAction(QString(), this, [this] { moveCurrentFile(true); });
    fMoveUpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Up));
    fMoveDownAction = fListsMenu->addAction(QString(), this, [this] { moveCurrentFile(false); });
    fMoveDownAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Down));
    fToolsMenu = menuBar()->addMenu(QString());
    fGeneratorAction = fToolsMenu->addAction(QString(), this, [this] { showGenerator(); });
    fCueAction = fToolsMenu->addAction(QString(), this, &TMainWindow::importCueSheet);
    fTransformAction = fToolsMenu->addAction(QString(), this, [this] { editTransforms(); });
    // Checkable only; the constructor links it to the panel's visibility once the panel exists.
    fTransformPanelAction = fToolsMenu->addAction(QString());
    fTransformPanelAction->setCheckable(true);

    fHelpMenu = menuBar()->addMenu(QString());
    fAboutAction = fHelpMenu->addAction(QString(), this, &TMainWindow::showAbout);
}

void TMainWindow::buildCentralArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->setSpacing(6);

    auto* pathRow = new QHBoxLayout;
    fPathLabel = new QLabel(central);
    fPathBox = new QComboBox(central);
    fPathBox->setEditable(true);
    // Enter never adds the typed text to the history; only keepPath adds entries.
    fPathBox->setInsertPolicy(QComboBox::NoInsert);
    fPathBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fPathBox->setMinimumContentsLength(10);
    fPathLabel->setBuddy(fPathBox);
    // Makes an auto-raised tool button whose click calls the given member slot.
    auto historyButton = [&](void (TMainWindow::*slot)()) {
        auto* button = new QToolButton(central);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, slot);
        return button;
    };
    fKeepPathButton = historyButton(&TMainWindow::keepPath);
    fRemovePathButton = historyButton(&TMainWindow::removePath);
    fSortPathsButton = historyButton(&TMainWindow::sortPaths);
    fBrowseButton = new QPushButton(central);
    connect(fBrowseButton, &QPushButton::clicked, this, &TMainWindow::browse);
    fRescanButton = new QToolButton(central);
    connect(fRescanButton, &QToolButton::clicked, this, &TMainWindow::rescan);
    fRecurseBox = new QCheckBox(central);
    pathRow->addWidget(fPathLabel);
    pathRow->addWidget(fPathBox, 1);
    pathRow->setSpacing(4);
    // Buttons that belong together sit close.
    auto* historyButtons = new QHBoxLayout;
    historyButtons->setSpacing(0);
    historyButtons->addWidget(fKeepPathButton);
    historyButtons->addWidget(fRemovePathButton);
    historyButtons->addWidget(fSortPathsButton);
    pathRow->addLayout(historyButtons);
    pathRow->addWidget(fBrowseButton);
    pathRow->addWidget(fRescanButton);
    pathRow->addSpacing(6);
    pathRow->addWidget(fRecurseBox);
    pathRow->addSpacing(12);
    fFindLabel = new QLabel(central);
    fFindBox = new QLineEdit(central);
    fFindBox->setClearButtonEnabled(true);
    fFindBox->setMinimumWidth(90);
    fFindBox->setMaximumWidth(280);
    fFindLabel->setBuddy(fFindBox);
    fFindCount = new QLabel(central);
    fFindCount->hide();
    pathRow->addWidget(fFindLabel);
    pathRow->addWidget(fFindBox);
    pathRow->addWidget(fFindCount);
    fShowAllButton = new QToolButton(central);
    fShowAllButton->setAutoRaise(true);
    connect(fShowAllButton, &QToolButton::clicked, this, &TMainWindow::showAllFiles);
    fDuplicatesButton = new QToolButton(central);
    fDuplicatesButton->setAutoRaise(true);
    connect(fDuplicatesButton, &QToolButton::clicked, this, &TMainWindow::findDuplicates);
    auto* findButtons = new QHBoxLayout;
    findButtons->setSpacing(0);
    findButtons->addWidget(fShowAllButton);
    findButtons->addWidget(fDuplicatesButton);
    pathRow->addLayout(findButtons);
    layout->addLayout(pathRow);

    // Picking a folder from the history or pressing Enter opens it. The box also reports an
    // activation when it loses the focus with a text that is in the list (as when the window
    // closes): the folder already open is not read again for that.
    connect(fPathBox, &QComboBox::activated, this, [this] {
        // The text is trimmed, cleaned by QDir::cleanPath and passed through WithTrailingSeparator
        // before it is compared with fCurrentFolder. The folder already open, typed with extra
        // spaces or doubled slashes, therefore causes no rescan. A hidden window ignores the
        // activation.
        if (!isVisible() ||
            WithTrailingSeparator(QDir::cleanPath(fPathBox->currentText().trimmed())) == fCurrentFolder)
            return;
        rescan();
    });
    if (fPathBox->lineEdit())
        connect(fPathBox->lineEdit(), &QLineEdit::returnPressed, this, &TMainWindow::rescan);

    // Typing filters after a short pause, so a large list is not rebuilt per key.
    fFindTimer.setSingleShot(true);
    // Each key restarts the 150 ms single-shot timer, so applyFind runs once, 150 ms after the
    // last key. The list actions are updated at once.
    fFindTimer.setInterval(150);
    connect(fFindBox, &QLineEdit::textChanged, this, [this] {
        fFindTimer.start();
        updateListActions();
    });
    connect(&fFindTimer, &QTimer::timeout, this, &TMainWindow::applyFind);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    fFileList = new TFileListView(splitter);
    fFileList->setModel(fModel);
    fFileList->setRootIsDecorated(true);
    fFileList->setItemsExpandable(true);
    fFileList->setAlternatingRowColors(true);
    fFileList->setUniformRowHeights(true);
    fFileList->setAllColumnsShowFocus(true);
    fFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fFileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // F2 edits a cell: the file's name or one field.
    fFileList->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // The view does not sort by itself; a header click goes to headerClicked, and sorting happens
    // in the model.
    fFileList->setSortingEnabled(false);
    fFileList->setIndentation(14);
    QHeaderView* header = fFileList->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setFirstSectionMovable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &TMainWindow::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        updateCheckColumn();
        updateFindColumns();
    });
    // A column hidden or shown (any way: the header menu, a layout) changes what Find searches.
    connect(header, &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        // Hiding a section sets its size to 0. Only a change to or from 0 rebuilds the find
        // columns, so ordinary resizes cost nothing.
        if ((oldSize == 0) != (newSize == 0)) updateFindColumns();
    });
    connect(header, &QWidget::customContextMenuRequested, this, &TMainWindow::showHeaderMenu);
    connect(fModel, &QAbstractItemModel::modelReset, this, &TMainWindow::afterRebuild);
    connect(fFileList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TMainWindow::currentRowChanged);
    connect(fFileList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainWindow::selectionChanged);
    connect(fFileList, &TFileListView::fileOpened, this, &TMainWindow::showDetails);

    // Beside the list: the focused file's details, and the renamer.
    fSideTabs = new QTabWidget(splitter);
    fInfo = new QPlainTextEdit(fSideTabs);
    fInfo->setReadOnly(true);
    fInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    fInfo->setFrameShape(QFrame::StyledPanel);
    fRenamerPage = new TRenamerPage(fSideTabs);
    fTagEditorPage = new TTagEditorPage(fSideTabs);
    fSideTabs->addTab(fTagEditorPage, tr("Tags"));
    // The renamer's many rows scroll rather than set the window's least height.
    auto* renamerScroll = new QScrollArea(fSideTabs);
    renamerScroll->setWidgetResizable(true);
    renamerScroll->setFrameShape(QFrame::NoFrame);
    renamerScroll->setWidget(fRenamerPage);
    fSideTabs->addTab(renamerScroll, tr("Rename"));
    fSideTabs->addTab(fInfo, tr("Info"));
    fRenamerPage->setRecordSource([this]() -> const TMetaData* {
        const int record = fModel->recordIndex(fFileList->currentIndex());
        // While the window is busy, or when no record is focused, the renamer gets nullptr and
        // reads no record.
        return record >= 0 && !fBusy ? &fList.At(record) : nullptr;
    });
    splitter->addWidget(fFileList);
    splitter->addWidget(fSideTabs);
    // Extra width goes to the list and the side tabs keep their size. The list cannot be collapsed
    // and starts at 760 against 340 pixels.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(0, false);
    splitter->setSizes({760, 340});
    layout->addWidget(splitter, 1);
    setCentralWidget(central);

    fStatus = new QLabel(this);
    fReport = new QLabel(this);
    fReport->setTextFormat(Qt::RichText);
    // The report is rich text with links; activating a link, with the mouse or the keyboard, opens
    // the list of left-out files.
    fReport->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    fReport->hide();
    connect(fReport, &QLabel::linkActivated, this, [this] { showLeftOut(); });
    fHint = new QLabel(this);
    // Progress, Cancel and the wait cursor follow the running operation.
    fOperationStatus = new TOperationStatus(*fOperation, this);
    // The bar and the button belong to the status widget; they are kept so that updateIcons can
    // give Cancel its icon.
    fProgress = fOperationStatus->progressBar();
    fCancelButton = fOperationStatus->cancelButton();
    statusBar()->addWidget(fStatus);
    // The report takes the free width; the hint and the operation status stay at the right as
    // permanent widgets.
    statusBar()->addWidget(fReport, 1);
    statusBar()->addPermanentWidget(fHint);
    statusBar()->addPermanentWidget(fOperationStatus);

    // Escape reaches the window whichever control has the focus (see eventFilter).
    qApp->installEventFilter(this);
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        fFindBox->setFocus();
        // Selecting the find text lets the next key replace it.
        fFindBox->selectAll();
    });

    // The menu entry and the check box show the same option.
    connect(fRecurseBox, &QCheckBox::toggled, fRecurseAction, &QAction::setChecked);
    connect(fRecurseAction, &QAction::toggled, fRecurseBox, &QCheckBox::setChecked);
    connect(fGroupAction, &QAction::toggled, this, [this](bool on) {
        // While busy, the action's check mark changes but the model keeps its grouping.
        if (fBusy) return;
        // Leaves the duplicates too: they are groups of their own.
        fModel->setGrouping(on);
        selectCurrentFile();
    });
    connect(fNaturalAction, &QAction::toggled, this, [this](bool on) {
        // The flag goes into the sort state even while busy or for an empty list, so the next sort
        // uses it.
        fModel->sortState().Natural = on;
        // The list follows at once (the shuffle is no order to keep).
        if (fBusy || fList.IsEmpty() || fModel->isDuplicateView()) return;
        // Grouping is set again and the list regrouped so the new order applies now;
        // selectCurrentFile keeps the focused file in view.
        fModel->setGrouping(fGroupAction->isChecked());
        fModel->regroup();
        selectCurrentFile();
    });
    connect(fAutosizeAction, &QAction::toggled, this, [this](bool on) {
        if (on) fitColumns();
    });
    // From the moment it is on, this program's saves make the cache forget their files.
    connect(fUseCacheAction, &QAction::toggled, this, [this](bool on) {
        // Turning the option off does not remove a cache or observer that already exists.
        if (on) recordCache();
    });
    updateIcons();
}

void TMainWindow::updateIcons() {
    const QPalette& p = palette();
    fKeepPathButton->setIcon(lineIcon(TLineIcon::Plus, p));
    fRemovePathButton->setIcon(lineIcon(TLineIcon::Minus, p));
    fSortPathsButton->setIcon(lineIcon(TLineIcon::Sort, p));
    fDuplicatesButton->setIcon(lineIcon(TLineIcon::Duplicates, p));
    // The drawn icons follow the palette; the style's standard icons are fetched again as well.
    fRescanButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    fShowAllButton->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    fCancelButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
}

void TMainWindow::changeEvent(QEvent* event) {
    // A theme switch: the drawn icons take the new text colour.
    if (event->type() == QEvent::PaletteChange && fKeepPathButton) updateIcons();
    QMainWindow::changeEvent(event);
}

void TMainWindow::buildFileCommands() {
    fFileCommands = new TListFileCommands(fList, *fModel, *fFileList, *fOperation, this);
    fFileCommands->setUndoJournalFolder(fSession.folders().undoJournalFolder());
    // A file command is an operation like the scan: the window is busy while it runs.
    connect(fOperation, &TOperation::Started, this, [this] { setBusy(true); });
    connect(fOperation, &TOperation::Finished, this, [this] { setBusy(false); });
    connect(fFileCommands, &TListFileCommands::listChanged, this, [this] {
        updateStatus();
        updateListActions();
    });

    // The rename and tag commands share the list, model, view and operation with the file
    // commands. Each writes undo records into the session's journal folder.
    fRenameCommands = new TRenameCommands(fList, *fModel, *fFileList, *fOperation, *fRenamerPage,
                                          fSession.folders().undoJournalFolder(), this);
    fTagCommands = new TTagEditorCommands(fList, *fModel, *fFileList, *fOperation, *fTagEditorPage,
                                          fSession.folders().undoJournalFolder(), this);
    // The context menu is built as: the file commands, then the tag clipboard entries, the cover
    // entries and the folder menu. The play action is inserted later, before the first entry.
    fFileCommands->menu()->addSeparator();
    fFileCommands->menu()->addAction(fTagCommands->copyAction());
    fFileCommands->menu()->addAction(fTagCommands->cutAction());
    fFileCommands->menu()->addAction(fTagCommands->pasteAction());
    fFileCommands->menu()->addSeparator();
    fFileCommands->menu()->addAction(fTagCommands->insertCoverAction());
    fFileCommands->menu()->addAction(fTagCommands->extractCoverAction());
    fFileCommands->menu()->addSeparator();
    fFileCommands->menu()->addMenu(fRenameCommands->folderMenu());
    fPlayerControls = new TPlayerControls(MakePlaybackEngine(fSession.settings()), fList, fSession.settings(),
                                          *fModel, *fFileList, *fFileCommands, *this);
    fFileCommands->menu()->insertAction(fFileCommands->menu()->actions().value(0),
                                        fPlayerControls->playAction());
    auto* playerStrip = new QToolBar(this);
    playerStrip->setObjectName(QStringLiteral("player"));
    playerStrip->setMovable(false);
    playerStrip->addWidget(fPlayerControls->bar());
    // The player strip sits fixed in the bottom toolbar area.
    addToolBar(Qt::BottomToolBarArea, playerStrip);
    connect(fModel, &TFileListModel::cellEdited, this, &TMainWindow::editCell);
    connect(fSideTabs, &QTabWidget::currentChanged, this, [this] {
        // The tag editor reloads the selection only when its tab becomes current and the window is
        // not busy.
        if (!fBusy && fSideTabs->currentWidget() == fTagEditorPage) fTagCommands->selectionChanged();
    });
    connect(fTagCommands, &TTagEditorCommands::listChanged, this, [this] {
        updateStatus();
        currentRowChanged();
    });
    fEditMenu->addAction(fRenameCommands->undoAction());
    fEditMenu->addSeparator();
    fEditMenu->addMenu(fTagCommands->readMenu());
    connect(fRenameCommands, &TRenameCommands::listChanged, this, [this] {
        updateStatus();
        updateListActions();
        currentRowChanged();
    });
    connect(fRenameCommands, &TRenameCommands::editFolderTemplatesRequested, this, [this] {
        // One template a line; a new list starts with the usual one.
        QStringList templates = fSession.settings().history(QStringLiteral("UserTemplatesFolder"));
        if (templates.isEmpty()) templates << QStringLiteral("%artist% - %album%");
        bool ok = false;
        const QString text = QInputDialog::getMultiLineText(
            this, tr("Templates for folder names"), tr("One template a line:"), templates.join('\n'), &ok);
        if (!ok) return;
        QStringList edited;
        // Blank lines are dropped and the others trimmed: "  %artist%  \n\n%album%" becomes
        // ["%artist%", "%album%"]. Cancelling the dialog returns earlier and leaves the settings
        // untouched.
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty()) edited << line.trimmed();
        fSession.settings().setHistory(QStringLiteral("UserTemplatesFolder"), edited);
        fRenameCommands->setUserFolderTemplates(edited);
    });
    connect(fRenameCommands, &TRenameCommands::folderMoved, this, [this](const QString&, const QString& to) {
        // After the open folder itself was moved, its new path replaces the old one everywhere: in
        // LastFolder, the path box, the model, the rename work folder and the title.
        fCurrentFolder = WithTrailingSeparator(to);
        fSession.settings().setString(kSettings, QStringLiteral("LastFolder"), fCurrentFolder);
        fPathBox->setEditText(fCurrentFolder);
        fModel->setCurrentFolder(fCurrentFolder);
        fRenameCommands->setWorkFolder(fCurrentFolder);
        updateTitle();
    });
    // Whatever changed files (here or in the CLI) may have changed what Undo can do.
    connect(fOperation, &TOperation::Finished, fRenameCommands, &TRenameCommands::updateUndo);
    // The Undo entry is also checked each time the Edit menu opens.
    connect(fEditMenu, &QMenu::aboutToShow, fRenameCommands, &TRenameCommands::updateUndo);
}

void TMainWindow::applyLanguage() {
    const TLanguage& lang = fSession.language();
    fPlayerControls->applyLanguage(lang);
    fFolderMenu->setTitle(lang.text(QStringLiteral("dlg_main_lbl_path")));
    fBrowseAction->setText(lang.text(QStringLiteral("dlg_main_but_browse_c")));
    fRescanAction->setText(lang.text(QStringLiteral("dlg_main_but_scanpath_h")));
    fQuitAction->setText(lang.text(QStringLiteral("dlg_main_but_exit_h")));
    fOptionsMenu->setTitle(lang.text(QStringLiteral("dlg_main_tbut_set_h")));
    fRecurseAction->setText(lang.text(QStringLiteral("dlg_main_lbl_recurse")));
    fGroupAction->setText(lang.text(QStringLiteral("dlg_main_tbut_grp_h")));
    fNaturalAction->setText(lang.text(QStringLiteral("dlg_set01_lbl_natsort")));
    // The natural-order entry is hidden when the language has no text for it.
    fNaturalAction->setVisible(!fNaturalAction->text().isEmpty());
    fAutosizeAction->setText(lang.text(QStringLiteral("str_field_autosize")));
    fUseCacheAction->setText(lang.text(QStringLiteral("mnu_cache_use")));
    fClearCacheAction->setText(lang.text(QStringLiteral("mnu_cache_clear")));
    fListsMenu->setTitle(lang.text(QStringLiteral("dlg_main_but_list_h")));
    fExportAction->setText(lang.text(QStringLiteral("dlg_plist_exp_title")) + QStringLiteral("..."));
    fSavePlaylistAction->setText(lang.text(QStringLiteral("dlg_plist_tbut_save_h")) + QStringLiteral("..."));
    fSaveSelectionAction->setText(lang.text(QStringLiteral("dlg_plist_tbut_savesel_h")) +
                                  QStringLiteral("..."));
    fOpenPlaylistAction->setText(tr("Open playlist..."));
    fMoveUpAction->setText(tr("Move file up"));
    fMoveDownAction->setText(tr("Move file down"));
    if (fExportPage) fExportPage->applyLanguage(lang);
    fToolsMenu->setTitle(lang.text(QStringLiteral("dlg_main_but_generator_h")));
    fGeneratorAction->setText(lang.text(QStringLiteral("dlg_proc_tbut_gen_h")));
    fCueAction->setText(lang.text(QStringLiteral("mnu_filelist_cue")));
    fTransformAction->setText(lang.text(QStringLiteral("dlg_set03_title")));
    fTransformPanelAction->setText(lang.text(QStringLiteral("dlg_main_tbut_trans_h")));
    fHelpMenu->setTitle(lang.text(QStringLiteral("dlg_main_tbut_Help_h")));
    fAboutAction->setText(lang.text(QStringLiteral("dlg_set_mnu_root06")));
    fThemeMenu->setTitle(lang.text(QStringLiteral("mnu_theme")));
    const char* const themeKeys[] = {"mnu_theme_system", "mnu_theme_light", "mnu_theme_dark"};
    // The index pairs each theme action with its key, in the order that buildMenus created them.
    for (int t = 0; t < fThemeActions.size(); ++t)
        fThemeActions[t]->setText(lang.text(QLatin1String(themeKeys[t])));

    fPathLabel->setText(lang.text(QStringLiteral("dlg_main_lbl_path")));
    fPathBox->setToolTip(lang.text(QStringLiteral("dlg_main_hint_path")));
    if (fPathBox->lineEdit())
        fPathBox->lineEdit()->setPlaceholderText(lang.text(QStringLiteral("dlg_main_hint_path")));
    fBrowseButton->setText(lang.text(QStringLiteral("dlg_main_but_browse_c")));
    fBrowseButton->setToolTip(
        withShortcut(lang.text(QStringLiteral("dlg_main_but_browse_h")), fBrowseAction->shortcut()));
    fRescanButton->setToolTip(
        withShortcut(lang.text(QStringLiteral("dlg_main_but_scanpath_h")), fRescanAction->shortcut()));
    fRecurseBox->setText(lang.text(QStringLiteral("dlg_main_lbl_recurse")));
    fFindLabel->setText(lang.text(QStringLiteral("dlg_find_lbl_find")));
    fFindBox->setToolTip(lang.text(QStringLiteral("dlg_main_tbut_find_h")));
    fFindBox->setPlaceholderText(lang.text(QStringLiteral("dlg_main_tbut_find_h")));
    fOperationStatus->setCancelText(lang.text(QStringLiteral("dlg_main_tbut_cancel_h")),
                                    lang.text(QStringLiteral("dlg_main_tbut_cancel_h")));
    fFileCommands->applyLanguage(lang);
    fKeepPathButton->setToolTip(lang.text(QStringLiteral("dlg_main_but_addpath_h")));
    fRemovePathButton->setToolTip(lang.text(QStringLiteral("dlg_main_but_delpath_h")));
    fSortPathsButton->setToolTip(lang.text(QStringLiteral("dlg_main_but_sortpath_h")));
    fSortMenu->setTitle(lang.text(QStringLiteral("dlg_plist_tbut_sort_h")));
    fDuplicatesAction->setText(lang.text(QStringLiteral("dlg_find_but_finddup_c")));
    fShowAllAction->setText(lang.text(QStringLiteral("dlg_find_but_reset_h")));
    fDuplicatesButton->setToolTip(lang.text(QStringLiteral("dlg_find_but_finddup_c")));
    fShowAllButton->setToolTip(lang.text(QStringLiteral("dlg_find_but_reset_h")));

    // Before any folder is open, the empty list says how to open one.
    if (fCurrentFolder.isEmpty())
        fFileList->setEmptyText(
            withShortcut(lang.text(QStringLiteral("dlg_main_but_browse_h")), fBrowseAction->shortcut()));
    // New captions come first, because the find columns and the sort menu rebuilt next use them.
    fModel->setCaptions(ColumnCaptions(lang));
    fModel->setGroupTexts(GroupTexts(lang));
    updateFindColumns();
    rebuildSortMenu();
    updateListActions();
    updateStatus();
}

void TMainWindow::applySettings() {
    const TSettings& settings = fSession.settings();
    fRecurseBox->setChecked(settings.boolValue(QStringLiteral("Recurse")));
    fGroupAction->setChecked(settings.boolValue(QStringLiteral("Groupping")));
    fNaturalAction->setChecked(settings.boolValue(QStringLiteral("NatSorting")));
    fAutosizeAction->setChecked(settings.boolValue(QStringLiteral("FilelistAutosize")));
    fUseCacheAction->setChecked(settings.boolValue(QStringLiteral("UseRecordCache")));
    // Set directly, because setChecked above emits toggled only when the value changes, and the
    // grouping lambda skips while busy.
    fModel->setGrouping(fGroupAction->isChecked());
    TSortState& sort = fModel->sortState();
    sort.Column = settings.intValue(QStringLiteral("ListSort"));
    sort.Direction = settings.intValue(QStringLiteral("ListSortOrder"));
    sort.Natural = fNaturalAction->isChecked();
    fRenamerPage->load(settings);
    fTagCommands->setCoverTemplate(settings.stringValue(QStringLiteral("CoverName")));
    fTagCommands->setNumberFormats(settings.stringValue(QStringLiteral("TrackFormat")),
                                   settings.stringValue(QStringLiteral("DiscFormat")));
    fRenameCommands->setUserFolderTemplates(settings.history(QStringLiteral("UserTemplatesFolder")));

    fPathBox->addItems(settings.history(kPaths));
    const QString start = fSession.startFolder();
    // A start folder given to the session wins over the stored LastFolder; the history entries
    // come first.
    fPathBox->setEditText(!start.isEmpty() ? start : settings.stringValue(QStringLiteral("LastFolder")));

    ApplyTheme(ThemeFromSetting(settings.stringValue(QStringLiteral("Theme"))));
    // themeAction may find none, and then nothing is checked. Checking one action unchecks the
    // others in the exclusive group.
    if (QAction* action = themeAction(ThemeFromSetting(settings.stringValue(QStringLiteral("Theme")))))
        action->setChecked(true);

    // Widths the user set are kept; the built-in layouts' widths give way to the font's.
    const bool storedWidths = settings.isStored(kSettings, QStringLiteral("ListColumnOrder"));
    const TColumnLayout columns = settings.columnLayout();
    QHeaderView* header = fFileList->header();
    for (int p = 0; p < columns.positions().size(); ++p) {
        const TColumnState& state = columns.positions()[p];
        // Going through the positions in order, each column moves to visual position p, which
        // rebuilds the stored order from left to right.
        header->moveSection(header->visualIndex(state.column), p);
        header->resizeSection(state.column, storedWidths ? state.width : defaultColumnWidth(state.column));
        header->setSectionHidden(state.column, !state.visible);
    }
    // Refreshed after the columns have moved, as the sectionMoved handler does.
    updateCheckColumn();
    updateSortIndicator();
}

namespace {
// What the window manager's frame takes around the window: known once the window is shown;
// before that an allowance for a title bar and borders, on platforms that draw frames.
QMargins frameAllowance(const QWidget* window) {
    if (window->isVisible() && window->windowHandle()) {
        const QMargins known = window->windowHandle()->frameMargins();
        // Frame margins are trusted only once the window is visible and has a handle, and only
        // when they are not all zero.
        if (!known.isNull()) return known;
    }
    static const QStringList frameless = {QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                          QStringLiteral("eglfs"), QStringLiteral("linuxfb"),
                                          QStringLiteral("vnc")};
    // These platforms draw no window frames, so no margins are allowed for.
    if (frameless.contains(QGuiApplication::platformName())) return {};
    // In QMargins order: 4 at the left, 32 at the top for a title bar, 4 at the right and 4 at the
    // bottom.
    return {4, 32, 4, 4};
}

TWindowGeometry placementOnScreens(const TWindowPlacement& placement, const QWidget* window) {
    QList<QRect> screens;
    int primary = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // primary is the primary screen's position in the list; it stays 0 if that screen is not
        // found.
        if (screen == QGuiApplication::primaryScreen()) primary = int(screens.size());
        screens << screen->availableGeometry();
    }
    return placement.place(screens, primary, frameAllowance(window), window->minimumSizeHint());
}
} // namespace

void TMainWindow::placeWindow() {
    // The least size counts, so the layout must know its widgets' sizes first.
    ensurePolished();
    if (layout()) layout()->activate();
    const TWindowGeometry where =
        placementOnScreens(TWindowPlacement::FromSettings(fSession.settings()), this);
    resize(where.ClientSize);
    // Before the window is shown, move() places its frame, so the title bar lands where
    // asked rather than above it.
    move(where.FramePos);
}

void TMainWindow::keepFrameOnScreen() {
    // Only a normal window is adjusted; maximised, full-screen and minimised states are left as
    // they are.
    if (isMaximized() || isFullScreen() || isMinimized()) return;
    TWindowPlacement now;
    // The frame's corner and the client size, the same convention that storeState saves.
    now.normal = QRect(pos(), size());
    const TWindowGeometry where = placementOnScreens(now, this);
    // Each adjustment is made only when the placement differs, so a window already on screen is
    // neither resized nor moved.
    if (where.ClientSize != size()) resize(where.ClientSize);
    if (where.FramePos != pos()) move(where.FramePos);
}

int TMainWindow::defaultColumnWidth(int column) const {
    const QHeaderView* header = fFileList->header();
    const QFontMetrics captionFont(header->font());
    const QFontMetrics cellFont(fFileList->font());
    TColumnMetrics metrics;
    metrics.CaptionWidth = [&](const QString& text) { return captionFont.horizontalAdvance(text); };
    metrics.CellWidth = [&](const QString& text) { return cellFont.horizontalAdvance(text); };
    // The header's margins on both sides and the sort arrow beside the caption.
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Example: with a header margin of 4 and a mark size of 16, the caption needs 4 × 4 + 16 = 32
    // pixels beyond its text.
    metrics.CaptionExtra =
        4 * headerMargin + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
    // A cell's text margins, and room for the check box and the group indentation in the
    // column that may carry them.
    const int textMargin =
        fFileList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, fFileList) + 1;
    // Example: with a focus frame margin of 2 the text margin is 3, so a cell needs 2 × 3 + 6 = 12
    // pixels beyond its text.
    metrics.CellExtra = 2 * textMargin + 6;
    // Only lcFilename gets extra room for the indentation, the check indicator and 4 pixels.
    if (column == lcFilename)
        metrics.CellExtra += fFileList->indentation() +
                             fFileList->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, fFileList) +
                             4;
    return DefaultColumnWidth(column, fModel->headerData(column, Qt::Horizontal).toString(), metrics);
}

void TMainWindow::showAsSaved() {
    // A window stored as maximised opens maximised; otherwise it is shown and its frame corrected
    // once the event loop runs.
    if (fSession.settings().boolValue(QStringLiteral("wd_max"))) {
        showMaximized();
    } else {
        show();
        // Now the frame is known: the title bar must be on the screen.
        QTimer::singleShot(0, this, &TMainWindow::keepFrameOnScreen);
    }
    // Once the window is on screen, so the walk's progress can be seen.
    QTimer::singleShot(0, this, &TMainWindow::openStartFolder);
}

void TMainWindow::openStartFolder() {
    QString folder = fSession.startFolder();
    const TSettings& settings = fSession.settings();
    // A folder given to the session wins; otherwise LastFolder opens only when LastFolderAutoopen
    // is set.
    if (folder.isEmpty() && settings.boolValue(QStringLiteral("LastFolderAutoopen")))
        folder = settings.stringValue(QStringLiteral("LastFolder"));
    // A folder that is gone is opened all the same: the list says what became of it.
    if (!folder.isEmpty()) openFolder(folder);
}

void TMainWindow::storeState() {
    TSettings& settings = fSession.settings();
    TWindowPlacement placement;
    // The frame's corner and the client size. When maximised, the rectangle to come back to
    // is the restored one (its frame as far from the client area as now).
    placement.maximized = isMaximized();
    // The client area's corner minus the frame's corner. With geometry at (104,132) and pos at
    // (100,100) the offset is (4,32), so a restored client at (50,60) is stored with its frame
    // corner at (46,28).
    const QPoint frameOffset = geometry().topLeft() - pos();
    placement.normal = placement.maximized
                           ? QRect(normalGeometry().topLeft() - frameOffset, normalGeometry().size())
                           : QRect(pos(), size());
    placement.toSettings(settings);

    settings.setBool(kSettings, QStringLiteral("Recurse"), fRecurseBox->isChecked());
    settings.setBool(kSettings, QStringLiteral("Groupping"), fGroupAction->isChecked());
    settings.setBool(kSettings, QStringLiteral("NatSorting"), fNaturalAction->isChecked());
    settings.setBool(kSettings, QStringLiteral("FilelistAutosize"), fAutosizeAction->isChecked());
    settings.setBool(kSettings, QStringLiteral("UseRecordCache"), fUseCacheAction->isChecked());
    settings.setInt(kSettings, QStringLiteral("ListSort"), fModel->sortState().Column);
    settings.setInt(kSettings, QStringLiteral("ListSortOrder"), fModel->sortState().Direction);
    settings.setHistory(kPaths, pathHistory());
    fRenamerPage->store(settings);
    settings.setInt(kSettings, QStringLiteral("tag_rd"), ReadMode() + 1);

    // The earlier layout is loaded first so that a hidden column can keep its stored width;
    // setPositions then replaces the order and visibility.
    TColumnLayout previous = settings.columnLayout();
    QList<TColumnState> positions;
    const QHeaderView* header = fFileList->header();
    for (int p = 0; p < header->count(); ++p) {
        // logicalIndex(p) gives the column shown at visual position p, so the positions are saved
        // left to right.
        const int column = header->logicalIndex(p);
        TColumnState state;
        state.column = column;
        state.visible = !header->isSectionHidden(column);
        // A hidden column keeps the width it had when shown.
        state.width = state.visible ? header->sectionSize(column) : previous.column(column).width;
        positions << state;
    }
    previous.setPositions(positions);
    settings.setColumnLayout(previous);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // The duplicate search runs inside this window's event processing: let it unwind first.
    if (fFindingDuplicates) {
        // The scan is cancelled and stopped, the close is remembered in fCloseAfterWalk and this
        // close is refused.
        fScan->Cancel();
        fStopped.store(true);
        fCloseAfterWalk = true;
        event->ignore();
        return;
    }
    // On a normal close the scan is cancelled and the state stored before the base class handles
    // the event.
    fScan->Cancel();
    storeState();
    QMainWindow::closeEvent(event);
}
