#pragma once
// What the desktop does for the file list: open a file with its default application, show it
// selected in the file manager, and mirror the running operation's progress on the
// program's launcher (taskbar, dock). Each works where the desktop offers it and quietly
// does less elsewhere: without a D-Bus session, or with nobody listening, there is no error.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class TOperation;

// The desktop session's bus when there is one; a bus that is not connected otherwise. It
// never starts a bus (as D-Bus would on an X display without one).
QDBusConnection DesktopBus();

// file:// URL of a path, raw bytes of the name kept (percent-encoded).
QUrl FileUrl(const QString& path);

// Opens the file with the application the desktop gives its type. False with *error when
// the desktop could not be asked.
bool OpenWithDefaultApp(const QString& path, QString* error = nullptr);

// Asks the file manager to show the file selected (org.freedesktop.FileManager1.ShowItems
// on bus); where none answers, opens the file's folder with the default application
// instead. done, when given, learns on the caller's thread what happened: byFileManager
// true when the file manager took it, error non-empty when neither worked.
void ShowInFileManager(const QString& path, const QDBusConnection& bus,
                       std::function<void(bool byFileManager, const QString& error)> done = {});

// Mirrors an operation's progress on the program's launcher entry: the
// com.canonical.Unity.LauncherEntry "Update" signal that docks and task managers listen to
// (progress 0..1, progress-visible). Sends nothing when the bus is not connected, and only
// when the shown percentage changes.
class TLauncherProgress : public QObject {
    Q_OBJECT
public:
    // desktopFile: the program's .desktop file name, which names its launcher.
    TLauncherProgress(TOperation& operation, const QDBusConnection& bus,
                      const QString& desktopFile = QStringLiteral("vellumtone.desktop"),
                      QObject* parent = nullptr);

private:
    void progressChanged();
    void finished();
    void send(double progress, bool visible);

    TOperation& fOperation;
    QDBusConnection fBus;
    QString fAppUri;
    int fShownPercent = -1;
};
