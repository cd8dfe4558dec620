#include "app/AppSession.h"

#include "app/SecretStore.h"
#include "model/TextHelpers.h"

#include <QDir>
#include <QFileInfo>

TAppSession::TAppSession(const TAppFolders& folders, std::unique_ptr<TSecretStore> secrets)
    : fFolders(folders), fSecrets(secrets ? std::move(secrets) : CreateDefaultSecretStore()),
      fSettings(fSecrets.get()) {}

TAppSession::~TAppSession() = default;

QString TAppSession::StartFolderFromArgument(const QString& argument) {
    if (argument.isEmpty()) return {};
    const QFileInfo info(argument);
    if (info.isDir()) return WithTrailingSlash(QDir::cleanPath(info.absoluteFilePath()));
    return WithTrailingSlash(QDir::cleanPath(info.absolutePath()));
}

void TAppSession::start() {
    if (fStarted) return;
    fStarted = true;
    fSeeded = fFolders.seedScripts();
    fLanguages = TLanguage::Languages(fFolders.languageFolder);
    fSettings.load(fFolders.settingsFile());
    // A code page this system cannot convert is refused there; the setting follows.
    SetAnsiCodePage(fSettings.intValue(QStringLiteral("AnsiCodePage")));
    fSettings.setInt(QStringLiteral("Settings"), QStringLiteral("AnsiCodePage"), AnsiCodePage());
    const QString language =
        TLanguage::Resolve(fFolders.languageFolder, fSettings.stringValue(QStringLiteral("Language")));
    fSettings.setString(QStringLiteral("Settings"), QStringLiteral("Language"), language);
    fLanguage.load(fFolders.languageFolder, language);
}

bool TAppSession::finish(QString* error) {
    if (!fStarted || fFinished) return true;
    fFinished = true;
    if (!QDir().mkpath(fFolders.settingsFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create the settings folder %1").arg(fFolders.settingsFolder);
        return false;
    }
    return fSettings.save(fFolders.settingsFile(), error);
}
