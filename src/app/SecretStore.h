#pragma once
// Where secrets (the proxy password, service tokens) live: the desktop keyring through
// the Secret Service when one answers, otherwise only in memory for this session.
// Secrets never go to the settings file.

#include <QHash>
#include <QString>
#include <memory>

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // Empty when nothing is stored under the key.
    virtual QString read(const QString& key) = 0;
    // An empty secret removes the entry. False when it could only be kept for the session.
    virtual bool write(const QString& key, const QString& secret) = 0;
    // True when secrets written here outlive the process.
    virtual bool persistent() const = 0;
};

// Keeps secrets in memory only.
class TSessionSecretStore : public TSecretStore {
public:
    QString read(const QString& key) override { return fSecrets.value(key); }
    bool write(const QString& key, const QString& secret) override;
    bool persistent() const override { return false; }

private:
    QHash<QString, QString> fSecrets;
};

// The desktop keyring. Availability is probed once, cheaply (is there a session bus, and does
// it offer a secret service?), and every keyring call waits at most timeoutMs; a keyring that
// is missing, refuses or does not answer in time turns the store into a session store, so
// start-up and exit never hang on it. Without a running QCoreApplication, or when the
// environment sets VELLUMTONE_NO_KEYRING=1, the keyring is not used at all.
class TKeyringSecretStore : public TSecretStore {
public:
    explicit TKeyringSecretStore(const QString& service = QStringLiteral("vellumtone"), int timeoutMs = 3000);
    QString read(const QString& key) override;
    bool write(const QString& key, const QString& secret) override;
    bool persistent() const override { return keyringUsable(); }
    // True while the keyring is believed to work.
    bool keyringUsable() const;

private:
    bool probe() const;

    QString fService;
    int fTimeoutMs;
    mutable int fAvailable = -1; // -1 not probed yet, 0 no, 1 yes
    QHash<QString, QString> fSession;
    QHash<QString, bool> fLoaded;
};

std::unique_ptr<TSecretStore> CreateDefaultSecretStore();
