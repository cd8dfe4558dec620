#pragma once
// Where the program finds its files. Every folder is kept with a trailing "/".
//  - settings folder: $VELLUMTONE_HOME when set; else the program folder when it holds a
//    settings file (a portable copy); else $XDG_CONFIG_HOME/vellumtone/;
//  - scripts folder: "scripts/" inside the settings folder;
//  - state folder (the journal of pending file writes): "state/" inside $VELLUMTONE_HOME
//    when set, or beside the program of a portable copy; else $XDG_STATE_HOME/vellumtone/
//    (default ~/.local/state/vellumtone/);
//  - cache folder (the record cache, which may be deleted at any time): "cache/" inside
//    $VELLUMTONE_HOME when set, or beside the program of a portable copy; else
//    $XDG_CACHE_HOME/vellumtone/ (default ~/.cache/vellumtone/);
//  - shipped data (language files, the scripts a first run copies): beside the program,
//    else the installed share/vellumtone/, else the source tree's data folder.

#include <QString>
#include <QStringList>

class TAppFolders {
public:
    // Resolves every folder for a program living in programFolder.
    static TAppFolders Resolve(const QString& programFolder);
    // For the running program.
    static TAppFolders ForApplication();

    QString programFolder;
    QString settingsFolder;
    QString scriptsFolder;
    QString stateFolder;
    QString cacheFolder;
    QString languageFolder;
    QString shippedScriptsFolder;
    bool portable = false;

    QString settingsFile() const;
    // The undo journal of the last command that changed files, shared by the window and the CLI.
    QString undoJournalFolder() const { return stateFolder + QStringLiteral("undo"); }
    // The record cache's file, shared by the window and the CLI.
    QString recordCacheFile() const { return cacheFolder + QStringLiteral("records.sqlite"); }

    // First run: creates the settings and scripts folders and copies the shipped scripts.
    // When the folders exist but the scripts folder lacks the album-list export script,
    // the shipped export scripts are copied. Existing files are never replaced. Returns the
    // names copied; failures are ignored (the program runs without scripts).
    QStringList seedScripts() const;

    // The base name of the export script whose absence marks a scripts folder to refill.
    static const QString& MarkerScript();
};

// Folder + "/" unless it already ends in one; empty stays empty.
QString WithTrailingSlash(const QString& folder);
