/*
 * Keeps an INI file as an ordered list of sections, each an ordered list of key and value entries,
 * and converts it to and from UTF-8 text. parse strips a byte-order mark and passes the decoded
 * text to parseText, which rebuilds every section from scratch. The accessors locate sections and
 * keys by linear, case-insensitive search. toUtf8 writes them back in stored order, and saveToFile
 * writes through TFileRewrite for an existing file or QSaveFile for a new one.
 */
#include "app/IniDocument.h"

#include "model/FileRewrite.h"
#include "model/InputFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {
// A value is one line of the file: a line break inside it would start new keys or
// sections when the file is read again.
QString oneLine(const QString& text) {
    // Each CR or LF becomes one space, so "a\r\nb" is written as "a  b".
    QString result = text;
    for (QChar& c : result)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return result;
}

// Blanks around a value would be lost on reading, so such values (and values that are
// themselves in quotes) are written in double quotes, which reading takes off again.
QString quoted(const QString& value) {
    // The two-character minimum stops a lone `"` from counting as a quoted pair. For example, ` x`
    // is written `" x"`, and `"x"` is written `""x""`, which unquoted turns back into `"x"`.
    const bool quotedAlready =
        value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'));
    if (value != value.trimmed() || quotedAlready) return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString unquoted(const QString& value) {
    // Only one outer pair of quotes is removed.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}
} // namespace

void TIniDocument::parse(const QByteArray& utf8) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QByteArray bytes = utf8;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    parseText(decoder.decode(bytes));
}

void TIniDocument::parseText(const QString& text) {
    // current stays -1 until the first section header, so keys above any header are dropped.
    fSections.clear();
    int current = -1;
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        const QString line = text.mid(pos, end - pos).trimmed();
        // Step over \n, \r or \r\n.
        pos = end + 1;
        if (end < size && text[end] == QLatin1Char('\r') && pos < size && text[pos] == QLatin1Char('\n'))
            ++pos;

        // Lines are trimmed first, so indented comments are skipped too.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' is ignored, and later keys keep going into the previous
            // section. Any text after ']' is ignored.
            if (close < 0) continue;
            const QString name = line.mid(1, close - 1).trimmed();
            // A repeated header, in any case, reopens the existing section and merges into it. The
            // first spelling of the name is kept.
            current = indexOfSection(name);
            if (current < 0) {
                fSections.append(Section{name, {}});
                current = int(fSections.size() - 1);
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A missing '=' or an '=' in the first column is not a key. Only the first '=' splits, so
        // "a=b=c" gives key "a" and value "b=c".
        if (eq <= 0 || current < 0) continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) continue;
        Section& section = fSections[current];
        // The first occurrence of a key wins, and later duplicates are dropped.
        if (indexOfKey(section, key) >= 0) continue;
        section.entries.append(Entry{key, unquoted(line.mid(eq + 1).trimmed())});
    }
}

bool TIniDocument::loadFromFile(const QString& path) {
    // Clearing first leaves the document empty when reading fails.
    fSections.clear();
    const TInputFile input = ReadInputFile(path, InputLimit::kSettings);
    if (!input.Ok()) return false;
    parse(input.Bytes);
    return true;
}

QByteArray TIniDocument::toUtf8() const {
    QString text;
    for (const Section& section : fSections) {
        // A blank line separates sections. An empty section is still written as its header alone.
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += QLatin1Char('[') + section.name + QLatin1String("]\n");
        for (const Entry& entry : section.entries)
            text += entry.key + QLatin1Char('=') + quoted(oneLine(entry.value)) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool TIniDocument::saveToFile(const QString& path, QString* error) const {
    const QByteArray bytes = toUtf8();
    if (QFileInfo::exists(path)) {
        TFileRewrite rewrite(path);
        // On failure the rewrite is aborted and its error text is passed on.
        if (rewrite.open() && rewrite.write(bytes) && rewrite.commit()) return true;
        if (error) *error = rewrite.errorString();
        rewrite.abort();
        return false;
    }
    QSaveFile file(path);
    // A short write counts as failure, and nothing is committed.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
}

int TIniDocument::indexOfSection(const QString& section) const {
    for (int i = 0; i < fSections.size(); ++i)
        if (fSections[i].name.compare(section, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int TIniDocument::indexOfKey(const Section& section, const QString& key) {
    for (int i = 0; i < section.entries.size(); ++i)
        if (section.entries[i].key.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

bool TIniDocument::hasKey(const QString& section, const QString& key) const {
    const int s = indexOfSection(section);
    return s >= 0 && indexOfKey(fSections[s], key) >= 0;
}

QString TIniDocument::value(const QString& section, const QString& key, const QString& fallback) const {
    const int s = indexOfSection(section);
    if (s < 0) return fallback;
    const int k = indexOfKey(fSections[s], key);
    return k < 0 ? fallback : fSections[s].entries[k].value;
}

void TIniDocument::setValue(const QString& section, const QString& key, const QString& value) {
    int s = indexOfSection(section);
    if (s < 0) {
        // A new section is appended with the caller's spelling. An existing key keeps its stored
        // spelling, and only its value changes.
        fSections.append(Section{section, {}});
        s = int(fSections.size() - 1);
    }
    Section& target = fSections[s];
    const int k = indexOfKey(target, key);
    if (k < 0)
        target.entries.append(Entry{key, value});
    else
        target.entries[k].value = value;
}

void TIniDocument::removeKey(const QString& section, const QString& key) {
    const int s = indexOfSection(section);
    // A missing section or key makes this a no-op.
    if (s < 0) return;
    const int k = indexOfKey(fSections[s], key);
    if (k >= 0) fSections[s].entries.removeAt(k);
}

void TIniDocument::removeSection(const QString& section) {
    const int s = indexOfSection(section);
    if (s >= 0) fSections.removeAt(s);
}

QStringList TIniDocument::sections() const {
    QStringList result;
    for (const Section& section : fSections) result << section.name;
    return result;
}

QStringList TIniDocument::keys(const QString& section) const {
    QStringList result;
    const int s = indexOfSection(section);
    if (s >= 0)
        for (const Entry& entry : fSections[s].entries) result << entry.key;
    return result;
}
