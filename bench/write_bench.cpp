// Writes a new title into copies of a set of files many times, with our writing service and
// with TagLib in the same run, and prints both rates and their ratio. Each round alternates
// between two titles of different lengths, so that tags grow and shrink as in real use.
//
//   write_bench [--repeat N] FILE_OR_FOLDER...
//   write_bench --standard [--count N] [--repeat R]
//
// --standard makes its own three sets from the fixtures: N MP3 files, the same with a cover of
// about 500 KB, and N FLAC files (N = 1,000 unless given).

#include "BenchFiles.h"
#include "BenchTagLib.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>

namespace {
// Copies of the files (only those both writers take) into folder.
QStringList copies(const QStringList& files, const QString& folder) {
    QStringList out;
    int i = 0;
    for (const QString& f : files) {
        const QString to = QStringLiteral("%1/%2-%3").arg(folder).arg(i++).arg(QFileInfo(f).fileName());
        if (QFile::copy(f, to)) out << to;
    }
    return out;
}

QString titleOf(int round) {
    return round % 2 ? QStringLiteral("A rather longer title, written on odd rounds of the benchmark")
                     : QStringLiteral("Short");
}

// A JPEG of noise of at least bytes (noise does not compress, like a photo at high quality).
QByteArray noiseJpeg(qint64 bytes) {
    QRandomGenerator g(7);
    for (int side = 200;; side += 40) {
        QImage image(side, side, QImage::Format_RGB32);
        for (int y = 0; y < side; ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < side; ++x) line[x] = g.generate() | 0xff000000u;
        }
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        if (out.size() >= bytes) return out;
    }
}

double ours(const QStringList& files, int repeat, int* failures) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < repeat; ++r)
        for (const QString& f : files) {
            TMetaData record = ReadMetaData(f);
            record.SetField(QStringLiteral("TITLE"), titleOf(r));
            if (!SaveMetaData(f, 0, record, false, true)) ++*failures;
        }
    return double(files.size()) * repeat / (double(t.nsecsElapsed()) / 1e9);
}

// flush: each saved file is flushed to disk afterwards, as every save of ours is.
double taglib(const QStringList& files, int repeat, int* failures, bool flush = false) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < repeat; ++r)
        for (const QString& f : files)
            if (!TagLibSave(
                    f, [r](TagLib::Tag& tag) { tag.setTitle(TagLibText(titleOf(r))); }, flush))
                ++*failures;
    return double(files.size()) * repeat / (double(t.nsecsElapsed()) / 1e9);
}
} // namespace

// Both writers over one set, after a first round each; prints the rates and their ratio.
void compare(const char* title, const QStringList& mine, const QStringList& theirs, int repeat) {
    int ourFailures = 0, theirFailures = 0;
    ours(mine, 1, &ourFailures);
    taglib(theirs, 1, &theirFailures);
    ourFailures = theirFailures = 0;
    const double a = ours(mine, repeat, &ourFailures);
    const double b = taglib(theirs, repeat, &theirFailures);
    int syncFailures = 0;
    const double c = taglib(theirs, repeat, &syncFailures, true);
    std::printf("%s: %lld files x %d\n", title, static_cast<long long>(mine.size()), repeat);
    std::printf("  vellumtone:           %.0f writes/s (%d failed)\n", a, ourFailures);
    std::printf("  taglib:               %.0f writes/s (%d failed)\n", b, theirFailures);
    std::printf("  taglib, file flushed: %.0f writes/s (%d failed)\n", c, syncFailures);
    std::printf("  ratio (vellumtone / taglib): %.2f, to taglib flushed: %.2f\n", a / b, a / c);
}

int standardSets(int count, int repeat) {
    const QString fixtures = QStringLiteral(VELLUM_FIXTURES_DIR);
    QTemporaryDir scratch;
    const QString base = scratch.path();
    // The MP3 with a cover: our writer embeds it once, then it is copied.
    const QString covered = base + QStringLiteral("/covered.mp3");
    QFile::copy(fixtures + QStringLiteral("/mp3_id3v24.mp3"), covered);
    TMetaData record = ReadMetaData(covered, true);
    TEmbeddedArt art;
    art.MIME = QStringLiteral("image/jpeg");
    art.PType = 3;
    art.PData = noiseJpeg(500 * 1024);
    record.ClearPictures();
    record.AddPicture(art);
    QString error;
    if (!SaveMetaData(covered, 0, record, true, false, &error)) {
        std::fprintf(stderr, "cannot embed the cover: %s\n", qPrintable(error));
        return 1;
    }
    struct TSet {
        const char* Title;
        QString Source;
        QString Ext;
    };
    const TSet sets[] = {
        {"MP3", fixtures + QStringLiteral("/mp3_id3v24.mp3"), QStringLiteral("mp3")},
        {"MP3 with a 500 KB cover", covered, QStringLiteral("mp3")},
        {"FLAC", fixtures + QStringLiteral("/flac.flac"), QStringLiteral("flac")},
    };
    int n = 0;
    for (const TSet& set : sets) {
        const QString mineDir = QStringLiteral("%1/ours%2").arg(base).arg(n);
        const QString theirDir = QStringLiteral("%1/theirs%2").arg(base).arg(n++);
        QDir().mkpath(mineDir);
        QDir().mkpath(theirDir);
        const QStringList mine = CopiesOf(set.Source, count, mineDir, set.Ext);
        const QStringList theirs = CopiesOf(set.Source, count, theirDir, set.Ext);
        if (mine.size() != count || theirs.size() != count) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(set.Source));
            return 1;
        }
        compare(set.Title, mine, theirs, repeat);
    }
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.removeAll(QStringLiteral("--standard")) > 0) {
        int count = 1000;
        if (const int at = args.indexOf(QStringLiteral("--count")); at >= 0 && at + 1 < args.size()) {
            count = args.at(at + 1).toInt();
            args.remove(at, 2);
        }
        const int repeat = TakeRepeat(args, 3);
        if (!args.isEmpty() || count <= 0 || repeat <= 0) {
            std::fprintf(stderr, "usage: write_bench --standard [--count N] [--repeat R]\n");
            return 2;
        }
        return standardSets(count, repeat);
    }
    const int repeat = TakeRepeat(args, 20);
    const QStringList files = CollectFiles(args);
    if (files.isEmpty() || repeat <= 0) {
        std::fprintf(stderr, "usage: write_bench [--repeat N] FILE_OR_FOLDER...\n");
        return 2;
    }
    // Each writer gets its own copies, so neither sees the other's layout (padding).
    QTemporaryDir ourDir, theirDir;
    // One round each first (in compare): both then write into tags that already have their own layout.
    compare("files", copies(files, ourDir.path()), copies(files, theirDir.path()), repeat);
    return 0;
}
