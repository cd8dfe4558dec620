// Times a header click in the real main window over a list of 100,000 records: the sort,
// the grouped tree, the view's new layout, and the repaint, as a user waits for them; then
// selecting every row, and a shift-click from the first row to the last. Runs offscreen
// unless a platform is set.
//
// With --open, times opening a folder (with its subfolders) instead: until the first row is
// on screen, until every file is listed, until the list is read and sorted, and the longest
// the window went without handling its events meanwhile (on a busy machine that includes
// waiting for a core; the processor time of the window's own work is given beside it), the
// peak memory then, and a header click on the opened list (not with --no-click: the peak of
// the process is then that of the window holding the list).
//
//   window_bench [--records N] [--column C]
//   window_bench --open FOLDER [--repeat N] [--no-click]

#include "BenchRecords.h"
#include "app/AppFolders.h"
#include "app/AppSession.h"
#include "app/MemoryLimits.h"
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
#include <ctime>

#include <sys/resource.h>

namespace {
// Processor time of the calling thread: what the window's thread itself spent, whatever
// else the machine runs.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Opens a folder in the window as the user would and reports when rows appeared.
int timeOpening(TAppSession& session, const QString& folder, int repeat, bool click) {
    TRecordList list;
    TMainWindow window(session, list);
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    QApplication::processEvents();
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    for (int run = 0; run < repeat; ++run) {
        finished = false;
        QElapsedTimer t;
        t.start();
        if (!window.openFolder(folder)) return 1;
        double firstRow = -1, allListed = -1, longestGap = 0, last = 0, longestCpu = 0, cpuTotal = 0;
        while (!finished) {
            const double cpuBefore = threadCpuMs();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const double cpu = threadCpuMs() - cpuBefore;
            longestCpu = std::max(longestCpu, cpu);
            cpuTotal += cpu;
            const double now = t.nsecsElapsed() / 1e6;
            longestGap = std::max(longestGap, now - last);
            last = now;
            if (firstRow < 0 && window.fileList()->indexAt(QPoint(4, 4)).isValid()) firstRow = now;
            if (allListed < 0 && window.scanReport().Found > 0 && list.Count() == window.scanReport().Found)
                allListed = now;
        }
        std::printf(
            "open %d files: first row %.0f ms, all listed %.0f ms, read and sorted %.0f ms, "
            "longest without events %.0f ms (the window's own work: longest %.0f ms, in all %.0f ms)\n",
            list.Count(), firstRow, allListed, t.nsecsElapsed() / 1e6, longestGap, longestCpu, cpuTotal);
    }
    rusage opened{};
    getrusage(RUSAGE_SELF, &opened);
    std::printf("peak resident memory when opened: %ld KiB\n", opened.ru_maxrss);
    // A header click on the list as opened: the first sorts by titles, the second reverses.
    for (int i = 0; click && i < 2; ++i) {
        QElapsedTimer t;
        t.start();
        window.sortBy(lcTitle);
        QApplication::processEvents();
        window.fileList()->viewport()->repaint();
        std::printf("header click (%s) %s: %.1f ms\n", qPrintable(ColumnCaption(lcTitle)),
                    i ? "second" : "first", t.nsecsElapsed() / 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %ld KiB\n", usage.ru_maxrss);
    window.close();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    // As the program does at its start.
    LimitAllocatorArenas();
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

    const int oi = args.indexOf(QStringLiteral("--open"));
    if (oi > 0 && oi + 1 < args.size()) {
        const int pi = args.indexOf(QStringLiteral("--repeat"));
        const int repeat = pi > 0 && pi + 1 < args.size() ? std::max(1, args.at(pi + 1).toInt()) : 3;
        session.settings().setBool(QStringLiteral("Settings"), QStringLiteral("Recurse"), true);
        const int status =
            timeOpening(session, args.at(oi + 1), repeat, !args.contains(QStringLiteral("--no-click")));
        session.finish();
        return status;
    }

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
