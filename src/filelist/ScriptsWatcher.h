#pragma once
// Watches the scripts folder (not its subfolders) for files added, removed, renamed or
// rewritten, and reports each burst of changes once so the export scripts are reloaded.

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

class TScriptsWatcher : public QObject {
    Q_OBJECT
public:
    explicit TScriptsWatcher(QObject* parent = nullptr);

    // Starts watching a folder (a missing folder is watched once it appears on the next
    // Watch). settleMs: quiet time before Changed is reported.
    bool Watch(const QString& folder, int settleMs = 200);
    void Stop();
    QString Folder() const { return fFolder; }

signals:
    // On the thread that owns the watcher (the window's): reload the scripts now.
    void Changed();

private:
    void rearm();
    void somethingChanged();

    QFileSystemWatcher fWatcher;
    QTimer fSettle;
    QString fFolder;
};
