#pragma once
// Language files: every user-visible text of the window comes from a replaceable "*.lng"
// file in the language folder (section "info" describes the file, section "data" holds one
// text per key). A text missing from the chosen file is taken from English.lng.

#include "app/IniDocument.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class TLanguage {
public:
    static const QString& FallbackName(); // "English"

    // Base names of the "*.lng" files of the folder, sorted; "English" alone when none.
    static QStringList Languages(const QString& folder);
    // The name when its file is in the folder, else "English".
    static QString Resolve(const QString& folder, const QString& name);

    // Reads the chosen language (resolved as above) and English.lng. False when neither
    // could be read; every text is then empty.
    bool load(const QString& folder, const QString& name);
    // Reads the texts from memory (tests): chosen file and fallback file contents.
    void loadFromBytes(const QByteArray& chosen, const QByteArray& fallback, const QString& name);

    // The text of a key: from the chosen file, else (for the generator's pattern hint) the
    // renamer's pattern hint of the chosen file, else English.lng. Empty when no file has it.
    QString text(const QString& key) const;
    // The text with its %d / %s / %n:d placeholders filled; see FormatText.
    QString format(const QString& key, const QVariantList& args) const { return FormatText(text(key), args); }

    QString name() const { return fName; }
    int codePage() const { return fCodePage; }
    QString version() const { return fVersion; }
    // "" for a current file, "Outdated 5.0.<version>" or "Badly outdated < 5.0" for old ones.
    QString versionLabel() const;
    QString localName() const { return fChosen.value(QStringLiteral("info"), QStringLiteral("lang_local")); }
    // "[ " + the language's own name + " ]", or empty when the file gives none.
    QString localLabel() const;
    QString authorName() const {
        return fChosen.value(QStringLiteral("info"), QStringLiteral("lang_author_name"));
    }
    QString authorMail() const {
        return fChosen.value(QStringLiteral("info"), QStringLiteral("lang_author_mail"));
    }
    QString authorWww() const {
        return fChosen.value(QStringLiteral("info"), QStringLiteral("lang_author_www"));
    }
    QString info() const { return fChosen.value(QStringLiteral("info"), QStringLiteral("lang_info")); }

    // Fills printf-like placeholders the way language texts use them: %d %u %x %s with an
    // optional argument index ("%1:d"), width and precision ("%.2d"), and "%%". The format
    // comes from a file, so it is never handed to printf: a placeholder without an argument
    // turns into nothing and unknown ones stay as they are.
    static QString FormatText(const QString& format, const QVariantList& args);

private:
    // Decodes a language file: UTF-8 when it is valid UTF-8 (or has a BOM), else the code
    // page the file names in lang_codepage, else the ANSI code page.
    static TIniDocument parseFile(const QByteArray& bytes);
    void readInfo();

    TIniDocument fChosen;
    TIniDocument fFallback;
    QString fName;
    QString fVersion;
    int fCodePage = 0;
};
