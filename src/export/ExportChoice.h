#pragma once
// What the export page shows and changes, without widgets: the scripts of the scripts
// folder, the chosen one, and the output settings the user changed for a script (kept per
// script until the program ends, and across reloads of the folder).

#include "export/ExportRun.h"
#include "export/ExportScript.h"

#include <QHash>
#include <QString>
#include <vector>

class TExportChoice {
public:
    // Reads the folder's scripts again; the chosen script stays chosen while it exists.
    void Load(const QString& folder);
    const std::vector<TExportScript>& Scripts() const { return fScripts; }

    // -1 when none is chosen.
    int Selected() const { return fSelected; }
    // By name, ignoring case; false, and nothing chosen, when there is no such script.
    bool Select(const QString& name);
    void SelectIndex(int index);
    const TExportScript* Current() const;
    QString CurrentName() const { return Current() ? Current()->Name : QString(); }

    // The chosen script's settings with the user's changes.
    TExportSettings Settings() const;
    void SetSettings(const TExportSettings& settings);

    // The export's options for the chosen script: the output name the user typed (a script's own
    // $file_name chooses no folder), the work folder and the order of groups.
    TExportOptions Options(const QString& workFolder, bool natural) const;
    // What the export would write, shown before it runs: one line per output file, or why
    // it is refused.
    QString OutputPreview(const std::vector<TMetaData>& records, const TExportOptions& options) const;

    // A script is chosen and can run.
    bool CanExport() const { return Current() && Current()->IsValid(); }

private:
    std::vector<TExportScript> fScripts;
    QHash<QString, TExportSettings> fChanged; // by script name in lower case
    int fSelected = -1;
};
