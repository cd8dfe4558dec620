#include "export/ExportChoice.h"

void TExportChoice::Load(const QString& folder) {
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
    fSelected = index >= 0 && index < int(fScripts.size()) ? index : -1;
}

const TExportScript* TExportChoice::Current() const {
    return fSelected >= 0 ? &fScripts[size_t(fSelected)] : nullptr;
}

TExportSettings TExportChoice::Settings() const {
    const TExportScript* script = Current();
    if (!script) return {};
    return fChanged.value(script->Name.toLower(), script->Settings);
}

void TExportChoice::SetSettings(const TExportSettings& settings) {
    if (const TExportScript* script = Current()) fChanged.insert(script->Name.toLower(), settings);
}
