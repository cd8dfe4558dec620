/*
 * Shared helpers for tag handling: they map file extensions to format kinds and picture MIME
 * types, hold the genre table, format durations and sizes, compare names, convert between Windows
 * code pages and QString, replace text and change its case, find and strip an ID3v2 tag at a
 * file's start, and reserve temporary files. Three pieces of state are shared: the ANSI code page
 * is an atomic global for all threads, while the name collator and the code page converter cache
 * are kept per thread. Calling SetAnsiCodePage changes how later calls decode and encode code page
 * numbers that are unknown or 0.
 */
#include "model/TextHelpers.h"

#include "model/FileRewrite.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

// ---------------------------------------------------------------------------------------
// File kinds and picture types

namespace {
// The extension with its dot, lower-cased; empty when the file name has no dot.
QString LowerExt(const QString& path) {
    // Each lastIndexOf gives -1 when that character is absent. A dot before the last separator
    // belongs to a folder name, so "a.b/c" (dot 1, slash 3) has no extension; "file." yields ".".
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot).toLower();
}
} // namespace

// Lower-cases the extension and scans the table linearly, so "Song.FLAC" gives "flac" and ".wmv"
// gives "wma". An unlisted extension or a path without a dot gives an empty string.
QString FileKind(const QString& path) {
    struct Entry {
        const char* ext;
        const char* kind;
    };
    static constexpr Entry kKinds[] = {
        {".mp3", "mp3"},   {".mp2", "mp3"},  {".mp1", "mp3"}, {".kls", "mp3"}, {".mp+", "mpp"},
        {".mpc", "mpp"},   {".mpp", "mpp"},  {".ogg", "ogg"}, {".spx", "ogg"}, {".oga", "ogg"},
        {".ogv", "ogg"},   {".opus", "ogg"}, {".ape", "ape"}, {".mac", "ape"}, {".tak", "ape"},
        {".aac", "aac"},   {".ofr", "ofr"},  {".ofs", "ofr"}, {".wv", "wv"},   {".wp", "wv"},
        {".flac", "flac"}, {".fla", "flac"}, {".tta", "tta"}, {".m4a", "mp4"}, {".mp4", "mp4"},
        {".m4p", "mp4"},   {".m4b", "mp4"},  {".m4r", "mp4"}, {".m4v", "mp4"}, {".wma", "wma"},
        {".asf", "wma"},   {".wmv", "wma"},
    };
    const QString ext = LowerExt(path);
    if (ext.isEmpty()) return {};
    for (const Entry& e : kKinds)
        if (ext == QLatin1String(e.ext)) return QString::fromLatin1(e.kind);
    return {};
}

// Only the four picture types are known; any other extension, or none, gives an empty string.
QString MimeOfFile(const QString& path) {
    const QString ext = LowerExt(path);
    if (ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg")) return QStringLiteral("image/jpeg");
    if (ext == QLatin1String(".gif")) return QStringLiteral("image/gif");
    if (ext == QLatin1String(".png")) return QStringLiteral("image/png");
    if (ext == QLatin1String(".bmp")) return QStringLiteral("image/bmp");
    return {};
}

// The comparison is case-sensitive, so "IMAGE/PNG" also falls through to ".jpg".
QString ExtOfMime(const QString& mime) {
    if (mime == QLatin1String("image/gif")) return QStringLiteral(".gif");
    if (mime == QLatin1String("image/bmp")) return QStringLiteral(".bmp");
    if (mime == QLatin1String("image/png")) return QStringLiteral(".png");
    // image/jpeg, image/jpg, image/pjpeg and anything unknown.
    return QStringLiteral(".jpg");
}

// ---------------------------------------------------------------------------------------
// Genres

const QStringList& GenreList() {
    // A function-local static is built once, on first use, and C++ makes that initialisation
    // thread-safe. A genre's position in this list is the number GenreName looks up.
    static const QStringList kGenres = {
        QStringLiteral("Blues"),
        QStringLiteral("Classic Rock"),
        QStringLiteral("Country"),
        QStringLiteral("Dance"),
        QStringLiteral("Disco"),
        QStringLiteral("Funk"),
        QStringLiteral("Grunge"),
        QStringLiteral("Hip-Hop"),
        QStringLiteral("Jazz"),
        QStringLiteral("Metal"),
        QStringLiteral("New Age"),
        QStringLiteral("Oldies"),
        QStringLiteral("Other"),
        QStringLiteral("Pop"),
        QStringLiteral("R&B"),
        QStringLiteral("Rap"),
        QStringLiteral("Reggae"),
        QStringLiteral("Rock"),
        QStringLiteral("Techno"),
        QStringLiteral("Industrial"),
        QStringLiteral("Alternative"),
        QStringLiteral("Ska"),
        QStringLiteral("Death Metal"),
        QStringLiteral("Pranks"),
        QStringLiteral("Soundtrack"),
        QStringLiteral("Euro-Techno"),
        QStringLiteral("Ambient"),
        QStringLiteral("Trip-Hop"),
        QStringLiteral("Vocal"),
        QStringLiteral("Jazz+Funk"),
        QStringLiteral("Fusion"),
        QStringLiteral("Trance"),
        QStringLiteral("Classical"),
        QStringLiteral("Instrumental"),
        QStringLiteral("Acid"),
        QStringLiteral("House"),
        QStringLiteral("Game"),
        QStringLiteral("Sound Clip"),
        QStringLiteral("Gospel"),
        QStringLiteral("Noise"),
        QStringLiteral("Alt. Rock"),
        QStringLiteral("Bass"),
        QStringLiteral("Soul"),
        QStringLiteral("Punk"),
        QStringLiteral("Space"),
        QStringLiteral("Meditative"),
        QStringLiteral("Instrumental Pop"),
        QStringLiteral("Instrumental Rock"),
        QStringLiteral("Ethnic"),
        QStringLiteral("Gothic"),
        QStringLiteral("Darkwave"),
        QStringLiteral("Techno-Industrial"),
        QStringLiteral("Electronic"),
        QStringLiteral("Pop-Folk"),
        QStringLiteral("Eurodance"),
        QStringLiteral("Dream"),
        QStringLiteral("Southern Rock"),
        QStringLiteral("Comedy"),
        QStringLiteral("Cult"),
        QStringLiteral("Gangsta"),
        QStringLiteral("Top 40"),
        QStringLiteral("Christian Rap"),
        QStringLiteral("Pop/Funk"),
        QStringLiteral("Jungle"),
        QStringLiteral("Native American"),
        QStringLiteral("Cabaret"),
        QStringLiteral("New Wave"),
        QStringLiteral("Psychedelic"),
        QStringLiteral("Rave"),
        QStringLiteral("Showtunes"),
        QStringLiteral("Trailer"),
        QStringLiteral("Lo-Fi"),
        QStringLiteral("Tribal"),
        QStringLiteral("Acid Punk"),
        QStringLiteral("Acid Jazz"),
        QStringLiteral("Polka"),
        QStringLiteral("Retro"),
        QStringLiteral("Musical"),
        QStringLiteral("Rock & Roll"),
        QStringLiteral("Hard Rock"),
        QStringLiteral("Folk"),
        QStringLiteral("Folk/Rock"),
        QStringLiteral("National Folk"),
        QStringLiteral("Swing"),
        QStringLiteral("Fast Fusion"),
        QStringLiteral("Bebob"),
        QStringLiteral("Latin"),
        QStringLiteral("Revival"),
        QStringLiteral("Celtic"),
        QStringLiteral("Bluegrass"),
        QStringLiteral("Avantgarde"),
        QStringLiteral("Gothic Rock"),
        QStringLiteral("Progressive Rock"),
        QStringLiteral("Psychedelic Rock"),
        QStringLiteral("Symphonic Rock"),
        QStringLiteral("Slow Rock"),
        QStringLiteral("Big Band"),
        QStringLiteral("Chorus"),
        QStringLiteral("Easy Listening"),
        QStringLiteral("Acoustic"),
        QStringLiteral("Humour"),
        QStringLiteral("Speech"),
        QStringLiteral("Chanson"),
        QStringLiteral("Opera"),
        QStringLiteral("Chamber Music"),
        QStringLiteral("Sonata"),
        QStringLiteral("Symphony"),
        QStringLiteral("Booty Bass"),
        QStringLiteral("Primus"),
        QStringLiteral("Porn Groove"),
        QStringLiteral("Satire"),
        QStringLiteral("Slow Jam"),
        QStringLiteral("Club"),
        QStringLiteral("Tango"),
        QStringLiteral("Samba"),
        QStringLiteral("Folklore"),
        QStringLiteral("Ballad"),
        QStringLiteral("Power Ballad"),
        QStringLiteral("Rhythmic Soul"),
        QStringLiteral("Freestyle"),
        QStringLiteral("Duet"),
        QStringLiteral("Punk Rock"),
        QStringLiteral("Drum Solo"),
        QStringLiteral("A cappella"),
        QStringLiteral("Euro-House"),
        QStringLiteral("Dance Hall"),
        QStringLiteral("Goa"),
        QStringLiteral("Drum & Bass"),
        QStringLiteral("Club-House"),
        QStringLiteral("Hardcore"),
        QStringLiteral("Terror"),
        QStringLiteral("Indie"),
        QStringLiteral("BritPop"),
        QStringLiteral("Negerpunk"),
        QStringLiteral("Polsk Punk"),
        QStringLiteral("Beat"),
        QStringLiteral("Christian Gangsta Rap"),
        QStringLiteral("Heavy Metal"),
        QStringLiteral("Black Metal"),
        QStringLiteral("Crossover"),
        QStringLiteral("Contemporary Christian"),
        QStringLiteral("Christian Rock"),
        QStringLiteral("Merengue"),
        QStringLiteral("Salsa"),
        QStringLiteral("Thrash Metal"),
        QStringLiteral("Anime"),
        QStringLiteral("JPop"),
        QStringLiteral("Synthpop"),
    };
    return kGenres;
}

QString GenreName(int index) {
    const QStringList& list = GenreList();
    // Negative numbers, and numbers at or past the list size, give an empty string rather than
    // failing.
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

// ---------------------------------------------------------------------------------------
// Display forms

namespace {
// printf's "%.Nd": at least `digits` digits, the sign in front. Every record's info text
// holds a duration, and the printf machinery cost more than the rest of the text.
void AppendPadded(QString& out, qint32 value, int digits) {
    // The sign is written first and the magnitude is widened to 64 bits, so negating the smallest
    // qint32 cannot overflow. For example, -5 with 2 digits gives "-05".
    if (value < 0) out += QLatin1Char('-');
    const QString n = QString::number(value < 0 ? -qint64(value) : qint64(value));
    for (qsizetype i = n.size(); i < digits; ++i) out += QLatin1Char('0');
    out += n;
}
} // namespace

QString FormatDuration(qint32 milliseconds) {
    // Minutes wrap every 216000000 ms (3600 minutes). 3600000 is a multiple of 60000, so seconds
    // equal ms % 60000 / 1000. Example: 125000 ms gives 2 min 5 s, "02:05"; 6000000 ms gives 100
    // min, padded to 3 digits, "100:00".
    const qint32 minutes = (milliseconds % 216000000) / 60000;
    const qint32 seconds = ((milliseconds % 3600000) % 60000) / 1000;
    QString out;
    out.reserve(8);
    AppendPadded(out, minutes, minutes < 100 ? 2 : 3);
    out += QLatin1Char(':');
    AppendPadded(out, seconds, 2);
    return out;
}

QString FormatSize(qint64 bytes) {
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = 1048576;
    constexpr qint64 kGB = 1073741824;
    QLocale locale;
    // Sizes are shown without digit grouping, only with the locale's decimal separator.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Integer division picks the largest unit that holds at least one whole. Example: 1572864
    // bytes gives 1572864/1048576 = 1.5, shown as "1.50 MB" with the locale's decimal point; 1600
    // bytes gives 1.5625 KB, shown as "2 KB".
    if (bytes / kGB > 0) return locale.toString(double(bytes) / double(kGB), 'f', 1) + QStringLiteral(" GB");
    if (bytes / kMB > 0) return locale.toString(double(bytes) / double(kMB), 'f', 2) + QStringLiteral(" MB");
    if (bytes / kKB > 0) return locale.toString(double(bytes) / double(kKB), 'f', 0) + QStringLiteral(" KB");
    // Below 1 KB, including zero and negative sizes, the plain integer is used without locale
    // formatting.
    return QString::number(bytes) + QStringLiteral(" B");
}

// ---------------------------------------------------------------------------------------
// Comparison

QCollator& NameCollator() {
    // Each thread gets its own collator, so threads never share one QCollator object.
    thread_local QCollator collator;
    thread_local QString localeName;
    QLocale locale;
    // The C locale would compare code points (accented letters after z); names are
    // meant for people, so use the language-neutral order there.
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    // The collator is returned by reference, so a caller may change its case sensitivity; that
    // case triggers a rebuild too, as does a change of the default locale name.
    if (localeName != locale.name() || collator.caseSensitivity() != Qt::CaseInsensitive) {
        collator = QCollator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(false);
        localeName = locale.name();
    }
    return collator;
}

// The natural form hands text runs between digit runs to the collator through CompareNatural. The
// plain form clamps the collator's result to -1, 0 or 1.
int CompareNames(const QString& a, const QString& b, bool natural) {
    QCollator& collator = NameCollator();
    if (natural)
        return CompareNatural(a, b, [&](QStringView x, QStringView y) { return collator.compare(x, y); });
    const int c = collator.compare(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------
// Code pages

namespace {
// The process-wide ANSI setting. It is atomic because every thread reads it for each conversion,
// and SetAnsiCodePage may write it at any time.
std::atomic<int> gAnsiCodePage{1252};

// Returns a null pointer for any number not listed here; ConverterExists treats that as
// unavailable.
const char* KnownCodePageName(int codePage) {
    switch (codePage) {
    case 437:
        return "IBM437";
    case 737:
        return "IBM737";
    case 775:
        return "IBM775";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 855:
        return "IBM855";
    case 857:
        return "IBM857";
    case 860:
        return "IBM860";
    case 861:
        return "IBM861";
    case 862:
        return "IBM862";
    case 863:
        return "IBM863";
    case 864:
        return "IBM864";
    case 865:
        return "IBM865";
    case 866:
        return "IBM866";
    case 869:
        return "IBM869";
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 10007:
        return "x-mac-cyrillic";
    case 20127:
        return "US-ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28593:
        return "ISO-8859-3";
    case 28594:
        return "ISO-8859-4";
    case 28595:
        return "ISO-8859-5";
    case 28596:
        return "ISO-8859-6";
    case 28597:
        return "ISO-8859-7";
    case 28598:
        return "ISO-8859-8";
    case 28599:
        return "ISO-8859-9";
    case 28603:
        return "ISO-8859-13";
    case 28605:
        return "ISO-8859-15";
    case 50220:
        return "ISO-2022-JP";
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    case 54936:
        return "GB18030";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

bool ConverterExists(const char* name) {
    // A null name returns false without building a decoder. Whether a listed name is valid depends
    // on the converters the Qt build provides.
    return name && QStringDecoder(name).isValid();
}

// The converter name for a code page: the ANSI one for unknown numbers (and 0, the
// Windows "ANSI" alias), windows-1252 when even that is unavailable.
QByteArray LookUpName(int codePage, int ansi) {
    // Example: code page 99999 with ANSI 1251 is unknown, so "windows-1251" is used if available.
    // If neither name converts, "windows-1252" is still returned; a decoder made from it may then
    // be invalid.
    const char* name = KnownCodePageName(codePage);
    if (ConverterExists(name)) return QByteArray(name);
    name = KnownCodePageName(ansi);
    if (ConverterExists(name)) return QByteArray(name);
    return QByteArrayLiteral("windows-1252");
}

// Probing a name and opening an ICU converter each cost far more than decoding a tag
// field, and reading a file decodes many fields; so each thread keeps what it resolved
// and the decoders it opened. The entry also notes the ANSI setting it was made under,
// since unknown numbers fall back to it.
struct TConverterSlot {
    // The number as requested; together with ansi it forms the cache key.
    int codePage;
    // The ANSI setting the entry was resolved under; a different current setting makes this entry
    // a miss.
    int ansi;
    // The resolved converter name, which may be the ANSI or windows-1252 fallback rather than the
    // name for codePage.
    QByteArray name;
    // Created lazily by DecodeCodePage on first use and then reused for this slot.
    std::unique_ptr<QStringDecoder> decoder;
};

// Searches this thread's vector linearly. The returned reference stays valid only until the next
// ConverterSlot call on the same thread, because push_back or clear may move or destroy entries.
TConverterSlot& ConverterSlot(int codePage) {
    thread_local std::vector<TConverterSlot> cache;
    const int ansi = gAnsiCodePage.load();
    for (TConverterSlot& s : cache)
        if (s.codePage == codePage && s.ansi == ansi) return s;
    // Few code pages are ever used; the bound only guards against a caller cycling many.
    if (cache.size() >= 32) cache.clear();
    cache.push_back({codePage, ansi, LookUpName(codePage, ansi), nullptr});
    return cache.back();
}

QByteArray ResolvedName(int codePage) {
    return ConverterSlot(codePage).name;
}
} // namespace

// Gives the name that conversions will actually use, including any fallback.
QString CodePageName(int codePage) {
    return QString::fromLatin1(ResolvedName(codePage));
}

int AnsiCodePage() {
    return gAnsiCodePage.load();
}

// Example: 12345 or 0 has no known name, so 1252 is stored.
void SetAnsiCodePage(int codePage) {
    // Only numbers we can convert are taken; anything else keeps the default.
    gAnsiCodePage.store(ConverterExists(KnownCodePageName(codePage)) ? codePage : 1252);
}

// Empty input returns at once without touching the cache. If the resolved converter is invalid,
// the bytes are read as Latin-1.
QString DecodeCodePage(const QByteArray& text, int codePage) {
    if (text.isEmpty()) return {};
    TConverterSlot& slot = ConverterSlot(codePage);
    if (!slot.decoder)
        slot.decoder =
            std::make_unique<QStringDecoder>(slot.name.constData(), QStringConverter::Flag::Stateless);
    QStringDecoder& decoder = *slot.decoder;
    if (!decoder.isValid()) return QString::fromLatin1(text);
    // Each call starts as a fresh decoder would: nothing of the previous text carries over.
    decoder.resetState();
    return decoder.decode(text);
}

// Unlike decoding, the converters are built anew for each call and are not cached. If they are
// invalid, the text falls back to toLatin1.
QByteArray EncodeCodePage(const QString& text, int codePage) {
    if (text.isEmpty()) return {};
    const QByteArray name = ResolvedName(codePage);
    QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
    QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
    if (!encoder.isValid() || !decoder.isValid()) return text.toLatin1();
    // The common case: every character exists in the code page.
    QByteArray whole = encoder.encode(text);
    if (!encoder.hasError()) {
        const QString back = decoder.decode(whole);
        if (!decoder.hasError() && back == text) return whole;
    }
    // Otherwise character by character: whatever does not survive a round trip (missing
    // characters, approximations, lone surrogates) becomes '?'. The converters' own
    // substitution bytes differ per code page, so they are not relied upon.
    QByteArray out;
    out.reserve(text.size());
    // Each unit is one UTF-16 character or one valid surrogate pair; a lone surrogate is a unit of
    // its own and fails the round trip. Example: "aΩ" in windows-1252 gives "a?".
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) len = 2;
        const QStringView unit = QStringView(text).mid(i, len);
        // Fresh converters per unit keep one unit's error flag from deciding the next unit.
        QStringEncoder one(name.constData(), QStringConverter::Flag::Stateless);
        QStringDecoder oneBack(name.constData(), QStringConverter::Flag::Stateless);
        const QByteArray bytes = one.encode(unit);
        const QString back = oneBack.decode(bytes);
        if (!one.hasError() && !oneBack.hasError() && !bytes.isEmpty() && back == unit)
            out += bytes;
        else
            out += '?';
        i += len;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Text replacement and case helpers

void W_ReplaceChars(QString& text, const QString& from, const QString& to) {
    // The pairs are applied in order over the whole text, so later pairs see earlier results. For
    // example, from "ab" and to "bc" turn "a" into "b" and then into "c".
    if (from.size() != to.size()) throw std::runtime_error("W_ReplaceChars error!");
    for (qsizetype i = 0; i < from.size(); ++i) text.replace(from[i], to[i]);
}

namespace {
// QChar(0) marks the edge of the text, so the start and end count as boundaries.
bool IsWordBoundary(QChar c) {
    // Symbols count too, so that +, =, $ and the like separate words as punctuation does.
    return c.unicode() == 0 || c.isSpace() || c.isPunct() || c.isSymbol();
}

// Case mapping that keeps every character at its position (one code point to one code
// point), so that positions found in a mapped copy hold in the original.
QString MapKeepingLength(const QString& text, bool upper) {
    // A surrogate pair is rewritten only when its mapping still needs two units; otherwise it is
    // left as it was. Lone surrogates are untouched, and QChar's single-character mapping never
    // changes the length.
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, out[i + 1]);
            const char32_t m = upper ? QChar::toUpper(cp) : QChar::toLower(cp);
            if (QChar::requiresSurrogates(m)) {
                out[i] = QChar(QChar::highSurrogate(m));
                out[i + 1] = QChar(QChar::lowSurrogate(m));
            }
            ++i;
        } else if (!c.isSurrogate()) {
            out[i] = upper ? c.toUpper() : c.toLower();
        }
    }
    return out;
}
} // namespace

QString ReplaceText(const QString& text, const QString& search, const QString& replacement, bool wholeWords,
                    bool caseSensitive) {
    // An empty search term returns the text unchanged; otherwise indexOf would match at 0 forever.
    if (search.isEmpty()) return text;
    // The key and the text are mapped the same way and keep their length, so a match index in the
    // mapped copy is valid in rest.
    const QString key = caseSensitive ? search : MapKeepingLength(search, true);
    QString match = caseSensitive ? text : MapKeepingLength(text, true);
    QString rest = text;
    QString out;
    // match and rest always lose the same prefix, so they stay aligned and empty out together.
    // Example, whole words: "cat scat" with "cat" to "dog" replaces the first word, keeps " scat"
    // whole, and gives "dog scat".
    while (!match.isEmpty()) {
        const qsizetype at = match.indexOf(key);
        if (at < 0) {
            out += rest;
            break;
        }
        const qsizetype end = at + key.size();
        bool replace = true;
        if (wholeWords) {
            // For a match at the start of rest, the character before it is the last one already
            // written to out, which may be the final character of a replacement.
            QChar before(0);
            if (at > 0)
                before = rest[at - 1];
            else if (!out.isEmpty())
                before = out.back();
            const QChar after = end < rest.size() ? rest[end] : QChar(0);
            replace = IsWordBoundary(before) && IsWordBoundary(after);
        }
        if (replace) {
            out += QStringView(rest).left(at);
            out += replacement;
        } else {
            // A rejected match is copied whole and the search resumes after it, so an occurrence
            // overlapping it is not found.
            out += QStringView(rest).left(end);
        }
        rest.remove(0, end);
        match.remove(0, end);
    }
    return out;
}

int CountChar(const QString& text, QChar c) {
    return int(text.count(c));
}

// Words are 1-based. Runs of delimiters count as one break, and leading delimiters are skipped.
// Example: word 2 of ",,a,,b,c" with "," is "b"; a word past the last one, or n below 1, gives an
// empty string.
QString ExtractWord(int n, const QString& text, const QString& delimiters) {
    if (n < 1) return {};
    int word = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && delimiters.contains(text[i])) ++i;
        if (i >= text.size()) break;
        const qsizetype start = i;
        while (i < text.size() && !delimiters.contains(text[i])) ++i;
        if (++word == n) return text.mid(start, i - start);
    }
    return {};
}

namespace {
void UpperFirst(QString& text) {
    if (text.isEmpty()) return;
    // A leading surrogate pair is mapped as a whole through MapKeepingLength; any other first
    // character uses QChar::toUpper.
    if (text[0].isHighSurrogate() && text.size() > 1) {
        const QString first = MapKeepingLength(text.left(2), true);
        text.replace(0, 2, first);
    } else {
        text[0] = text[0].toUpper();
    }
}
} // namespace

void TitleCase(QString& text) {
    // Every character after a separator is raised, unless it is the same separator repeated.
    // Because the text is first lowered, "NASA hello-world" becomes "Nasa Hello-World", and "a--b"
    // becomes "a--B".
    static const QString kSeparators = QStringLiteral(" _+-.,?!()\\/\"|[]#\u00A6\n\r");
    text = MapKeepingLength(text, false);
    UpperFirst(text);
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar c = text[i];
        if (kSeparators.contains(c) && text[i + 1] != c) text[i + 1] = text[i + 1].toUpper();
    }
}

// Only the first character is raised after lowering everything: "HELLO. WORLD" becomes "Hello.
// world".
void SentenceCase(QString& text) {
    text = MapKeepingLength(text, false);
    UpperFirst(text);
}

// ---------------------------------------------------------------------------------------
// ID3v2 at the start of a file

qint64 ID3v2SizeAtStart(QIODevice& stream) {
    // A sequential device cannot seek back to restore its position, so it always reports 0.
    if (!stream.isOpen() || !stream.isReadable() || stream.isSequential()) return 0;
    const qint64 saved = stream.pos();
    qint64 result = 0;
    if (stream.seek(0)) {
        const QByteArray head = stream.read(10);
        // The 10-byte header is "ID3", two version bytes, the flags at byte 5 and four size bytes
        // at bytes 6 to 9.
        if (head.size() == 10 && head.startsWith("ID3")) {
            const auto b = [&](int i) { return qint64(quint8(head[i])); };
            // The size bytes are taken whole: a tag that breaks the synchsafe rule still
            // gets a size, and the check against the stream size below keeps it honest.
            qint64 size = (b(6) << 21) + (b(7) << 14) + (b(8) << 7) + b(9);
            // Flag 0x10 means a footer follows, so header and footer add 20; otherwise only the
            // header adds 10. Example: size bytes 00 00 02 01 give 2<<7 + 1 = 257, plus 10, for
            // 267.
            size += (b(5) & 0x10) ? 20 : 10;
            // A size beyond the device's length counts as no tag.
            result = size > stream.size() ? 0 : size;
        }
    }
    // The saved position is restored on every path, including a failed seek or a short read.
    stream.seek(saved);
    return result;
}

bool RemoveID3v2AtStart(const QString& path, QString* error) {
    // A blank path, or one that is not a regular file, counts as nothing to remove.
    if (path.trimmed().isEmpty() || !QFileInfo(path).isFile()) return true;
    {
        // The probe lives in its own block, so it is closed before the rewrite opens the file.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("Cannot open %1: %2").arg(path, probe.errorString());
            return false;
        }
        if (ID3v2SizeAtStart(probe) == 0) return true;
    }
    TFileRewrite rewrite(path);
    if (!rewrite.open()) {
        if (error) *error = rewrite.errorString();
        return false;
    }
    // The size is measured again on the device the rewrite opened; zero there aborts the rewrite
    // and still reports success.
    const qint64 size = ID3v2SizeAtStart(rewrite.original());
    if (size == 0) {
        rewrite.abort();
        return true;
    }
    // copyRestOfOriginal is given the tag size. If it or commit fails, the rewrite's errorString
    // becomes the error text.
    if (!rewrite.copyRestOfOriginal(size) || !rewrite.commit()) {
        if (error) *error = rewrite.errorString();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Temporary files and permissions

QString MakeTempName(const QString& path) {
    // The name is reserved by creating the file exclusively under a random name; it stays
    // (empty, owner-only) so that nobody can take the name before the caller writes it.
    const QStringList folders = {QDir::tempPath(), QFileInfo(path).absolutePath()};
    // The system temporary folder is tried first, then the file's own folder; an empty folder path
    // is skipped.
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        QTemporaryFile temp(folder + QStringLiteral("/vellum-XXXXXX.tmp"));
        // Without this, QTemporaryFile would delete the file when temp goes out of scope, and the
        // reserved name would be free again.
        temp.setAutoRemove(false);
        if (temp.open()) {
            const QString name = temp.fileName();
            temp.close();
            return name;
        }
    }
    // Both folders failed to give a file.
    return {};
}

bool ClearReadOnly(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return false;
    const QFile::Permissions perms = QFile::permissions(path);
    // If the owner can already write, nothing is changed and the result is true.
    if (perms & QFile::WriteOwner) return true;
    // Only the owner write bit is added; all other permission bits are kept as they were.
    return QFile::setPermissions(path, perms | QFile::WriteOwner);
}
