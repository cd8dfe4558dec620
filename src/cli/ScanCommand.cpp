/*
 * Runs the scan command: it checks the options and the folder, scans the folder through
 * TFolderScan, and prints the skipped names, the groups of duplicates, or the records with a
 * summary. Records either pass to the show callback as they are read or are kept in the
 * TRecordList, sorted or grouped there, and shown afterwards. show applies the find filter, counts
 * the shown records and adds up their sizes and durations for the summary. Bad options exit with 2
 * and a folder that cannot be scanned with 1.
 */
#include "app/AppFolders.h"
#include "cache/RecordCache.h"
#include "cli/Commands.h"
#include "cli/RecordOutput.h"
#include "filelist/FileTree.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"
#include "filelist/ListSort.h"
#include "model/DisplayFormat.h"
#include "model/NativeName.h"
#include "service/ReadMetaData.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>

namespace {
// Hours are not wrapped: a library runs for days.
QString totalDuration(qint64 ms) {
    // Example: 90061000 ms is 90061 s, printed as "25:01:01", with hours as the plain quotient.
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The record's object with its group labels added before the closing brace.
QString withGroup(const QString& json, const QString& group, const QString& group2) {
    QString out = json;
    // Only a trailing brace is dropped, and the group members are put in its place.
    if (out.endsWith(QLatin1Char('}'))) out.chop(1);
    return out + QStringLiteral(",\"group\":") + JsonString(group) + QStringLiteral(",\"group2\":") +
           JsonString(group2) + QLatin1Char('}');
}
} // namespace

int RunScanCommand(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Scans a folder as the window does and prints its records or a summary."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("recursive"), QStringLiteral("Search in subfolders too.")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("One JSON object per line per file.")});
    parser.addOption({QStringLiteral("sort"), QStringLiteral("Sort by a list column (number or caption)."),
                      QStringLiteral("COLUMN")});
    parser.addOption({QStringLiteral("descending"), QStringLiteral("Sort in descending order.")});
    parser.addOption({QStringLiteral("group"),
                      QStringLiteral("Group by the sort column (Filename when none is given); JSON lines "
                                     "carry the group labels, the summary lists the groups.")});
    parser.addOption({QStringLiteral("no-natural"), QStringLiteral("Compare names as plain text.")});
    parser.addOption({QStringLiteral("read-mode"),
                      QStringLiteral("Which of ID3v1, ID3v2, APE feeds the fields (default: the "
                                     "settings file's, else id3v2)."),
                      QStringLiteral("id3v1|id3v2|ape")});
    parser.addOption({QStringLiteral("threads"), QStringLiteral("Reading threads (0: automatic)."),
                      QStringLiteral("N"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("network"),
                      QStringLiteral("Read as from a network share: many threads for opens and folder "
                                     "listings (automatic on NFS, SMB and other known network file "
                                     "systems).")});
    parser.addOption({QStringLiteral("read-ahead"),
                      QStringLiteral("Threads fetching files ahead of the readers, so the disk or network "
                                     "share has many requests at once (0: none)."),
                      QStringLiteral("N"), QString::number(TReadAhead::kDefaultThreads)});
    parser.addOption({QStringLiteral("find"),
                      QStringLiteral("Only the files whose name or text contains TEXT (any case), as the "
                                     "window's Find box."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("find-in"),
                      QStringLiteral("Look for the --find text in these list columns (numbers or captions, "
                                     "comma-separated) besides the file name; default: every field."),
                      QStringLiteral("COLUMNS")});
    parser.addOption({QStringLiteral("duplicates"),
                      QStringLiteral("List the files that share a title, a length or a size, grouped.")});
    parser.addOption({QStringLiteral("list-skipped"),
                      QStringLiteral("List the files left out as not music, and folders that could not be "
                                     "read.")});
    parser.addOption({QStringLiteral("no-cache"),
                      QStringLiteral("Read every file; neither use nor update the record cache.")});
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder to scan."));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (const int status = ParseCommandArguments(parser, args); status >= 0) return status;
    const QStringList positional = parser.positionalArguments();
    const int mode = parser.isSet(QStringLiteral("read-mode"))
                         ? ReadModeFromName(parser.value(QStringLiteral("read-mode")))
                         : ReadMode();
    bool threadsOk = false;
    // A number that cannot be parsed is reported together with the other argument errors below.
    const int threads = parser.value(QStringLiteral("threads")).toInt(&threadsOk);
    bool aheadOk = false;
    const int readAhead = parser.value(QStringLiteral("read-ahead")).toInt(&aheadOk);
    // Read-ahead must be from 0 to 256; the thread count only has to be non-negative, 0 meaning
    // automatic.
    aheadOk = aheadOk && readAhead >= 0 && readAhead <= 256;
    int column = -1;
    if (parser.isSet(QStringLiteral("sort"))) {
        column = ColumnFromText(parser.value(QStringLiteral("sort")));
        // An unknown sort column exits 2 at once, before the other checks and before the folder is
        // looked at.
        if (column < 0) {
            err << "Unknown column '" << parser.value(QStringLiteral("sort")) << "'\n";
            return 2;
        }
    }
    TFindScope scope;
    if (parser.isSet(QStringLiteral("find-in"))) {
        for (const QString& name :
             parser.value(QStringLiteral("find-in")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int c = ColumnFromText(name);
            if (c < 0 || c >= kColumnCount) {
                err << "Unknown column '" << name.trimmed() << "'\n";
                return 2;
            }
            scope.Columns << c;
        }
    }
    // The first failed check in this order picks the message; every one exits 2 with the help
    // text.
    if (positional.size() != 1 || mode < 0 || !threadsOk || threads < 0 || !aheadOk) {
        err << (positional.size() != 1 ? "Give exactly one folder\n"
                : mode < 0             ? "Unknown read mode\n"
                : !aheadOk             ? "Bad read-ahead thread count (0 to 256)\n"
                                       : "Bad thread count\n")
            << parser.helpText();
        return 2;
    }
    const QString folder = AbsolutePath(positional.first());
    // Checks the folder as given, while the scan uses the absolute path; each problem has its own
    // message and exits 1.
    switch (CheckFolder(positional.first())) {
    case TScanReport::TProblem::None:
        break;
    case TScanReport::TProblem::Missing:
        err << DisplayName(positional.first()) << ": no such folder\n";
        return 1;
    case TScanReport::TProblem::NotAFolder:
        err << DisplayName(positional.first()) << ": a file, not a folder\n";
        return 1;
    case TScanReport::TProblem::Unreadable:
        err << DisplayName(positional.first()) << ": the folder cannot be read (permission denied)\n";
        return 1;
    }
    // The mode is set only after every check has passed.
    SetReadMode(mode);
    const bool grouping = parser.isSet(QStringLiteral("group"));
    // Grouping without --sort groups by file name.
    if (grouping && column < 0) column = lcFilename;

    const bool json = parser.isSet(QStringLiteral("json"));
    // Upper-cased once here for MatchesFind, while UpdateFileList below gets the text as typed.
    const QString find = parser.value(QStringLiteral("find")).toUpper();
    // The files the find text lets through, counted and (as JSON) printed.
    int status = 0;
    int shownCount = 0;
    qint64 totalSize = 0, totalTime = 0;
    TRecordList list;
    // Grouping always gives column a value and so turns streaming off; group labels, and so i, are
    // therefore read only for kept records.
    auto show = [&](int i, const TMetaData& r) {
        // Records the find text rejects are neither counted nor printed, and a failed one among
        // them does not change the exit status.
        if (!MatchesFind(r, find, scope)) return;
        ++shownCount;
        // A negative size marks a record that could not be read: it sets the exit status to 1,
        // adds nothing to the size total, and its JSON line gets the error "Cannot open".
        const bool failed = r.Size < 0;
        if (failed) status = 1;
        totalSize += std::max<qint64>(r.Size, 0);
        totalTime += r.Time;
        // In text mode show only counts; the records themselves are not printed.
        if (json) {
            const QString line = RecordToJson(r, failed ? QStringLiteral("Cannot open") : QString());
            out << (grouping ? withGroup(line, list.GroupLabel(i), list.SubLabel(i)) : line) << "\n";
        }
    };
    // Without an order of their own or a look at all of them, records are printed as they are
    // read and not kept: a large library needs no more memory than its paths.
    const bool streaming = column < 0 && !parser.isSet(QStringLiteral("duplicates")) &&
                           !parser.isSet(QStringLiteral("list-skipped"));

    QElapsedTimer timer;
    timer.start();
    TFolderScan scan(list);
    TScanOptions options;
    options.Recurse = parser.isSet(QStringLiteral("recursive"));
    options.Threads = threads;
    options.ReadAheadThreads = readAhead;
    options.Network = parser.isSet(QStringLiteral("network"));
    if (streaming) options.Consumer = show;
    // Unless --no-cache is given, the application's record cache file is used, and the cache's
    // messages are printed to stderr after the scan.
    if (!parser.isSet(QStringLiteral("no-cache")))
        options.Cache = std::make_shared<TRecordCache>(TAppFolders::ForApplication().recordCacheFile());
    scan.RunBlocking(folder, options);
    if (options.Cache)
        for (const TRecordCache::TMessage& m : options.Cache->TakeMessages())
            err << "vellumtone-cli: " << m.Text() << "\n";
    if (column >= 0) {
        int direction = parser.isSet(QStringLiteral("descending")) ? -1 : 1;
        // Sorting and grouping run on the kept list after the whole scan; -1 sorts descending, and
        // names compare naturally unless --no-natural is given.
        GroupFileList(list, column, direction, !parser.isSet(QStringLiteral("no-natural")), scan.Folder());
    }
    // The time covers the sorting as well as the reading.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const TScanReport& report = scan.Report();

    // With --list-skipped only skipped names and unreadable folders are printed, with no records
    // or summary; the exit status is 1 when any folder could not be read.
    if (parser.isSet(QStringLiteral("list-skipped"))) {
        for (const QString& name : report.SkippedNames) out << name << "\n";
        for (const QString& name : report.UnreadableFolders) err << name << ": cannot be read\n";
        return report.Unreadable > 0 ? 1 : 0;
    }

    if (parser.isSet(QStringLiteral("duplicates"))) {
        // Each group carries its criterion in Grp and the shared value in Grp2; its children are
        // indexes into the list.
        const TFileTree groups = FindDuplicates(list);
        for (const TListNode& g : groups) {
            QStringList paths;
            for (const TListNode& child : g.Children) paths << list.At(child.Index).Name;
            if (json) {
                out << "{\"criterion\":" << JsonString(g.Grp) << ",\"value\":" << JsonString(g.Grp2)
                    << ",\"files\":[";
                for (int p = 0; p < paths.size(); ++p) out << (p ? "," : "") << JsonString(paths[p]);
                out << "]}\n";
            } else {
                out << g.Grp << ": " << g.Grp2 << " (" << paths.size() << " files)\n";
                for (const QString& path : paths) out << "  " << path << "\n";
            }
        }
        const TGroupCount count = CountGroups(groups);
        if (!json) out << count.Groups << " groups of duplicates (" << count.Files << " files)\n";
        // Duplicates mode always exits 0, even when some records failed, and in JSON prints no
        // count line.
        return 0;
    }

    // Kept records go through show only now, in the order list.At gives them.
    if (!streaming)
        for (int i = 0; i < list.Count(); ++i) show(i, list.At(i));
    if (!json) {
        if (grouping) {
            for (const TListNode& g :
                 UpdateFileList(list, parser.value(QStringLiteral("find")), true, scope)) {
                out << (g.Grp.isEmpty() ? QStringLiteral("(none)") : DisplayName(g.Grp));
                if (!g.Grp2.isEmpty()) out << " (" << DisplayName(g.Grp2) << ")";
                out << ": " << g.Children.size() << " files\n";
            }
        }
        // The counts and totals cover only the records that passed the find text; the elapsed time
        // is written with three decimals.
        out << QStringLiteral("%1 files, %2 folders, %3, %4, %5 s\n")
                   .arg(shownCount)
                   .arg(scan.FolderCount())
                   .arg(FormatSize(totalSize), totalDuration(totalTime), QString::number(seconds, 'f', 3));
        if (parser.isSet(QStringLiteral("find")))
            out << shownCount << " of " << list.Count() << " files match\n";
        // Skipped files are summed up by kind, with "no extension" as the label for files without
        // one.
        if (report.Skipped > 0)
            out << report.Skipped << " other files skipped ("
                << report.SkippedKindsText(QStringLiteral("no extension"))
                << "); --list-skipped lists them\n";
        if (report.Unreadable > 0) out << report.Unreadable << " folders could not be read\n";
    }
    // 1 only when a shown record failed to read; otherwise 0.
    return status;
}
