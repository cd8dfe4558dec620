// Writes a new title into copies of a set of files many times, with our writing service and
// with TagLib in the same run, and prints both rates and their ratio. Each round alternates
// between two titles of different lengths, so that tags grow and shrink as in real use.
//
//   write_bench [--repeat N] FILE_OR_FOLDER...

#include "BenchFiles.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>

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

double taglib(const QStringList& files, int repeat, int* failures) {
    QElapsedTimer t;
    t.start();
    for (int r = 0; r < repeat; ++r)
        for (const QString& f : files) {
            const QByteArray name = QFile::encodeName(f);
            TagLib::FileRef ref(name.constData(), true, TagLib::AudioProperties::Average);
            if (ref.isNull() || !ref.tag()) {
                ++*failures;
                continue;
            }
            ref.tag()->setTitle(TagLib::String(titleOf(r).toStdString(), TagLib::String::UTF8));
            if (!ref.save()) ++*failures;
        }
    return double(files.size()) * repeat / (double(t.nsecsElapsed()) / 1e9);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const int repeat = TakeRepeat(args, 20);
    const QStringList files = CollectFiles(args);
    if (files.isEmpty() || repeat <= 0) {
        std::fprintf(stderr, "usage: write_bench [--repeat N] FILE_OR_FOLDER...\n");
        return 2;
    }
    // Each writer gets its own copies, so neither sees the other's layout (padding).
    QTemporaryDir ourDir, theirDir;
    const QStringList mine = copies(files, ourDir.path());
    const QStringList theirs = copies(files, theirDir.path());
    int ourFailures = 0, theirFailures = 0;
    // One round each first: both then write into tags that already have their own layout.
    ours(mine, 1, &ourFailures);
    taglib(theirs, 1, &theirFailures);
    ourFailures = theirFailures = 0;
    const double a = ours(mine, repeat, &ourFailures);
    const double b = taglib(theirs, repeat, &theirFailures);
    std::printf("files: %lld x %d\n", static_cast<long long>(mine.size()), repeat);
    std::printf("vellumtone: %.0f writes/s (%d failed)\n", a, ourFailures);
    std::printf("taglib:     %.0f writes/s (%d failed)\n", b, theirFailures);
    std::printf("ratio (vellumtone / taglib): %.2f\n", a / b);
    return 0;
}
