// The generator's preview and the transform scripts, on one thread (CPU time).
//
//   generate_bench [--files N] [--values M] [--runs R] [--fixture FILE] [--only NAME]
//
// file name to tag: N files (default 20,000) named "Artist i/Album j/07 - Title i.mp3" in a
// temporary folder, hard links of one fixture (so the disk holds one file), previewed with
// "%artist%\%album%\%track% - %title%" through RunGenerator (read + plan). Beside the whole
// preview it times its parts on records already in memory: the path tail, the match, the
// whole plan, and the read alone, so the per-file cost can be split.
// transform: M values (default 100,000) through one switched-on script with ten rules, and
// through one with case mode "words" and one with the code page repair.

#include "BenchClock.h"
#include "processing/Generator.h"
#include "processing/TransformScript.h"
#include "service/ReadMetaData.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {
// Each timed body adds a size from its result into this sum, and the sum is printed at the end, so
// the work being timed always feeds the program's output.
size_t gDigest = 0;
// How many passes seconds() makes before keeping the fastest one; main sets it from --runs and
// never lets it drop below 1.
int gRuns = 3;

// Runs body(0) to body(n-1) gRuns times and returns the smallest thread CPU time of one pass. best
// starts so high that the first pass always replaces it. For example, passes of 0.41, 0.39 and
// 0.40 s return 0.39.
double seconds(int n, const std::function<void(int)>& body) {
    double best = 1e30;
    for (int run = 0; run < gRuns; ++run) {
        const double t0 = ThreadCpuSeconds();
        for (int i = 0; i < n; ++i) body(i);
        best = std::min(best, ThreadCpuSeconds() - t0);
    }
    return best;
}

// Turns n items in s seconds into a rate and a per-item cost: 20000 items in 0.5 s print 40000 /s
// and 25.00 us each.
void report(const char* what, int n, double s) {
    std::printf("%-58s %10.0f /s   %8.2f us each\n", what, n / s, 1e6 * s / n);
}

// Reads an option without removing it from args. at > 0 skips the program name at index 0, and a
// name given last with no value yields fallback.
QString arg(const QStringList& args, const char* name, const QString& fallback) {
    const int at = int(args.indexOf(QLatin1String(name)));
    return at > 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // toInt gives 0 for text that is not a number.
    const int files = arg(args, "--files", "20000").toInt();
    const int values = arg(args, "--values", "100000").toInt();
    gRuns = std::max(1, arg(args, "--runs", "3").toInt());
    const QString only = arg(args, "--only", {});
    const QString fixture =
        arg(args, "--fixture", QStringLiteral(VELLUM_DATA_DIR "/../tests/data/fixtures/mp3_id3v24.mp3"));
    // An empty --only runs both sections; otherwise only the section named "generate" or
    // "transform" runs.
    auto wanted = [&](const char* name) { return only.isEmpty() || only == QLatin1String(name); };
    // Pointing o.Transforms at this empty set makes the plain generator plan with no scripts.
    const TTransformSet noScripts;

    if (wanted("generate")) {
        QTemporaryDir dir;
        QStringList paths;
        paths.reserve(files);
        // Twenty files go to an album folder and ten albums to an artist folder. For example, i =
        // 437 gives "Artist 2/Album 21/18 - Title 437.mp3". A folder is made when i % 20 == 0, and
        // since 200 is a multiple of 20 every new artist folder also begins there.
        for (int i = 0; i < files; ++i) {
            const QString folder =
                dir.path() + QStringLiteral("/Artist %1/Album %2").arg(i / 200).arg(i / 20);
            if (i % 20 == 0) QDir().mkpath(folder);
            const QString path =
                folder + QStringLiteral("/%1 - Title %2.mp3").arg(i % 20 + 1, 2, 10, QLatin1Char('0')).arg(i);
            // A hard link only works on the fixture's own file system, and any failed link ends
            // the program.
            if (::link(QFile::encodeName(fixture).constData(), QFile::encodeName(path).constData()) != 0) {
                std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
                return 1;
            }
            paths << path;
        }
        std::printf("files: %d (hard links of %s)\n", files, qPrintable(fixture));
        TGeneratorOptions o;
        o.Mode = TGeneratorMode::FileName;
        o.Pattern = QStringLiteral("%artist%\\%album%\\%track% - %title%");
        o.Transforms = &noScripts;
        const TGenerator generator(o);
        std::vector<TMetaData> records;
        records.reserve(size_t(files));
        // The records are read once up front, so the plan timings below leave out the cost of
        // reading.
        for (const QString& p : paths) records.push_back(ReadMetaData(p));

        report("read (ReadMetaData)", files,
               seconds(files, [&](int i) { gDigest += ReadMetaData(paths[i]).Fields.size(); }));
        report("path tail", files,
               seconds(files, [&](int i) { gDigest += PathTail(paths[i], o.Pattern).size(); }));
        report("path tail + match", files, seconds(files, [&](int i) {
                   gDigest += generator.MatchSource(PathTail(paths[i], o.Pattern)).Fields.size();
               }));
        report("plan (records in memory)", files, seconds(files, [&](int i) {
                   gDigest += generator.Plan(records[size_t(i)], i + 1).Changes.size();
               }));
        // The whole preview runs once per pass; reporting it with files as the count makes its
        // per-file figure comparable with the parts above.
        const double whole = seconds(1, [&](int) {
            const TGeneratorReport r = RunGenerator(generator, paths, false);
            gDigest += r.Rows.size();
        });
        report("preview (RunGenerator: read + plan)", files, whole);
        // withScripts drops the pointer to the empty set, and the tidy script is installed through
        // SetActiveTransforms before scripted is built. The active set is emptied again once this
        // timing ends.
        TGeneratorOptions withScripts = o;
        withScripts.Transforms = nullptr;
        TTransformScript tidy;
        tidy.Name = QStringLiteral("tidy");
        tidy.Target = QStringLiteral("--ALL");
        tidy.Enabled = true;
        tidy.CaseOn = true;
        tidy.CaseMode = TCaseMode::Words;
        SetActiveTransforms(TTransformSet({tidy}));
        const TGenerator scripted(withScripts);
        report("plan with one --ALL case script (active set)", files, seconds(files, [&](int i) {
                   gDigest += scripted.Plan(records[size_t(i)], i + 1).Changes.size();
               }));
        SetActiveTransforms(TTransformSet());
    }

    if (wanted("transform")) {
        QRandomGenerator g(7);
        QStringList texts;
        texts.reserve(values);
        static const char* words[] = {"feat.", "the",    "Live",   "remix", "_",
                                      "and",   "Версия", "(demo)", "  ",    "Vol."};
        // Each value has 3 to 8 words, since bounded's upper end is exclusive, and every word is
        // followed by a space, so each value ends in a space.
        for (int i = 0; i < values; ++i) {
            QString t;
            const int n = g.bounded(3, 9);
            for (int w = 0; w < n; ++w) t += QString::fromUtf8(words[g.bounded(10)]) + QLatin1Char(' ');
            texts << t;
        }
        std::printf("values: %d\n", values);
        TTransformScript rules;
        rules.Name = QStringLiteral("ten rules");
        rules.Target = QStringLiteral("--TAG");
        rules.Enabled = true;
        rules.ReplaceOn = true;
        rules.Rules = {{"feat.", "ft.", false, false},      {"_", " ", false, false},
                       {"  ", " ", false, false},           {"(demo)", "[demo]", true, false},
                       {"the", "The", true, true},          {"and", "&", false, true},
                       {"Vol.", "Volume", true, false},     {"remix", "Remix", true, true},
                       {"Версия", "Version", false, false}, {"live", "Live", false, true}};
        const TTransformSet ten({rules});
        report("ten rules (--TAG on TITLE)", values, seconds(values, [&](int i) {
                   gDigest += ten.Apply(texts[i], QStringLiteral("TITLE")).size();
               }));
        // Applies the same set to the name "--filename", which the label says the --TAG target
        // does not cover, to time the case where the script is skipped.
        report("ten rules, target not covered (--filename)", values, seconds(values, [&](int i) {
                   gDigest += ten.Apply(texts[i], QStringLiteral("--filename")).size();
               }));
        // Both copies keep the name, target and rules but switch replacement off, so only the case
        // mode or the code page repair does work.
        TTransformScript words2 = rules;
        words2.ReplaceOn = false;
        words2.CaseOn = true;
        words2.CaseMode = TCaseMode::Words;
        const TTransformSet caseSet({words2});
        report("case mode words", values, seconds(values, [&](int i) {
                   gDigest += caseSet.Apply(texts[i], QStringLiteral("TITLE")).size();
               }));
        TTransformScript repair = rules;
        repair.ReplaceOn = false;
        repair.CodePageOn = true;
        repair.CodePageIndex = 4;
        const TTransformSet repairSet({repair});
        report("code page repair (1251; most values are no misreading)", values, seconds(values, [&](int i) {
                   gDigest += repairSet.Apply(texts[i], QStringLiteral("TITLE")).size();
               }));
    }
    // Printing the sum is what makes every timed result used.
    std::printf("digest %zu\n", gDigest);
    return 0;
}
