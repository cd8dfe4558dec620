/*
 * Holds the folders, a secret store and the settings for one run, and drives their start and end.
 * The constructor falls back to the default secret store when none is given, and the settings are
 * built with that store, so fSecrets must stay declared before fSettings. start() seeds the
 * scripts, lists the languages, loads the settings and applies the language. startWithoutWindow()
 * only loads them and marks the session read-only, so finish() then writes nothing. Each start
 * path runs at most once, and finish() tries to save at most once.
 */
#include "app/AppSession.h"

#include "app/SecretStore.h"
#include "model/CodePages.h"
#include "service/CoverArt.h"
#include "service/ReadMetaData.h"
#include "service/ServiceOptions.h"

#include <QDir>
#include <QFileInfo>

TAppSession::TAppSession(const TAppFolders& folders, std::unique_ptr<TSecretStore> secrets)
    : fFolders(folders), fSecrets(secrets ? std::move(secrets) : CreateDefaultSecretStore()),
      fSettings(fSecrets.get()) {}

TAppSession::~TAppSession() = default;

// Any path that is not an existing folder, including one that does not exist, is taken as a file:
// "/music/a.mp3" gives "/music/", and "/music" (a folder) gives "/music/".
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
    loadSettings();
    // The saved name is resolved against the language folder and the result is written back, so
    // the next save keeps the language that was actually loaded.
    const QString language =
        TLanguage::Resolve(fFolders.languageFolder, fSettings.stringValue(QStringLiteral("Language")));
    fSettings.setString(QStringLiteral("Settings"), QStringLiteral("Language"), language);
    fLanguage.load(fFolders.languageFolder, language);
}

void TAppSession::startWithoutWindow() {
    if (fStarted) return;
    fStarted = true;
    fReadOnly = true;
    loadSettings();
}

void TAppSession::loadSettings() {
    fSettings.load(fFolders.settingsFile());
    // A code page this system cannot convert is refused there; the setting follows.
    SetAnsiCodePage(fSettings.intValue(QStringLiteral("AnsiCodePage")));
    fSettings.setInt(QStringLiteral("Settings"), QStringLiteral("AnsiCodePage"), AnsiCodePage());
    applyServiceSettings();
}

void TAppSession::applyServiceSettings() {
    // The modes are stored one higher than the values the services use.
    SetReadMode(fSettings.intValue(QStringLiteral("tag_rd")) - 1);
    TServiceOptions options;
    // For example, a stored tag_wr of 1 reaches the services as write mode 0.
    options.WriteMode = fSettings.intValue(QStringLiteral("tag_wr")) - 1;
    options.KeepDate = fSettings.boolValue(QStringLiteral("KeepDate"));
    options.RespectReadOnly = fSettings.boolValue(QStringLiteral("RespectReadOnly"));
    options.ID3v2Unicode = fSettings.intValue(QStringLiteral("ID3v2_unicode"));
    options.VorbisBand = fSettings.stringValue(QStringLiteral("VorbisBand"));
    options.VorbisCover = fSettings.intValue(QStringLiteral("VorbisCover"));
    SetServiceOptions(options);
    TCoverOptions cover;
    cover.mode = fSettings.intValue(QStringLiteral("CoverMode"));
    cover.width = fSettings.stringValue(QStringLiteral("CoverWidth"));
    cover.height = fSettings.stringValue(QStringLiteral("CoverHeight"));
    cover.quality = fSettings.intValue(QStringLiteral("CoverQuality"));
    SetCoverOptions(cover);
}

bool TAppSession::finish(QString* error) {
    // Returns true without saving when the session never started, already finished or is
    // read-only. fFinished is set before the write, so after a failed save a second call returns
    // true without retrying.
    if (!fStarted || fFinished || fReadOnly) return true;
    fFinished = true;
    // The settings folder may not exist yet, for instance when seeding could not create it, so it
    // is made here before the file is written.
    if (!QDir().mkpath(fFolders.settingsFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create the settings folder %1").arg(fFolders.settingsFolder);
        return false;
    }
    return fSettings.save(fFolders.settingsFile(), error);
}
