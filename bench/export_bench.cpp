// Exports 100,000 records through the shipped HTML, CSV and XML scripts into a scratch folder
// and prints files per second, the bytes written, and the same bytes written straight to a
// file through the same safe writer: the ratio says how close the export comes to disk speed.
//
//   export_bench [--records N] [--runs R] [--folder DIR] [--sorted]
//
// --sorted hands the records over in path order, as a list sorted by path in the window
// does: the per-file groups of the HTML and CSV scripts are then already in order.

#include "BenchClock.h"
#include "BenchRecords.h"
#include "export/ExportRun.h"
#include "export/OutputFile.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

struct TMeasure {
    double wall = 0; // seconds
    double cpu = 0;  // seconds of this thread
    qint64 bytes = 0;
};

qint64 fileSize(const QString& path) {
    QFile f(path);
    return f.size();
}

TMeasure exportOnce(const TExportScript& script, const std::vector<TMetaData>& records,
                    const QString& folder) {
    TExportOptions options;
    options.WorkFolder = folder;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    const TExportResult result = RunExport(script, script.Settings, records, options);
    TMeasure m;
    m.cpu = ThreadCpuSeconds() - cpu0;
    m.wall = double(wall.nsecsElapsed()) / 1e9;
    if (!result.Ok()) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(result.Error));
        std::exit(1);
    }
    for (const QString& f : result.Files) m.bytes += fileSize(f);
    return m;
}

// The same number of bytes through the same writer in 256 KB pieces: the disk's share.
TMeasure writeStraight(qint64 bytes, const QString& path) {
    const QByteArray block(1 << 18, 'x');
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuSeconds();
    TOutputFile out;
    if (!out.Open(path)) std::exit(1);
    for (qint64 left = bytes; left > 0; left -= block.size())
        out.Write(left >= block.size() ? block : block.left(int(left)));
    out.Commit();
    TMeasure m;
    m.cpu = ThreadCpuSeconds() - cpu0;
    m.wall = double(wall.nsecsElapsed()) / 1e9;
    m.bytes = bytes;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    auto option = [&](const char* name, const QString& fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
    };
    const int n = option("--records", "100000").toInt();
    const int runs = std::max(1, option("--runs", "3").toInt());
    QTemporaryDir scratch(option("--folder", QDir::tempPath()) + "/export_bench-XXXXXX");
    QRandomGenerator g(42);
    std::vector<TMetaData> records;
    records.reserve(size_t(n));
    for (int i = 0; i < n; ++i) records.push_back(MakeBenchRecord(g, i));
    if (args.contains(QStringLiteral("--sorted"))) {
        QCollator collator;
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(records.begin(), records.end(), [&](const TMetaData& a, const TMetaData& b) {
            return collator.compare(a.Name, b.Name) < 0;
        });
    }
    std::printf("records: %d, folder %s, best of %d\n", n, qPrintable(scratch.path()), runs);
    std::printf("%-20s %12s %9s %9s %10s %10s %8s\n", "script", "files/s", "wall s", "cpu s", "MB", "MB/s",
                "x disk");
    for (const char* name : {"html - simple", "csv - table", "xml - albums list"}) {
        const TExportScript script =
            LoadExportScript(QStringLiteral(VELLUM_DATA_DIR "/scripts/") + QLatin1String(name) + ".tse");
        TMeasure best;
        for (int run = 0; run < runs; ++run) {
            const TMeasure m = exportOnce(script, records, scratch.path());
            if (run == 0 || m.wall < best.wall) best = m;
        }
        TMeasure disk;
        for (int run = 0; run < runs; ++run) {
            const TMeasure m = writeStraight(best.bytes, scratch.path() + "/straight.bin");
            if (run == 0 || m.wall < disk.wall) disk = m;
        }
        std::printf("%-20s %12.0f %9.3f %9.3f %10.1f %10.1f %8.2f\n", name, n / best.wall, best.wall,
                    best.cpu, double(best.bytes) / 1e6, double(best.bytes) / 1e6 / best.wall,
                    best.wall / disk.wall);
    }
    return 0;
}
