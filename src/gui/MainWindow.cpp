#include "gui/MainWindow.h"

#include "app/AppSession.h"
#include "app/ColumnLayout.h"
#include "app/WindowPlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kPaths = QStringLiteral("Paths");

// Hints of controls with a shortcut carry it in parentheses.
QString withShortcut(const QString& text, const QKeySequence& key) {
    if (key.isEmpty()) return text;
    return text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}
} // namespace

TMainWindow::TMainWindow(TAppSession& session, QWidget* parent) : QMainWindow(parent), fSession(session) {
    setWindowTitle(QStringLiteral("Vellumtone"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("vellumtone")));
    buildMenus();
    buildCentralArea();
    applySettings();
    applyLanguage();
}

void TMainWindow::buildMenus() {
    fFolderMenu = menuBar()->addMenu(QString());
    fBrowseAction = fFolderMenu->addAction(QString(), this, &TMainWindow::browse);
    fBrowseAction->setShortcut(QKeySequence::Open);
    fRescanAction = fFolderMenu->addAction(QString());
    fRescanAction->setShortcut(QKeySequence(Qt::Key_F5));
    fFolderMenu->addSeparator();
    fQuitAction = fFolderMenu->addAction(QString(), this, &QWidget::close);
    fQuitAction->setShortcut(QKeySequence::Quit);

    fOptionsMenu = menuBar()->addMenu(QString());
    fRecurseAction = fOptionsMenu->addAction(QString());
    fRecurseAction->setCheckable(true);
    fGroupAction = fOptionsMenu->addAction(QString());
    fGroupAction->setCheckable(true);
    fAutosizeAction = fOptionsMenu->addAction(QString());
    fAutosizeAction->setCheckable(true);

    fHelpMenu = menuBar()->addMenu(QString());
    fAboutAction = fHelpMenu->addAction(QString(), this, &TMainWindow::showAbout);
}

void TMainWindow::buildCentralArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* pathRow = new QHBoxLayout;
    fPathLabel = new QLabel(central);
    fPathBox = new QComboBox(central);
    fPathBox->setEditable(true);
    fPathBox->setInsertPolicy(QComboBox::NoInsert);
    fPathBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fPathLabel->setBuddy(fPathBox);
    fBrowseButton = new QPushButton(central);
    connect(fBrowseButton, &QPushButton::clicked, this, &TMainWindow::browse);
    fRecurseBox = new QCheckBox(central);
    pathRow->addWidget(fPathLabel);
    pathRow->addWidget(fPathBox, 1);
    pathRow->addWidget(fBrowseButton);
    pathRow->addWidget(fRecurseBox);
    layout->addLayout(pathRow);

    fFileList = new QTreeWidget(central);
    fFileList->setColumnCount(TColumnLayout::kColumnCount);
    fFileList->setRootIsDecorated(false);
    fFileList->setAlternatingRowColors(true);
    fFileList->setUniformRowHeights(true);
    fFileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fFileList->header()->setSectionsMovable(true);
    fFileList->header()->setStretchLastSection(false);
    layout->addWidget(fFileList, 1);
    setCentralWidget(central);

    fStatus = new QLabel(this);
    statusBar()->addWidget(fStatus, 1);

    // The menu entry and the check box show the same option.
    connect(fRecurseBox, &QCheckBox::toggled, fRecurseAction, &QAction::setChecked);
    connect(fRecurseAction, &QAction::toggled, fRecurseBox, &QCheckBox::setChecked);
}

void TMainWindow::applyLanguage() {
    const TLanguage& lang = fSession.language();
    fFolderMenu->setTitle(lang.text(QStringLiteral("dlg_main_lbl_path")));
    fBrowseAction->setText(lang.text(QStringLiteral("dlg_main_but_browse_c")));
    fRescanAction->setText(lang.text(QStringLiteral("dlg_main_but_scanpath_h")));
    fQuitAction->setText(lang.text(QStringLiteral("dlg_main_but_exit_h")));
    fOptionsMenu->setTitle(lang.text(QStringLiteral("dlg_main_tbut_set_h")));
    fRecurseAction->setText(lang.text(QStringLiteral("dlg_main_lbl_recurse")));
    fGroupAction->setText(lang.text(QStringLiteral("dlg_main_tbut_grp_h")));
    fAutosizeAction->setText(lang.text(QStringLiteral("str_field_autosize")));
    fHelpMenu->setTitle(lang.text(QStringLiteral("dlg_main_tbut_Help_h")));
    fAboutAction->setText(lang.text(QStringLiteral("dlg_set_mnu_root06")));

    fPathLabel->setText(lang.text(QStringLiteral("dlg_main_lbl_path")));
    fPathBox->setToolTip(lang.text(QStringLiteral("dlg_main_hint_path")));
    if (fPathBox->lineEdit())
        fPathBox->lineEdit()->setPlaceholderText(lang.text(QStringLiteral("dlg_main_hint_path")));
    fBrowseButton->setText(lang.text(QStringLiteral("dlg_main_but_browse_c")));
    fBrowseButton->setToolTip(
        withShortcut(lang.text(QStringLiteral("dlg_main_but_browse_h")), fBrowseAction->shortcut()));
    fRecurseBox->setText(lang.text(QStringLiteral("dlg_main_lbl_recurse")));

    QStringList captions;
    for (int c = 0; c < TColumnLayout::kColumnCount; ++c) captions << lang.text(FileListCaptionKey(c));
    fFileList->setHeaderLabels(captions);
    fStatus->setText(lang.format(QStringLiteral("str_filescount"), {0}));
}

void TMainWindow::applySettings() {
    const TSettings& settings = fSession.settings();
    fRecurseBox->setChecked(settings.boolValue(QStringLiteral("Recurse")));
    fGroupAction->setChecked(settings.boolValue(QStringLiteral("Groupping")));
    fAutosizeAction->setChecked(settings.boolValue(QStringLiteral("FilelistAutosize")));

    fPathBox->addItems(settings.history(kPaths));
    const QString start = fSession.startFolder();
    fPathBox->setEditText(!start.isEmpty() ? start : settings.stringValue(QStringLiteral("LastFolder")));

    const TColumnLayout columns = settings.columnLayout();
    QHeaderView* header = fFileList->header();
    for (int p = 0; p < columns.positions().size(); ++p) {
        const TColumnState& state = columns.positions()[p];
        header->moveSection(header->visualIndex(state.column), p);
        header->resizeSection(state.column, state.width);
        header->setSectionHidden(state.column, !state.visible);
    }

    const TWindowPlacement placement = TWindowPlacement::FromSettings(settings);
    const QScreen* screen = QGuiApplication::screenAt(placement.normal.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect rect = placement.placeOn(available, QSize(1100, 700).boundedTo(available.size()));
    if (!rect.isEmpty()) setGeometry(rect);
}

void TMainWindow::showAsSaved() {
    if (fSession.settings().boolValue(QStringLiteral("wd_max")))
        showMaximized();
    else
        show();
}

void TMainWindow::storeState() {
    TSettings& settings = fSession.settings();
    TWindowPlacement placement;
    // When maximised, the rectangle to come back to is the restored one.
    placement.maximized = isMaximized();
    placement.normal = placement.maximized ? normalGeometry() : geometry();
    placement.toSettings(settings);

    settings.setBool(kSettings, QStringLiteral("Recurse"), fRecurseBox->isChecked());
    settings.setBool(kSettings, QStringLiteral("Groupping"), fGroupAction->isChecked());
    settings.setBool(kSettings, QStringLiteral("FilelistAutosize"), fAutosizeAction->isChecked());

    TColumnLayout previous = settings.columnLayout();
    QList<TColumnState> positions;
    const QHeaderView* header = fFileList->header();
    for (int p = 0; p < header->count(); ++p) {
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
    storeState();
    QMainWindow::closeEvent(event);
}

void TMainWindow::browse() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, fSession.language().text(QStringLiteral("str_dlgfolderroot")), fPathBox->currentText());
    if (folder.isEmpty()) return;
    fPathBox->setEditText(WithTrailingSlash(folder));
}

void TMainWindow::showAbout() {
    const TLanguage& lang = fSession.language();
    QString text = QStringLiteral("<b>Vellumtone</b> %1<br>").arg(QStringLiteral(VELLUM_VERSION));
    if (!lang.localName().isEmpty()) text += lang.localLabel().toHtmlEscaped() + QStringLiteral("<br>");
    for (const QString& line :
         {lang.authorName(), lang.authorMail(), lang.authorWww(), lang.info(), lang.versionLabel()})
        if (!line.isEmpty()) text += line.toHtmlEscaped() + QStringLiteral("<br>");
    QMessageBox::about(this, lang.text(QStringLiteral("dlg_set_mnu_root06")), text);
}
