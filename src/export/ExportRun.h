#pragma once
// Running an export script over records: the files are grouped by each block's template,
// groups in name order, and the document is written once per output file.
//
// The output file's path comes from the script's $file_name (or the page's file name box)
// expanded for each exported file, so "%filepath%index.html" writes one complete document
// into each folder, holding that folder's files. Every output path is decided before the
// first byte is written; an export refuses a path outside its output folder (or, for a
// template with %filepath%, outside the exported file's own folder), its own script and a
// music file (by name or by content). Paths are judged by where they land, links followed.
// A script is text anyone may hand around: its own $file_name never chooses the output
// folder, only a name the user gives (TExportOptions::FileName) does.

#include "export/ExportScript.h"
#include "model/MetaData.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct TExportOptions {
    // The folder open in the list: %workpath%, and where relative output names go.
    QString WorkFolder;
    // Every output file must lie in this folder or below it; empty: the folder FileName starts
    // with when it is absolute (ChosenOutputFolder), else the work folder.
    QString OutputFolder;
    // The user's output name: replaces the script's $file_name when not empty (a path or a
    // template).
    QString FileName;
    // Groups in natural order (digit runs as numbers) rather than plain text order.
    bool Natural = true;
    QString TrackFormat = QStringLiteral("%.2d");
    QString DiscFormat = QStringLiteral("%d");
    // Applied to each expanded output path before it is used (the transforms of file names);
    // none: the path as expanded.
    std::function<QString(const QString&)> TransformFileName;
    // Called after each group of the top level with the files written so far; returning
    // false cancels: the file being written keeps its old content (a new one is not made).
    std::function<bool(int done, int total)> Progress;
    // The text of %_now%; empty: the current date and time in the locale's form.
    QString Now;
};

struct TExportResult {
    QStringList Files;    // the files written, in order
    QStringList Warnings; // written, but with a flaw ("characters the code page cannot hold")
    QString Error;        // why the export stopped; empty when it finished or was cancelled
    bool Cancelled = false;
    int Entries = 0; // group entries written (%_gcounter% at the end)

    bool Ok() const { return Error.isEmpty() && !Cancelled; }
};

TExportResult RunExport(const TExportScript& script, const TExportSettings& settings,
                        const std::vector<TMetaData>& records, const TExportOptions& options);

// The files an export would write, checked as RunExport checks them, without writing: what the
// export page and `export --dry-run` show before an export.
struct TExportPlan {
    QStringList Paths;                   // the output files, in writing order
    std::vector<std::vector<int>> Parts; // per output file, the records it holds
    QString Error;                       // why the export is refused; empty when it may run
};
TExportPlan PlanExport(const TExportScript& script, const TExportSettings& settings,
                       const std::vector<TMetaData>& records, const TExportOptions& options);

// The folder an output file name chooses: for an absolute name, its folder up to the first
// placeholder ("/data/lists/%artist%.html" chooses "/data/lists/"); empty for a name that
// starts with a placeholder or is relative (the work folder is meant).
QString ChosenOutputFolder(const QString& fileName);

// "03:05:09" for 3 h 5 min 9 s; three digits of hours from 100 hours on.
QString FormatTotalLength(qint64 milliseconds);
