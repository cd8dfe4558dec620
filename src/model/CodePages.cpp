#include "model/CodePages.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>
#include <memory>
#include <vector>

namespace {
std::atomic<int> gAnsiCodePage{1252};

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
    return name && QStringDecoder(name).isValid();
}

// The converter name for a code page: the ANSI one for unknown numbers (and 0, the
// Windows "ANSI" alias), windows-1252 when even that is unavailable.
QByteArray LookUpName(int codePage, int ansi) {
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
    int codePage;
    int ansi;
    QByteArray name;
    std::unique_ptr<QStringDecoder> decoder;
};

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

QString CodePageName(int codePage) {
    return QString::fromLatin1(ResolvedName(codePage));
}

int AnsiCodePage() {
    return gAnsiCodePage.load();
}

void SetAnsiCodePage(int codePage) {
    // Only numbers we can convert are taken; anything else keeps the default.
    gAnsiCodePage.store(ConverterExists(KnownCodePageName(codePage)) ? codePage : 1252);
}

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
    for (qsizetype i = 0; i < text.size();) {
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) len = 2;
        const QStringView unit = QStringView(text).mid(i, len);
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
