// Expands templates over 100,000 records and matches a pattern over 100,000 sources, on one
// thread, and prints the rates.
//
//   template_bench [--records N] [--runs R] [--only NAME]
//
// Beside the parsed templates it times the same expansions parsed anew for every record
// (ExpandTemplate) and a step-by-step substitution (one QString::replace per placeholder,
// as a plain implementation would do it), so the ratios show what parsing once buys.
// --only runs one measurement (the names in brackets) and --runs repeats each (best is
// shown, default 3): with many runs perf sees the measurement rather than the setup.

#include "BenchClock.h"
#include "BenchRecords.h"
#include "templates/Pattern.h"
#include "templates/Template.h"

#include <QCoreApplication>

#include <cstdio>
#include <functional>
#include <vector>

namespace {
// Keeps the compiler from dropping the work; also a digest to compare builds.
size_t gDigest = 0;

int gRuns = 3;

// Runs body over all n items, best of gRuns runs; returns items per second.
double rate(int n, const std::function<void(int)>& body) {
    double best = 0;
    for (int run = 0; run < gRuns; ++run) {
        const double t0 = ThreadCpuSeconds();
        for (int i = 0; i < n; ++i) body(i);
        best = std::max(best, double(n) / (ThreadCpuSeconds() - t0));
    }
    return best;
}

// The substitution a simple implementation makes: every known placeholder replaced in
// turn, then the rest of the record's fields.
QString substitute(const QString& templ, const TMetaData& r) {
    QString text = templ;
    QString track = r.GetField(QStringLiteral("TRACK"));
    if (track.size() == 1) track.prepend(QLatin1Char('0'));
    text.replace(QLatin1String("%track%"), track, Qt::CaseInsensitive);
    for (const TTagField& f : r.Fields)
        text.replace(QLatin1Char('%') + f.id + QLatin1Char('%'), f.value, Qt::CaseInsensitive);
    return text;
}

void report(const char* what, double perSecond, double reference = 0) {
    if (reference > 0)
        std::printf("%-54s %10.0f /s   %6.2f us   x%.1f\n", what, perSecond, 1e6 / perSecond,
                    perSecond / reference);
    else
        std::printf("%-54s %10.0f /s   %6.2f us\n", what, perSecond, 1e6 / perSecond);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int ri = args.indexOf(QStringLiteral("--records"));
    const int n = ri > 0 && ri + 1 < args.size() ? args.at(ri + 1).toInt() : 100000;
    const int oi = args.indexOf(QStringLiteral("--only"));
    const QString only = oi > 0 && oi + 1 < args.size() ? args.at(oi + 1) : QString();
    const int runsAt = args.indexOf(QStringLiteral("--runs"));
    if (runsAt > 0 && runsAt + 1 < args.size()) gRuns = std::max(1, args.at(runsAt + 1).toInt());
    auto wanted = [&](const char* name) { return only.isEmpty() || only == QLatin1String(name); };

    QRandomGenerator g(42);
    std::vector<TMetaData> records;
    records.reserve(size_t(n));
    for (int i = 0; i < n; ++i) records.push_back(MakeBenchRecord(g, i));
    std::printf("records: %d\n", n);

    const QString plainText = QStringLiteral("%artist% - %album%\\%track% - %title%");
    const QString sectionText = QStringLiteral(
        "[%albumartist% - ][%year% - ]%album%\\[%disc%-]%track%. %title%[ (%comment%)] [%_length%]");
    const TTemplate plain(plainText);
    const TTemplate sections(sectionText);
    const TTemplateOptions options;
    std::printf("plain:    %s -> %s\n", qPrintable(plainText), qPrintable(plain.Expand(records[0], options)));
    std::printf("sections: %s -> %s\n\n", qPrintable(sectionText),
                qPrintable(sections.Expand(records[0], options)));

    // Each measurement has a short name for --only.
    const double substituted =
        wanted("substitute")
            ? rate(n,
                   [&](int i) {
                       gDigest = gDigest * 31 + size_t(substitute(plainText, records[size_t(i)]).size());
                   })
            : 0;
    if (substituted > 0) report("plain, step-by-step substitution [substitute]", substituted);
    if (wanted("parse"))
        report("plain, parsed for every record [parse]",
               rate(n,
                    [&](int i) {
                        gDigest = gDigest * 31 +
                                  size_t(ExpandTemplate(plainText, records[size_t(i)], options).size());
                    }),
               substituted);
    if (wanted("expand"))
        report("plain, parsed once, Expand [expand]",
               rate(n,
                    [&](int i) {
                        gDigest = gDigest * 31 + size_t(plain.Expand(records[size_t(i)], options).size());
                    }),
               substituted);
    if (wanted("expandto")) {
        QString buffer;
        report("plain, parsed once, ExpandTo one buffer [expandto]",
               rate(n,
                    [&](int i) {
                        buffer.truncate(0); // keeps the capacity, unlike clear()
                        plain.ExpandTo(buffer, records[size_t(i)], options);
                        gDigest = gDigest * 31 + size_t(buffer.size());
                    }),
               substituted);
    }
    if (wanted("folders"))
        report("plain, parsed once, ExpandFolders [folders]",
               rate(n,
                    [&](int i) {
                        gDigest =
                            gDigest * 31 + size_t(plain.ExpandFolders(records[size_t(i)], options).size());
                    }),
               substituted);
    const double sectionsParsed =
        wanted("sections-parse")
            ? rate(n,
                   [&](int i) {
                       gDigest = gDigest * 31 +
                                 size_t(ExpandTemplate(sectionText, records[size_t(i)], options).size());
                   })
            : 0;
    if (sectionsParsed > 0) report("sections, parsed for every record [sections-parse]", sectionsParsed);
    if (wanted("sections"))
        report("sections, parsed once, Expand [sections]",
               rate(n,
                    [&](int i) {
                        gDigest = gDigest * 31 + size_t(sections.Expand(records[size_t(i)], options).size());
                    }),
               sectionsParsed);

    std::vector<QString> sources;
    sources.reserve(records.size());
    for (const TMetaData& r : records) sources.push_back(plain.Expand(r, options));
    const TPattern pattern(plainText);
    std::printf("\nmatch:    %s on %s\n", qPrintable(plainText), qPrintable(sources[0]));
    const double matchParsed = wanted("match-parse")
                                   ? rate(n,
                                          [&](int i) {
                                              TMetaData r;
                                              MatchPattern(sources[size_t(i)], plainText, r, false);
                                              gDigest = gDigest * 31 + size_t(r.Fields.size());
                                          })
                                   : 0;
    if (matchParsed > 0) report("match, parsed for every source [match-parse]", matchParsed);
    if (wanted("match"))
        report(
            "match, parsed once, Match [match]",
            rate(n,
                 [&](int i) { gDigest = gDigest * 31 + size_t(pattern.Match(sources[size_t(i)]).size()); }),
            matchParsed);
    if (wanted("match-into"))
        report("match, parsed once, MatchInto new record [match-into]",
               rate(n,
                    [&](int i) {
                        TMetaData r;
                        pattern.MatchInto(sources[size_t(i)], r, false);
                        gDigest = gDigest * 31 + size_t(r.Fields.size());
                    }),
               matchParsed);
    std::printf("\ndigest %016zx\n", gDigest);
    return 0;
}
