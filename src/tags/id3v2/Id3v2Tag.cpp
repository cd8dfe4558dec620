/*
 * Maps the frames of an ID3v2 tag to record keys and back, and renders the tag as bytes. Reading
 * starts in Fields: fieldsOf names each frame through keysOf and decodes it through body, with
 * special cases for the frames below. These are TRCK/TPOS split into number and total, TYER merged
 * with TDAT/TIME, TCON genre references and role/person lists. Writing starts in SetValues:
 * validate checks the values, then setNumber, setDate or setGeneric edit the list through
 * addFrame, setText, toNativeId and removeFrames. These work by index into fFrames.List(), so any
 * insert or erase shifts later indexes, and each step re-finds or adjusts the indexes it still
 * needs.
 */
#include "tags/id3v2/Id3v2Tag.h"
#include "model/ByteReader.h"
#include "model/Genres.h"
#include "model/NativeName.h"
#include "tags/id3v2/Id3v2KeyTable.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace {

// The tag's size field has 28 bits.
constexpr qint64 kMaxBody = 0x0FFFFFFF;
// Padding of a tag that does not fit its old room: to 4096 bytes in all while the frames are
// small, else this much.
constexpr qint64 kSmallTag = 4096;
constexpr qint64 kPadding = 1024;
// The owner of the ratings this program writes into new POPM frames.
constexpr const char* kPopmEmail = "Windows Media Player 9 Series";
// Language code for new frames: setGeneric puts it into every new frame body, setText into a
// comment frame that has no decodable body yet.
constexpr const char* kNewLanguage = "eng";

// YEAR and ORIGYEAR go through setDate rather than setGeneric, and validate allows them only one
// value.
const QString kYear = QStringLiteral("YEAR");
const QString kOrigYear = QStringLiteral("ORIGYEAR");

// TIPL and TMCL (2.4) and IPLS (2.3) hold alternating role and person strings, turned into values
// by peopleValues and back by peopleStrings.
bool isPeopleFrame(const QByteArray& id) {
    return id == "TIPL" || id == "TMCL" || id == "IPLS";
}

// The number key and total key sharing a frame.
struct TNumberKeys {
    QString Number;
    QString Total;
};

// Either key of a pair gives the same pair, so setNumber can rebuild the shared frame whichever
// half changes; nullopt sends SetValues on to the date or generic path.
std::optional<TNumberKeys> numberKeys(const QString& key) {
    if (key == QLatin1String("TRACK") || key == QLatin1String("TOTALTRACKS"))
        return TNumberKeys{QStringLiteral("TRACK"), QStringLiteral("TOTALTRACKS")};
    if (key == QLatin1String("DISC") || key == QLatin1String("TOTALDISCS"))
        return TNumberKeys{QStringLiteral("DISC"), QStringLiteral("TOTALDISCS")};
    return std::nullopt;
}

std::optional<TNumberKeys> numberKeysOfFrame(const QByteArray& id) {
    if (id == "TRCK") return numberKeys(QStringLiteral("TRACK"));
    if (id == "TPOS") return numberKeys(QStringLiteral("DISC"));
    return std::nullopt;
}

// "n/N" → n and N.
std::pair<QString, QString> splitNumber(const QString& text) {
    // Only the first slash splits: "3/12" gives "3" and "12", "5" gives "5" and "", "1/2/3" gives
    // "1" and "2/3".
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return {text.trimmed(), QString()};
    return {text.left(slash).trimmed(), text.mid(slash + 1).trimmed()};
}

struct TDate {
    QString Year, Month, Day, Hour, Minute;
};

// "yyyy", "yyyy-mm", "yyyy-mm-dd", optionally followed by "Thh:mm" or "Thh:mm:ss".
std::optional<TDate> parseDate(const QString& text) {
    // Captures year, month, day, hour and minute; seconds are matched but dropped, a time needs a
    // full date, and T or a space may separate them. "2021-05-06T10:11:30" gives 2021, 05, 06, 10,
    // 11; "2021-5" does not match.
    static const QRegularExpression re(
        QStringLiteral(R"(^(\d{4})(?:-(\d{2})(?:-(\d{2})(?:[T ](\d{2}):(\d{2})(?::\d{2})?)?)?)?$)"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return TDate{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)};
}

bool isFourDigits(const QString& s) {
    static const QRegularExpression re(QStringLiteral(R"(^\d{4}$)"));
    return re.match(s).hasMatch();
}

// A genre as ID3v2 has them: "Rock", "(17)", "(17)Rock" (the text refines the number), "(17)(6)",
// version 2.4's bare "17", "RX" and "CR", and "((text" for a text starting with "(".
QStringList genreNames(const QString& value, bool v24) {
    // Any reference other than RX and CR that is not a number of at most three characters gives an
    // empty name, which stops the loop below.
    auto nameOf = [](const QString& ref) -> QString {
        if (ref == QLatin1String("RX")) return QStringLiteral("Remix");
        if (ref == QLatin1String("CR")) return QStringLiteral("Cover");
        bool ok = false;
        const int n = ref.toInt(&ok);
        return ok && ref.size() <= 3 ? GenreName(n) : QString();
    };
    // In 2.4 a whole value that is itself a reference ("17", "RX") is looked up before any
    // parenthesised parsing.
    if (const QString bare = v24 ? nameOf(value) : QString(); !bare.isEmpty()) return {bare};
    QStringList refs;
    qsizetype pos = 0;
    // Consumes leading "(ref)" groups while each resolves. It stops at a "((" escape, an unclosed
    // parenthesis or an unknown reference, which leaves the rest as text. "(17)Rock" stops at
    // position 4 with text "Rock", so only "Rock" comes back.
    while (pos < value.size() && value[pos] == QLatin1Char('(') &&
           !value.mid(pos).startsWith(QLatin1String("(("))) {
        const qsizetype close = value.indexOf(QLatin1Char(')'), pos);
        if (close < 0) break;
        const QString name = nameOf(value.mid(pos + 1, close - pos - 1));
        if (name.isEmpty()) break;
        refs << name;
        pos = close + 1;
    }
    QString text = value.mid(pos);
    // Drops the escaping parenthesis: "((Live)" becomes "(Live)".
    if (text.startsWith(QLatin1String("(("))) text = text.mid(1);
    if (!text.isEmpty()) return {text};
    // With no text left the resolved names are the values, as for "(17)(6)". The raw value comes
    // back only when neither is left.
    return refs.isEmpty() ? QStringList{value} : refs;
}

// Role/person pairs shown one value per pair, "role: person".
QStringList peopleValues(const QStringList& strings) {
    QStringList out;
    // Even positions are roles and odd ones persons; a trailing role gets an empty person through
    // value(). {"producer", "Ann"} gives "producer: Ann", and an empty role shows the person
    // alone.
    for (qsizetype i = 0; i < strings.size(); i += 2) {
        const QString role = strings[i], person = strings.value(i + 1);
        if (role.isEmpty() && person.isEmpty()) continue;
        out << (role.isEmpty() ? person : role + QStringLiteral(": ") + person);
    }
    return out;
}

// Splits at the first ": " or else the first ':', trimming both sides; a value without a colon
// gets an empty role. "mix: Ann" gives "mix" and "Ann", the inverse of peopleValues.
QStringList peopleStrings(const QStringList& values) {
    QStringList out;
    for (const QString& v : values) {
        qsizetype colon = v.indexOf(QStringLiteral(": "));
        if (colon < 0) colon = v.indexOf(QLatin1Char(':'));
        if (colon < 0)
            out << QString() << v.trimmed();
        else
            out << v.left(colon).trimmed() << v.mid(colon + 1).trimmed();
    }
    return out;
}

// Gives "COMMENT" for an empty description and "COMMENT desc" otherwise; newFrameFor strips the
// same prefixes back off.
QString describedKey(const char* base, const QString& description) {
    return description.isEmpty() ? QLatin1String(base) : QLatin1String(base) + QLatin1Char(' ') + description;
}

// The frame a key the tag does not hold yet goes into, and its description.
struct TNewFrame {
    QByteArray Id;
    QString Description;
};

// A table key goes into its version's frame without description, or into TXXX described by the key
// when the version has no frame. "COMMENT x", "LYRICS x" and "WWW x" give COMM, USLT or WXXX
// described "x". The key "TXXX" matches keysOf's name for an undescribed TXXX.
TNewFrame newFrameFor(const QString& key, int version) {
    if (const TId3v2KeyRow* row = TId3v2KeyTable::ByKey(key)) {
        const QByteArray id = TId3v2KeyTable::NativeId(*row, version);
        return id.isEmpty() ? TNewFrame{"TXXX", key} : TNewFrame{id, QString()};
    }
    for (const auto& [prefix, id] :
         {std::pair{"COMMENT ", "COMM"}, std::pair{"LYRICS ", "USLT"}, std::pair{"WWW ", "WXXX"}})
        if (key.startsWith(QLatin1String(prefix))) return {id, key.mid(qsizetype(qstrlen(prefix)))};
    if (key == QLatin1String("TXXX")) return {"TXXX", QString()};
    return {"TXXX", key};
}

// All four fields must match; SetPictures uses this both to skip an unchanged list and to reuse
// existing frames.
bool samePicture(const TEmbeddedArt& a, const TEmbeddedArt& b) {
    return a.MIME == b.MIME && a.PType == b.PType && a.Description == b.Description && a.PData == b.PData;
}

// Versions below 4 accept only Ansi and UTF-16; any other encoding counts as valid only in 2.4.
bool validIn(int version, TId3v2Encoding e) {
    return version >= 4 || e == TId3v2Encoding::Ansi || e == TId3v2Encoding::Utf16;
}

// Lets callers fail in one return statement; why may be null.
bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

} // namespace

// An unreadable device resets the frames so no earlier tag lingers; otherwise true even when no
// tag is found.
bool TId3v2Tag::ReadFromFile(QIODevice& device) {
    if (!device.isOpen() || !device.isReadable()) {
        fFrames.Reset();
        return false;
    }
    fFrames.Read(device);
    return true;
}

bool TId3v2Tag::ReadFromFile(const QString& path) {
    QFile f;
    if (!OpenNative(f, path, QIODevice::ReadOnly)) {
        fFrames.Reset();
        return false;
    }
    return ReadFromFile(f);
}

void TId3v2Tag::Reset() {
    fFrames.Reset();
}

// Without a tag the result comes from fNewTagVersion, which SetNewTagVersion keeps at 3 or 4.
int TId3v2Tag::WriteVersion() const {
    if (!IsValid()) return fNewTagVersion;
    // A 2.2 tag is written as 2.3: its frames were converted on reading.
    return Version() == 4 ? 4 : 3;
}

// Any value other than 4 becomes 3.
void TId3v2Tag::SetNewTagVersion(int major) {
    fNewTagVersion = major == 4 ? 4 : 3;
}

// Takes the encoding byte of each readable text, user-text, comment or user-URL frame. A later
// Unicode frame overrides an earlier one, and byte 0 changes nothing: a UTF-16 frame then a UTF-8
// one give "utf8".
QString TId3v2Tag::UnicodeName() const {
    QString name;
    for (const TId3v2Frame& f : fFrames.List()) {
        const TId3v2Layout layout = TId3v2FrameBody::LayoutOf(f.Id());
        if (!f.IsReadable() || f.Content().isEmpty()) continue;
        if (layout != TId3v2Layout::Text && layout != TId3v2Layout::UserText &&
            layout != TId3v2Layout::Comment && layout != TId3v2Layout::UserUrl)
            continue;
        switch (quint8(f.Content()[0])) {
        case 1:
            name = QStringLiteral("utf16");
            break;
        case 2:
            name = QStringLiteral("utf16be");
            break;
        case 3:
            name = QStringLiteral("utf8");
            break;
        default:
            break;
        }
    }
    return name;
}

// ---------------------------------------------------------------------------------------
// Frames under record keys

std::optional<TId3v2FrameBody> TId3v2Tag::body(size_t index) const {
    // Unreadable frames give nullopt; otherwise the body is decoded by the layout its ID has.
    const TId3v2Frame& f = fFrames.List()[index];
    if (!f.IsReadable()) return std::nullopt;
    return TId3v2FrameBody::Decode(TId3v2FrameBody::LayoutOf(f.Id()), f.Content());
}

// Linear scan; -1 when no frame has the ID.
qsizetype TId3v2Tag::firstWithId(const QByteArray& id) const {
    const auto& list = fFrames.List();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Id() == id) return qsizetype(i);
    return -1;
}

// Decides whether TDAT and TIME are folded into YEAR by keysOf and fieldsOf.
bool TId3v2Tag::hasYearFrame() const {
    return firstWithId("TYER") >= 0;
}

bool TId3v2Tag::hasUnicodeText() const {
    return !UnicodeName().isEmpty();
}

// Pictures and binary frames get no key, so Fields, framesOf and SetValues never touch them. User
// frames are keyed by description: TXXX by the description alone ("TXXX" when empty), WXXX as "WWW
// desc", COMM as "COMMENT desc" and other comment-layout frames as "LYRICS desc". An undecodable
// user frame has no key.
QStringList TId3v2Tag::keysOf(size_t index) const {
    const QByteArray& id = fFrames.List()[index].Id();
    const TId3v2Layout layout = TId3v2FrameBody::LayoutOf(id);
    switch (layout) {
    case TId3v2Layout::Picture:
    case TId3v2Layout::Binary:
        return {};
    case TId3v2Layout::UserText:
    case TId3v2Layout::Comment:
    case TId3v2Layout::UserUrl: {
        const std::optional<TId3v2FrameBody> b = body(index);
        if (!b) return {};
        if (layout == TId3v2Layout::UserText)
            return {b->Description.isEmpty() ? QStringLiteral("TXXX") : b->Description};
        if (layout == TId3v2Layout::UserUrl) return {describedKey("WWW", b->Description)};
        return {describedKey(id == "COMM" ? "COMMENT" : "LYRICS", b->Description)};
    }
    case TId3v2Layout::Text:
    case TId3v2Layout::Url:
    case TId3v2Layout::Rating:
    case TId3v2Layout::Flag:
        break;
    }
    // The date parts belong to the year when there is one.
    if ((id == "TDAT" || id == "TIME") && hasYearFrame()) return {kYear};
    QStringList keys;
    // TRCK and TPOS give two keys each; an ID outside the table becomes its own key, so such
    // frames still show and can be edited.
    for (const TId3v2KeyRow* row : TId3v2KeyTable::ById(id)) keys << QLatin1String(row->Key);
    if (keys.isEmpty()) keys << QString::fromLatin1(id);
    return keys;
}

QList<TId3v2Tag::TKeyedValue> TId3v2Tag::fieldsOf(size_t index) const {
    const QByteArray& id = fFrames.List()[index].Id();
    const TId3v2Layout layout = TId3v2FrameBody::LayoutOf(id);
    if (layout == TId3v2Layout::Picture || layout == TId3v2Layout::Binary) return {};
    const std::optional<TId3v2FrameBody> b = body(index);
    if (!b) return {};
    const QStringList keys = keysOf(index);
    if (keys.isEmpty()) return {};
    // Empty strings are dropped here, but the people branch below uses the unfiltered list so
    // role/person pairs stay aligned.
    QStringList values = b->Values;
    values.removeAll(QString());
    QList<TKeyedValue> out;

    // Each value is split into both keys: TRCK "3/12" gives TRACK 3 and TOTALTRACKS 12.
    if (const auto nk = numberKeysOfFrame(id)) {
        for (const QString& v : values) {
            const auto [number, total] = splitNumber(v);
            if (!number.isEmpty()) out.append({nk->Number, number});
            if (!total.isEmpty()) out.append({nk->Total, total});
        }
        return out;
    }
    // With a TYER present these parts are shown inside the year; without one they go on below
    // under keysOf's keys.
    if (id == "TDAT" || id == "TIME") {
        if (keys.first() == kYear) return {}; // shown with the year
    } else if (id == "TYER" && !values.isEmpty()) {
        // TYER "2021" with TDAT "0605" and TIME "1011": "2021-05-06T10:11".
        QString year = values.first();
        // The first frame of the ID, its first value trimmed, kept only when it is four digits.
        auto part = [this](const QByteArray& partId) -> QString {
            const qsizetype i = firstWithId(partId);
            const std::optional<TId3v2FrameBody> p = i >= 0 ? body(size_t(i)) : std::nullopt;
            const QString v = p && !p->Values.isEmpty() ? p->Values.first().trimmed() : QString();
            return isFourDigits(v) ? v : QString();
        };
        if (const QString date = part("TDAT"); isFourDigits(year) && !date.isEmpty()) {
            // TDAT is day then month, so mid(2, 2) is the month and left(2) the day; TIME is added
            // only when a date was.
            year += QLatin1Char('-') + date.mid(2, 2) + QLatin1Char('-') + date.left(2);
            if (const QString time = part("TIME"); !time.isEmpty())
                year += QLatin1Char('T') + time.left(2) + QLatin1Char(':') + time.mid(2, 2);
        }
        values.first() = year;
    } else if (id == "TCON") {
        QStringList genres;
        // A value may expand to several genre names; bare references are read only when the tag is
        // written as 2.4.
        for (const QString& v : values) genres << genreNames(v, WriteVersion() >= 4);
        values = genres;
    } else if (isPeopleFrame(id)) {
        values = peopleValues(b->Values);
    }
    // Every value goes under the frame's first key.
    for (const QString& v : values) out.append({keys.first(), v});
    return out;
}

QList<TTagField> TId3v2Tag::Fields() const {
    QList<TTagField> out;
    for (size_t i = 0; i < fFrames.List().size(); ++i)
        for (const TKeyedValue& kv : fieldsOf(i)) out.append(TTagField{kv.Key, kv.Value});
    return out;
}

// All values under the key in frame order; SetValues compares them with the new list to skip edits
// that change nothing.
QStringList TId3v2Tag::valuesOf(const QString& key) const {
    QStringList out;
    for (size_t i = 0; i < fFrames.List().size(); ++i)
        for (const TKeyedValue& kv : fieldsOf(i))
            if (kv.Key == key) out << kv.Value;
    return out;
}

// TRACK and TOTALTRACKS both find the TRCK frames, and YEAR also finds TDAT and TIME beside a
// TYER.
QList<size_t> TId3v2Tag::framesOf(const QString& key) const {
    QList<size_t> out;
    for (size_t i = 0; i < fFrames.List().size(); ++i)
        if (keysOf(i).contains(key)) out << i;
    return out;
}

// ---------------------------------------------------------------------------------------
// Edits

TId3v2Encoding TId3v2Tag::encodingFor(std::optional<TId3v2Encoding> old, const QStringList& texts) const {
    // EightBit keeps Ansi where the texts fit, and Unicode never does. AsFound keeps an old
    // Unicode encoding valid in the write version and an old Ansi that still fits, else switches
    // to Unicode. A new frame under AsFound is Ansi only when the texts fit and the tag has no
    // Unicode text yet. A UTF-8 frame in a 2.3 tag is rewritten as UTF-16.
    const int version = WriteVersion();
    const TId3v2Encoding unicode = version >= 4 ? TId3v2Encoding::Utf8 : TId3v2Encoding::Utf16;
    const bool fits = std::all_of(texts.begin(), texts.end(),
                                  [](const QString& t) { return TId3v2FrameBody::FitsAnsi(t); });
    const bool oldUnicode = old && *old != TId3v2Encoding::Ansi && validIn(version, *old);
    switch (fPolicy) {
    case TId3v2TextPolicy::EightBit:
        return fits ? TId3v2Encoding::Ansi : oldUnicode ? *old : unicode;
    case TId3v2TextPolicy::Unicode:
        return oldUnicode ? *old : unicode;
    case TId3v2TextPolicy::AsFound:
        break;
    }
    if (old) {
        if (oldUnicode) return *old;
        return *old == TId3v2Encoding::Ansi && fits ? TId3v2Encoding::Ansi : unicode;
    }
    return fits && !hasUnicodeText() ? TId3v2Encoding::Ansi : unicode;
}

// People lists are flattened to pairs. In 2.3 several values become one, so 2.3 TPE1 {"A","B"} is
// stored as "A/B"; comment layouts join with a line break.
QStringList TId3v2Tag::storedValues(const QByteArray& id, const QStringList& values) const {
    if (isPeopleFrame(id)) return peopleStrings(values);
    if (WriteVersion() >= 4 || values.size() < 2) return values;
    // Version 2.3 readers take a frame's text as one value.
    return {values.join(TId3v2FrameBody::LayoutOf(id) == TId3v2Layout::Comment ? QStringLiteral("\n")
                                                                               : QStringLiteral("/"))};
}

// The old body is kept so language, description and owner survive. Only a body that could not be
// decoded gets the default language or the POPM owner.
void TId3v2Tag::setText(size_t index, const QStringList& texts, bool added) {
    TId3v2Frame& f = fFrames.List()[index];
    const TId3v2Layout layout = TId3v2FrameBody::LayoutOf(f.Id());
    const std::optional<TId3v2FrameBody> old = body(index);
    TId3v2FrameBody b = old.value_or(TId3v2FrameBody());
    if (!old && layout == TId3v2Layout::Comment) b.Language = kNewLanguage;
    if (!old && layout == TId3v2Layout::Rating) b.Description = QLatin1String(kPopmEmail);
    b.Values = storedValues(f.Id(), texts);
    // A frame just added has no encoding of its own yet.
    const std::optional<TId3v2Encoding> was = old && !added ? std::optional(old->Encoding) : std::nullopt;
    // The description is encoded with the values, so a description outside the code page also
    // forces Unicode.
    b.Encoding = encodingFor(was, b.Values + QStringList{b.Description});
    f.SetContent(b.Encode(layout));
}

// The old content is dropped except its encoding, so callers set the text right after; the index
// stays the same.
void TId3v2Tag::toNativeId(size_t index, const QByteArray& id) {
    TId3v2Frame& f = fFrames.List()[index];
    if (f.Id() == id) return;
    // The new frame starts out in the old one's encoding.
    TId3v2FrameBody b;
    if (const std::optional<TId3v2FrameBody> old = body(index)) b.Encoding = old->Encoding;
    f = TId3v2Frame(id, b.Encode(TId3v2FrameBody::LayoutOf(id)));
}

// Inserts after the given index or at the end and returns the new index; every index at or after
// it moves up by one.
size_t TId3v2Tag::addFrame(const QByteArray& id, const TId3v2FrameBody& b, std::optional<size_t> after) {
    auto& list = fFrames.List();
    const size_t at = after ? *after + 1 : list.size();
    list.insert(list.begin() + qsizetype(at), TId3v2Frame(id, b.Encode(TId3v2FrameBody::LayoutOf(id))));
    return at;
}

// Erasing from the highest index down keeps the indexes not yet erased valid.
void TId3v2Tag::removeFrames(QList<size_t> indexes) {
    std::sort(indexes.begin(), indexes.end(), std::greater<size_t>());
    auto& list = fFrames.List();
    for (size_t i : indexes) list.erase(list.begin() + qsizetype(i));
}

// A total containing "/" is refused because it would split on reading. Rating and flag keys need
// one integer from 0 to 255 ("256" fails), while an empty list passes and removes the frames.
// Other keys are judged by the layout of their existing frame, or of the frame newFrameFor would
// create.
bool TId3v2Tag::validate(const QString& key, const QStringList& values, QString* why) const {
    const QString one = QStringLiteral("%1 takes one value in an ID3v2 tag").arg(key);
    if (const auto nk = numberKeys(key)) {
        if (values.size() > 1) return fail(why, one);
        if (key == nk->Total && !values.isEmpty() && values.first().contains(QLatin1Char('/')))
            return fail(why, QStringLiteral("%1 \"%2\" is not a number").arg(key, values.first()));
        return true;
    }
    const QList<size_t> frames = framesOf(key);
    if (key == kYear || key == kOrigYear) {
        if (values.size() > 1) return fail(why, one);
        const QByteArray target = newFrameFor(key, WriteVersion()).Id;
        if ((target == "TYER" || target == "TORY") && !values.isEmpty() && !parseDate(values.first()))
            return fail(why, QStringLiteral("%1 \"%2\" is not a date an ID3v2.3 tag can hold (yyyy-mm-dd)")
                                 .arg(key, values.first()));
        return true;
    }
    const QByteArray id =
        frames.isEmpty() ? newFrameFor(key, WriteVersion()).Id : fFrames.List()[frames.first()].Id();
    switch (TId3v2FrameBody::LayoutOf(id)) {
    case TId3v2Layout::Url:
        if (values.size() > 1 && id != "WCOM" && id != "WOAR") return fail(why, one);
        break;
    case TId3v2Layout::UserUrl:
        if (values.size() > 1) return fail(why, one);
        break;
    case TId3v2Layout::Rating:
    case TId3v2Layout::Flag: {
        if (values.size() > 1) return fail(why, one);
        bool ok = values.isEmpty();
        const int n = ok ? 0 : values.first().trimmed().toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return fail(why, QStringLiteral("%1 takes a number from 0 to 255").arg(key));
        break;
    }
    default:
        break;
    }
    return true;
}

bool TId3v2Tag::SetValues(const QString& key, const QStringList& values, QString* why) {
    // Empty strings are dropped, and an unchanged value list returns early so untouched frames
    // keep their bytes.
    if (key.isEmpty()) return fail(why, QStringLiteral("A field without a name cannot be written"));
    QStringList given = values;
    given.removeAll(QString());
    if (valuesOf(key) == given) return true;
    if (!validate(key, given, why)) return false;
    if (numberKeys(key))
        setNumber(key, given.value(0));
    else if (key == kYear || key == kOrigYear)
        setDate(key, given.value(0));
    else
        setGeneric(key, given);
    return true;
}

// Edits one half of the shared "n/N" text. With TRCK "3/12", TRACK "4" gives "4/12", TRACK "4/10"
// gives "4/10", and TOTALTRACKS "" gives "4". When both halves are empty every frame of the pair
// goes.
void TId3v2Tag::setNumber(const QString& key, const QString& value) {
    const TNumberKeys nk = *numberKeys(key);
    const QList<size_t> frames = framesOf(nk.Number);
    const std::optional<TId3v2FrameBody> b = frames.isEmpty() ? std::nullopt : body(frames.first());
    auto [number, total] = splitNumber(b && !b->Values.isEmpty() ? b->Values.first() : QString());
    if (key == nk.Number) {
        const auto [n, t] = splitNumber(value);
        number = n;
        if (value.contains(QLatin1Char('/'))) total = t;
    } else {
        total = value.trimmed();
    }
    const QString text = total.isEmpty() ? number : number + QLatin1Char('/') + total;
    if (text.isEmpty()) {
        removeFrames(frames);
        return;
    }
    if (frames.isEmpty()) {
        const QByteArray id = newFrameFor(nk.Number, WriteVersion()).Id;
        setText(addFrame(id, TId3v2FrameBody()), {text}, true);
        return;
    }
    setText(frames.first(), {text});
    // Extra frames all lie after the first, so writing the first before removing them keeps its
    // index valid.
    removeFrames(frames.mid(1));
}

void TId3v2Tag::setDate(const QString& key, const QString& value) {
    const bool year = key == kYear;
    const QList<size_t> frames = framesOf(key);
    const auto& list = fFrames.List();
    // The main date frame of either version, not a TDAT or TIME that also counts under YEAR.
    qsizetype primary = -1;
    for (size_t i : frames) {
        const QByteArray& id = list[i].Id();
        if (id == "TDRC" || id == "TYER" || id == "TDOR" || id == "TORY") {
            primary = qsizetype(i);
            break;
        }
    }
    if (value.isEmpty()) {
        removeFrames(frames);
        return;
    }
    // The date takes its version's frames, also where a tagger put the other version's.
    const QByteArray target = newFrameFor(key, WriteVersion()).Id;
    const bool parts = target == "TYER" || target == "TORY";
    // Converts, for example, a TDRC found in a 2.3 tag into TYER at the same position.
    if (primary >= 0) toNativeId(size_t(primary), target);
    // Everything else of the key goes; the first TDAT and TIME beside a TYER are edited below.
    QList<size_t> drop;
    for (size_t i : frames) {
        if (qsizetype(i) == primary) continue;
        const QByteArray& id = list[i].Id();
        if (target == "TYER" && ((id == "TDAT" && qsizetype(i) == firstWithId("TDAT")) ||
                                 (id == "TIME" && qsizetype(i) == firstWithId("TIME"))))
            continue;
        drop << i;
    }
    removeFrames(drop);

    // validate already required a parseable date for TYER and TORY, so d holds a value here.
    // "2021-05-06T10:11" in 2.3 gives TYER "2021", TDAT "0605" and TIME "1011".
    const std::optional<TDate> d = parts ? parseDate(value) : std::nullopt;
    const QString text = parts ? d->Year : value;
    // Looked up again because the removals above shifted the indexes.
    qsizetype at = firstWithId(target);
    const bool added = at < 0;
    if (added) at = qsizetype(addFrame(target, TId3v2FrameBody()));
    setText(size_t(at), {text}, added);
    // Only YEAR in 2.3 has TDAT and TIME; ORIGYEAR keeps the year alone.
    if (!year || target != "TYER") return;

    // TDAT holds day and month, TIME hour and minute; each next to the year when new.
    const QString date = d->Day.isEmpty() ? QString() : d->Day + d->Month;
    const QString time = date.isEmpty() || d->Hour.isEmpty() ? QString() : d->Hour + d->Minute;
    // New TDAT goes right after the year and new TIME right after TDAT; a removal before this
    // position moves it down by one.
    size_t previous = size_t(at);
    for (const auto& [id, partText] :
         {std::pair{QByteArray("TDAT"), date}, std::pair{QByteArray("TIME"), time}}) {
        const qsizetype i = firstWithId(id);
        if (partText.isEmpty()) {
            if (i >= 0) removeFrames({size_t(i)});
            if (i >= 0 && size_t(i) < previous) --previous;
            continue;
        }
        if (i >= 0) {
            setText(size_t(i), {partText});
            previous = size_t(i);
        } else {
            previous = addFrame(id, TId3v2FrameBody(), previous);
            setText(previous, {partText}, true);
        }
    }
}

// No values removes every frame of the key; the first frame found takes all values and the rest
// go.
void TId3v2Tag::setGeneric(const QString& key, const QStringList& values) {
    QList<size_t> frames = framesOf(key);
    if (values.isEmpty()) {
        removeFrames(frames);
        return;
    }
    const bool added = frames.isEmpty();
    if (added) {
        const TNewFrame nf = newFrameFor(key, WriteVersion());
        TId3v2FrameBody b;
        b.Description = nf.Description;
        b.Language = kNewLanguage;
        if (TId3v2FrameBody::LayoutOf(nf.Id) == TId3v2Layout::Rating)
            b.Description = QLatin1String(kPopmEmail);
        frames << addFrame(nf.Id, b);
    }
    const size_t first = frames.first();
    // A key whose frame has another ID in the other version takes its own version's.
    if (const TId3v2KeyRow* row = TId3v2KeyTable::ByKey(key); row && !added) {
        const QByteArray native = TId3v2KeyTable::NativeId(*row, WriteVersion());
        // Only keys with an ID in both 2.3 and 2.4 are moved to their write version's frame; a key
        // stored in TXXX stays there.
        if (!native.isEmpty() && qstrlen(row->Id23) > 0 && qstrlen(row->Id24) > 0) toNativeId(first, native);
    }
    const QByteArray id = fFrames.List()[first].Id();
    if (TId3v2FrameBody::LayoutOf(id) == TId3v2Layout::Url && values.size() > 1) {
        // One URL per frame, the further ones right after the first.
        removeFrames(frames.mid(1));
        setText(first, {values.first()}, added);
        for (qsizetype v = 1; v < values.size(); ++v) {
            TId3v2FrameBody b;
            b.Values = {values[v]};
            addFrame(id, b, first + size_t(v) - 1);
        }
        return;
    }
    setText(first, values, added);
    removeFrames(frames.mid(1));
}

// ---------------------------------------------------------------------------------------
// Pictures, clearing, rendering

QList<TEmbeddedArt> TId3v2Tag::Pictures() const {
    QList<TEmbeddedArt> out;
    for (const TId3v2Frame& f : fFrames.List()) {
        if (f.Id() != "APIC" || !f.IsReadable()) continue;
        const std::optional<TEmbeddedArt> art = TId3v2FrameBody::DecodePicture(f.Content());
        if (art && art->HasData()) out.append(*art);
    }
    return out;
}

bool TId3v2Tag::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    for (const TEmbeddedArt& p : pictures) {
        if (!p.HasData()) return fail(why, QStringLiteral("A picture without data cannot be stored"));
        // A picture must leave 1024 bytes under the 28-bit size limit, and its type must fit one
        // byte.
        if (p.PData.size() > kMaxBody - 1024)
            return fail(
                why, QStringLiteral("A picture of %1 bytes does not fit an ID3v2 tag").arg(p.PData.size()));
        if (p.PType < 0 || p.PType > 255)
            return fail(why, QStringLiteral("Picture type %1 does not exist in ID3v2").arg(p.PType));
    }
    const QList<TEmbeddedArt> current = Pictures();
    if (current.size() == pictures.size() &&
        std::equal(current.begin(), current.end(), pictures.begin(), samePicture))
        return true;

    auto& list = fFrames.List();
    // Frames we cannot read (encrypted) stay where they are; the others make way.
    QList<size_t> old;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Id() == "APIC" && list[i].IsReadable()) old << i;
    QList<size_t> unused = old;
    std::vector<TId3v2Frame> made;
    for (const TEmbeddedArt& art : pictures) {
        // A picture that is already there keeps its frame as it is.
        auto same = std::find_if(unused.begin(), unused.end(), [&](size_t i) {
            const std::optional<TEmbeddedArt> a = TId3v2FrameBody::DecodePicture(list[i].Content());
            return a && samePicture(*a, art);
        });
        if (same != unused.end()) {
            made.push_back(list[*same]);
            unused.erase(same);
            continue;
        }
        const TId3v2Encoding e = encodingFor(std::nullopt, {art.Description});
        made.emplace_back(QByteArray("APIC"), TId3v2FrameBody::EncodePicture(art, e));
    }
    // Taken before removal: the first old index is the lowest, so erasing it and later frames
    // leaves that position. The new set goes there in the given order, or at the end when there
    // were none.
    const size_t at = old.isEmpty() ? list.size() : old.first();
    removeFrames(old);
    list.insert(list.begin() + qsizetype(at), made.begin(), made.end());
    return true;
}

void TId3v2Tag::Clear() {
    // Drops every frame, including unreadable ones and pictures.
    fFrames.List().clear();
}

QByteArray TId3v2Tag::Render(qint64 room, QString* why) const {
    if (IsDamaged()) {
        fail(why, QStringLiteral("The ID3v2 tag is damaged and is not written: %1").arg(DamageReason()));
        return {};
    }
    const int version = WriteVersion();
    const QByteArray frames = fFrames.Render(version);
    const qint64 size = frames.size();
    if (size > kMaxBody) {
        fail(why, QStringLiteral("The ID3v2 tag would exceed 256 MB"));
        return {};
    }
    qint64 padding = 0;
    // Fills the old room exactly when the frames fit: room 5000 and 3000 bytes of frames give 1990
    // bytes of padding. With room 0, 1000 bytes of frames pad to 4096 in all, while 10000 bytes
    // get 1024. Near the limit the padding shrinks so the size still fits 28 bits.
    if (room >= 10 + size && room - 10 <= kMaxBody)
        padding = room - 10 - size;
    else
        padding = size < kSmallTag - 10 ? kSmallTag - 10 - size : qMin(kPadding, kMaxBody - size);
    TByteWriter w;
    w.bytes("ID3");
    w.u8(quint8(version));
    w.u8(0);
    w.u8(0); // no unsynchronisation, extended header or footer
    // The size counts frames and padding but not the 10-byte header.
    w.synchsafe32(quint32(size + padding));
    w.bytes(frames);
    w.zeros(padding);
    return w.data();
}
