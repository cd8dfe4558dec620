// Times a header click in the real main window over a list of 100,000 records: the sort,
// the grouped tree, the view's new layout, and the repaint, as a user waits for them; then
// selecting every row, and a shift-click from the first row to the last. Runs offscreen
// unless a platform is set.
//
//   window_bench [--records N] [--column C]

#include "BenchRecords.h"
#include "app/AppFolders.h"
#include "app/AppSession.h"
#include "app/SecretStore.h"
#include "filelist/ListColumns.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
    const QStringList args = QCoreApplication::arguments();
    const int ri = args.indexOf(QStringLiteral("--records"));
    const int n = ri > 0 && ri + 1 < args.size() ? args.at(ri + 1).toInt() : 100000;

    QTemporaryDir home;
    TAppFolders folders = TAppFolders::Resolve(home.path());
    folders.settingsFolder = home.path() + QStringLiteral("/home/");
    folders.scriptsFolder = folders.settingsFolder + QStringLiteral("scripts/");
    folders.languageFolder = QStringLiteral(VELLUM_DATA_DIR "/lang/");
    folders.shippedScriptsFolder = QStringLiteral(VELLUM_DATA_DIR "/scripts/");
    TAppSession session(folders, std::make_unique<TSessionSecretStore>());
    session.start();

    TRecordList list = MakeBenchList(n);
    TMainWindow window(session, list);
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    QApplication::processEvents();
    std::printf("records: %d\n", n);

    // A click as the user sees it: until the list is laid out and painted again.
    const auto click = [&](int column) {
        QElapsedTimer t;
        t.start();
        window.sortBy(column);
        QApplication::processEvents();
        window.fileList()->viewport()->repaint();
        return t.nsecsElapsed() / 1e6;
    };
    QList<int> columns = {lcFilename, lcPath,   lcArtist, lcTitle,      lcAlbum,
                          lcYear,     lcLength, lcGenre,  lcAlbumArtist};
    // One column only, for profiling.
    const int ci = args.indexOf(QStringLiteral("--column"));
    if (ci > 0 && ci + 1 < args.size()) columns = {args.at(ci + 1).toInt()};
    double worst = 0;
    for (int column : columns) {
        // The first click on a column sorts it ascending (its values not yet kept), the
        // second descending, the third ascending again.
        const double first = click(column), second = click(column), third = click(column);
        worst = std::max({worst, first, second, third});
        std::printf("%-14s first click %7.1f ms   second %7.1f ms   third %7.1f ms\n",
                    qPrintable(ColumnCaption(column)), first, second, third);
    }
    std::printf("slowest click: %.1f ms\n", worst);

    // Selecting every row updates the status line's totals of size and duration.
    QElapsedTimer t;
    t.start();
    window.fileList()->selectAll();
    QApplication::processEvents();
    window.fileList()->viewport()->repaint();
    std::printf("select all:    %.1f ms\n", t.nsecsElapsed() / 1e6);

    // A shift-click from the first row to the last.
    TFileListView* view = window.fileList();
    QAbstractItemModel* model = view->model();
    view->setCurrentIndex(model->index(0, 0));
    view->scrollToBottom();
    QApplication::processEvents();
    QModelIndex last = model->index(model->rowCount() - 1, 0);
    if (model->rowCount(last) > 0) last = model->index(model->rowCount(last) - 1, 0, last);
    const QPoint at = view->visualRect(last).center();
    t.restart();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                      Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(view->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)),
                        Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(view->viewport(), &release);
    QApplication::processEvents();
    view->viewport()->repaint();
    std::printf("shift-click from the first row to the last: %.1f ms (%s)\n", t.nsecsElapsed() / 1e6,
                qPrintable(window.statusLabel()->text()));
    window.close();
    session.finish();
    return 0;
}
