/*
 * Writes an export script's document about a list of records. PlanExport first expands the
 * output-name template for each record. It refuses any path that leaves the output folder, would
 * overwrite a music file or would overwrite the script, and groups record indexes by output path.
 * RunExport compiles the script's nodes into templates once, then one TExportWriter writes the
 * planned files in turn. Text nodes expand against a group's first record; block nodes split their
 * records into groups by a key template and recurse. Text is buffered, encoded in chunks and
 * committed only after the whole file is written; failure or cancellation aborts the file.
 */
#include "export/ExportRun.h"

#include "export/OutputFile.h"
#include "model/DisplayFormat.h"
#include "model/NameCompare.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "templates/PathNames.h"
#include "templates/Template.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <numeric>
#include <span>

#ifndef VELLUM_VERSION
#define VELLUM_VERSION "0"
#endif

namespace {

// The placeholders only an export has. A text that uses them is expanded with a copy of its
// group's record that holds them as fields in front, so the template language finds them as
// it finds any field.
enum TExportName : quint8 {
    // The enum order gives each name's bit in a node's Uses mask, so it must match the order of
    // kExportNames.
    kTotalFiles,
    kTotalLength,
    kTotalSize,
    kUniqValues,
    kGCounter,
    kEvenOdd,
    kVersion,
    kNow,
    kNameCount
};
// Stored without percent signs; exportNamesIn adds them when searching.
constexpr const char* kExportNames[kNameCount] = {"_TOTALFILES", "_TOTALLENGTH", "_TOTALSIZE", "_UNIQVALUES",
                                                  "_GCOUNTER",   "_EVEN_ODD",    "_VERSION",   "_NOW"};

// Sets bit i when the text holds %NAME% in any case. For example, "%_TotalFiles%" and "%_NOW%"
// give bits 0 and 7, which is 0x81.
quint16 exportNamesIn(const QString& text) {
    quint16 uses = 0;
    for (int i = 0; i < kNameCount; ++i)
        if (text.contains(QLatin1Char('%') + QLatin1String(kExportNames[i]) + QLatin1Char('%'),
                          Qt::CaseInsensitive))
            uses |= quint16(1u << i);
    return uses;
}

// A compiled node is either text (Text, Uses) or a block (Grouping, Limit, Children).
struct TCompiledNode {
    bool IsBlock = false;
    TTemplate Text;
    quint16 Uses = 0;
    TTemplate Grouping;
    int Limit = 0;
    bool HasBlocks = false; // a block with nested blocks
    std::vector<TCompiledNode> Children;
};

// Recurses into blocks. HasBlocks looks only at the direct children.
std::vector<TCompiledNode> compile(const std::vector<TExportNode>& nodes) {
    std::vector<TCompiledNode> out;
    out.reserve(nodes.size());
    for (const TExportNode& node : nodes) {
        TCompiledNode c;
        c.IsBlock = node.IsBlock;
        if (node.IsBlock) {
            c.Grouping = TTemplate(node.Grouping);
            c.Limit = node.Limit;
            c.Children = compile(node.Children);
            c.HasBlocks = std::any_of(c.Children.begin(), c.Children.end(),
                                      [](const TCompiledNode& n) { return n.IsBlock; });
        } else {
            c.Text = TTemplate(node.Text);
            c.Uses = exportNamesIn(node.Text);
        }
        out.push_back(std::move(c));
    }
    return out;
}

// A group being written: its first file stands for it.
struct TEntry {
    int Representative = 0;
    int Files = 0;
    qint64 Milliseconds = 0;
    qint64 Bytes = 0;
    int Ordinal = 1; // n: its place among the groups of its parent, from 1
    int Groups = 1;  // how many groups its parent has of this block
};

// Groups as ranges of one array of record indexes.
struct TGroups {
    std::vector<int> Records;
    std::vector<int> Starts; // group k is Records[Starts[k], Starts[k + 1])
    // Starts has one more entry than there are groups: Starts {0,2,5} means two groups, of 2 and 3
    // records.
    int Count() const { return int(Starts.size()) - 1; }
    std::span<const int> Group(int k) const {
        return std::span<const int>(Records).subspan(size_t(Starts[size_t(k)]),
                                                     size_t(Starts[size_t(k) + 1] - Starts[size_t(k)]));
    }
};

// Folder text with exactly one trailing '/'.
QString asFolder(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A plain text prefix test with nothing resolved. The added '/' keeps "/music" from matching
// "/musicx/a".
bool isInside(const QString& path, const QString& folder) {
    return path.startsWith(asFolder(folder));
}

class TExportWriter {
public:
    TExportWriter(const TExportSettings& settings, const std::vector<TMetaData>& records,
                  const TExportOptions& options, TExportResult& result)
        : fSettings(settings), fRecords(records), fOptions(options), fResult(result) {
        // Forward slashes are used whenever the output is HTML or its values are escaped for HTML
        // or XML.
        fEscape = EscapeFunction(settings.ValueEscape());
        fTemplateOptions.TrackFormat = options.TrackFormat;
        fTemplateOptions.DiscFormat = options.DiscFormat;
        fTemplateOptions.WorkFolder = options.WorkFolder;
        fTemplateOptions.ForwardSlashes = settings.Html || settings.ValueEscape() == TExportEscape::Html ||
                                          settings.ValueEscape() == TExportEscape::Xml;
        // Grouping keys never use forward slashes, so the groups come out the same whatever the
        // output kind.
        fKeyOptions = fTemplateOptions;
        fKeyOptions.ForwardSlashes = false;
        // Computed once per writer, so every %_NOW% in every file of one run shows the same time.
        fNow = options.Now.isEmpty()
                   ? QLocale().toString(QDateTime::currentDateTime(),
                                        QLocale().dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                            QLocale().timeFormat(QLocale::LongFormat))
                   : options.Now;
    }

    // Writes the whole document for the records (indexes in list order) into path.
    bool WriteFile(const QString& path, const std::vector<TCompiledNode>& document,
                   const std::vector<int>& records) {
        if (!fOut.Open(path)) {
            fResult.Error = fOut.Error();
            return false;
        }
        // RelativeTo is set per file because each output file can sit in a different folder.
        fTemplateOptions.RelativeTo =
            fSettings.RelativePaths ? path.left(path.lastIndexOf(QLatin1Char('/'))) : QString();
        fBuffer.clear();
        fUnencodable = false;
        // The byte-order mark goes straight to the file, ahead of the buffered text.
        if (fSettings.WriteBom && !fOut.Write(ByteOrderMark(fSettings.Encoding))) return failWrite();
        // The whole file is one entry, ordinal 1 of 1, covering all of its records.
        const TEntry whole = entryOf(records, 1, 1);
        if (!writeNodes(document, records, whole, true)) {
            // A cancelled run aborts the file without setting an error.
            if (fCancelled) {
                fOut.Abort();
                return false;
            }
            return failWrite();
        }
        // The buffer's remainder must reach the file before Commit, or the committed file would be
        // missing its end.
        if (!flush() || !fOut.Commit()) return failWrite();
        fResult.Files << path;
        if (fUnencodable)
            fResult.Warnings
                << QStringLiteral(
                       "%1: some characters have no place in the code page and were written as \"?\"")
                       .arg(DisplayName(path));
        return true;
    }

    bool Cancelled() const { return fCancelled; }
    int Total = 0;

private:
    // Keeps the first error; a later failure does not overwrite it.
    bool failWrite() {
        if (fResult.Error.isEmpty()) fResult.Error = fOut.Error();
        fOut.Abort();
        return false;
    }

    TEntry entryOf(std::span<const int> records, int ordinal, int groups) const {
        TEntry e;
        e.Representative = records.empty() ? 0 : records.front();
        e.Files = int(records.size());
        for (int i : records) {
            // Negative times and sizes count as 0 in the totals.
            e.Milliseconds += std::max<qint64>(0, fRecords[size_t(i)].Time);
            e.Bytes += std::max<qint64>(0, fRecords[size_t(i)].Size);
        }
        e.Ordinal = ordinal;
        e.Groups = groups;
        return e;
    }

    bool writeNodes(const std::vector<TCompiledNode>& nodes, std::span<const int> records,
                    const TEntry& parent, bool top) {
        for (const TCompiledNode& node : nodes) {
            if (!node.IsBlock) {
                // Only top-level text nodes count as entries and advance the global counter; text
                // nested inside a block is counted through its block.
                if (top) {
                    ++fGlobal;
                    ++fResult.Entries;
                }
                writeText(node, parent);
                // Flushes once the buffer reaches 262144 characters, which keeps memory bounded on
                // large exports.
                if (fBuffer.size() >= kFlushSize && !flush()) return false;
                continue;
            }
            const TGroups groups = groupsOf(node.Grouping, records);
            // Limit caps how many groups are written, but Groups stays the full count. With Limit
            // 3 and 10 groups, three groups are written and each reports %_UNIQVALUES% as 10.
            const int count = node.Limit > 0 ? std::min<int>(node.Limit, groups.Count()) : groups.Count();
            for (int k = 0; k < count; ++k) {
                const TEntry entry = entryOf(groups.Group(k), k + 1, groups.Count());
                ++fGlobal;
                ++fResult.Entries;
                if (!writeNodes(node.Children, groups.Group(k), entry, false)) return false;
                // Files are counted only at blocks with no nested blocks, so nesting does not
                // count a file more than once.
                if (!node.HasBlocks) fDone += entry.Files;
                // Sibling blocks can each count the same files, so fDone is clamped to Total; a
                // Progress callback returning false cancels the run.
                if (fOptions.Progress && !fOptions.Progress(std::min(fDone, Total), Total)) {
                    fCancelled = true;
                    return false;
                }
            }
        }
        return true;
    }

    void writeText(const TCompiledNode& node, const TEntry& entry) {
        const TMetaData& representative = fRecords[size_t(entry.Representative)];
        TTemplateOptions options = fTemplateOptions;
        options.Counter = entry.Ordinal;
        options.Index = entry.Representative;
        options.EscapeValue = fEscape;
        // Without export names, the record is expanded as it stands and no copy is made.
        if (node.Uses == 0) {
            node.Text.ExpandTo(fBuffer, representative, options);
            return;
        }
        TMetaData record = representative;
        QList<TTagField> fields;
        for (int i = 0; i < kNameCount; ++i) {
            if (!(node.Uses & (1u << i))) continue;
            QString value;
            switch (TExportName(i)) {
            case kTotalFiles:
                value = QString::number(entry.Files);
                break;
            case kTotalLength:
                value = FormatTotalLength(entry.Milliseconds);
                break;
            case kTotalSize:
                value = FormatSize(entry.Bytes);
                break;
            case kUniqValues:
                value = QString::number(entry.Groups);
                break;
            case kGCounter:
                value = QString::number(fGlobal);
                break;
            case kEvenOdd:
                // Chosen by the group's ordinal, so the first group is "odd".
                value = entry.Ordinal % 2 ? QStringLiteral("odd") : QStringLiteral("even");
                break;
            case kVersion:
                value = QStringLiteral("Vellumtone " VELLUM_VERSION);
                break;
            case kNow:
                value = fNow;
                break;
            case kNameCount:
                break;
            }
            fields.append(TTagField{QLatin1String(kExportNames[i]), value});
        }
        record.Fields = fields + record.Fields;
        node.Text.ExpandTo(fBuffer, record, options);
    }

    // The groups of records by the key template, in key order (equal keys ignoring case are
    // one group); each group's records in list order, so its first one stands for it.
    TGroups groupsOf(const TTemplate& key, std::span<const int> records) const {
        QHash<QString, int> index;
        index.reserve(records.size());
        std::vector<QString> keys;
        std::vector<int> groupOf(records.size());
        QString text;
        for (size_t r = 0; r < records.size(); ++r) {
            text.clear();
            key.ExpandTo(text, fRecords[size_t(records[r])], fKeyOptions);
            // Keys are compared upper-cased, so groups ignore case. The first spelling seen is the
            // one kept and sorted.
            auto it = index.constFind(text.toUpper());
            if (it == index.constEnd()) {
                it = index.insert(text.toUpper(), int(keys.size()));
                keys.push_back(text);
            }
            groupOf[r] = *it;
        }
        // The distinct keys in order; a list already in that order (sorted by the same
        // column, the usual case) costs one comparison per key.
        std::vector<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        // As CompareNames compares, with the collator looked up once rather than per comparison.
        const bool natural = fOptions.Natural;
        const QCollator& collator = NameCollator();
        auto byCollator = [&](QStringView x, QStringView y) { return collator.compare(x, y); };
        auto before = [&](int a, int b) {
            const QString& x = keys[size_t(a)];
            const QString& y = keys[size_t(b)];
            return (natural ? CompareNatural(x, y, byCollator) : collator.compare(x, y)) < 0;
        };
        // The stable sort leaves groups with equal keys in the order they were first seen.
        if (!std::is_sorted(order.begin(), order.end(), before))
            std::stable_sort(order.begin(), order.end(), before);
        std::vector<int> rank(keys.size());
        // rank maps each group id to its position in key order.
        for (size_t i = 0; i < order.size(); ++i) rank[size_t(order[i])] = int(i);
        // Counting sort of the records by their group's rank keeps list order inside a group.
        TGroups groups;
        groups.Starts.assign(keys.size() + 1, 0);
        // Counts per rank, then running sums. Ranks [1,0,1] give counts [0,1,2], then Starts
        // [0,1,3]. Placing each record at its rank's next slot gives group 0 = record 1 and group
        // 1 = records 0 and 2.
        for (int g : groupOf) ++groups.Starts[size_t(rank[size_t(g)]) + 1];
        for (size_t i = 1; i < groups.Starts.size(); ++i) groups.Starts[i] += groups.Starts[i - 1];
        groups.Records.resize(records.size());
        std::vector<int> fill(groups.Starts.begin(), groups.Starts.end() - 1);
        for (size_t r = 0; r < records.size(); ++r)
            groups.Records[size_t(fill[size_t(rank[size_t(groupOf[r])])]++)] = records[r];
        return groups;
    }

    bool flush() {
        if (fBuffer.isEmpty()) return true;
        // keepRaw is true only when the settings ask for no value escaping. fUnencodable, once
        // set, stays set until the next file starts.
        const bool keepRaw = fSettings.ValueEscape() == TExportEscape::None;
        const bool ok = fOut.Write(EncodeExportText(fBuffer, fSettings.Encoding, keepRaw, &fUnencodable));
        fBuffer.clear();
        return ok;
    }

    static constexpr qsizetype kFlushSize = 1 << 18;
    const TExportSettings& fSettings;
    const std::vector<TMetaData>& fRecords;
    const TExportOptions& fOptions;
    TExportResult& fResult;
    TEscapeFunction fEscape = nullptr;
    TTemplateOptions fTemplateOptions;
    TTemplateOptions fKeyOptions;
    QString fNow;
    TOutputFile fOut;
    QString fBuffer;
    int fGlobal = 0;
    int fDone = 0;
    bool fCancelled = false;
    bool fUnencodable = false;
};

} // namespace

// Only an absolute name chooses a folder: the text before its first '%', cut at the last '/'.
// "/out/%artist%/list.txt" gives "/out/"; "list.txt" gives an empty folder.
QString ChosenOutputFolder(const QString& fileName) {
    if (!fileName.startsWith(QLatin1Char('/'))) return {};
    const qsizetype placeholder = fileName.indexOf(QLatin1Char('%'));
    const QString fixed = placeholder < 0 ? fileName : fileName.left(placeholder);
    return fixed.left(fixed.lastIndexOf(QLatin1Char('/')) + 1);
}

// 3725000 ms is 3725 s, which gives "01:02:05". Hours of 100 or more get at least three digits;
// negative input counts as 0.
QString FormatTotalLength(qint64 milliseconds) {
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, hours < 100 ? 2 : 3, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TExportPlan PlanExport(const TExportScript& script, const TExportSettings& settings,
                       const std::vector<TMetaData>& records, const TExportOptions& options) {
    TExportPlan result;
    if (!script.IsValid()) {
        result.Error = QStringLiteral("%1: %2").arg(script.Name, script.Error);
        return result;
    }
    if (records.empty()) {
        result.Error = QStringLiteral("No file to export");
        return result;
    }
    // A name the user gave overrides the script's own $file_name.
    const QString nameText = options.FileName.isEmpty() ? settings.FileName : options.FileName;
    if (nameText.trimmed().isEmpty()) {
        result.Error = QStringLiteral("%1 names no output file ($file_name)").arg(script.Name);
        return result;
    }
    const QString work =
        AbsolutePath(options.WorkFolder.isEmpty() ? QStringLiteral(".") : options.WorkFolder);
    // Only the user's own name chooses a folder; a script's stays in the work folder.
    const QString chosen = options.FileName.isEmpty() ? QString() : ChosenOutputFolder(nameText);
    // The output folder comes from the options first, then from the user's chosen name, then falls
    // back to the work folder.
    const QString root = !options.OutputFolder.isEmpty() ? AbsolutePath(options.OutputFolder)
                         : chosen.isEmpty()              ? work
                                                         : AbsolutePath(chosen);
    // %filepath% allows a file to be written next to each record's own file instead of inside
    // root.
    const bool nextToFiles = nameText.contains(QLatin1String("%filepath%"), Qt::CaseInsensitive);

    // Every output path, decided and checked before anything is written.
    TTemplateOptions nameOptions;
    nameOptions.TrackFormat = options.TrackFormat;
    nameOptions.DiscFormat = options.DiscFormat;
    nameOptions.WorkFolder = work;
    // A value ("AC/DC", "..") is one name, never a folder; only the template's own text and
    // the path placeholders make folders.
    nameOptions.ValuesAsNames = true;
    const TTemplate nameTemplate(nameText);
    QSet<QString> exported;
    // Absolute names of every exported record, so no output path can land on one of them.
    for (const TMetaData& record : records) exported.insert(AbsolutePath(record.Name));
    const QString scriptPath = script.Path.isEmpty() ? QString() : ResolvedPath(script.Path);
    const QString realRoot = ResolvedPath(root);
    QHash<QString, int> fileIndex;
    QStringList& paths = result.Paths;
    std::vector<std::vector<int>>& parts = result.Parts;
    for (int i = 0; i < int(records.size()); ++i) {
        // Records whose names expand to the same path share one output file.
        QString text = nameTemplate.Expand(records[size_t(i)], nameOptions);
        if (options.TransformFileName) text = options.TransformFileName(text);
        const qsizetype cut = text.lastIndexOf(QLatin1Char('/'));
        const QString name = CleanFileNameAll(text.mid(cut + 1));
        QString folder = text.left(cut + 1);
        if (!folder.startsWith(QLatin1Char('/'))) folder = asFolder(work) + folder;
        const QString path = AbsolutePath(asFolder(folder) + name);
        auto it = fileIndex.constFind(path);
        if (it == fileIndex.constEnd()) {
            QString why;
            const QString own =
                records[size_t(i)].Name.left(records[size_t(i)].Name.lastIndexOf(QLatin1Char('/')));
            // A link is judged by what it points to: that file is the one written.
            const QString target = ResolvedPath(path);
            // The path must be inside by its text, and its link target inside by the resolved
            // folder.
            const auto inside = [&](const QString& folder, const QString& realFolder) {
                return isInside(path, folder) && isInside(target, realFolder);
            };
            if (!inside(root, realRoot) &&
                !(nextToFiles && !own.isEmpty() && inside(AbsolutePath(own), ResolvedPath(own))))
                why = QStringLiteral("%1 is outside the output folder %2")
                          .arg(DisplayName(path == target ? path : target), DisplayName(root));
            else if (exported.contains(path) || exported.contains(target) || KindOfPath(path) != nullptr ||
                     KindOfPath(target) != nullptr || HoldsMusic(target))
                why = QStringLiteral("%1 would overwrite a music file").arg(DisplayName(path));
            else if (!scriptPath.isEmpty() && (path == scriptPath || target == scriptPath))
                why = QStringLiteral("%1 would overwrite the export script").arg(DisplayName(path));
            // Any refusal empties the whole plan, so nothing is ever written for a partly checked
            // export.
            if (!why.isEmpty()) {
                result.Error = QStringLiteral("Refused: %1").arg(why);
                result.Paths.clear();
                result.Parts.clear();
                return result;
            }
            it = fileIndex.insert(path, int(parts.size()));
            paths << path;
            parts.emplace_back();
        }
        // Each part lists its record indexes in list order.
        parts[size_t(*it)].push_back(i);
    }
    return result;
}

TExportResult RunExport(const TExportScript& script, const TExportSettings& settings,
                        const std::vector<TMetaData>& records, const TExportOptions& options) {
    TExportResult result;
    const TExportPlan plan = PlanExport(script, settings, records, options);
    if (!plan.Error.isEmpty()) {
        result.Error = plan.Error;
        return result;
    }
    // Compiled once and reused for every output file.
    const std::vector<TCompiledNode> document = compile(script.Document);
    TExportWriter writer(settings, records, options, result);
    // Progress is measured against the number of records.
    writer.Total = int(records.size());
    for (size_t p = 0; p < plan.Parts.size(); ++p) {
        if (!writer.WriteFile(plan.Paths[qsizetype(p)], document, plan.Parts[p])) {
            // Writing stops at the first failed or cancelled file; files already committed remain
            // listed in result.Files.
            result.Cancelled = writer.Cancelled();
            break;
        }
    }
    return result;
}
