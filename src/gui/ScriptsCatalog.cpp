/*
 * Reads the scripts folder into the catalog. Reload lists the export (tse) and transform (tst)
 * scripts by base name, sorted with CompareNames, and keeps the chosen export script only while a
 * case-insensitive match is still listed. SelectExport and ExportPath look names up the same
 * case-insensitive way, and both store or build from the listed spelling rather than the caller's.
 */
#include "gui/ScriptsCatalog.h"

#include "model/NameCompare.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {
QStringList baseNames(const QDir& dir, const QString& suffix, bool natural) {
    QStringList names;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*.") + suffix}, QDir::Files)) {
        // The pattern matches without regard to case on some systems only; be exact here.
        if (info.suffix().compare(suffix, Qt::CaseInsensitive) != 0) continue;
        // completeBaseName drops only the last suffix, so a file named a.b.tse is listed as a.b.
        names << info.completeBaseName();
    }
    std::sort(names.begin(), names.end(),
              [natural](const QString& a, const QString& b) { return CompareNames(a, b, natural) < 0; });
    return names;
}

// A linear search where the first match wins, so of two names differing only in case, the one
// earlier in sort order is found.
int indexOf(const QStringList& names, const QString& name) {
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
} // namespace

void TScriptsCatalog::Reload(const QString& folder, bool natural) {
    fFolder = folder;
    const QDir dir(folder);
    const bool exists = !folder.isEmpty() && dir.exists();
    fExport = exists ? baseNames(dir, QStringLiteral("tse"), natural) : QStringList();
    fTransform = exists ? baseNames(dir, QStringLiteral("tst"), natural) : QStringList();
    // Chosen again by name: the list may have moved around it.
    const int kept = fSelected.isEmpty() ? -1 : indexOf(fExport, fSelected);
    fSelected = kept < 0 ? QString() : fExport[kept];
}

bool TScriptsCatalog::SelectExport(const QString& name) {
    const int at = indexOf(fExport, name);
    fSelected = at < 0 ? QString() : fExport[at];
    return at >= 0;
}

QString TScriptsCatalog::ExportPath(const QString& name) const {
    const int at = indexOf(fExport, name);
    if (at < 0) return {};
    return QDir(fFolder).filePath(fExport[at] + QStringLiteral(".tse"));
}
