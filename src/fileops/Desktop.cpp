/*
 * Desktop integration through Qt and the session D-Bus: opening files, revealing them in the file
 * manager and showing operation progress on the launcher. DesktopBus decides whether a session bus
 * is known to exist, and each D-Bus use checks isConnected on the connection it is given, then
 * falls back or does nothing. ShowInFileManager calls ShowItems asynchronously and opens the
 * containing folder when that call fails. TLauncherProgress listens to a TOperation and turns its
 * percentage changes and its finish into LauncherEntry Update signals.
 */
#include "fileops/Desktop.h"

#include "fileops/Operation.h"
#include "model/NativeName.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QVariantMap>

namespace {
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

// Returns everything before the last slash; a path with no slash, or only a leading one, gives
// "/", so "/a.mp3" gives "/".
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool openFolder(const QString& path, QString* error) {
    return OpenWithDefaultApp(folderOf(AbsolutePath(path)), error);
}
} // namespace

QDBusConnection DesktopBus() {
    // D-Bus itself would try to launch a bus for an X display that has none.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A bus counts as known when its address is set or the runtime folder holds a "bus" entry;
    // only then is sessionBus asked to connect.
    const bool known =
        !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") ||
        (!runtime.isEmpty() && QFile::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")));
    // A named connection that was never opened is not connected, so callers take their fallback.
    if (!known) return QDBusConnection(QStringLiteral("vellumtone-no-bus"));
    return QDBusConnection::sessionBus();
}

QUrl FileUrl(const QString& path) {
    // The native bytes are percent-encoded with '/' kept, so names that are not valid UTF-8 still
    // round-trip; StrictMode rejects malformed input.
    return QUrl::fromEncoded("file://" + NativeName(AbsolutePath(path)).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

bool OpenWithDefaultApp(const QString& path, QString* error) {
    if (QDesktopServices::openUrl(FileUrl(path))) return true;
    if (error) *error = QStringLiteral("The desktop could not open %1").arg(DisplayName(path));
    return false;
}

void ShowInFileManager(const QString& path, const QDBusConnection& bus,
                       std::function<void(bool byFileManager, const QString& error)> done) {
    const auto fallBack = [path, done] {
        QString error;
        openFolder(path, &error);
        if (done) done(false, error);
    };
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                       kFileManagerService, QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty here.
    call << QStringList{QString::fromLatin1(FileUrl(path).toEncoded())} << QString();
    // Asynchronous: a file manager started for the call may take a while to answer.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // The watcher is the context object, so the connection ends with it; deleteLater frees it only
    // after this slot returns, which keeps the isError call valid.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, fallBack, done] {
        watcher->deleteLater();
        if (watcher->isError()) {
            fallBack();
            return;
        }
        if (done) done(true, QString());
    });
}

TLauncherProgress::TLauncherProgress(TOperation& operation, const QDBusConnection& bus,
                                     const QString& desktopFile, QObject* parent)
    : QObject(parent), fOperation(operation), fBus(bus),
      fAppUri(QStringLiteral("application://") + desktopFile) {
    connect(&fOperation, &TOperation::ProgressChanged, this, &TLauncherProgress::progressChanged);
    connect(&fOperation, &TOperation::Finished, this, &TLauncherProgress::finished);
}

void TLauncherProgress::progressChanged() {
    // An operation without a total has no progress a launcher could show.
    const int percent = fOperation.IsRunning() ? fOperation.Percent() : -1;
    // An unchanged percentage sends nothing.
    if (percent < 0 || percent == fShownPercent) return;
    fShownPercent = percent;
    send(percent / 100.0, true);
}

void TLauncherProgress::finished() {
    // If nothing was shown there is nothing to hide; otherwise the entry is reset to 0 and hidden.
    if (fShownPercent < 0) return;
    fShownPercent = -1;
    send(0.0, false);
}

void TLauncherProgress::send(double progress, bool visible) {
    if (!fBus.isConnected()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(fAppUri)), kLauncherInterface,
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), progress);
    properties.insert(QStringLiteral("progress-visible"), visible);
    signal << fAppUri << properties;
    fBus.send(signal);
}
