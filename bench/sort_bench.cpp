// Builds 100,000 records in memory and times grouping and sorting them by several
// columns, both directions, and rebuilding the grouped tree.
//
//   sort_bench [--records N] [--column C] [--cold]
//
// The sorter keeps values per record between sorts; --cold starts each sort on a fresh
// copy of the list, as after a scan, so each sort starts from the records alone.

#include "BenchClock.h"
#include "BenchRecords.h"
#include "filelist/FileTree.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <utility>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int ri = args.indexOf(QStringLiteral("--records"));
    const int n = ri > 0 && ri + 1 < args.size() ? args.at(ri + 1).toInt() : 100000;

    TRecordList list = MakeBenchList(n);
    std::printf("records: %d\n", n);
    QList<int> columns = {lcFilename, lcPath,     lcArtist,      lcTitle,    lcAlbum, lcYear,
                          lcLength,   lcFileSize, lcAlbumArtist, lcModified, lcGenre};
    // One column only, for profiling.
    const int ci = args.indexOf(QStringLiteral("--column"));
    if (ci > 0 && ci + 1 < args.size()) columns = {args.at(ci + 1).toInt()};
    const bool cold = args.contains(QStringLiteral("--cold"));
    double worst = 0;
    for (int column : columns)
        for (int direction : {1, -1}) {
            // Cold: every record counts as changed, so nothing the sorter kept is used.
            if (cold) {
                TRecordList fresh(list); // same order, nothing kept
                list = std::move(fresh);
            }
            QElapsedTimer t;
            t.start();
            const double cpu0 = ThreadCpuSeconds() * 1e3;
            int d = direction;
            GroupFileList(list, column, d, true, QStringLiteral("/music/"));
            const double sortMs = t.nsecsElapsed() / 1e6;
            const double sortCpuMs = ThreadCpuSeconds() * 1e3 - cpu0;
            t.restart();
            const TFileTree tree = UpdateFileList(list, {}, true);
            const double treeMs = t.nsecsElapsed() / 1e6;
            worst = std::max(worst, sortMs + treeMs);
            // Digests of the order and of the group headers (labels and sizes), so runs of
            // different builds can be checked for the same result.
            size_t digest = 0;
            for (const TMetaData& r : list) digest = digest * 1000003u ^ qHash(r.Name);
            size_t labels = 0;
            for (const TListNode& g : tree)
                labels = ((labels * 1000003u ^ qHash(g.Grp)) * 1000003u ^ qHash(g.Grp2)) * 1000003u ^
                         g.Children.size();
            std::printf("%-14s %s  labels + sort %7.1f ms (cpu %6.1f)  grouped tree %6.1f ms  (%zu "
                        "groups)  order %016zx  labels %016zx\n",
                        qPrintable(ColumnCaption(column)), direction > 0 ? "asc " : "desc", sortMs, sortCpuMs,
                        treeMs, tree.size(), digest, labels);
        }
    QElapsedTimer t;
    t.start();
    ShuffleFileList(list);
    std::printf("shuffle        %7.1f ms\n", t.nsecsElapsed() / 1e6);
    std::printf("slowest sort + regroup: %.1f ms\n", worst);
    return 0;
}
