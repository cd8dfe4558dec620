// Opening a large library, as a user meets it: 100,000 small files in 5,000 folders, scanned by
// the command line program a first time (empty record cache), a second time (from the cache)
// and without the cache (warm page cache), the peak memory each record adds, and, with the
// window built, the window opening the folder (an empty cache, then again) until every row is
// shown and sorted, and a header click on the opened list.
//
//   library_bench [--files N] [--per-folder N] [--runs R] [--keep DIR] FIXTURE_DIR

#include "BenchClock.h"
#include "BenchFiles.h"
#include "BenchLibrary.h"
#include "BenchProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {
// The environment with the record cache in a folder of its own.
QProcessEnvironment withCache(const QString& cacheHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}
} // namespace

int main(int argc, char** argv) {
    if (RunPeakOf(argc, argv)) return 0;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    auto option = [&](const char* name, const QString& fallback) { return TakeOption(args, name, fallback); };
    const int total = option("--files", "100000").toInt();
    const int perFolder = option("--per-folder", "20").toInt();
    const int runs = option("--runs", "3").toInt();
    const QString keep = option("--keep", {});
    if (args.size() != 1 || total <= TBenchLibraries::kSmallFiles || perFolder <= 0 || runs <= 0) {
        std::fprintf(
            stderr,
            "usage: library_bench [--files N] [--per-folder N] [--runs R] [--keep DIR] FIXTURE_DIR\n");
        return 2;
    }
    const std::vector<QByteArray> sources = LoadLibrarySources(args.first());
    if (sources.empty()) return 2;

    TBenchLibraries libraries(keep);
    if (!libraries.Make(sources, total, perFolder)) return 1;
    const QString& root = libraries.Root;
    // The record cache does not keep files changed less than its settling time before they were
    // read (they might change again within the same clock tick): a library made a moment ago
    // would be read again by every scan.
    QThread::sleep(3);

    const QString cli = QStringLiteral(VELLUM_CLI_PATH);
    const QStringList scan{QStringLiteral("scan"), QStringLiteral("--recursive")};
    QTemporaryDir cacheHome;
    const QProcessEnvironment env = withCache(cacheHome.path());
    // The files in the page cache, so the first scan is not a cold one.
    TimedRun(cli, scan + QStringList{QStringLiteral("--no-cache"), root}, env);

    QByteArray summary;
    const double first = TimedRun(cli, scan + QStringList{root}, env, &summary);
    std::vector<double> cached, uncached;
    for (int r = 0; r < runs; ++r) {
        cached.push_back(TimedRun(cli, scan + QStringList{root}, env));
        uncached.push_back(TimedRun(cli, scan + QStringList{QStringLiteral("--no-cache"), root}, env));
    }
    const double c = Median(cached), u = Median(uncached);
    std::printf("vellumtone-cli scan: %s", summary.constData());
    std::printf("  first scan (empty cache) %.2f s, from the cache %.2f s, without the cache %.2f s (medians "
                "of %d)\n",
                first, c, u, runs);
    std::printf("  the cache makes a scan %.1fx faster\n", u / c);

    // Peak memory each file of the library adds.
    const auto perRecord = [&](const QString& program, const QStringList& before, const QStringList& after) {
        return libraries.PeakBytesPerFile(program, before, after, env);
    };
    std::printf(
        "peak memory per record: scan %.0f bytes, scan --sort 1 %.0f bytes, without the cache %.0f bytes\n",
        perRecord(cli, scan, {}),
        perRecord(cli, scan + QStringList{QStringLiteral("--sort"), QStringLiteral("1")}, {}),
        perRecord(
            cli,
            scan + QStringList{QStringLiteral("--no-cache"), QStringLiteral("--sort"), QStringLiteral("1")},
            {}));

#ifdef VELLUM_WINDOW_BENCH_PATH
    // The window in a cache of its own: the first opening fills it, the second reads from it.
    const QString window = QStringLiteral(VELLUM_WINDOW_BENCH_PATH);
    QTemporaryDir windowCache;
    QByteArray opened;
    TimedRun(window, {QStringLiteral("--open"), root, QStringLiteral("--repeat"), QStringLiteral("2")},
             withCache(windowCache.path()), &opened);
    std::printf("window (first opening with an empty cache, then again):\n%s", opened.constData());
    // The window holding the opened list, with its own records in the cache and with an empty
    // cache (each run in a cache of its own), and after a header click on it.
    const QStringList open{QStringLiteral("--open")};
    const QStringList once{QStringLiteral("--repeat"), QStringLiteral("1")};
    const QStringList noClick = once + QStringList{QStringLiteral("--no-click")};
    QTemporaryDir emptyCache;
    const auto emptied = [&emptyCache] {
        QDir(emptyCache.path()).removeRecursively();
        QDir().mkpath(emptyCache.path());
    };
    const double holdingEmpty =
        libraries.PeakBytesPerFile(window, open, noClick, withCache(emptyCache.path()), emptied);
    const double holdingCached =
        libraries.PeakBytesPerFile(window, open, noClick, withCache(windowCache.path()));
    const double clicked = libraries.PeakBytesPerFile(window, open, once, withCache(windowCache.path()));
    std::printf(
        "window peak memory per record holding the list: %.0f bytes from the cache, %.0f bytes with an "
        "empty cache; after a header click %.0f bytes\n",
        holdingCached, holdingEmpty, clicked);
#endif
    return 0;
}
