/*
 * Loads a chosen language file and English.lng into two INI documents, and answers each text
 * lookup from the chosen one first, then the fallback. load resolves the name and reads both files
 * within the settings size limit, then hands the bytes to loadFromBytes. That parses each file
 * through parseFile, which tries UTF-8 with a BOM, then plain UTF-8, then the file's own code
 * page, and finally reads the info section. FormatText is the small printf-like filler behind
 * format.
 */
#include "app/Language.h"

#include "model/CodePages.h"
#include "model/InputFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
const QString kData = QStringLiteral("data");
const QString kInfo = QStringLiteral("info");
const QString kExtension = QStringLiteral(".lng");

QByteArray readAll(const QString& path) {
    // Language files are a few tens of KB; a huge file is not one.
    return ReadInputFile(path, InputLimit::kSettings).Bytes;
}
} // namespace

const QString& TLanguage::FallbackName() {
    static const QString name = QStringLiteral("English");
    return name;
}

QStringList TLanguage::Languages(const QString& folder) {
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        names << file.completeBaseName();
    // The list is never empty, even for a folder without language files.
    if (names.isEmpty()) names << FallbackName();
    return names;
}

QString TLanguage::Resolve(const QString& folder, const QString& name) {
    // A name holding a path separator could point outside the folder, so it is replaced by the
    // fallback.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return FallbackName();
    return QFileInfo(QDir(folder).filePath(name + kExtension)).isFile() ? name : FallbackName();
}

TIniDocument TLanguage::parseFile(const QByteArray& bytes) {
    TIniDocument document;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        document.parse(bytes);
        return document;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // hasError reflects the whole buffer, so a single invalid sequence sends the file to the 8-bit
    // path.
    if (!utf8.hasError()) {
        document.parseText(text);
        return document;
    }
    // An 8-bit file: its code page is named inside it, in plain ASCII.
    TIniDocument probe;
    // Latin-1 maps every byte to one character, so the ASCII key can be read whatever the real
    // code page is.
    probe.parseText(QString::fromLatin1(bytes));
    bool ok = false;
    const int codePage = probe.value(kInfo, QStringLiteral("lang_codepage")).toInt(&ok);
    QString decoded;
    if (ok && codePage > 0) decoded = DecodeCodePage(bytes, codePage);
    // When DecodeCodePage gives nothing, because there is no page or the page is not decoded, the
    // ANSI decoding is used instead.
    if (decoded.isEmpty()) decoded = DecodeAnsi(bytes);
    document.parseText(decoded);
    return document;
}

bool TLanguage::load(const QString& folder, const QString& name) {
    const QString chosen = Resolve(folder, name);
    const QDir dir(folder);
    const QByteArray chosenBytes = readAll(dir.filePath(chosen + kExtension));
    // When English is the chosen language, its bytes are read once and parsed into both documents.
    const QByteArray fallbackBytes =
        chosen == FallbackName() ? chosenBytes : readAll(dir.filePath(FallbackName() + kExtension));
    loadFromBytes(chosenBytes, fallbackBytes, chosen);
    // Failure means both byte arrays are empty, which also covers two empty files.
    return !chosenBytes.isEmpty() || !fallbackBytes.isEmpty();
}

void TLanguage::loadFromBytes(const QByteArray& chosen, const QByteArray& fallback, const QString& name) {
    fName = name;
    fChosen = parseFile(chosen);
    fFallback = parseFile(fallback);
    readInfo();
}

void TLanguage::readInfo() {
    bool ok = false;
    fCodePage = fChosen.value(kInfo, QStringLiteral("lang_codepage")).toInt(&ok);
    // A non-numeric code page is stored as 0.
    if (!ok) fCodePage = 0;
    // A missing version reads as "499", which versionLabel grades as badly outdated.
    fVersion = fChosen.value(kInfo, QStringLiteral("lang_version"), QStringLiteral("499"));
}

QString TLanguage::versionLabel() const {
    bool ok = false;
    // For example, "520" gives "Outdated 5.0.520", "560" gives an empty label, and non-numeric
    // text counts as 0.
    int number = fVersion.trimmed().toInt(&ok);
    if (!ok) number = 0;
    if (number < 500) return QStringLiteral("Badly outdated < 5.0");
    if (number < 550) return QStringLiteral("Outdated 5.0.") + fVersion;
    return {};
}

QString TLanguage::localLabel() const {
    const QString local = localName();
    return local.isEmpty() ? QString() : QStringLiteral("[ ") + local + QStringLiteral(" ]");
}

QString TLanguage::text(const QString& key) const {
    QString result = fChosen.value(kData, key);
    if (result.isEmpty() && key == QLatin1String("dlg_procgen_hint_format"))
        result = fChosen.value(kData, QStringLiteral("dlg_ren_hint_format"));
    // An empty value in the chosen file counts as missing and falls through to English.
    if (result.isEmpty()) result = fFallback.value(kData, key);
    return result;
}

// For example, "%.3d" with -7 gives "-007", "%5s" with "ab" gives "   ab", "%-5s" gives "ab   ",
// and "%.2s" with "hello" gives "he".
QString TLanguage::FormatText(const QString& format, const QVariantList& args) {
    QString out;
    qsizetype i = 0;
    int nextArg = 0;
    const qsizetype n = format.size();
    while (i < n) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype j = i + 1;
        auto readNumber = [&](int* value) {
            const qsizetype start = j;
            int v = 0;
            while (j < n && format[j].isDigit() && j - start < 4) v = v * 10 + format[j++].digitValue();
            *value = v;
            return j > start;
        };
        int index = -1;
        int number = 0;
        const qsizetype numberStart = j;
        // A leading number is an argument index only when a ':' follows it. Otherwise the scan
        // restarts there and the number is read as the width.
        if (readNumber(&number) && j < n && format[j] == QLatin1Char(':')) {
            index = number;
            ++j;
        } else {
            j = numberStart;
        }
        bool left = false;
        if (j < n && format[j] == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        int width = 0;
        readNumber(&width);
        int precision = -1;
        if (j < n && format[j] == QLatin1Char('.')) {
            ++j;
            readNumber(&precision);
        }
        // A placeholder cut off by the end of the text is copied as written, and formatting stops.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        // The type letter is matched without regard to case, so "%D" works like "%d".
        const QChar type = format[j].toLower();
        if (type != QLatin1Char('d') && type != QLatin1Char('u') && type != QLatin1Char('s') &&
            type != QLatin1Char('x')) {
            // Not a placeholder this formatter knows: keep the text as written.
            out += format.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        const int argIndex = index >= 0 ? index : nextArg;
        // Unindexed placeholders continue after the last one used. So with "%2:s %s" and three
        // arguments, the second placeholder has no argument and comes out empty.
        nextArg = argIndex + 1;
        QString value;
        if (argIndex < args.size()) {
            const QVariant& arg = args[argIndex];
            if (type == QLatin1Char('s')) {
                value = arg.toString();
                if (precision >= 0) value.truncate(precision);
            } else {
                const qlonglong v = arg.toLongLong();
                value =
                    type == QLatin1Char('x') ? QString::number(v, 16).toUpper() : QString::number(qAbs(v));
                if (precision > 0) value = value.rightJustified(precision, QLatin1Char('0'));
                // The sign goes on after zero-padding, so it lands before the zeros.
                if (v < 0 && type != QLatin1Char('x')) value.prepend(QLatin1Char('-'));
            }
        }
        // A missing argument still gets its width, so "%3d" with no arguments gives three spaces.
        if (width > 0) value = left ? value.leftJustified(width) : value.rightJustified(width);
        out += value;
        i = j + 1;
    }
    return out;
}
