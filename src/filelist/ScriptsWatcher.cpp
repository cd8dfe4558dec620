#include "filelist/ScriptsWatcher.h"

#include <QDir>
#include <QFileInfo>

TScriptsWatcher::TScriptsWatcher(QObject* parent) : QObject(parent) {
    fSettle.setSingleShot(true);
    connect(&fSettle, &QTimer::timeout, this, [this] {
        rearm();
        emit Changed();
    });
    // The folder reports names coming and going; each file reports its own rewrites.
    connect(&fWatcher, &QFileSystemWatcher::directoryChanged, this, &TScriptsWatcher::somethingChanged);
    connect(&fWatcher, &QFileSystemWatcher::fileChanged, this, &TScriptsWatcher::somethingChanged);
}

bool TScriptsWatcher::Watch(const QString& folder, int settleMs) {
    Stop();
    fFolder = folder;
    fSettle.setInterval(settleMs);
    if (!QFileInfo(folder).isDir()) return false;
    fWatcher.addPath(folder);
    rearm();
    return true;
}

void TScriptsWatcher::Stop() {
    fSettle.stop();
    const QStringList paths = fWatcher.files() + fWatcher.directories();
    if (!paths.isEmpty()) fWatcher.removePaths(paths);
}

void TScriptsWatcher::somethingChanged() {
    // Saving a file is often several events (truncate, write, rename); report it once.
    fSettle.start();
}

void TScriptsWatcher::rearm() {
    if (fFolder.isEmpty()) return;
    if (!fWatcher.directories().contains(fFolder) && QFileInfo(fFolder).isDir()) fWatcher.addPath(fFolder);
    // A file replaced by rename drops out of the watch; watch the current set again.
    const QStringList watched = fWatcher.files();
    if (!watched.isEmpty()) fWatcher.removePaths(watched);
    QStringList files;
    const QDir dir(fFolder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) files << dir.filePath(name);
    if (!files.isEmpty()) fWatcher.addPaths(files);
}
