#pragma once
// A library of music files on disk made from the fixtures: each file with its own title and
// each folder with its own album (same-length byte patches inside unchecksummed tags), in
// artist/album folders.

#include "BenchProcess.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>

// Fixtures whose title and album are plain ASCII in an unchecksummed tag.
inline const char* const kLibrarySources[] = {"mp3_id3v1.mp3",  "mp3_id3v24.mp3", "mp3_apev2.mp3",
                                              "mp3_id3v22.mp3", "flac.flac",      "aac.m4a",
                                              "wavpack.wv",     "musepack.mpc"};

// The fixtures' bytes, in the order above; empty when one is missing.
inline std::vector<QByteArray> LoadLibrarySources(const QString& fixtureDir) {
    std::vector<QByteArray> sources;
    for (const char* s : kLibrarySources) {
        QFile f(fixtureDir + QLatin1Char('/') + QLatin1String(s));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "missing fixture %s\n", s);
            return {};
        }
        sources.push_back(f.readAll());
    }
    return sources;
}

inline void ReplaceSameLength(QByteArray& data, const QByteArray& from, const QByteArray& to) {
    for (qsizetype at = data.indexOf(from); at >= 0; at = data.indexOf(from, at + to.size()))
        data.replace(at, from.size(), to);
}

// total files, perFolder to a folder, ten album folders to an artist folder.
inline bool MakeLibrary(const QString& root, const std::vector<QByteArray>& sources, int total,
                        int perFolder) {
    for (int i = 0; i < total; ++i) {
        const int folder = i / perFolder;
        const QString dir = root + QStringLiteral("/artist%1/album%2")
                                       .arg(folder / 10, 4, 10, QLatin1Char('0'))
                                       .arg(folder, 5, 10, QLatin1Char('0'));
        if (i % perFolder == 0) QDir().mkpath(dir);
        const int s = i % int(sources.size());
        QByteArray data = sources[size_t(s)];
        ReplaceSameLength(data, "Test Tone", QByteArray("T") + QByteArray::number(i).rightJustified(8, '0'));
        ReplaceSameLength(data, "Test Album",
                          QByteArray("Album") + QByteArray::number(folder).rightJustified(5, '0'));
        const QString ext = QString::fromLatin1(kLibrarySources[s]).section(QLatin1Char('.'), -1);
        QFile out(dir + QStringLiteral("/track %1.").arg(i % perFolder + 1) + ext);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
            return false;
        }
    }
    return true;
}

// A benchmark's library and the small one its peak memory is measured against: in temporary
// folders, or with --keep DIR in DIR and DIR-small, left there and used as they are by later
// runs (delete them to make them anew).
class TBenchLibraries {
public:
    // Files of the small library.
    static constexpr int kSmallFiles = 400;

    explicit TBenchLibraries(const QString& keep)
        : Root(keep.isEmpty() ? fRootTemp.path() : keep),
          Small(keep.isEmpty() ? fSmallTemp.path() : keep + QStringLiteral("-small")) {}

    // Makes both (those not kept from an earlier run) and says so.
    bool Make(const std::vector<QByteArray>& sources, int total, int perFolder) {
        QElapsedTimer t;
        t.start();
        if (!makeOne(Root, sources, total, perFolder) || !makeOne(Small, sources, kSmallFiles, perFolder))
            return false;
        fFiles = total;
        std::printf("library: %d files in %d folders, made in %.1f s (%s)\n", total,
                    (total + perFolder - 1) / perFolder, double(t.nsecsElapsed()) / 1e9, qPrintable(Root));
        return true;
    }

    // Bytes of peak resident memory each file of the library adds to program run with
    // before + FOLDER + after: (peak over the library - peak over the small one) / files added,
    // as a user's machine sees it. -1 when a run failed. beforeEach runs before each of the two.
    double PeakBytesPerFile(const QString& program, const QStringList& before, const QStringList& after,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            const std::function<void()>& beforeEach = {}) const {
        if (fFiles <= kSmallFiles) return -1;
        if (beforeEach) beforeEach();
        const long small = PeakKb(program, before + QStringList{Small} + after, env);
        if (beforeEach) beforeEach();
        const long large = PeakKb(program, before + QStringList{Root} + after, env);
        return small < 0 || large < 0 ? -1.0 : double(large - small) * 1024.0 / double(fFiles - kSmallFiles);
    }

private:
    static bool makeOne(const QString& root, const std::vector<QByteArray>& sources, int total,
                        int perFolder) {
        return QDir(root + QStringLiteral("/artist0000")).exists() ||
               MakeLibrary(root, sources, total, perFolder);
    }
    QTemporaryDir fRootTemp, fSmallTemp;
    int fFiles = 0;

public:
    const QString Root;
    const QString Small;
};
