#pragma once
// The program's life around its settings: resolve the folders, seed the scripts folder,
// load the settings, apply the ANSI code page and the language at start; save the settings
// once at exit. The window holds one of these and only shows what it gives.

#include "app/AppFolders.h"
#include "app/Language.h"
#include "app/SecretStore.h"
#include "app/Settings.h"

#include <QString>
#include <memory>

class TAppSession {
public:
    // secrets: null for the desktop keyring (with its session-only fallback).
    explicit TAppSession(const TAppFolders& folders, std::unique_ptr<TSecretStore> secrets = nullptr);
    ~TAppSession();

    // The folder to open at start from the command-line argument: the argument when it is a
    // folder, else the folder of the file it names; empty when there is none.
    static QString StartFolderFromArgument(const QString& argument);

    void start();
    // The command line's start: loads the settings file and hands the services the same
    // settings the window would (code page, read and write modes, ID3v2 text encoding, ...).
    // No language, no seeding, and finish() never writes the file: a command reads the
    // settings, its flags override them for that run only.
    void startWithoutWindow();
    // Saves the settings; false (with a reason) when the file could not be written.
    bool finish(QString* error = nullptr);

    const TAppFolders& folders() const { return fFolders; }
    TSettings& settings() { return fSettings; }
    const TSettings& settings() const { return fSettings; }
    const TLanguage& language() const { return fLanguage; }
    QStringList languages() const { return fLanguages; }
    QStringList seededScripts() const { return fSeeded; }

    QString startFolder() const { return fStartFolder; }
    void setStartFolder(const QString& folder) { fStartFolder = folder; }

private:
    TAppFolders fFolders;
    std::unique_ptr<TSecretStore> fSecrets;
    TSettings fSettings;
    TLanguage fLanguage;
    QStringList fLanguages;
    QStringList fSeeded;
    QString fStartFolder;
    // Hands the reading and writing settings to the services.
    void applyServiceSettings();

    // Loads the file and applies what the services use.
    void loadSettings();

    bool fStarted = false;
    bool fFinished = false;
    bool fReadOnly = false;
};
