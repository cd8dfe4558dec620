#include "app/Settings.h"

#include "app/SecretStore.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <climits>

namespace {
using T = TSettingType;
// Shared choice list for TrackFormat and DiscFormat.
constexpr const char* kTrackFormats = "%d|%.2d|%.3d";

// Each entry's fields follow TSettingKey in order. An Int key whose minimum and maximum are both 0
// gets no range check in checked().
QList<TSettingKey> buildKeys() {
    // {section, key, type, default, default without a settings file, min, max, choices}
    return {
        {"Settings", "Language", T::String, "English"},
        {"Settings", "Recurse", T::Bool, "1"},
        {"Settings", "Groupping", T::Bool, "1"},
        {"Settings", "ShowTransformation", T::Bool, "0"},
        {"Settings", "ShowFilters", T::Bool, "0"},
        {"Settings", "LastFolderAutoopen", T::Bool, "0"},
        {"Settings", "AutorenameSupport", T::Bool, "1"},
        // The update check is opt-in: the first start asks once (UpdateCheckAsked).
        {"Settings", "CheckUpdates", T::Bool, "0"},
        {"Settings", "UpdateCheckAsked", T::Bool, "0"},
        // Where the check reads the newest version (a small JSON document; https only).
        {"Settings", "UpdateUrl", T::String, "https://vellumtone.org/latest.json"},
        {"Settings", "KeepDate", T::Bool, "0"},
        // 1: read-only files are refused; 0: they are written and stay read-only.
        {"Settings", "RespectReadOnly", T::Bool, "1"},
        {"Settings", "NatSorting", T::Bool, "1"},
        {"Settings", "FilelistAutosize", T::Bool, "0"},
        {"Settings", "tag_rd", T::Int, "2", nullptr, 1, 3},
        {"Settings", "tag_wr", T::Int, "7", nullptr, 1, 7},
        // Only the offered formats: the value becomes a printf format later.
        {"Settings", "TrackFormat", T::String, "%.2d", nullptr, 0, 0, kTrackFormats},
        {"Settings", "DiscFormat", T::String, "%d", nullptr, 0, 0, kTrackFormats},
        {"Settings", "VorbisBand", T::String, "ALBUMARTIST", nullptr, 0, 0,
         "BAND|ALBUMARTIST|ALBUM ARTIST|ENSEMBLE"},
        // 1: METADATA_BLOCK_PICTURE, the form readers show as a picture with its type; 0: the older
        // COVERART pair, for old players.
        {"Settings", "VorbisCover", T::Int, "1", nullptr, 0, 1},
        {"Settings", "ExistTags", T::Int, "1", nullptr, 0, 1},
        {"Settings", "LastFolder", T::String, ""},
        {"Settings", "RenameSupportExt", T::String, "*.cdg", "*.cdg;*.txt"},
        {"Settings", "CoverName", T::String, "cover"},
        {"Settings", "CoverHeight", T::String, "600"},
        {"Settings", "CoverWidth", T::String, "600"},
        {"Settings", "CoverQuality", T::Int, "70", nullptr, 1, 100},
        {"Settings", "CoverMode", T::Int, "0", nullptr, 0, 6},
        {"Settings", "RestructRootFolder", T::String, ""},
        {"Settings", "RestructMoveAll", T::Bool, "0"},
        {"Settings", "RestructDelEmpty", T::Bool, "0"},
        {"Settings", "PlaybackVolume", T::Int, "80", nullptr, 0, 100},
        {"Settings", "ListSort", T::Int, "1", nullptr, 0, 49},
        {"Settings", "ListSortOrder", T::Int, "1", nullptr, -1, 1},
        {"Settings", "ListColumnOrder", T::String, nullptr},
        {"Settings", "ID3v2_unicode", T::Int, "0", "2", 0, 2},
        // The names are historical: wd_x holds the top edge and wd_y the left edge.
        {"Settings", "wd_x", T::Int, "0", nullptr, INT_MIN, INT_MAX},
        {"Settings", "wd_y", T::Int, "0", nullptr, INT_MIN, INT_MAX},
        // 0: the window keeps its own size.
        {"Settings", "wd_w", T::Int, "0", nullptr, 0, 100000},
        {"Settings", "wd_h", T::Int, "0", nullptr, 0, 100000},
        {"Settings", "wd_max", T::Bool, "0"},
        {"Settings", "wd_scale", T::Int, "0", nullptr, 0, 10},
        {"Settings", "NoSound", T::Bool, "0"},
        // The player's sound output; only these, as the value goes to the audio engine.
        {"Settings", "AudioOutput", T::String, "auto", nullptr, 0, 0, "auto|pulse|pipewire|alsa|jack|null"},
        // Keep the records of scanned files in the cache folder, so a folder opens again quickly.
        {"Settings", "UseRecordCache", T::Bool, "1"},
        {"Settings", "LastModule", T::Int, "1", nullptr, 1, 4},
        {"Settings", "RenameMask", T::String, "%artist% - %title%"},
        {"Settings", "FilenameMask", T::String, "%artist% - %title%"},
        {"Settings", "TextFileFormat", T::String, "%track%;%artist%;%album%;%title%"},
        {"Settings", "TagMixerSource", T::String, "%artist%~%title%"},
        {"Settings", "TagMixerFormat", T::String, "%title%~%artist%"},
        {"Settings", "AnsiCodePage", T::Int, "1252", nullptr, 1, 65535},
        // The window's colours: the desktop's, or Fusion's light or dark palette.
        {"Settings", "Theme", T::String, "System", nullptr, 0, 0, "System|Light|Dark"},
        {"Generator", "Action", T::Int, "3", nullptr, 0, 4},
        {"Freedb", "Discogs_MoveThe", T::Bool, "1"},
        {"Freedb", "Discogs_AddFeat", T::Bool, "1"},
        {"Freedb", "Discogs_Vinyl", T::Bool, "0"},
        {"Freedb", "Discogs_place", T::String, "Releases", nullptr, 0, 0, "Releases|Catalog#"},
        {"Freedb", "Amazon_place", T::String, "COM", nullptr, 0, 0, "COM|DE|FR|CO.UK|CA|CO.JP|IT"},
        {"Freedb", "SaveTag", T::Bool, "1"},
        {"Freedb", "SaveCover", T::Bool, "1"},
        {"Freedb", "SaveFile", T::Bool, "0"},
        {"Freedb", "Server", T::String, "https://gnudb.gnudb.org/~cddb/cddb.cgi"},
        {"Freedb", "Mail", T::String, "vellumtone@example.org"},
        {"Freedb", "UseProxy", T::Bool, "0"},
        {"Freedb", "Proxy", T::String, ""},
        {"Freedb", "ProxyPort", T::String, ""},
        {"Freedb", "ProxyUser", T::String, ""},
        {"Freedb", "Service", T::Int, "3", nullptr, 0, 5},
        {"Export", "Format", T::String, "html - simple"},
    };
}

// Strict decimal integer (optional sign, surrounding blanks allowed).
bool parseInt(const QString& text, int* value) {
    bool ok = false;
    // toInt fails on non-digits, on an empty text and on a value outside int, so "abc", "" and
    // "99999999999" are all unreadable; *value is then left untouched.
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok) *value = v;
    return ok;
}
} // namespace

const QString& TSettings::FileName() {
    static const QString name = QStringLiteral("Vellum.ini");
    return name;
}

const QList<TSettingKey>& TSettings::Keys() {
    // Built on the first call and kept for the program's life, which is why findKey can return
    // pointers into it.
    static const QList<TSettingKey> keys = buildKeys();
    return keys;
}

const QStringList& TSettings::HistorySections() {
    static const QStringList sections = {QStringLiteral("Paths"),      QStringLiteral("Renamer"),
                                         QStringLiteral("Generator"),  QStringLiteral("Generator2"),
                                         QStringLiteral("Generator3"), QStringLiteral("Generator4"),
                                         QStringLiteral("UserGenres"), QStringLiteral("UserTemplatesFolder")};
    return sections;
}

const QString& TSettings::ProxyPassSection() {
    // The password is addressed like a Freedb key but is kept out of the file.
    static const QString name = QStringLiteral("Freedb");
    return name;
}

const QString& TSettings::ProxyPassKey() {
    static const QString name = QStringLiteral("ProxyPass");
    return name;
}

TSettings::TSettings(TSecretStore* secrets) : fSecrets(secrets) {
    // An empty document with fileExisted false gives every key its fresh default until load() is
    // called.
    loadFromDocument(TIniDocument(), false);
}

QString TSettings::keyId(const QString& section, const QString& key) {
    // Lowercasing makes lookups case-insensitive: Settings/NatSorting and settings/natsorting
    // share one entry in fValues.
    return section.toLower() + QLatin1Char('/') + key.toLower();
}

const TSettingKey* TSettings::findKey(const QString& section, const QString& key) {
    // Linear scan of the table, case-insensitive like keyId; an unknown pair gives nullptr.
    for (const TSettingKey& k : Keys())
        if (section.compare(QLatin1String(k.section), Qt::CaseInsensitive) == 0 &&
            key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

QString TSettings::defaultText(const QString& section, const QString& key, bool fresh) {
    const TSettingKey* k = findKey(section, key);
    if (!k) return {};
    // The column-order default comes from TColumnLayout, because the table holds nullptr for this
    // key.
    if (QLatin1String(k->key) == QLatin1String("ListColumnOrder"))
        return fresh ? TColumnLayout::FreshLayout() : TColumnLayout::MissingKeyLayout();
    // fresh picks freshValue when one is set: ID3v2_unicode defaults to 2 without a settings file,
    // but to 0 when an existing file lacks the key.
    if (fresh && k->freshValue) return QString::fromUtf8(k->freshValue);
    return QString::fromUtf8(k->defaultValue);
}

std::optional<QString> TSettings::checked(const TSettingKey& key, const QString& text) {
    switch (key.type) {
    case TSettingType::Bool: {
        // Any integer counts, non-zero being true; anything else is unreadable.
        int v = 0;
        // " 5 " gives "1", "0" gives "0", and "true" is unfit.
        if (!parseInt(text, &v)) return {};
        return v != 0 ? QStringLiteral("1") : QStringLiteral("0");
    }
    case TSettingType::Int: {
        int v = 0;
        if (!parseInt(text, &v)) return {};
        // Both bounds 0 means no range. CoverQuality 150 lies outside 1..100 and is refused; " 007
        // " comes back as "7".
        if ((key.minimum != 0 || key.maximum != 0) && (v < key.minimum || v > key.maximum)) return {};
        return QString::number(v);
    }
    case TSettingType::String:
        if (key.choices) {
            const QStringList choices = QString::fromUtf8(key.choices).split(QLatin1Char('|'));
            for (const QString& choice : choices)
                if (choice.compare(text.trimmed(), Qt::CaseInsensitive) == 0) return choice;
            return {};
        }
        if (QLatin1String(key.key) == QLatin1String("Language")) {
            // A base file name; anything that could leave the language folder is refused.
            if (text.isEmpty() || text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')) ||
                text == QLatin1String("..") || text == QLatin1String("."))
                return {};
        }
        // A null QString means "unfit", so an empty text is returned as an empty non-null one.
        return text;
    }
    return {};
}

void TSettings::loadFromDocument(const TIniDocument& document, bool fileExisted) {
    fDocument = document;
    fFileExisted = fileExisted;
    fValues.clear();
    fHistory.clear();
    for (const TSettingKey& key : Keys()) {
        const QString section = QString::fromLatin1(key.section);
        const QString name = QString::fromLatin1(key.key);
        std::optional<QString> value;
        // Without a file, every key takes its fresh default. With a file, a missing key or a
        // present but unfit value takes the ordinary default.
        if (fileExisted && fDocument.hasKey(section, name))
            value = checked(key, fDocument.value(section, name));
        fValues.insert(keyId(section, name), value ? *value : defaultText(section, name, !fileExisted));
    }
    // Empty format texts read as the default format.
    for (const char* name : {"TrackFormat", "DiscFormat"})
        if (stringValue(QString::fromLatin1(name)).isEmpty())
            fValues.insert(keyId(QStringLiteral("Settings"), QString::fromLatin1(name)),
                           defaultText(QStringLiteral("Settings"), QString::fromLatin1(name), false));

    // At most nine digits, so the captured number always fits in int.
    static const QRegularExpression lineKey(QStringLiteral("^Line(\\d{1,9})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& section : HistorySections()) {
        int count = 0;
        // A missing, unreadable or non-positive Lines count leaves the section out of fHistory, so
        // history() returns an empty list for it.
        if (!parseInt(fDocument.value(section, QStringLiteral("Lines")), &count) || count <= 0) continue;
        // Walk the keys that exist rather than 0..count-1, so a huge count costs nothing;
        // a missing entry is skipped rather than shown as a bogus one.
        QMap<int, QString> entries;
        for (const QString& key : fDocument.keys(section)) {
            const QRegularExpressionMatch m = lineKey.match(key);
            if (!m.hasMatch()) continue;
            const int n = m.captured(1).toInt();
            const QString value = fDocument.value(section, key);
            // Example: Lines=3 with Line0, Line2 and Line7 keeps Line0 and Line2, since Line7 is
            // past the count; an empty Line1 would be skipped. QMap sorts by number, so Line10
            // comes after Line9, not after Line1. Two keys naming the same number, such as Line1
            // and Line01, leave one entry.
            if (n < count && !value.isEmpty()) entries.insert(n, value);
        }
        fHistory.insert(section, entries.values());
    }

    // An old file may hold the proxy password; it is dropped and never written back.
    fDocument.removeKey(ProxyPassSection(), ProxyPassKey());
    // Reset so that the next proxyPass() asks the secret store again, and so that save() writes no
    // secret unless setProxyPass is called.
    fProxyPass.clear();
    fProxyPassLoaded = false;
    fProxyPassChanged = false;
}

void TSettings::load(const QString& path) {
    TIniDocument document;
    // A file that exists but fails to parse is treated like a missing one: an empty document and
    // fresh defaults.
    const bool exists = QFileInfo(path).isFile() && document.loadFromFile(path);
    loadFromDocument(document, exists);
}

TIniDocument TSettings::toDocument() const {
    // Starts from the loaded document so unknown sections and keys survive the save.
    TIniDocument document = fDocument;
    for (const TSettingKey& key : Keys()) {
        const QString section = QString::fromLatin1(key.section);
        const QString name = QString::fromLatin1(key.key);
        document.setValue(section, name, fValues.value(keyId(section, name)));
    }
    static const QRegularExpression lineKey(QStringLiteral("^(Lines|Line\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& section : HistorySections()) {
        // Old Lines and LineN keys are cleared first; otherwise a list that shrank from 10 to 4
        // entries would leave Line4..Line9 in the file.
        for (const QString& key : document.keys(section))
            if (lineKey.match(key).hasMatch()) document.removeKey(section, key);
        const QStringList entries = fHistory.value(section);
        // Example: 20 entries give Lines=15 and Line0..Line14; the remaining five are not written.
        const int count = int(qMin<qsizetype>(entries.size(), kHistoryLimit));
        document.setValue(section, QStringLiteral("Lines"), QString::number(count));
        for (int i = 0; i < count; ++i)
            document.setValue(section, QStringLiteral("Line%1").arg(i), entries[i]);
    }
    // Removed again so the returned document never carries the password, whatever fDocument holds.
    document.removeKey(ProxyPassSection(), ProxyPassKey());
    return document;
}

bool TSettings::save(const QString& path, QString* error) {
    // The secret goes to the store before the file is written. The flag is cleared even when the
    // store keeps the secret only for this session, so later saves do not retry it.
    if (fProxyPassChanged && fSecrets) {
        // The keyring may be missing; the password then lasts for this session only.
        fSecrets->write(ProxyPassKey(), fProxyPass);
        fProxyPassChanged = false;
    }
    // fDocument becomes the written content even if saveToFile then fails, so later saves and
    // isStored work from it.
    fDocument = toDocument();
    return fDocument.saveToFile(path, error);
}

bool TSettings::boolValue(const QString& section, const QString& key) const {
    // An unknown key reads as an empty string, so boolValue gives false and intValue gives 0.
    return fValues.value(keyId(section, key)) == QLatin1String("1");
}

int TSettings::intValue(const QString& section, const QString& key) const {
    return fValues.value(keyId(section, key)).toInt();
}

QString TSettings::stringValue(const QString& section, const QString& key) const {
    return fValues.value(keyId(section, key));
}

bool TSettings::setBool(const QString& section, const QString& key, bool value) {
    const TSettingKey* k = findKey(section, key);
    // Only an existing Bool key is set; any bool fits, so no further check follows.
    if (!k || k->type != TSettingType::Bool) return false;
    fValues.insert(keyId(section, key), value ? QStringLiteral("1") : QStringLiteral("0"));
    return true;
}

bool TSettings::setInt(const QString& section, const QString& key, int value) {
    const TSettingKey* k = findKey(section, key);
    if (!k || k->type != TSettingType::Int) return false;
    // The value goes through checked for its range: setInt on PlaybackVolume with 120 returns
    // false, and the old value stays.
    const std::optional<QString> text = checked(*k, QString::number(value));
    if (!text) return false;
    fValues.insert(keyId(section, key), *text);
    return true;
}

bool TSettings::setString(const QString& section, const QString& key, const QString& value) {
    const TSettingKey* k = findKey(section, key);
    if (!k || k->type != TSettingType::String) return false;
    // A key with choices stores the table's spelling; Language refuses names containing path
    // separators or "." and "..".
    const std::optional<QString> text = checked(*k, value);
    if (!text) return false;
    fValues.insert(keyId(section, key), *text);
    return true;
}

void TSettings::setHistory(const QString& section, const QStringList& entries) {
    QStringList kept;
    for (const QString& entry : entries)
        if (!entry.isEmpty()) kept << entry;
    fHistory.insert(section, kept);
}

void TSettings::addToHistory(const QString& section, const QString& entry) {
    if (entry.isEmpty()) return;
    QStringList entries = fHistory.value(section);
    // The entry moves instead of being duplicated: adding "b" to [a, b, c] gives [b, a, c].
    entries.removeAll(entry);
    entries.prepend(entry);
    fHistory.insert(section, entries);
}

bool TSettings::isStored(const QString& section, const QString& key) const {
    // Stays false for every key when no file was loaded, even after save() has written one,
    // because only loading sets fFileExisted.
    return fFileExisted && fDocument.hasKey(section, key);
}

TColumnLayout TSettings::columnLayout() const {
    TColumnLayout layout;
    layout.apply(stringValue(QStringLiteral("ListColumnOrder")));
    return layout;
}

void TSettings::setColumnLayout(const TColumnLayout& layout) {
    // Stored as built, without the checks the typed setters run.
    fValues.insert(keyId(QStringLiteral("Settings"), QStringLiteral("ListColumnOrder")), layout.build());
}

QString TSettings::proxyPass() const {
    // Read on the first call and cached in mutable members, so a const caller can trigger the
    // store lookup. Without a store, the value stays empty until it is set.
    if (!fProxyPassLoaded && fSecrets) {
        fProxyPass = fSecrets->read(ProxyPassKey());
        fProxyPassLoaded = true;
    }
    return fProxyPass;
}

void TSettings::setProxyPass(const QString& password) {
    fProxyPass = password;
    fProxyPassLoaded = true;
    // Marked for save(), which passes the password to the secret store; an empty password there
    // removes the stored entry.
    fProxyPassChanged = true;
}
