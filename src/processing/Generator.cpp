/*
 * Turns each file into a source string, cuts it with a pattern into field values and merges those
 * values into the file's record. The constructor fixes the pattern and, for the mixer, the source
 * template. Plan calls SourceFor and then MatchSource, then filters, formats and transforms each
 * value before recording it as a change. AddRow writes a planned row when asked and counts
 * failures, and RunGenerator reads, plans and adds each file in list order. Every transform goes
 * through apply, which uses the options' own set or else the process's active one.
 */
#include "processing/Generator.h"

#include "probe/FileProbe.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QRegularExpression>
#include <QSet>

namespace {
bool IsSeparator(QChar c) {
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

int PlaceholderCount(const QString& pattern) {
    // Non-greedy, so "%artist% - %title%" counts 2 matches rather than one spanning both; "%%" is
    // not counted, since a name needs at least one character.
    static const QRegularExpression placeholder(QStringLiteral("%.+?%"));
    int n = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext(); it.next()) ++n;
    return n;
}

// Names a pattern can hold that are computed from the file, not stored in it.
bool IsComputedName(const QString& key) {
    // Built once on first use from the PlaceholderNames() entries at index 72 and after,
    // upper-cased because MatchSource hands over upper-case keys.
    static const QSet<QString> computed = [] {
        QSet<QString> set;
        const QStringList& names = PlaceholderNames();
        for (qsizetype i = 72; i < names.size(); ++i) set.insert(names[i].toUpper());
        return set;
    }();
    // A key starting with '_' is treated as computed as well, so Plan skips it too.
    return key.startsWith(QLatin1Char('_')) || computed.contains(key);
}
} // namespace

QString PathTail(const QString& path, const QString& pattern) {
    // Example: path "/m/Artist/Album/01 Song.mp3" with pattern "%artist%/%album%/%title%" has 2
    // separators and gives "Artist/Album/01 Song"; a path with fewer folders yields only the
    // folders it has.
    int levels = 0;
    for (const QChar c : pattern)
        if (IsSeparator(c)) ++levels;
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    QString name = parts.takeLast();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name that only starts with a dot, such as ".hidden", whole; "a.b.mp3" loses
    // only ".mp3".
    if (dot > 0) name.truncate(dot);
    QStringList tail;
    for (int i = 0; i < levels && !parts.isEmpty(); ++i) tail.prepend(parts.takeLast());
    tail << name;
    return tail.join(QLatin1Char('/'));
}

QString FormatNumberValue(const QString& value, const QString& format) {
    bool ok = false;
    const qlonglong n = value.trimmed().toLongLong(&ok);
    // Zero, negative and non-numeric values such as "3/12" are returned untouched, surrounding
    // spaces included.
    if (!ok || n <= 0) return value;
    int digits = 1;
    static const QRegularExpression form(QStringLiteral("^%(?:[.0]?([1-9]))?d$"));
    const QRegularExpressionMatch m = form.match(format);
    // Example: "%.2d" captures 2, so "7" becomes "07"; with "%d", or a form the expression does
    // not match, 1 digit is kept and "7" stays "7".
    if (m.hasMatch() && !m.captured(1).isEmpty()) digits = m.captured(1).toInt();
    return QStringLiteral("%1").arg(n, digits, 10, QLatin1Char('0'));
}

TGenerator::TGenerator(TGeneratorOptions options) : fOptions(std::move(options)) {
    QString pattern = fOptions.Mode == TGeneratorMode::Mixer ? fOptions.MixDestination : fOptions.Pattern;
    // A path tail is joined by '/', so folder separators of the pattern are read as '/'.
    if (fOptions.Mode == TGeneratorMode::FileName) pattern.replace(QLatin1Char('\\'), QLatin1Char('/'));
    fPattern = TPattern(pattern);
    if (fOptions.Mode == TGeneratorMode::Mixer) fMixSource = TTemplate(fOptions.MixSource);
    // Clamping Skip keeps the line index in SourceFor and the count in Warnings from starting
    // before the first line.
    if (fOptions.Skip < 0) fOptions.Skip = 0;
}

QString TGenerator::apply(const QString& text, const QString& target) const {
    // A set given in the options takes precedence over the process's active set.
    return fOptions.Transforms ? fOptions.Transforms->Apply(text, target) : ApplyTransforms(text, target);
}

QStringList TGenerator::Warnings(int fileCount) const {
    QStringList warnings;
    const int count = PlaceholderCount(fPattern.Text());
    if (count == 0)
        warnings << QStringLiteral("The pattern \"%1\" has no placeholder: nothing can be filled.")
                        .arg(fPattern.Text());
    else if (count > TPattern::kMaxValues)
        warnings << QStringLiteral("The pattern has %1 placeholders; only the first %2 get values.")
                        .arg(count)
                        .arg(TPattern::kMaxValues);
    if (fOptions.Mode == TGeneratorMode::TextFile) {
        // Example: 10 lines with Skip 3 leave 7, so 8 files draw the warning; the clamp at 0 keeps
        // a Skip past the end from going negative.
        const qsizetype available = std::max<qsizetype>(0, fOptions.Lines.size() - fOptions.Skip);
        if (available < fileCount)
            warnings << QStringLiteral("The text has %1 line(s) for %2 file(s) after skipping %3: "
                                       "the files without a line get nothing.")
                            .arg(available)
                            .arg(fileCount)
                            .arg(fOptions.Skip);
    }
    return warnings;
}

bool TGenerator::SourceFor(const TMetaData& present, int number, QString& source) const {
    switch (fOptions.Mode) {
    case TGeneratorMode::FileName:
        source = apply(PathTail(present.Name, fPattern.Text()), QStringLiteral("--filename"));
        return true;
    case TGeneratorMode::Mixer: {
        TTemplateOptions o;
        o.TrackFormat = fOptions.TrackFormat;
        o.DiscFormat = fOptions.DiscFormat;
        o.WorkFolder = fOptions.WorkFolder;
        o.Counter = number;
        source = apply(fMixSource.Expand(present, o), QStringLiteral("sourcestring"));
        return true;
    }
    case TGeneratorMode::TextFile: {
        // Example: Skip 2 gives the first file index 2, the third line. A number below 1 or an
        // index past the end yields no source, which Plan reports without marking the row failed.
        const qsizetype index = qsizetype(fOptions.Skip) + number - 1;
        if (number < 1 || index >= fOptions.Lines.size()) return false;
        source = apply(fOptions.Lines[index], QStringLiteral("sourcestring"));
        return true;
    }
    }
    return false;
}

TMetaData TGenerator::MatchSource(const QString& source) const {
    TMetaData matched;
    // Keys are upper-cased so that the fixed names compared in Plan and the computed-name set
    // match whatever case the pattern used.
    fPattern.MatchInto(source, matched, fOptions.Mode != TGeneratorMode::FileName);
    TMetaData upper;
    for (const QString& key : matched.Keys()) upper.SetField(key.toUpper(), matched.GetField(key));
    return upper;
}

TGeneratorRow TGenerator::Plan(const TMetaData& present, int number) const {
    TGeneratorRow row;
    row.Number = number;
    row.Path = present.Name;
    row.Record = present;
    // A size below 0 means unreadable and an empty Kind means unsupported; both are failures and
    // leave the record unchanged.
    if (present.Size < 0 || present.Kind.isEmpty()) {
        row.Problem = present.Size < 0 ? QStringLiteral("cannot be read")
                                       : QStringLiteral("Not a supported music file");
        row.Failed = true;
        return row;
    }
    if (!SourceFor(present, number, row.Source)) {
        row.Problem = QStringLiteral("no line of the text file is left for this file");
        return row;
    }
    const TMetaData matched = MatchSource(row.Source);
    TMetaData& r = row.Record;
    for (const QString& key : matched.Keys()) {
        if (IsComputedName(key)) continue;
        const QString old = present.GetField(key);
        // With Leave, a field that already has a value is skipped before any formatting or
        // transform runs.
        if (fOptions.Leave && !old.isEmpty()) continue;
        QString value = matched.GetField(key);
        if (key == QLatin1String("TRACK") || key == QLatin1String("TOTALTRACKS"))
            value = FormatNumberValue(value, fOptions.TrackFormat);
        else if (key == QLatin1String("DISC") || key == QLatin1String("TOTALDISCS"))
            value = FormatNumberValue(value, fOptions.DiscFormat);
        value = apply(value, key);
        // An empty result, whether matched empty or emptied by a script, removes the field rather
        // than storing an empty value.
        if (value.isEmpty())
            r.Delete(key);
        else
            r.SetField(key, value);
        // Comparing what the record now holds with the old value means that a value equal to the
        // present one records no change.
        const QString now = r.GetField(key);
        if (now != old) row.Changes.append({key, old, now});
    }
    return row;
}

void AddRow(TGeneratorReport& report, TGeneratorRow row, bool write) {
    // Rows that failed in planning or change nothing are never written.
    if (write && !row.Failed && !row.Changes.isEmpty()) {
        QString error;
        if (SaveMetaData(row.Path, kSaveNormal, row.Record, false, true, &error)) {
            row.Written = true;
            ++report.Written;
        } else {
            row.Failed = true;
            row.Problem = error.isEmpty() ? QStringLiteral("could not be written") : error;
        }
    }
    // Planning failures and write failures are both counted here.
    if (row.Failed) ++report.Failed;
    report.Rows.append(std::move(row));
}

TGeneratorReport RunGenerator(const TGenerator& generator, const QStringList& files, bool write,
                              const TBatchHooks& hooks) {
    TGeneratorReport report;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Checked before each file, so after a cancel Rows holds only the files already handled.
        if (hooks.Cancelled && hooks.Cancelled()) {
            report.Cancelled = true;
            break;
        }
        // Numbers run from 1 in list order, which is what text-file mode uses to pick each file's
        // line.
        TGeneratorRow row = generator.Plan(ReadMetaData(files[i]), int(i + 1));
        // The row keeps the path exactly as given in the list, and AddRow writes to that path.
        row.Path = files[i];
        if (row.Record.Size < 0) {
            // FileUseProblem may give a more specific reason for an unreadable file; when it
            // returns empty, the planned "cannot be read" stays.
            if (const QString why = FileUseProblem(files[i]); !why.isEmpty()) row.Problem = why;
        }
        AddRow(report, std::move(row), write);
        if (hooks.Progress) hooks.Progress(int(i + 1), int(files.size()));
    }
    return report;
}
