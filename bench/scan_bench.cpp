// Builds a library of music files from the fixtures (distinct titles and albums, about
// 500 folders) and scans it recursively with our folder scan and with a TagLib program
// reading the same files' tags and audio properties, in the same run. Prints both rates,
// their ratio and the peak memory per record of our scan.
//
//   scan_bench [--files N] [--per-folder N] [--threads N] [--keep DIR] [--cold RUNS] FIXTURE_DIR
//
// The command line program runs with --no-cache: this compares reading files, not the record
// cache (library_bench measures that).
//
// --cold RUNS (as root) drops the caches before each timed run and compares the command line
// scan and TagLib with the I/O floor: one thread walking the folders and reading 64 KiB at
// the start and 4 KiB at the end of every file.
// --keep DIR keeps the library in DIR (and the 400-file one in DIR-small) and reuses them.

#include "BenchClock.h"
#include "BenchFiles.h"
#include "BenchLibrary.h"
#include "BenchProcess.h"
#include "filelist/FolderScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
volatile qint64 gSink = 0;

double taglibRate(const QString& root, int& files) {
    QElapsedTimer t;
    t.start();
    files = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray name = QFile::encodeName(it.next());
        TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
        ++files;
        if (ref.isNull()) continue;
        if (ref.audioProperties()) gSink = gSink + ref.audioProperties()->lengthInMilliseconds();
        if (ref.tag()) gSink = gSink + ref.tag()->title().size() + ref.tag()->properties().size();
    }
    return files / (double(t.nsecsElapsed()) / 1e9);
}

double ourRate(const QString& root, int threads, int& files) {
    QElapsedTimer t;
    t.start();
    TRecordList list;
    TFolderScan scan(list);
    scan.RunBlocking(root, {true, threads});
    files = list.Count();
    for (const TMetaData& r : list) gSink = gSink + r.Time + r.FieldsCount();
    return files / (double(t.nsecsElapsed()) / 1e9);
}
// The least any scan must do: walk the folders, and per file open, fstat, read 64 KiB at the
// start and 4 KiB at the end, close. The walk is one thread; the files are read by threads
// threads (one request in flight each).
void walkFiles(int dirFd, const std::string& path, std::vector<std::string>& files) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string child = path + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) walkFiles(fd, child, files);
        } else {
            files.push_back(child);
        }
    }
    ::closedir(dir);
}

double ioFloorSeconds(const QString& root, int threads) {
    QElapsedTimer t;
    t.start();
    std::vector<std::string> files;
    const QByteArray top = QFile::encodeName(root);
    const int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) walkFiles(fd, top.toStdString(), files);
    std::atomic<size_t> next{0};
    auto work = [&] {
        std::vector<char> buffer(65536);
        for (size_t i = next++; i < files.size(); i = next++) {
            const int f = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (f < 0) continue;
            struct stat st {};
            ::fstat(f, &st);
            gSink = gSink + ::pread(f, buffer.data(), 65536, 0);
            if (st.st_size > 65536) gSink = gSink + ::pread(f, buffer.data(), 4096, st.st_size - 4096);
            ::close(f);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& p : pool) p.join();
    return double(t.nsecsElapsed()) / 1e9;
}

// Empties the page cache (and the cached folders and inodes); false when not allowed (not root).
bool dropCaches() {
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

// Each run drops the caches first, then times the I/O floor, our command line scan and TagLib.
int coldRuns(const QString& root, int runs) {
    std::vector<double> floor, floorWide, ours, theirs;
    for (int r = 0; r < runs; ++r) {
        if (!dropCaches()) {
            std::fprintf(stderr, "--cold needs to write /proc/sys/vm/drop_caches (run as root)\n");
            return 1;
        }
        floor.push_back(ioFloorSeconds(root, 1));
        dropCaches();
        floorWide.push_back(ioFloorSeconds(root, 32));
        dropCaches();
        ours.push_back(
            TimedRun(QStringLiteral(VELLUM_CLI_PATH), {QStringLiteral("scan"), QStringLiteral("--recursive"),
                                                       QStringLiteral("--no-cache"), root}));
        dropCaches();
        int files = 0;
        QElapsedTimer t;
        t.start();
        taglibRate(root, files);
        theirs.push_back(double(t.nsecsElapsed()) / 1e9);
    }
    const double f = Median(floor), w = Median(floorWide), o = Median(ours), t = Median(theirs);
    std::printf("cold, median of %d: I/O floor %.2f s (32 threads: %.2f s), vellumtone-cli scan %.2f s, "
                "taglib %.2f s\n",
                runs, f, w, o, t);
    const double best = std::min(f, w);
    std::printf("ratio to the better I/O floor: vellumtone %.2f, taglib %.2f\n", o / best, t / best);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (RunPeakOf(argc, argv)) return 0;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    auto option = [&](const char* name, const QString& fallback) { return TakeOption(args, name, fallback); };
    const int total = option("--files", "20000").toInt();
    const int perFolder = option("--per-folder", "40").toInt();
    const int threads = option("--threads", "0").toInt();
    const QString keep = option("--keep", {});
    const int coldRunCount = option("--cold", "0").toInt();
    if (args.size() != 1 || total <= 0 || perFolder <= 0) {
        std::fprintf(
            stderr, "usage: scan_bench [--files N] [--per-folder N] [--threads N] [--keep DIR] [--cold RUNS] "
                    "FIXTURE_DIR\n");
        return 2;
    }
    const std::vector<QByteArray> sources = LoadLibrarySources(args.first());
    if (sources.empty()) return 2;

    // The small library is the one the memory per record is measured against.
    TBenchLibraries libraries(keep);
    if (!libraries.Make(sources, total, perFolder)) return 1;
    const QString& root = libraries.Root;

    if (coldRunCount > 0) return coldRuns(root, coldRunCount);

    // One untimed pass each, so both run from the page cache.
    int files = 0, taglibFiles = 0;
    ourRate(root, threads, files);
    taglibRate(root, taglibFiles);

    const double ours = ourRate(root, threads, files);
    const double oursSingle = ourRate(root, 1, files);
    const double tl = taglibRate(root, taglibFiles);

    // The command as a user runs it (process start and output included).
    const QString cli = QStringLiteral(VELLUM_CLI_PATH);
    QElapsedTimer ct;
    ct.start();
    QProcess p;
    p.start(cli, {QStringLiteral("scan"), QStringLiteral("--recursive"), QStringLiteral("--no-cache"), root});
    p.waitForFinished(-1);
    const double cliRate = files / (double(ct.nsecsElapsed()) / 1e9);

    std::printf("vellumtone scan:           %.0f files/s (%d files, threads %d)\n", ours, files,
                threads > 0 ? threads : TScanReader::DefaultThreads());
    std::printf("vellumtone scan, 1 thread: %.0f files/s\n", oursSingle);
    std::printf("vellumtone-cli scan:       %.0f files/s  [%s]\n", cliRate,
                p.readAllStandardOutput().trimmed().constData());
    std::printf("taglib:                    %.0f files/s (%d files)\n", tl, taglibFiles);
    std::printf("ratio (vellumtone / taglib): %.2f  (1 thread: %.2f, cli: %.2f)\n", ours / tl,
                oursSingle / tl, cliRate / tl);
    // Per file of the library, for the printing scan and for one that keeps and sorts every record.
    if (total > TBenchLibraries::kSmallFiles) {
        const QString cli = QStringLiteral(VELLUM_CLI_PATH);
        const QStringList scan{QStringLiteral("scan"), QStringLiteral("--recursive"),
                               QStringLiteral("--no-cache")};
        std::printf("peak memory per record, vellumtone-cli scan:          %.0f bytes\n",
                    libraries.PeakBytesPerFile(cli, scan, {}));
        std::printf("peak memory per record, vellumtone-cli scan --sort 1: %.0f bytes\n",
                    libraries.PeakBytesPerFile(
                        cli, scan + QStringList{QStringLiteral("--sort"), QStringLiteral("1")}, {}));
    }
    return 0;
}
