/*
 * Shared GUI test support: a single QApplication on the offscreen platform unless another is set,
 * and Session, which builds the application on folders inside a scratch directory, starting it on
 * construction and finishing it on destruction. waitFor spins the event loop until a condition
 * holds or time runs out, while click and pressKey deliver synthetic events synchronously.
 * MusicWindow copies fixtures into a music folder, opens a main window on it and waits for the
 * scan, so tests begin with a populated file list. application() must run before any widget is
 * created.
 */
#include "GuiSupport.h"

#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleFactory>
#include <QWidget>
#include <gtest/gtest.h>

namespace guitest {

QApplication& application() {
    // QApplication keeps references to argc and argv, so both are static and outlive it.
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    // Set before the application exists and only when unset, so a caller can still pick another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built once on the first call; every later call returns the same instance, which is never
    // deleted.
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
        return a;
    }();
    return *app;
}

// Every folder the session writes lies inside the scratch directory; language files and shipped
// scripts are read from the data folder.
TAppFolders foldersIn(const testutil::ScratchDir& dir) {
    TAppFolders f = TAppFolders::Resolve(dir.path("prog"));
    f.settingsFolder = dir.path("home/");
    // The undo journal and the rewrite journal of this session only.
    f.stateFolder = dir.path("state/");
    f.cacheFolder = dir.path("cache/");
    f.scriptsFolder = dir.path("home/scripts/");
    f.languageFolder = QStringLiteral(VELLUM_DATA_DIR "/lang/");
    f.shippedScriptsFolder = QStringLiteral(VELLUM_DATA_DIR "/scripts/");
    return f;
}

// start() in the constructor and finish() in the destructor bracket the application's whole
// lifetime in the test's scope.
Session::Session(const testutil::ScratchDir& dir)
    : app(foldersIn(dir), std::make_unique<TSessionSecretStore>()) {
    app.start();
}

Session::~Session() {
    app.finish();
}

// The condition is checked before each pass, so one that is already true returns at once; each
// pass handles events for up to 20 ms, and false means the timeout ran out first.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// VELLUM_ARTIFACT_DIR overrides the default "artifacts" folder beside the test binary; the folder
// is created if missing.
QString artifactPath(const QString& name) {
    QString dir = qEnvironmentVariable("VELLUM_ARTIFACT_DIR");
    if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The release carries no pressed buttons, as a real release would; sendEvent delivers both events
// before returning.
void click(QWidget* widget, const QPoint& pos) {
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void pressKey(QWidget* widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Only top-level rows are checked, and of those only group rows are kept.
QList<QModelIndex> groupRows(const TFileListModel& model) {
    QList<QModelIndex> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.isGroup(model.index(row, 0))) rows << model.index(row, 0);
    return rows;
}

// True when the label starts inside the first visible column (in visual order) and reaches within
// 12 px of the last one's right edge; for example, sections from 0 to 200 and ending at 900 need
// left in [0, 200) and right at least 888.
bool labelSpansRow(const TFileListView* view, const QModelIndex& group) {
    const QRect label = view->groupLabelRect(group);
    const QHeaderView* h = view->header();
    int first = -1, last = -1;
    for (int v = 0; v < h->count(); ++v) {
        const int column = h->logicalIndex(v);
        if (h->isSectionHidden(column)) continue;
        if (first < 0) first = column;
        last = column;
    }
    if (label.isEmpty() || first < 0) return false;
    const int firstLeft = h->sectionViewportPosition(first);
    const int lastRight = h->sectionViewportPosition(last) + h->sectionSize(last);
    return label.left() >= firstLeft && label.left() < firstLeft + h->sectionSize(first) &&
           label.right() >= lastRight - 12;
}

MusicWindow::MusicWindow(const QStringList& fixtures, QSize size) {
    application();
    QDir().mkpath(dir.path("music"));
    for (const QString& name : fixtures)
        files << dir.copy(testutil::fixturePath(name), QStringLiteral("music/") + name);
    // Turned off before the window exists, so only files directly in the music folder are scanned.
    session.app.settings().setBool("Settings", "Recurse", false);
    window = std::make_unique<TMainWindow>(session.app, list);
    window->setGeometry(40, 40, size.width(), size.height());
    window->show();
    open(dir.path("music"));
}

MusicWindow::~MusicWindow() = default;

void MusicWindow::open(const QString& folder) {
    bool finished = false;
    // The flag is a local, so the connection is dropped before returning; the wait also requires
    // isScanning() to be false.
    const auto c = QObject::connect(window.get(), &TMainWindow::scanFinished, [&] { finished = true; });
    window->openFolder(folder);
    waitFor([&] { return finished && !window->isScanning(); });
    QObject::disconnect(c);
}

void MusicWindow::select(const QStringList& paths) {
    QItemSelectionModel* selection = window->fileList()->selectionModel();
    bool first = true;
    for (const QString& path : paths) {
        const QModelIndex index = window->fileModel()->indexOfRecord(list.IndexOfName(path));
        EXPECT_TRUE(index.isValid()) << path.toStdString();
        // The first path becomes the current index without touching the selection, then replaces
        // any earlier selection; later paths are added as whole rows.
        if (first) selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        selection->select(index, (first ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                                     QItemSelectionModel::Rows);
        first = false;
    }
    QApplication::processEvents();
}

bool MusicWindow::idle() const {
    return !window->operation().IsRunning();
}

} // namespace guitest
