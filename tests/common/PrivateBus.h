#pragma once
// A session bus of the test's own: a dbus-daemon started for the test and ended with it.
// ok() is false when dbus-daemon is not installed.

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace testutil {

class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        fProcess.start(daemon, {"--session", "--nofork", "--print-address=1"});
        if (!fProcess.waitForStarted(5000) || !fProcess.waitForReadyRead(5000)) return;
        fAddress = QString::fromUtf8(fProcess.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : fNames) QDBusConnection::disconnectFromBus(name);
        fProcess.kill();
        fProcess.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool ok() const { return !fAddress.isEmpty(); }
    // For programs the test starts (DBUS_SESSION_BUS_ADDRESS).
    QString address() const { return fAddress; }
    // A new connection to the bus (each one is another client).
    QDBusConnection connect(const QString& name) {
        fNames << name;
        return QDBusConnection::connectToBus(fAddress, name);
    }

private:
    QProcess fProcess;
    QString fAddress;
    QStringList fNames;
};

} // namespace testutil
