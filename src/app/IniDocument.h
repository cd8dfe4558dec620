#pragma once
// A small in-memory INI document: sections in square brackets and key=value lines, read
// from and written to UTF-8 text as a whole. Section and key names compare without regard
// to case; the first of two equal keys wins, as it does when reading. Lines that are
// neither a section, a key nor blank (comments, garbage) are skipped when loading and are
// not written back. Blanks around a value are dropped unless the value is in double quotes,
// which are taken off (and put on again when writing a value that needs them).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TIniDocument {
public:
    void clear() { fSections.clear(); }

    // Replaces the content with the parsed text (a UTF-8 byte-order mark is skipped).
    void parse(const QByteArray& utf8);
    void parseText(const QString& text);
    // False when the file is missing or unreadable; the document is then empty.
    bool loadFromFile(const QString& path);

    QByteArray toUtf8() const;
    // Writes the whole document; an existing file is replaced through the safe rewrite.
    bool saveToFile(const QString& path, QString* error = nullptr) const;

    bool hasSection(const QString& section) const { return indexOfSection(section) >= 0; }
    bool hasKey(const QString& section, const QString& key) const;
    // The stored text, or fallback when the key is absent.
    QString value(const QString& section, const QString& key, const QString& fallback = {}) const;
    void setValue(const QString& section, const QString& key, const QString& value);
    void removeKey(const QString& section, const QString& key);
    void removeSection(const QString& section);

    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        QList<Entry> entries;
    };
    int indexOfSection(const QString& section) const;
    static int indexOfKey(const Section& section, const QString& key);

    QList<Section> fSections;
};
