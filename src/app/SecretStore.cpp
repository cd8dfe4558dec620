/*
 * Implements two secret stores: a plain in-memory map, and a keyring store that mirrors every
 * value in its own session map and reaches the desktop keyring through QtKeychain jobs. The
 * keyring store probes availability on first need and caches the answer in fAvailable. Any timeout
 * or keyring error sets it to 0, and from then on reads and writes use only the session map. Each
 * keyring call goes through runJob, which waits in a local event loop for at most the store's
 * timeout.
 */
#include "app/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#ifdef VELLUM_HAVE_KEYCHAIN
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <qt6keychain/keychain.h>
#endif

bool TSessionSecretStore::write(const QString& key, const QString& secret) {
    if (secret.isEmpty())
        fSecrets.remove(key);
    else
        fSecrets.insert(key, secret);
    // Always false, because an in-memory value never outlives the process.
    return false;
}

TKeyringSecretStore::TKeyringSecretStore(const QString& service, int timeoutMs)
    : fService(service), fTimeoutMs(timeoutMs) {}

bool TKeyringSecretStore::keyringUsable() const {
    // The probe runs at most once; read and write later set fAvailable to 0 on failure, so a
    // keyring that failed once is never asked again.
    if (fAvailable < 0) fAvailable = probe() ? 1 : 0;
    return fAvailable == 1;
}

bool TKeyringSecretStore::probe() const {
#ifdef VELLUM_HAVE_KEYCHAIN
    if (qEnvironmentVariable("VELLUMTONE_NO_KEYRING") == QLatin1String("1")) return false;
    // QtDBus and the event loop in runJob both need an application object.
    if (!QCoreApplication::instance()) return false;
    // Without a session bus the keychain library would try (and maybe wait on) every
    // backend in turn; asking the bus first is fast and tells the same.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QString secrets = QStringLiteral("org.freedesktop.secrets");
    // Accepted in order: a running Secret Service, then one the bus can start on demand, then a
    // KWallet daemon under either name.
    if (bus.interface()->isServiceRegistered(secrets)) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (activatable.isValid() && activatable.value().contains(secrets)) return true;
    for (const char* wallet : {"org.kde.kwalletd5", "org.kde.kwalletd6"})
        if (bus.interface()->isServiceRegistered(QString::fromLatin1(wallet))) return true;
    return false;
#else
    return false;
#endif
}

#ifdef VELLUM_HAVE_KEYCHAIN
namespace {
// Runs a keychain job and waits for it at most timeoutMs. The job deletes itself when it
// ends; if it outlives the wait, its late answer goes nowhere.
bool runJob(QKeychain::Job* job, int timeoutMs, QKeychain::Error* error, QString* text) {
    QEventLoop loop;
    bool finished = false;
    // Connection context: guard is destroyed when the function returns, which drops the
    // connection, so a job that finishes after the timeout cannot write into these locals.
    QObject guard;
    QObject::connect(job, &QKeychain::Job::finished, &guard, [&](QKeychain::Job* done) {
        finished = true;
        *error = done->error();
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) *text = reader->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->start();
    // Skips the loop if finished was already set while start() ran; otherwise the loop ends on the
    // finished signal or on the timeout, whichever comes first.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}
} // namespace
#endif

QString TKeyringSecretStore::read(const QString& key) {
    // After the first attempt for a key, or with no keyring, the session map answers; an absent
    // key yields an empty string.
    if (fLoaded.value(key) || !keyringUsable()) return fSession.value(key);
    // Marked before asking, so a failed or timed-out lookup is never retried for this key.
    fLoaded.insert(key, true);
#ifdef VELLUM_HAVE_KEYCHAIN
    auto* job = new QKeychain::ReadPasswordJob(fService);
    job->setInsecureFallback(false);
    job->setKey(key);
    QKeychain::Error error = QKeychain::NoError;
    QString text;
    // A timeout, or any error other than a missing entry, disables the keyring for the rest of the
    // run; a missing entry keeps it usable and leaves the key empty.
    if (!runJob(job, fTimeoutMs, &error, &text)) {
        fAvailable = 0;
    } else if (error == QKeychain::NoError) {
        fSession.insert(key, text);
    } else if (error != QKeychain::EntryNotFound) {
        fAvailable = 0;
    }
#endif
    return fSession.value(key);
}

bool TKeyringSecretStore::write(const QString& key, const QString& secret) {
    // A written key counts as loaded, so a later read returns this value instead of asking the
    // keyring.
    fLoaded.insert(key, true);
    if (secret.isEmpty())
        fSession.remove(key);
    else
        fSession.insert(key, secret);
    // The session map is updated before this check, so the value lasts for the session even when
    // the keyring is missing or fails.
    if (!keyringUsable()) return false;
#ifdef VELLUM_HAVE_KEYCHAIN
    QKeychain::Job* job = nullptr;
    if (secret.isEmpty()) {
        auto* remover = new QKeychain::DeletePasswordJob(fService);
        remover->setKey(key);
        job = remover;
    } else {
        auto* writer = new QKeychain::WritePasswordJob(fService);
        writer->setKey(key);
        writer->setTextData(secret);
        job = writer;
    }
    job->setInsecureFallback(false);
    QKeychain::Error error = QKeychain::NoError;
    QString unused;
    if (!runJob(job, fTimeoutMs, &error, &unused)) {
        fAvailable = 0;
        return false;
    }
    // Deleting a key the keyring never held counts as success.
    if (error == QKeychain::NoError || (secret.isEmpty() && error == QKeychain::EntryNotFound)) return true;
    fAvailable = 0;
#endif
    return false;
}

std::unique_ptr<TSecretStore> CreateDefaultSecretStore() {
    // Uses the constructor's default service name and timeout; the keyring is probed on first use,
    // not here.
    return std::make_unique<TKeyringSecretStore>();
}
