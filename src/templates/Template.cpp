/*
 * Turns a template text into the text for one record. The constructor parses the template once
 * into tokens whose texts are stored end to end in fPool, each token keeping a Begin and Length
 * into it: literal runs, folder separators, section brackets, field placeholders and the computed
 * names of kComputedNames. expand then walks the tokens against a record and its TTemplateOptions.
 * Expand and ExpandTo write the result, while ExpandFolders records a cut at each separator
 * instead of writing it. Each value a placeholder yields marks its section as having text, and it
 * may then be cleaned as a file name and passed to EscapeValue.
 */
#include "templates/Template.h"

#include "model/DisplayFormat.h"
#include "model/FieldCatalogue.h"
#include "templates/PathNames.h"
#include "templates/PlaceholderScan.h"
#include "templates/TextForms.h"

#include <algorithm>
#include <limits>
#include <optional>

// Besides Literal, Separator, Section and Field, each kind is one computed value; two names
// (%hascover%, %_hascover%) share HasCover.
enum class TTemplate::TTokenKind : quint8 {
    Literal,
    Separator, // a '/' or '\' of the template: a folder boundary for ExpandFolders
    Section,   // '[' or ']'
    Field,
    Track,
    TotalTracks,
    Disc,
    TotalDiscs,
    AlbumArtist,
    HasCover,
    Channels,
    SampleRate,
    Bitrate,
    Length,
    LengthSec,
    FileSize,
    FileSizeBytes,
    Codec,
    CodecProfile,
    TagType,
    Index,
    NewLine,
    FileDate,
    FileDateRfc,
    Counter,
    FolderName1,
    FolderName2,
    FolderName3,
    FileName,
    FileExt,
    FileNameExt,
    FilePath,
    FullFileNameExt,
    WorkPath,
};

namespace {
using TKind = TTemplate::TTokenKind;

// When a computed name is taken. The file dates and folder names are computed only for a
// template that writes their name in lower case somewhere: otherwise the name is an
// ordinary field (and, as no record has such a field, gives nothing).
enum TGuard : quint8 { kAlways, kIfFileDate, kIfFileDateRfc, kIfFolderName };

// text is matched without letter case; guard indexes the guards array that parse builds, so the
// order of TGuard must match that array.
struct TComputedName {
    const char* text;
    TKind kind;
    TGuard guard;
};

// In the order they claim their text: where two share a '%' ("%track%disc%"), the earlier
// one in this list wins, and each is found left to right without overlapping itself.
constexpr TComputedName kComputedNames[] = {
    {"%track%", TKind::Track, kAlways},
    {"%totaltracks%", TKind::TotalTracks, kAlways},
    {"%disc%", TKind::Disc, kAlways},
    {"%totaldiscs%", TKind::TotalDiscs, kAlways},
    {"%albumartist%", TKind::AlbumArtist, kAlways},
    {"%hascover%", TKind::HasCover, kAlways},
    {"%_hascover%", TKind::HasCover, kAlways},
    {"%_channels%", TKind::Channels, kAlways},
    {"%_samplerate%", TKind::SampleRate, kAlways},
    {"%_bitrate%", TKind::Bitrate, kAlways},
    {"%_length%", TKind::Length, kAlways},
    {"%_length_sec%", TKind::LengthSec, kAlways},
    {"%_filesize%", TKind::FileSize, kAlways},
    {"%_filesize_bytes%", TKind::FileSizeBytes, kAlways},
    {"%_codec%", TKind::Codec, kAlways},
    {"%_codec_profile%", TKind::CodecProfile, kAlways},
    {"%_tagtype%", TKind::TagType, kAlways},
    {"%_index%", TKind::Index, kAlways},
    {"%_nl%", TKind::NewLine, kAlways},
    {"%_filedate%", TKind::FileDate, kIfFileDate},
    {"%_filedate_rfc%", TKind::FileDateRfc, kIfFileDateRfc},
    {"%_counter%", TKind::Counter, kAlways},
    {"%foldername%", TKind::FolderName1, kIfFolderName},
    {"%foldername2%", TKind::FolderName2, kIfFolderName},
    {"%foldername3%", TKind::FolderName3, kIfFolderName},
    {"%filename%", TKind::FileName, kAlways},
    {"%fileext%", TKind::FileExt, kAlways},
    {"%filenameext%", TKind::FileNameExt, kAlways},
    {"%filepath%", TKind::FilePath, kAlways},
    {"%fullfilenameext%", TKind::FullFileNameExt, kAlways},
    {"%workpath%", TKind::WorkPath, kAlways},
};

// How the template's own characters read before placeholders are looked for.
enum TUnit : quint8 { kPlain, kEscapedOpen, kEscapedClose, kInEscape, kBracket };

// The half-open span [begin, end) of the template that a computed name took, its '%' signs
// included.
struct TClaim {
    qsizetype begin;
    qsizetype end;
    TKind kind;
};

// Record keys compare as TMetaData compares them (case-insensitively), with a fast path for
// ASCII, which nearly every key is.
const QString* FindField(const TMetaData& record, QStringView key) {
    // The first field whose key matches wins; nullptr means the record lacks the field, which
    // AppendCount turns into no output.
    for (const TTagField& f : record.Fields)
        if (SameFieldKey(f.id, key)) return &f.value;
    return nullptr;
}

// Digits go into the buffer backwards, zeros pad it to digits, then it is reversed; the sign goes
// before the padding, so -5 with digits 3 gives "-005". Negating through quint64 also covers the
// lowest qint64.
void AppendNumber(QString& out, qint64 value, int digits = 1) {
    char16_t buffer[24];
    int length = 0;
    quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        buffer[length++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (length < digits && length < int(std::size(buffer))) buffer[length++] = u'0';
    if (value < 0) out += QLatin1Char('-');
    std::reverse(buffer, buffer + length);
    out.append(reinterpret_cast<const QChar*>(buffer), length);
}

// "%d" 1, "%.2d" or "%02d" 2, ...; anything else reads as "%d".
int DigitsOf(QStringView format) {
    // "%d" has only two characters, so it fails the size test and gives 1, just like an invalid
    // format; "%03d" leaves width "03", then "3", which gives 3.
    if (format.size() < 3 || format.front() != QLatin1Char('%') || format.back() != QLatin1Char('d'))
        return 1;
    QStringView width = format.mid(1, format.size() - 2);
    if (width.startsWith(QLatin1Char('.')) || width.startsWith(QLatin1Char('0'))) width = width.mid(1);
    bool ok = false;
    const int digits = width.toInt(&ok);
    // A width that does not parse, such as the "x2" of "%x2d", reads as 1; the others are held to
    // 1..20.
    return ok ? std::clamp(digits, 1, 20) : 1;
}

// A number at least 1 written in plain digits; anything else ("7/12", "0", " 7", "-1") is not.
bool ParseCount(QStringView text, qint64& value) {
    // Ten characters at most and the final qint32 check keep the sum inside qint64. Leading zeros
    // are accepted, so a stored "03" becomes 3 and is padded again by the format.
    if (text.isEmpty() || text.size() > 10) return false;
    value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value >= 1 && value <= std::numeric_limits<qint32>::max();
}

// A missing field writes nothing. A value that is not a plain count is written unchanged, so
// "7/12" stays "7/12" whatever the format, while "7" with "%02d" gives "07".
void AppendCount(QString& out, const QString* value, int digits) {
    if (!value) return;
    qint64 n = 0;
    if (ParseCount(*value, n))
        AppendNumber(out, n, digits);
    else
        out += *value;
}

// The parts of the record's file name, worked out when a template first asks for one.
struct TFileParts {
    // All four views point into the path given to the constructor and are valid only while that
    // string lives.
    QStringView folder; // with its trailing separator
    QStringView name;   // without the extension
    QStringView ext;    // with its dot
    QStringView nameExt;

    explicit TFileParts(const QString& path) {
        // With no separator, lastIndexOf gives -1, so folder is empty and nameExt is the whole
        // path.
        const qsizetype slash = path.lastIndexOf(PathSeparator(path));
        folder = QStringView(path).left(slash + 1);
        nameExt = QStringView(path).mid(slash + 1);
        // A leading dot starts a name, not an extension.
        const qsizetype dot = nameExt.lastIndexOf(QLatin1Char('.'));
        // ".hidden" keeps its whole text as the name and has no extension; "a.b.mp3" gives the
        // name "a.b" and the extension ".mp3".
        name = dot > 0 ? nameExt.left(dot) : nameExt;
        ext = dot > 0 ? nameExt.mid(dot) : QStringView();
    }
};

void AppendPath(QString& out, QStringView path, const TTemplateOptions& options) {
    // The form is the path's own: a '\' in a path with '/' separators belongs to a name.
    const bool backslashForm = PathSeparator(path) == QLatin1Char('\\');
    QString text =
        options.RelativeTo.isEmpty() ? path.toString() : RelativePath(path.toString(), options.RelativeTo);
    // The backslash test was made on the path as given, before RelativePath; a path in '/' form
    // keeps its backslashes.
    if (options.ForwardSlashes && backslashForm) text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    out += text;
}
} // namespace

// All parsing happens here; expanding only reads fTokens and fPool.
TTemplate::TTemplate(const QString& text) : fText(text) {
    parse();
}

// A run of plain characters grows the last Literal token while it still ends at the pool's end, so
// it costs a single token; fLiteralSize sums literal text for Expand's reserve.
void TTemplate::addLiteral(QStringView text) {
    if (!fTokens.empty() && fTokens.back().Kind == TTokenKind::Literal &&
        fTokens.back().Begin + fTokens.back().Length == fPool.size()) {
        fTokens.back().Length += qint32(text.size());
    } else {
        fTokens.push_back({TTokenKind::Literal, qint32(fPool.size()), qint32(text.size())});
    }
    fPool += text;
    fLiteralSize += text.size();
}

// Section tokens are added without text and take no room in the pool.
void TTemplate::addToken(TTokenKind kind, QStringView text) {
    fTokens.push_back({kind, qint32(fPool.size()), qint32(text.size())});
    fPool += text;
}

void TTemplate::parse() {
    const QStringView t = fText;
    // A template has no business being gigabytes long; positions are kept in 32 bits.
    if (t.size() > std::numeric_limits<qint32>::max() / 4) return;
    const qsizetype n = t.size();

    // Escaped brackets first ("'['" everywhere, then "']'"), then every other bracket is a
    // section mark.
    std::vector<quint8> unit(size_t(n), kPlain);
    // An occurrence is taken only when none of its three characters belongs to an earlier one. A
    // taken occurrence moves the search past it, and a refused one moves it one character on. In
    // "'[']'" the "'['" at 0 is taken and the "']'" at 2 is refused, so that ']' reads as a
    // section bracket.
    auto markEscapes = [&](QLatin1String key, TUnit mark) {
        for (qsizetype at = t.indexOf(key); at >= 0;) {
            if (unit[at] == kPlain && unit[at + 1] == kPlain && unit[at + 2] == kPlain) {
                unit[at] = mark;
                unit[at + 1] = unit[at + 2] = kInEscape;
                at = t.indexOf(key, at + 3);
            } else {
                at = t.indexOf(key, at + 1);
            }
        }
    };
    markEscapes(QLatin1String("'['"), kEscapedOpen);
    markEscapes(QLatin1String("']'"), kEscapedClose);
    for (qsizetype i = 0; i < n; ++i)
        if (unit[i] == kPlain && (t[i] == QLatin1Char('[') || t[i] == QLatin1Char(']'))) unit[i] = kBracket;

    // The computed names claim their text before any field placeholder is looked for.
    const bool guards[] = {true, t.contains(QLatin1String("%_filedate%")),
                           t.contains(QLatin1String("%_filedate_rfc%")),
                           t.contains(QLatin1String("%foldername"))};
    // Every name starts with a '%': only those places need a look.
    std::vector<qsizetype> percents;
    for (qsizetype at = t.indexOf(QLatin1Char('%')); at >= 0; at = t.indexOf(QLatin1Char('%'), at + 1))
        percents.push_back(at);
    std::vector<bool> claimed(size_t(n), false);
    std::vector<TClaim> claims;
    for (const TComputedName& c : kComputedNames) {
        if (!guards[c.guard]) continue;
        const QLatin1String key(c.text);
        qsizetype from = 0; // each name is found left to right without overlapping itself
        for (const qsizetype at : percents) {
            const qsizetype end = at + key.size();
            // The comparison ignores letter case, so "%TRACK%" is claimed as Track too.
            if (at < from || end > n || !t.mid(at, key.size()).startsWith(key, Qt::CaseInsensitive)) continue;
            // A span touching any claimed character is refused. In "%track%disc%" the '%' at 6
            // closes %track%, so %disc% is not taken there, and "disc%" ends up as literal text.
            if (std::find(claimed.begin() + at, claimed.begin() + end, true) != claimed.begin() + end)
                continue;
            std::fill(claimed.begin() + at, claimed.begin() + end, true);
            claims.push_back({at, end, c.kind});
            from = end;
        }
    }
    // The claims were made name by name; sorting them by position lets the main loop meet them in
    // text order with one index.
    std::sort(claims.begin(), claims.end(),
              [](const TClaim& a, const TClaim& b) { return a.begin < b.begin; });

    // Field placeholders are looked for between the claimed names; each '%' pairs with the
    // next one on its line.
    size_t next = 0;
    QString name;
    for (qsizetype i = 0; i < n;) {
        if (next < claims.size() && claims[next].begin == i) {
            // The name as written, for the computed names that fall back to a field.
            addToken(claims[next].kind, t.mid(i + 1, claims[next].end - i - 2));
            i = claims[next++].end;
            continue;
        }
        // A field placeholder must close before the next claim: in "%x%_nl%" the %_nl% claim takes
        // the middle '%', so "%x" stays literal text.
        const qsizetype limit = next < claims.size() ? claims[next].begin : n;
        if (unit[i] == kPlain) {
            const qsizetype close = PlaceholderEnd(t, i, limit);
            if (close >= 0) {
                // The '%' signs inside are dropped, so "%%x%" names the field x.
                name = t.mid(i + 1, close - i - 1).toString();
                name.remove(QLatin1Char('%'));
                addToken(TTokenKind::Field, name);
                i = close + 1;
                continue;
            }
        }
        // An escaped bracket gives a literal bracket and skips all three characters; every other
        // bracket becomes a Section token.
        switch (unit[i]) {
        case kEscapedOpen:
            addLiteral(u"[");
            i += 3;
            continue;
        case kEscapedClose:
            addLiteral(u"]");
            i += 3;
            continue;
        case kBracket:
            addToken(TTokenKind::Section);
            ++i;
            continue;
        default:
            break;
        }
        // Only a '/' or '\' of the template itself becomes a Separator; separators inside a
        // field's value never cut folders.
        if (t[i] == QLatin1Char('/') || t[i] == QLatin1Char('\\'))
            addToken(TTokenKind::Separator, t.mid(i, 1));
        else
            addLiteral(t.mid(i, 1));
        ++i;
    }
}

QString TTemplate::Expand(const TMetaData& record, const TTemplateOptions& options) const {
    QString out;
    // Sixteen characters per token is only an estimate for the reserve.
    out.reserve(fLiteralSize + 16 * qsizetype(fTokens.size()));
    expand(out, record, options, nullptr);
    return out;
}

void TTemplate::ExpandTo(QString& out, const TMetaData& record, const TTemplateOptions& options) const {
    expand(out, record, options, nullptr);
}

QStringList TTemplate::ExpandFolders(const TMetaData& record, const TTemplateOptions& options) const {
    QString text;
    std::vector<qsizetype> cuts;
    // Separators are not written: each cut marks where the next folder starts. "%artist%/%album%"
    // gives two parts, and a leading '/' gives an empty first part.
    expand(text, record, options, &cuts);
    QStringList parts;
    qsizetype start = 0;
    for (const qsizetype cut : cuts) {
        parts << text.mid(start, cut - start);
        start = cut;
    }
    parts << text.mid(start);
    return parts;
}

void TTemplate::expand(QString& out, const TMetaData& r, const TTemplateOptions& o,
                       std::vector<qsizetype>* cuts) const {
    // Section marks toggle: the first opens and the next closes, whichever bracket each is.
    // sectionStart and sectionCuts remember how far to roll back.
    bool inSection = false;
    bool sectionHasText = false;
    qsizetype sectionStart = 0;
    size_t sectionCuts = 0;
    std::optional<TFileParts> file;
    // The file name is split only when a file-name token first asks for it, and then only once per
    // expansion.
    auto parts = [&]() -> const TFileParts& {
        if (!file) file.emplace(r.Name);
        return *file;
    };
    for (const TToken& token : fTokens) {
        const QStringView text(fPool.constData() + token.Begin, token.Length);
        // Where this token's value begins, so that the value can be found and rewritten after the
        // switch.
        const qsizetype before = out.size();
        switch (token.Kind) {
        // Literals, separators and section marks leave through continue: they never count as
        // section text and are never cleaned or escaped.
        case TTokenKind::Literal:
            out += text;
            continue;
        case TTokenKind::Separator:
            if (cuts)
                cuts->push_back(out.size());
            else
                out += text;
            continue;
        case TTokenKind::Section:
            // A section still open at the end keeps its text.
            if (!inSection) {
                inSection = true;
                sectionHasText = false;
                sectionStart = out.size();
                sectionCuts = cuts ? cuts->size() : 0;
            } else {
                // A section whose placeholders all gave nothing is removed with its literals and
                // cuts: "[Disc %disc%]" gives nothing for a record without DISC.
                if (!sectionHasText) {
                    out.truncate(sectionStart);
                    if (cuts) cuts->resize(sectionCuts);
                }
                inSection = false;
            }
            continue;
        case TTokenKind::Field:
            out += FieldText(r, text);
            break;
        case TTokenKind::Track:
            AppendCount(out, FindField(r, u"TRACK"), DigitsOf(o.TrackFormat));
            break;
        case TTokenKind::TotalTracks:
            AppendCount(out, FindField(r, u"TOTALTRACKS"), DigitsOf(o.TrackFormat));
            break;
        case TTokenKind::Disc:
            AppendCount(out, FindField(r, u"DISC"), DigitsOf(o.DiscFormat));
            break;
        case TTokenKind::TotalDiscs:
            AppendCount(out, FindField(r, u"TOTALDISCS"), DigitsOf(o.DiscFormat));
            break;
        case TTokenKind::AlbumArtist: {
            // An empty album artist falls back to ARTIST.
            const QString albumArtist = FieldText(r, u"ALBUMARTIST");
            out += albumArtist.isEmpty() ? FieldText(r, u"ARTIST") : albumArtist;
            break;
        }
        case TTokenKind::HasCover:
            out += r.PicParam.isEmpty() ? QLatin1String("no cover") : QLatin1String("cover");
            break;
        case TTokenKind::Channels:
            out += r.Mode;
            break;
        case TTokenKind::SampleRate:
            AppendNumber(out, r.Samplerate);
            break;
        case TTokenKind::Bitrate:
            AppendNumber(out, r.Bitrate);
            break;
        case TTokenKind::Length:
            // Time is held to 0..qint32 max before FormatDuration takes it as a 32-bit value.
            out += FormatDuration(qint32(std::clamp<qint64>(r.Time, 0, std::numeric_limits<qint32>::max())));
            break;
        case TTokenKind::LengthSec:
            // Time divided by 1000 and truncated: 61500 gives 61.
            AppendNumber(out, r.Time / 1000);
            break;
        case TTokenKind::FileSize:
            out += FormatSize(r.Size);
            break;
        case TTokenKind::FileSizeBytes:
            AppendNumber(out, r.Size);
            break;
        case TTokenKind::Codec:
            out += r.Codec;
            break;
        case TTokenKind::CodecProfile:
            out += r.Profile;
            break;
        case TTokenKind::TagType:
            out += r.Tagver;
            break;
        case TTokenKind::Index:
            // The index always has at least five digits: 42 gives "00042".
            AppendNumber(out, o.Index, 5);
            break;
        case TTokenKind::NewLine:
            out += QLatin1String("\r\n");
            break;
        // Without a date or a duration these read as the field their name spells.
        case TTokenKind::FileDate:
        case TTokenKind::FileDateRfc:
        case TTokenKind::Counter:
            // Counter tests Time, while the two dates test Date; the field read in their place is
            // named by the token's text, such as "_counter".
            if (token.Kind == TTokenKind::Counter ? r.Time == 0 : r.Date == 0) {
                out += FieldText(r, text);
            } else if (token.Kind == TTokenKind::Counter) {
                // The counter is padded like a track number: TrackFormat "%02d" and counter 3 give
                // "03".
                AppendNumber(out, o.Counter, DigitsOf(o.TrackFormat));
            } else {
                out += token.Kind == TTokenKind::FileDate ? FormatFileDate(r.Date) : FormatRfcDate(r.Date);
            }
            break;
        case TTokenKind::FolderName1:
            out += FolderLevelName(r.Name, 1);
            break;
        case TTokenKind::FolderName2:
            out += FolderLevelName(r.Name, 2);
            break;
        case TTokenKind::FolderName3:
            out += FolderLevelName(r.Name, 3);
            break;
        case TTokenKind::FileName:
            out += parts().name;
            break;
        case TTokenKind::FileExt:
            out += parts().ext;
            break;
        case TTokenKind::FileNameExt:
            out += parts().nameExt;
            break;
        case TTokenKind::FilePath:
            AppendPath(out, parts().folder, o);
            break;
        case TTokenKind::FullFileNameExt:
            AppendPath(out, r.Name, o);
            break;
        case TTokenKind::WorkPath:
            if (!o.WorkFolder.isEmpty()) {
                const QChar sep = PathSeparator(o.WorkFolder);
                // A separator of the folder's own form is added when it is missing, so the value
                // always ends in one.
                AppendPath(out, o.WorkFolder.endsWith(sep) ? o.WorkFolder : o.WorkFolder + sep, o);
            }
            break;
        }
        // Any token that appended text marks its section as having text, even if the cleaning or
        // escaping below changes that text.
        if (out.size() > before) {
            sectionHasText = true;
            // Path values and the line break are exempt, so their separators and CR LF survive;
            // every other value becomes a single safe name, trailing dots and spaces kept.
            if (o.ValuesAsNames && token.Kind != TTokenKind::NewLine && token.Kind != TTokenKind::FilePath &&
                token.Kind != TTokenKind::FullFileNameExt && token.Kind != TTokenKind::WorkPath) {
                const QString value = out.mid(before);
                out.truncate(before);
                out += CleanFileName(value, true);
            }
            // Escaping runs after cleaning; the callback gets the value alone and out truncated
            // back to where it began, and writes its own form.
            if (o.EscapeValue && token.Kind != TTokenKind::NewLine) {
                const QString value = out.mid(before);
                out.truncate(before);
                o.EscapeValue(value, out);
            }
        }
    }
}

QString ExpandTemplate(const QString& templateText, const TMetaData& record,
                       const TTemplateOptions& options) {
    // The template is parsed again on every call; keep a TTemplate to expand many records.
    return TTemplate(templateText).Expand(record, options);
}

// Field keys come first, then the computed and file names. PlaceholderPages reads its groups from
// fixed positions in this list, and SOURCESTRING stays last.
const QStringList& PlaceholderNames() {
    static const QStringList names =
        TMetaData::FieldKeys() + QStringList{
                                     "_CHANNELS",     "_SAMPLERATE", "_BITRATE",        "_LENGTH",
                                     "_LENGTH_SEC",   "_FILESIZE",   "_FILESIZE_BYTES", "_FILEDATE",
                                     "_FILEDATE_RFC", "_CODEC",      "_CODEC_PROFILE",  "_TAGTYPE",
                                     "_HASCOVER",     "_COUNTER",    "FILENAME",        "FILEEXT",
                                     "FILENAMEEXT",   "FILEPATH",    "FULLFILENAMEEXT", "FOLDERNAME",
                                     "FOLDERNAME2",   "FOLDERNAME3", "WORKPATH",        "SOURCESTRING",
                                 };
    return names;
}
