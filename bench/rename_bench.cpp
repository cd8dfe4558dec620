// Renames 20,000 files into an artist/album tree with the renamer (preview, then the run with
// its undo journal), undoes it, and does the same moves with a plain loop of renameat2 calls
// in the same run, so the ratio shows what planning, checking and journalling cost.
//
//   rename_bench [--files N] [--runs R] [--dir FOLDER]
//
// The files are empty (the renamer never reads audio; tags come from records made in memory,
// as the window's list holds them). FOLDER (default: a temporary folder) should be on the disk
// being measured; it is emptied at the end.

#include "BenchRecords.h"
#include "renamer/RenamePlan.h"
#include "renamer/RenameRun.h"
#include "renamer/UndoJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The plain loop: folders made as needed (each once), then one renameat2 per file.
double plainMoves(const QList<QPair<QByteArray, QByteArray>>& moves) {
    const double start = now();
    std::vector<QByteArray> made;
    QSet<QByteArray> known;
    for (const auto& [from, to] : moves) {
        const QByteArray folder = to.left(to.lastIndexOf('/'));
        if (!known.contains(folder)) {
            // mkdir -p, parents first.
            for (qsizetype at = folder.indexOf('/', 1); at != -1; at = folder.indexOf('/', at + 1))
                ::mkdir(folder.left(at).constData(), 0777);
            ::mkdir(folder.constData(), 0777);
            known.insert(folder);
        }
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            std::perror("renameat2");
            std::exit(1);
        }
    }
    return now() - start;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 20000;
    int runs = 3;
    QString base;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray a = argv[i];
        if (a == "--files") files = std::atoi(argv[i + 1]);
        if (a == "--runs") runs = std::atoi(argv[i + 1]);
        if (a == "--dir") base = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir temp(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/rename_bench-XXXXXX")
                                      : base + QStringLiteral("/rename_bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const QString root = temp.path();
    // 100 source folders of files/100 files each.
    QList<TMetaData> records;
    QRandomGenerator g(42);
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QStringLiteral("/in/%1").arg(i % 100, 3, 10, QLatin1Char('0'));
        if (i < 100) QDir().mkpath(folder);
        TMetaData r = MakeBenchRecord(g, i);
        r.Name = folder + QStringLiteral("/file %1.mp3").arg(i, 5, 10, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(r.Name).constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
        records << r;
    }
    TRenameOptions options;
    // The counter keeps the names apart whatever the random titles are.
    options.Pattern = QStringLiteral("%artist%/%album%/%track% - %title% (%_counter%)");
    options.Restructure = true;
    options.DestinationRoot = root + QStringLiteral("/out");
    options.SupportExtensions = QStringLiteral("*.cdg");

    std::printf("rename_bench: %d files, %d runs, in %s\n", files, runs, qPrintable(root));
    double bestPreview = 1e9, bestRun = 1e9, bestMoves = 1e9, bestUndo = 1e9, bestPlainRun = 1e9,
           bestPlainBack = 1e9;
    for (int run = 0; run < runs; ++run) {
        double t = now();
        TRenamePlan plan = PlanRename(records, options);
        bestPreview = std::min(bestPreview, now() - t);
        if (plan.Refused() > 0) {
            std::fprintf(stderr, "%d files refused by the plan\n", plan.Refused());
            return 1;
        }

        TUndoJournal journal(root + QStringLiteral("/undo"));
        t = now();
        journal.Start(TUndoJournal::TContent::Files, QStringLiteral("rename_bench"));
        plan = PlanRename(records, options);
        const double moves = now();
        RunRenamePlan(plan, &journal);
        bestRun = std::min(bestRun, now() - t);
        bestMoves = std::min(bestMoves, now() - moves);
        QList<QPair<QByteArray, QByteArray>> forward, back;
        for (const TRenameRow& row : plan.Rows) {
            if (row.Status != TRenameStatus::Done) {
                std::fprintf(stderr, "not renamed: %s (%s)\n", qPrintable(row.OldPath),
                             qPrintable(row.Message));
                return 1;
            }
            forward << qMakePair(QFile::encodeName(row.OldPath), QFile::encodeName(row.NewPath));
            back.prepend(qMakePair(QFile::encodeName(row.NewPath), QFile::encodeName(row.OldPath)));
        }
        t = now();
        const TUndoJournal::TUndoReport undo = journal.Undo();
        bestUndo = std::min(bestUndo, now() - t);
        if (undo.Failed() > 0) {
            std::fprintf(stderr, "%d entries not undone\n", undo.Failed());
            return 1;
        }
        QDir(root + QStringLiteral("/out")).removeRecursively();

        bestPlainRun = std::min(bestPlainRun, plainMoves(forward));
        bestPlainBack = std::min(bestPlainBack, plainMoves(back));
        QDir(root + QStringLiteral("/out")).removeRecursively();
    }
    std::printf("preview (plan)          %8.1f ms per 1,000 files\n", bestPreview * 1000.0 * 1000.0 / files);
    std::printf("rename run              %8.3f s   plain renameat2 loop %8.3f s   ratio %.2fx\n", bestRun,
                bestPlainRun, bestRun / bestPlainRun);
    std::printf("  of which the moves    %8.3f s                                 ratio %.2fx\n", bestMoves,
                bestMoves / bestPlainRun);
    std::printf("undo                    %8.3f s   plain renameat2 loop %8.3f s   ratio %.2fx\n", bestUndo,
                bestPlainBack, bestUndo / bestPlainBack);
    return 0;
}
