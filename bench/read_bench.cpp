// Reads the tags and audio properties of a set of files many times, with our reader and
// with TagLib in the same run, and prints both rates and their ratio.
//
//   read_bench [--repeat N] FILE_OR_FOLDER...

#include "BenchFiles.h"
#include "service/ReadMetaData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <cstdio>

namespace {
// Keeps the compiler from dropping the reads.
volatile qint64 gSink = 0;

double ours(const QStringList& files, int repeat) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < repeat; ++r)
        for (const QString& f : files) {
            const TMetaData md = ReadMetaData(f);
            gSink = gSink + md.Time + md.FieldsCount();
        }
    return double(files.size()) * repeat / (double(t.nsecsElapsed()) / 1e9);
}

double taglib(const QStringList& files, int repeat) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < repeat; ++r)
        for (const QString& f : files) {
            const QByteArray name = QFile::encodeName(f);
            TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
            if (ref.isNull()) continue;
            if (ref.audioProperties()) gSink = gSink + ref.audioProperties()->lengthInMilliseconds();
            if (ref.tag()) gSink = gSink + ref.tag()->title().size() + ref.tag()->properties().size();
        }
    return double(files.size()) * repeat / (double(t.nsecsElapsed()) / 1e9);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const int repeat = TakeRepeat(args, 200);
    const QStringList files = CollectFiles(args);
    if (files.isEmpty() || repeat <= 0) {
        std::fprintf(stderr, "usage: read_bench [--repeat N] FILE_OR_FOLDER...\n");
        return 2;
    }
    // Warm the page cache for both.
    ours(files, 1);
    taglib(files, 1);
    const double a = ours(files, repeat);
    const double b = taglib(files, repeat);
    std::printf("files: %lld x %d\n", static_cast<long long>(files.size()), repeat);
    std::printf("vellumtone: %.0f files/s\n", a);
    std::printf("taglib:     %.0f files/s\n", b);
    std::printf("ratio (vellumtone / taglib): %.2f\n", a / b);
    return 0;
}
