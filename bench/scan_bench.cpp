// Builds a library of music files from the fixtures (distinct titles and albums, about
// 500 folders) and scans it recursively with our folder scan and with a TagLib program
// reading the same files' tags and audio properties, in the same run. Prints both rates,
// their ratio and the peak memory per record of our scan.
//
//   scan_bench [--files N] [--per-folder N] [--threads N] [--keep DIR] FIXTURE_DIR
//
// --keep leaves the library in DIR (and the 400-file one in DIR-small).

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

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Fixtures whose title and album are plain ASCII in an unchecksummed tag, so a
// same-length byte patch gives each copy its own tags.
const char* const kSources[] = {"mp3_id3v1.mp3", "mp3_id3v24.mp3", "mp3_apev2.mp3", "mp3_id3v22.mp3",
                                "flac.flac",     "aac.m4a",        "wavpack.wv",    "musepack.mpc"};

void replaceAll(QByteArray& data, const QByteArray& from, const QByteArray& to) {
    // Same length only: sizes inside the tags stay right.
    for (qsizetype at = data.indexOf(from); at >= 0; at = data.indexOf(from, at + to.size()))
        data.replace(at, from.size(), to);
}

// Files of the library the peak memory of a scan is taken from as the base.
constexpr int kSmallLibrary = 400;

bool makeLibrary(const QString& root, const std::vector<QByteArray>& sources, int total, int perFolder) {
    for (int i = 0; i < total; ++i) {
        const int folder = i / perFolder;
        const QString dir = root + QStringLiteral("/artist%1/album%2")
                                       .arg(folder / 10, 3, 10, QLatin1Char('0'))
                                       .arg(folder, 4, 10, QLatin1Char('0'));
        if (i % perFolder == 0) QDir().mkpath(dir);
        const int s = i % int(std::size(kSources));
        QByteArray data = sources[size_t(s)];
        replaceAll(data, "Test Tone", QByteArray("T") + QByteArray::number(i).rightJustified(8, '0'));
        replaceAll(data, "Test Album",
                   QByteArray("Album") + QByteArray::number(folder).rightJustified(5, '0'));
        const QString ext = QString::fromLatin1(kSources[s]).section(QLatin1Char('.'), -1);
        QFile out(dir + QStringLiteral("/track %1.").arg(i % perFolder + 1) + ext);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return false;
        }
    }
    return true;
}

// Runs argv with its output dropped and returns its peak resident memory (KiB), -1 when it could
// not be run. A child's peak starts at the peak of the process it was forked from, so this
// runs in a small process of its own (see peakOfChild in main), never in the benchmark itself.
long runForPeak(char** argv) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return usage.ru_maxrss;
}

// Peak resident memory (KiB) of the command line program run with args.
long cliPeakKb(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/proc/self/exe"),
            QStringList{QStringLiteral("--peak-of"), QStringLiteral(VELLUM_CLI_PATH)} + args);
    p.waitForFinished(-1);
    bool ok = false;
    const long kb = p.readAllStandardOutput().trimmed().toLong(&ok);
    return ok ? kb : -1;
}

// Bytes of peak resident memory each record adds, from two runs of the command line.
double bytesPerRecord(const QString& big, int bigFiles, const QString& small, const QStringList& options) {
    const long a = cliPeakKb(QStringList{QStringLiteral("scan"), QStringLiteral("--recursive")} + options +
                             QStringList{small});
    const long b = cliPeakKb(QStringList{QStringLiteral("scan"), QStringLiteral("--recursive")} + options +
                             QStringList{big});
    if (a < 0 || b < 0) return -1;
    return double(b - a) * 1024.0 / double(bigFiles - kSmallLibrary);
}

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
} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--peak-of") == 0) {
        std::printf("%ld\n", runForPeak(argv + 2));
        return 0;
    }
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    auto option = [&](const char* name, const QString& fallback) {
        const int i = args.indexOf(QLatin1String(name));
        if (i < 0 || i + 1 >= args.size()) return fallback;
        const QString v = args.at(i + 1);
        args.remove(i, 2);
        return v;
    };
    const int total = option("--files", "20000").toInt();
    const int perFolder = option("--per-folder", "40").toInt();
    const int threads = option("--threads", "0").toInt();
    const QString keep = option("--keep", {});
    if (args.size() != 1 || total <= 0 || perFolder <= 0) {
        std::fprintf(
            stderr,
            "usage: scan_bench [--files N] [--per-folder N] [--threads N] [--keep DIR] FIXTURE_DIR\n");
        return 2;
    }
    std::vector<QByteArray> sources;
    for (const char* s : kSources) {
        QFile f(args.first() + QLatin1Char('/') + QLatin1String(s));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "missing fixture %s\n", s);
            return 2;
        }
        sources.push_back(f.readAll());
    }

    std::unique_ptr<QTemporaryDir> temp;
    QString root = keep;
    if (root.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        root = temp->path();
    }
    QElapsedTimer build;
    build.start();
    if (!makeLibrary(root, sources, total, perFolder)) return 1;
    // The small library the memory per record is measured against.
    QTemporaryDir smallTemp;
    const QString small = keep.isEmpty() ? smallTemp.path() : keep + QStringLiteral("-small");
    if (!makeLibrary(small, sources, kSmallLibrary, perFolder)) return 1;
    std::printf("library: %d files in %d folders, built in %.1f s (%s)\n", total,
                (total + perFolder - 1) / perFolder, build.nsecsElapsed() / 1e9, qPrintable(root));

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
    p.start(cli, {QStringLiteral("scan"), QStringLiteral("--recursive"), root});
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
    // As a user's machine sees it: (peak of a scan of the library - peak of a scan of 400 files)
    // per added file, for the printing scan and for one that keeps and sorts every record.
    if (total > kSmallLibrary) {
        std::printf("peak memory per record, vellumtone-cli scan:          %.0f bytes\n",
                    bytesPerRecord(root, total, small, {}));
        std::printf("peak memory per record, vellumtone-cli scan --sort 1: %.0f bytes\n",
                    bytesPerRecord(root, total, small, {QStringLiteral("--sort"), QStringLiteral("1")}));
    }
    return 0;
}
