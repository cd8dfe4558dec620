// The tag editor's two costs the user waits for, on the plain editor classes the window uses:
//  - a selection change: 10,000 of 100,000 records copied out of the list, merged into the
//    boxes (MergeSelection) and loaded into the editor state;
//  - a Save of one edited box over 1,000 files (each file read with its pictures, the record
//    built from the boxes and written, as the window's save does), against TagLib's save of the
//    same change in the same run.
//
//   editor_bench [--records N] [--select M] [--files F] [--runs R]

#include "BenchClock.h"
#include "BenchFiles.h"
#include "BenchRecords.h"
#include "BenchTagLib.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "service/TagEditor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
int takeInt(QStringList& args, const QString& name, int fallback) {
    const int at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size()) return fallback;
    const int value = args.at(at + 1).toInt();
    args.remove(at, 2);
    return value;
}

// Milliseconds of one selection change: every step-th record of the list.
double selectionChange(const TRecordList& list, int select, TEditorState& state) {
    QElapsedTimer t;
    t.start();
    const int step = std::max(1, list.Count() / select);
    QList<TMetaData> selected;
    selected.reserve(select);
    for (int i = 0; i < list.Count() && selected.size() < select; i += step) selected << list.At(i);
    const TMergedFields merged = MergeSelection(selected);
    state.Load(merged);
    return double(t.nsecsElapsed()) / 1e6;
}

// Seconds of the window's save of one box over the files.
double ourSave(const QStringList& files, const QString& album, int* failures) {
    TEditorState state;
    state.Load(MergeSelection({ReadMetaData(files.first())}));
    state.SetText(QStringLiteral("ALBUM"), album);
    QElapsedTimer t;
    t.start();
    for (const QString& path : files) {
        const TMetaData file = ReadMetaData(path, true);
        TMetaData record = state.BuildRecord(file, QStringLiteral("%d"), QStringLiteral("%d"));
        if (!SaveMetaData(path, kSaveNormal, record, false, false)) ++*failures;
    }
    return double(t.nsecsElapsed()) / 1e9;
}

// flush: each file flushed to disk after its save, as ours are.
double taglibSave(const QStringList& files, const QString& album, int* failures, bool flush) {
    QElapsedTimer t;
    t.start();
    for (const QString& path : files)
        if (!TagLibSave(
                path, [&album](TagLib::Tag& tag) { tag.setAlbum(TagLibText(album)); }, flush))
            ++*failures;
    return double(t.nsecsElapsed()) / 1e9;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const int records = takeInt(args, QStringLiteral("--records"), 100000);
    const int select = takeInt(args, QStringLiteral("--select"), 10000);
    const int files = takeInt(args, QStringLiteral("--files"), 1000);
    const int runs = takeInt(args, QStringLiteral("--runs"), 5);
    if (!args.isEmpty() || records <= 0 || select <= 0 || files <= 0 || runs <= 0) {
        std::fprintf(stderr, "usage: editor_bench [--records N] [--select M] [--files F] [--runs R]\n");
        return 2;
    }

    const TRecordList list = MakeBenchList(records);
    TEditorState state;
    std::vector<double> changes;
    for (int r = 0; r < runs; ++r) changes.push_back(selectionChange(list, select, state));
    std::printf("selection change: %d of %d records merged into the editor: %.1f ms (median of %d)\n", select,
                records, Median(changes), runs);

    const QString fixture = QStringLiteral(VELLUM_FIXTURES_DIR "/mp3_id3v24.mp3");
    QTemporaryDir ourDir, theirDir;
    const QStringList mine = CopiesOf(fixture, files, ourDir.path(), QStringLiteral("mp3"));
    const QStringList theirs = CopiesOf(fixture, files, theirDir.path(), QStringLiteral("mp3"));
    if (mine.size() != files || theirs.size() != files) {
        std::fprintf(stderr, "could not copy %s\n", qPrintable(fixture));
        return 1;
    }
    int ourFailures = 0, theirFailures = 0;
    // One round each first, so both write into tags laid out by themselves.
    ourSave(mine, QStringLiteral("First"), &ourFailures);
    taglibSave(theirs, QStringLiteral("First"), &theirFailures, false);
    std::vector<double> ours, theirsTimes, flushedTimes;
    for (int r = 0; r < runs; ++r) {
        const QString album =
            r % 2 ? QStringLiteral("A longer album name on odd rounds") : QStringLiteral("Short");
        ours.push_back(ourSave(mine, album, &ourFailures));
        theirsTimes.push_back(taglibSave(theirs, album, &theirFailures, false));
        flushedTimes.push_back(taglibSave(theirs, album + QLatin1Char('!'), &theirFailures, true));
    }
    const double a = Median(ours), b = Median(theirsTimes), c = Median(flushedTimes);
    std::printf("save of one box over %d MP3 files: %.3f s, %.2f ms a file (%d failed)\n", files, a,
                a * 1000 / files, ourFailures);
    std::printf("taglib, same change:               %.3f s, %.2f ms a file (%d failed)\n", b,
                b * 1000 / files, theirFailures);
    std::printf("taglib, each file flushed:         %.3f s, %.2f ms a file\n", c, c * 1000 / files);
    std::printf("ratio (taglib time / our time): %.2f, flushed: %.2f\n", b / a, c / a);
    return 0;
}
