#include "app/AppFolders.h"

#include "app/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef VELLUM_DATA_DIR
#define VELLUM_DATA_DIR ""
#endif

QString WithTrailingSlash(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

namespace {
// The first of the candidates that is an existing folder; the last one otherwise.
QString firstFolder(const QStringList& candidates) {
    for (const QString& c : candidates)
        if (QFileInfo(c).isDir()) return WithTrailingSlash(QDir::cleanPath(QFileInfo(c).absoluteFilePath()));
    return WithTrailingSlash(QDir::cleanPath(candidates.last()));
}

QStringList dataCandidates(const QString& programFolder, const QString& name) {
    return {programFolder + name, programFolder + QStringLiteral("../share/vellumtone/") + name,
            QStringLiteral(VELLUM_DATA_DIR "/") + name};
}

// The program's folder in an XDG base folder: the variable's value, else the default below
// the home folder. A relative value is ignored: it would move with the working folder.
QString xdgFolder(const char* variable, const QString& underHome) {
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + underHome;
    return WithTrailingSlash(QDir::cleanPath(base + QStringLiteral("/vellumtone")));
}

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}
} // namespace

const QString& TAppFolders::MarkerScript() {
    static const QString name = QStringLiteral("xml - albums list.tse");
    return name;
}

TAppFolders TAppFolders::Resolve(const QString& programFolder) {
    TAppFolders f;
    f.programFolder = WithTrailingSlash(QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath()));
    const QString home = qEnvironmentVariable("VELLUMTONE_HOME");
    if (!home.isEmpty()) {
        f.settingsFolder = WithTrailingSlash(QDir::cleanPath(QFileInfo(home).absoluteFilePath()));
    } else if (QFileInfo(f.programFolder + TSettings::FileName()).isFile()) {
        f.settingsFolder = f.programFolder;
        f.portable = true;
    } else {
        // GenericConfigLocation follows $XDG_CONFIG_HOME, defaulting to ~/.config.
        f.settingsFolder =
            WithTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                              QStringLiteral("/vellumtone"));
    }
    f.scriptsFolder = f.settingsFolder + QStringLiteral("scripts/");
    if (!home.isEmpty() || f.portable) {
        f.stateFolder = f.settingsFolder + QStringLiteral("state/");
        f.cacheFolder = f.settingsFolder + QStringLiteral("cache/");
    } else {
        f.stateFolder = xdgFolder("XDG_STATE_HOME", QStringLiteral("/.local/state"));
        f.cacheFolder = xdgFolder("XDG_CACHE_HOME", QStringLiteral("/.cache"));
    }
    f.languageFolder = firstFolder(dataCandidates(f.programFolder, QStringLiteral("lang")));
    f.shippedScriptsFolder = firstFolder(dataCandidates(f.programFolder, QStringLiteral("scripts")));
    return f;
}

TAppFolders TAppFolders::ForApplication() {
    return Resolve(QCoreApplication::applicationDirPath());
}

QString TAppFolders::settingsFile() const {
    return settingsFolder + TSettings::FileName();
}

QStringList TAppFolders::seedScripts() const {
    QStringList copied;
    const QFileInfo settingsInfo(settingsFolder);
    // A plain file in the way is left alone: it may be the user's, and deleting it would
    // lose it. Without the folder nothing is seeded and settings are not saved.
    if (settingsInfo.exists() && !settingsInfo.isDir()) return copied;
    const bool firstRun = !settingsInfo.exists();
    if (!QDir().mkpath(scriptsFolder)) return copied;
    // A portable copy keeps its scripts beside the program: nothing to copy.
    if (sameFolder(scriptsFolder, shippedScriptsFolder)) return copied;
    if (!firstRun && QFileInfo::exists(scriptsFolder + MarkerScript())) return copied;

    const QStringList patterns = firstRun ? QStringList{QStringLiteral("*.tse"), QStringLiteral("*.tst")}
                                          : QStringList{QStringLiteral("*.tse")};
    const QDir source(shippedScriptsFolder);
    for (const QFileInfo& file : source.entryInfoList(patterns, QDir::Files, QDir::Name)) {
        const QString target = scriptsFolder + file.fileName();
        if (QFileInfo::exists(target)) continue;
        if (QFile::copy(file.absoluteFilePath(), target)) {
            // Installed data is often read-only; the user's copy must be editable.
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
            copied << file.fileName();
        }
    }
    return copied;
}
