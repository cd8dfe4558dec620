/*
 * Holds the scripts of one folder, the index of the chosen script, and the user's edited settings
 * per script, keyed by lower-case name. Load saves the chosen name before replacing the list, so a
 * reload keeps the choice by name rather than by index. Settings, Options and OutputPreview all
 * resolve through Current, and fall back to the script's own settings when nothing was changed.
 */
#include "export/ExportChoice.h"

#include "model/NativeName.h"

void TExportChoice::Load(const QString& folder) {
    // Captured before fScripts is replaced, because Current reads the old vector by index.
    const QString chosen = CurrentName();
    fScripts = LoadExportScripts(folder);
    fSelected = -1;
    if (!chosen.isEmpty()) Select(chosen);
}

bool TExportChoice::Select(const QString& name) {
    fSelected = FindExportScript(fScripts, name);
    return fSelected >= 0;
}

void TExportChoice::SelectIndex(int index) {
    // An index out of range clears the choice instead of keeping the old one.
    fSelected = index >= 0 && index < int(fScripts.size()) ? index : -1;
}

const TExportScript* TExportChoice::Current() const {
    return fSelected >= 0 ? &fScripts[size_t(fSelected)] : nullptr;
}

TExportSettings TExportChoice::Settings() const {
    const TExportScript* script = Current();
    if (!script) return {};
    // Looked up by the lower-cased name, the same key SetSettings stores under; with no stored
    // change, the script's own settings are returned.
    return fChanged.value(script->Name.toLower(), script->Settings);
}

TExportOptions TExportChoice::Options(const QString& workFolder, bool natural) const {
    TExportOptions options;
    options.WorkFolder = workFolder;
    options.Natural = natural;
    const TExportScript* script = Current();
    // FileName is passed on only when the user's name differs from the script's own. PlanExport
    // then treats only that name as a choice of output folder.
    if (const TExportSettings s = Settings(); script && s.FileName != script->Settings.FileName)
        options.FileName = s.FileName;
    return options;
}

QString TExportChoice::OutputPreview(const std::vector<TMetaData>& records,
                                     const TExportOptions& options) const {
    const TExportScript* script = Current();
    // Returns an empty text when nothing can be planned, so the caller shows no preview at all.
    if (!script || !script->IsValid() || records.empty()) return {};
    const TExportPlan plan = PlanExport(*script, Settings(), records, options);
    if (!plan.Error.isEmpty()) return plan.Error;
    QStringList shown;
    for (const QString& path : plan.Paths) shown << DisplayName(path);
    return shown.join(QLatin1Char('\n'));
}

void TExportChoice::SetSettings(const TExportSettings& settings) {
    // Ignored when no script is chosen.
    if (const TExportScript* script = Current()) fChanged.insert(script->Name.toLower(), settings);
}
