#pragma once
// The program's settings: every key with its type and default, typed access, the history
// lists and the file-list column layout, loaded from and saved to the settings file as a
// whole. Values read from the file that do not fit their key (not a number, out of range,
// not one of the allowed texts) fall back to that key's default, key by key.

#include "app/ColumnLayout.h"
#include "app/IniDocument.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TSecretStore;

enum class TSettingType { Bool, Int, String };

struct TSettingKey {
    const char* section;
    const char* key;
    TSettingType type;
    const char* defaultValue;
    // Default when there is no settings file at all (nullptr: the same as defaultValue).
    const char* freshValue = nullptr;
    // Integers: the accepted range. Strings: allowed values separated by "|" (nullptr: any).
    int minimum = 0;
    int maximum = 0;
    const char* choices = nullptr;
};

class TSettings {
public:
    static constexpr int kHistoryLimit = 15;
    // Name of the settings file in the settings folder.
    static const QString& FileName();

    // Every key, in the order it is written.
    static const QList<TSettingKey>& Keys();
    // The history sections: folder paths, renamer patterns, generator schemes, ...
    static const QStringList& HistorySections();
    // Section and key of the proxy password; it lives in the secret store, never in the file.
    static const QString& ProxyPassSection();
    static const QString& ProxyPassKey();

    // secrets may be null: the proxy password then lives only in this object.
    explicit TSettings(TSecretStore* secrets = nullptr);

    // Reads the file; a missing file is not an error (the fresh defaults apply; fileExisted()
    // is false). Every key absent or unfit in the file takes its default.
    void load(const QString& path);
    // Takes a parsed document as the file's content (load() and tests).
    void loadFromDocument(const TIniDocument& document, bool fileExisted);
    // Writes every key and the history lists into the document read at load (so keys this
    // program does not know survive) and saves it.
    bool save(const QString& path, QString* error = nullptr);
    TIniDocument toDocument() const;

    bool fileExisted() const { return fFileExisted; }
    // Whether the settings file that was loaded gave this key a value (a default did not).
    bool isStored(const QString& section, const QString& key) const;

    bool boolValue(const QString& section, const QString& key) const;
    int intValue(const QString& section, const QString& key) const;
    QString stringValue(const QString& section, const QString& key) const;
    // Setters check the value like load does; a value that does not fit is refused (false).
    bool setBool(const QString& section, const QString& key, bool value);
    bool setInt(const QString& section, const QString& key, int value);
    bool setString(const QString& section, const QString& key, const QString& value);
    // Shorthands for section Settings.
    bool boolValue(const QString& key) const { return boolValue(QStringLiteral("Settings"), key); }
    int intValue(const QString& key) const { return intValue(QStringLiteral("Settings"), key); }
    QString stringValue(const QString& key) const { return stringValue(QStringLiteral("Settings"), key); }

    // Default of a key as text (fresh: the default without a settings file).
    static QString defaultText(const QString& section, const QString& key, bool fresh);
    static const TSettingKey* findKey(const QString& section, const QString& key);

    QStringList history(const QString& section) const { return fHistory.value(section); }
    void setHistory(const QString& section, const QStringList& entries);
    // Puts an entry first, removing an equal one further down.
    void addToHistory(const QString& section, const QString& entry);

    TColumnLayout columnLayout() const;
    void setColumnLayout(const TColumnLayout& layout);

    QString proxyPass() const;
    void setProxyPass(const QString& password);

private:
    static QString keyId(const QString& section, const QString& key);
    // The value's canonical text when it fits the key.
    static std::optional<QString> checked(const TSettingKey& key, const QString& text);

    TSecretStore* fSecrets;
    TIniDocument fDocument;
    QHash<QString, QString> fValues;
    QHash<QString, QStringList> fHistory;
    mutable QString fProxyPass;
    mutable bool fProxyPassLoaded = false;
    bool fProxyPassChanged = false;
    bool fFileExisted = false;
};
