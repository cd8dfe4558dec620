/*
 * Holds an ASF tag as the five raw Content Description strings plus one ordered list of
 * attributes, each marked with the object that holds it (Extended Content, Metadata or Metadata
 * Library). Record keys are mapped onto these through TAsfKeyTable. The Read methods append to
 * this state and set fRead, so Reset must come before reading a new file. SetValues, SetPictures
 * and Clear edit through insertAttribute, removeAttributes and setAttributeText, which set
 * fChanged for every object they touch. The writer asks IsWanted for each object and calls Render
 * once RenderProblem finds every count and length fits. Attributes with a nonzero Stream are kept
 * but never shown or edited by key.
 */
#include "formats/asf/AsfTag.h"

#include "formats/asf/AsfGuid.h"
#include "formats/asf/AsfKeyTable.h"
#include "model/ByteReader.h"

#include <algorithm>

namespace {

using TPlace = TAsfAttribute::TPlace;

const QString kPictureName = QStringLiteral("WM/Picture");
const QString kTrackName = QStringLiteral("WM/Track");
const QString kTrackNumberName = QStringLiteral("WM/TrackNumber");
const QString kPartOfSetName = QStringLiteral("WM/PartOfSet");

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

// The slot of an attribute's object in fRead and fChanged: 1 Extended Content, 2 Metadata, and any
// other place counts as Library (3).
int placeIndex(TPlace p) {
    return p == TPlace::ExtendedContent ? 1 : p == TPlace::Metadata ? 2 : 3;
}

// UTF-16LE bytes to text, ending at the first zero character.
QString utf16Text(const QByteArray& bytes) {
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        if (c == 0) break;
        s.append(QChar(c));
    }
    return s;
}

// Always adds a zero terminator: "" gives 2 bytes and "Ab" gives 6. Surrogate pairs pass through
// as two units.
QByteArray utf16Bytes(const QString& text) {
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    out.append(2, '\0');
    return out;
}

// Reads UTF-16LE units up to and including a zero unit (or the end of the range).
QString utf16ZString(TByteReader& r) {
    QString s;
    // The terminator is consumed, so a following string starts right after it.
    while (r.has(2)) {
        const quint16 c = r.u16le();
        if (c == 0) break;
        s.append(QChar(char16_t(c)));
    }
    return s;
}

// Clear keeps these attributes, and HasContent does not count them.
bool isSdkAttribute(const QString& name) {
    return same(name, QStringLiteral("WMFSDKVersion")) || same(name, QStringLiteral("WMFSDKNeeded"));
}

// The bytes of a boolean: four in the Extended Content Description, two elsewhere.
QByteArray boolBytes(bool v, TPlace where) {
    TByteWriter w;
    if (where == TPlace::ExtendedContent)
        w.u32le(v ? 1 : 0);
    else
        w.u16le(v ? 1 : 0);
    return w.data();
}

// Trimmed and case-insensitive: " Yes " is true, while "2" is rejected and leaves v untouched.
bool parseBool(const QString& text, bool& v) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")) {
        v = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")) {
        v = false;
        return true;
    }
    return false;
}

// The value bytes of a text in an attribute of a type; false when the type cannot hold it.
bool encodeValue(quint16 type, TPlace where, const QString& text, QByteArray& out) {
    TByteWriter w;
    bool ok = true;
    switch (type) {
    case TAsfAttribute::Text:
        out = utf16Bytes(text);
        return true;
    case TAsfAttribute::Bool: {
        bool v = false;
        if (!parseBool(text, v)) return false;
        out = boolBytes(v, where);
        return true;
    }
    case TAsfAttribute::DWord: {
        const uint v = text.trimmed().toUInt(&ok);
        w.u32le(v);
        break;
    }
    case TAsfAttribute::QWord:
        w.u64le(text.trimmed().toULongLong(&ok));
        break;
    case TAsfAttribute::Word: {
        const uint v = text.trimmed().toUInt(&ok);
        ok = ok && v <= 0xFFFF;
        w.u16le(quint16(v));
        break;
    }
    default:
        return false;
    }
    if (!ok) return false;
    out = w.data();
    return true;
}

// At most maxChars characters, never ending inside a surrogate pair.
QString cutText(const QString& text, qsizetype maxChars) {
    // With maxChars 64, a high surrogate at index 63 shortens the result to 63 so its pair is not
    // split.
    if (text.size() <= maxChars) return text;
    qsizetype n = maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

// Layout: type byte (0 when out of range), 32-bit data length, MIME and description as
// zero-terminated UTF-16, then the data.
QByteArray pictureValue(const TEmbeddedArt& art) {
    TByteWriter w;
    w.u8(art.PType >= 0 && art.PType <= 255 ? quint8(art.PType) : 0);
    w.u32le(quint32(art.PData.size()));
    w.bytes(utf16Bytes(cutText(art.MIME, 64)));
    w.bytes(utf16Bytes(cutText(art.Description, TAsfTag::kMaxPictureDescription)));
    w.bytes(art.PData);
    return w.data();
}

bool parsePicture(const QByteArray& value, TEmbeddedArt& art) {
    TByteReader p(value);
    art.PType = p.u8();
    const quint32 length = p.u32le();
    art.MIME = utf16ZString(p);
    art.Description = utf16ZString(p);
    // A stored length larger than the bytes left is cut to what remains.
    art.PData = p.bytes(std::min<qsizetype>(qsizetype(length), p.remaining()));
    return p.ok() && art.HasData();
}

// "n/m" in a number attribute: the number and the total; false for other texts.
bool splitSlash(const QString& text, QString& number, QString& total) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return false;
    number = text.left(slash).trimmed();
    total = text.mid(slash + 1).trimmed();
    return true;
}

QByteArray objectHeader(const QByteArray& guid, quint64 size) {
    TByteWriter w;
    w.bytes(guid);
    w.u64le(size);
    return w.data();
}

} // namespace

// Exactly one of the two fields is set: a string index 0 to 4, or an index into fAttributes.
struct TAsfTag::TSlot {
    int Description = -1; // a Content Description string, or
    int Attribute = -1;   // an attribute's index
};

void TAsfTag::Reset() {
    fDescription = {};
    fAttributes.clear();
    fRead = {};
    fChanged = {};
    fDamaged = false;
}

void TAsfTag::ReadDescription(const QByteArray& body) {
    fRead[int(TObject::Description)] = true;
    TByteReader r(body);
    quint16 lengths[5];
    // All five lengths come first, then the strings. If the reader fails, the strings read before
    // the failure are kept and the tag is marked damaged.
    for (quint16& l : lengths) l = r.u16le();
    for (int i = 0; i < 5 && r.ok(); ++i) fDescription[size_t(i)] = r.bytes(lengths[i]);
    if (!r.ok()) fDamaged = true;
}

void TAsfTag::ReadExtendedContent(const QByteArray& body) {
    fRead[int(TObject::ExtendedContent)] = true;
    TByteReader r(body);
    const quint16 count = r.u16le();
    for (quint16 i = 0; i < count && r.ok(); ++i) {
        TAsfAttribute a;
        a.NameBytes = r.bytes(r.u16le());
        a.Type = r.u16le();
        a.Value = r.bytes(r.u16le());
        // An attribute cut short is dropped rather than half stored.
        if (!r.ok()) break;
        a.Name = utf16Text(a.NameBytes);
        fAttributes.append(a);
    }
    if (!r.ok()) fDamaged = true;
}

void TAsfTag::ReadMetadata(const QByteArray& body, TPlace where) {
    fRead[placeIndex(where)] = true;
    TByteReader r(body);
    const quint16 count = r.u16le();
    for (quint16 i = 0; i < count && r.ok(); ++i) {
        TAsfAttribute a;
        a.Where = where;
        // Language and Stream are kept, so Render writes them back as they were read.
        a.Language = r.u16le();
        a.Stream = r.u16le();
        const quint16 nameLength = r.u16le();
        a.Type = r.u16le();
        const quint32 valueLength = r.u32le();
        a.NameBytes = r.bytes(nameLength);
        a.Value = r.bytes(qsizetype(valueLength));
        if (!r.ok()) break;
        a.Name = utf16Text(a.NameBytes);
        fAttributes.append(a);
    }
    if (!r.ok()) fDamaged = true;
}

QString TAsfTag::Description(int index) const {
    return index >= 0 && index < 5 ? utf16Text(fDescription[size_t(index)]) : QString();
}

// A value too short for its type gives an empty text, which Fields skips. A Bool reads 4 bytes
// when there are 4 and 2 otherwise, and any nonzero value shows as "1".
QString TAsfTag::ValueText(const TAsfAttribute& a) {
    TByteReader r(a.Value);
    switch (a.Type) {
    case TAsfAttribute::Text:
        return utf16Text(a.Value);
    case TAsfAttribute::Bool:
        if (a.Value.size() >= 4) return QString::number(r.u32le() != 0 ? 1 : 0);
        if (a.Value.size() >= 2) return QString::number(r.u16le() != 0 ? 1 : 0);
        break;
    case TAsfAttribute::DWord:
        if (a.Value.size() >= 4) return QString::number(r.u32le());
        break;
    case TAsfAttribute::QWord:
        if (a.Value.size() >= 8) return QString::number(r.u64le());
        break;
    case TAsfAttribute::Word:
        if (a.Value.size() >= 2) return QString::number(r.u16le());
        break;
    default:
        break;
    }
    return {};
}

namespace {

// The record key an attribute shows under (WM/Track aside).
QString keyOfName(const QString& name) {
    // "Author" shows as ARTIST through its Content Description index; a table name shows as its
    // key; any other name stands for itself.
    const int d = TAsfKeyTable::DescriptionIndexOfName(name);
    if (d >= 0) return TAsfKeyTable::DescriptionKey(d);
    if (const TAsfKey* k = TAsfKeyTable::ForName(name)) return QLatin1String(k->Key);
    return name;
}

} // namespace

// The five strings come first, then the attributes in stored order; stream-specific and picture
// attributes are skipped. WM/TrackNumber "3/12" gives TRACK 3 and TOTALTRACKS 12, and a lone
// WM/Track "4" gives TRACK 5.
QList<TTagField> TAsfTag::Fields() const {
    QList<TTagField> out;
    for (int d = 0; d < 5; ++d) {
        const QString text = Description(d);
        if (!text.isEmpty()) out.append({TAsfKeyTable::DescriptionKey(d), text});
    }
    const bool hasTrackNumber = firstNamed(kTrackNumberName) >= 0;
    for (const TAsfAttribute& a : fAttributes) {
        if (a.Stream != 0 || same(a.Name, kPictureName)) continue;
        const QString text = ValueText(a);
        if (text.isEmpty()) continue;
        if (same(a.Name, kTrackName)) {
            // The older, zero-based track number stands in for a missing WM/TrackNumber only.
            if (hasTrackNumber) continue;
            bool ok = false;
            const qulonglong n = text.toULongLong(&ok);
            out.append({QStringLiteral("TRACK"), ok ? QString::number(n + 1) : text});
            continue;
        }
        const bool track = same(a.Name, kTrackNumberName);
        QString number, total;
        if ((track || same(a.Name, kPartOfSetName)) && splitSlash(text, number, total)) {
            if (!number.isEmpty()) out.append({QLatin1String(track ? "TRACK" : "DISC"), number});
            if (!total.isEmpty()) out.append({QLatin1String(track ? "TOTALTRACKS" : "TOTALDISCS"), total});
            continue;
        }
        out.append({keyOfName(a.Name), text});
    }
    return out;
}

// Case-insensitive and ignores stream-specific attributes; -1 when there is none.
int TAsfTag::firstNamed(const QString& name) const {
    for (int i = 0; i < fAttributes.size(); ++i)
        if (fAttributes[i].Stream == 0 && same(fAttributes[i].Name, name)) return i;
    return -1;
}

void TAsfTag::touch(TPlace where) {
    fChanged[placeIndex(where)] = true;
}

int TAsfTag::insertAttribute(int at, TAsfAttribute a) {
    // NameBytes are built from Name only when empty, so names read from a file keep their bytes as
    // read.
    if (a.NameBytes.isEmpty()) a.NameBytes = utf16Bytes(a.Name);
    // Values beyond a 16-bit length only fit the Metadata Library object.
    if (a.Value.size() > kMaxValueBytes) a.Where = TPlace::Library;
    // Example: with objects [Content, Content, Library], a new Content attribute at -1 goes to
    // index 2. The object is chosen before the position, so an oversized value lands behind the
    // Library attributes.
    if (at < 0 || at > fAttributes.size()) {
        // Behind the last attribute of the same object.
        at = int(fAttributes.size());
        for (int i = int(fAttributes.size()) - 1; i >= 0; --i) {
            if (fAttributes[i].Where == a.Where) {
                at = i + 1;
                break;
            }
        }
    }
    touch(a.Where);
    fAttributes.insert(at, a);
    return at;
}

void TAsfTag::removeAttributes(QList<int> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // Indices are sorted and deduplicated, then removed from the highest down, so each one still
    // points at its attribute when removed. Callers' later indices shift down afterwards.
    for (int i = int(indices.size()) - 1; i >= 0; --i) {
        touch(fAttributes[indices[i]].Where);
        fAttributes.removeAt(indices[i]);
    }
}

void TAsfTag::setAttributeText(int index, const QString& text) {
    TAsfAttribute& a = fAttributes[index];
    QByteArray value;
    // A number or flag attribute stays one while the text is one; otherwise it becomes text.
    if (!encodeValue(a.Type, a.Where, text, value)) {
        // A DWORD attribute given "abc" becomes text, and the type change alone marks its object
        // changed even if the bytes match.
        if (a.Type != TAsfAttribute::Text) touch(a.Where);
        a.Type = TAsfAttribute::Text;
        value = utf16Bytes(text);
    }
    // Both the old and the new object are marked changed, and the language is reset because Render
    // writes it into the Library entry.
    if (value.size() > kMaxValueBytes && a.Where != TPlace::Library) {
        // Too long for a 16-bit length: the attribute moves to the Metadata Library object.
        touch(a.Where);
        a.Where = TPlace::Library;
        a.Language = 0;
        touch(a.Where);
    }
    if (a.Value != value) {
        a.Value = value;
        touch(a.Where);
    }
}

QList<TAsfTag::TSlot> TAsfTag::slotsOfKey(const QString& key) const {
    QList<TSlot> out;
    const int d = TAsfKeyTable::DescriptionIndex(key);
    // The string counts as a slot only while it is nonempty; the attribute slots follow in stored
    // order.
    if (d >= 0 && !Description(d).isEmpty()) out.append({d, -1});
    for (int i = 0; i < fAttributes.size(); ++i) {
        const TAsfAttribute& a = fAttributes[i];
        if (a.Stream != 0 || same(a.Name, kPictureName)) continue;
        if (same(keyOfName(a.Name), key)) out.append({-1, i});
    }
    return out;
}

bool TAsfTag::assign(const QString& key, const QList<TSlot>& given, const QStringList& values,
                     const QString& newName, quint16 newType, QString* why) {
    // Values pair with slots in order. Example: slots [Title string, attribute 5] and values [A,
    // B, C] put A in the string and B in attribute 5, and C becomes a new attribute after index 5
    // with attribute 5's name, type and object.
    QList<TSlot> items = given;
    const int d = TAsfKeyTable::DescriptionIndex(key);
    // A Content Description key with nothing stored yet starts in its string.
    if (items.isEmpty() && d >= 0) items.append({d, -1});
    // Checked for every value before anything is changed.
    for (const QString& v : values)
        if (d >= 0 && utf16Bytes(v).size() > 0xFFFF)
            return fail(why, QStringLiteral("%1 is too long for an ASF file").arg(key));

    int lastAttribute = -1;
    QString name = newName;
    quint16 type = newType;
    TPlace where = TPlace::ExtendedContent;
    for (int i = 0; i < items.size() && i < values.size(); ++i) {
        const TSlot& s = items[i];
        if (s.Description >= 0) {
            const QByteArray bytes = utf16Bytes(values[i]);
            if (fDescription[size_t(s.Description)] != bytes) {
                fDescription[size_t(s.Description)] = bytes;
                fChanged[int(TObject::Description)] = true;
            }
            continue;
        }
        setAttributeText(s.Attribute, values[i]);
        lastAttribute = s.Attribute;
        // Further values take the name, type and object of the key's attributes.
        name = fAttributes[s.Attribute].Name;
        type = fAttributes[s.Attribute].Type;
        where = fAttributes[s.Attribute].Where;
    }
    // Native items beyond the values go; their indices all follow the kept ones.
    QList<int> gone;
    for (int i = int(values.size()); i < items.size(); ++i) {
        if (items[i].Description >= 0) {
            if (!fDescription[size_t(items[i].Description)].isEmpty())
                fChanged[int(TObject::Description)] = true;
            fDescription[size_t(items[i].Description)].clear();
        } else {
            gone.append(items[i].Attribute);
        }
    }
    removeAttributes(gone);
    // New attributes go behind the last one updated, or at insertAttribute's default place when
    // none was.
    int at = lastAttribute >= 0 ? lastAttribute + 1 : -1;
    for (int i = int(items.size()); i < values.size(); ++i) {
        TAsfAttribute a;
        a.Name = name;
        a.Type = type;
        a.Where = where;
        if (!encodeValue(type, where, values[i], a.Value)) {
            a.Type = TAsfAttribute::Text;
            a.Value = utf16Bytes(values[i]);
        }
        if (utf16Bytes(name).size() > kMaxValueBytes)
            return fail(why,
                        QStringLiteral("The name %1 is too long for an ASF attribute").arg(name.left(40)));
        // Advancing at keeps the new attributes in the order of the values.
        at = insertAttribute(at, a) + 1;
    }
    return true;
}

bool TAsfTag::setNumber(bool track, const QStringList& values, QString* why) {
    const QString numberName = track ? kTrackNumberName : kPartOfSetName;
    // Only the first value is used: "5/12" gives number 5 and total 12, and "" with no slash
    // clears the number attributes and WM/Track.
    QString value = values.value(0).trimmed();
    QString number = value, total;
    const bool withTotal = splitSlash(value, number, total);
    QList<int> items, old;
    for (int i = 0; i < fAttributes.size(); ++i) {
        if (fAttributes[i].Stream != 0) continue;
        if (same(fAttributes[i].Name, numberName)) items.append(i);
        if (track && same(fAttributes[i].Name, kTrackName)) old.append(i);
    }
    if (number.isEmpty() && !withTotal) {
        removeAttributes(items + old);
        return true;
    }
    if (!items.isEmpty()) {
        // The first number attribute is kept and further ones removed. When it held "3/10" and the
        // new number is "5", it becomes "5/10".
        const int first = items.takeFirst();
        removeAttributes(items);
        QString text = number;
        QString oldNumber, oldTotal;
        // A total kept in the same attribute stays there.
        if (splitSlash(ValueText(fAttributes[first]), oldNumber, oldTotal) && !oldTotal.isEmpty())
            text = number + QLatin1Char('/') + oldTotal;
        setAttributeText(first, text);
    } else if (!number.isEmpty()) {
        TAsfAttribute a;
        a.Name = numberName;
        // A new WM/TrackNumber is placed after the last WM/Track so the two stay together.
        const int at = track && !old.isEmpty() ? old.last() + 1 : -1;
        a.Value = utf16Bytes(number);
        insertAttribute(at, a);
    }
    if (withTotal && !setTotal(track, total, why)) return false;
    if (!track) return true;
    // WM/Track counts from zero and follows the number.
    old.clear();
    for (int i = 0; i < fAttributes.size(); ++i)
        if (fAttributes[i].Stream == 0 && same(fAttributes[i].Name, kTrackName)) old.append(i);
    bool ok = false;
    const uint n = number.toUInt(&ok);
    if (old.isEmpty()) return true;
    // Number "5" sets WM/Track to "4"; "0" or a non-number removes WM/Track.
    if (!ok || n == 0) {
        removeAttributes(old);
        return true;
    }
    const int first = old.takeFirst();
    removeAttributes(old);
    setAttributeText(first, QString::number(n - 1));
    return true;
}

bool TAsfTag::setTotal(bool track, const QString& given, QString* why) {
    const QString total = given.trimmed();
    const QString totalName = QLatin1String(track ? "TotalTracks" : "TotalDiscs");
    const QString numberName = track ? kTrackNumberName : kPartOfSetName;
    const QString key = QLatin1String(track ? "TOTALTRACKS" : "TOTALDISCS");
    // Existing TotalTracks/TotalDiscs attributes take the total first; an empty total removes them
    // through assign.
    if (firstNamed(totalName) >= 0) {
        QList<TSlot> items;
        for (int i = 0; i < fAttributes.size(); ++i)
            if (fAttributes[i].Stream == 0 && same(fAttributes[i].Name, totalName)) items.append({-1, i});
        return assign(key, items, total.isEmpty() ? QStringList() : QStringList{total}, totalName, 0, why);
    }
    const int number = firstNamed(numberName);
    // Otherwise a text number attribute carries it: "3" with total "10" becomes "3/10", and "3/10"
    // with an empty total becomes "3". A text left empty removes the attribute.
    if (number >= 0 && fAttributes[number].Type == TAsfAttribute::Text) {
        QString n = ValueText(fAttributes[number]), oldTotal;
        splitSlash(n, n, oldTotal);
        const QString text = total.isEmpty() ? n : n + QLatin1Char('/') + total;
        if (text.isEmpty()) {
            removeAttributes({number});
            return true;
        }
        setAttributeText(number, text);
        return true;
    }
    if (total.isEmpty()) return true;
    TAsfAttribute a;
    a.Name = totalName;
    a.Value = utf16Bytes(total);
    // Without either, a new total attribute goes right after the number attribute, or at the
    // default place when there is none.
    insertAttribute(number >= 0 ? number + 1 : -1, a);
    return true;
}

bool TAsfTag::SetValues(const QString& given, const QStringList& all, QString* why) {
    QString key = given.trimmed();
    // Checked after trimming, so a key of spaces fails too.
    if (key.isEmpty()) return fail(why, QStringLiteral("An empty key cannot be written"));
    if (same(key, kPictureName)) return fail(why, QStringLiteral("Pictures are written as pictures"));
    // An attribute name of the table stands for its record key.
    if (const TAsfKey* k = TAsfKeyTable::ForName(key)) key = QLatin1String(k->Key);
    QStringList values;
    // Empty values are dropped, so setting only empty values clears the key.
    for (const QString& v : all)
        if (!v.isEmpty()) values << v;
    const QString upper = key.toUpper();
    if (upper == QLatin1String("TRACK") || upper == QLatin1String("DISC"))
        return setNumber(upper == QLatin1String("TRACK"), values, why);
    if (upper == QLatin1String("TOTALTRACKS") || upper == QLatin1String("TOTALDISCS"))
        return setTotal(upper == QLatin1String("TOTALTRACKS"), values.value(0), why);
    const TAsfKey* entry = TAsfKeyTable::ForKey(key);
    const QString name = entry ? QLatin1String(entry->Name) : key;
    // Keys outside the table become attributes of their own name, typed by TypeOfName.
    return assign(key, slotsOfKey(key), values, name, TAsfKeyTable::TypeOfName(name), why);
}

QList<TEmbeddedArt> TAsfTag::Pictures() const {
    QList<TEmbeddedArt> out;
    for (const TAsfAttribute& a : fAttributes) {
        // Only byte-typed, non-stream WM/Picture attributes whose value parses are returned.
        if (a.Stream != 0 || !same(a.Name, kPictureName) || a.Type != TAsfAttribute::Bytes) continue;
        TEmbeddedArt art;
        if (parsePicture(a.Value, art)) out.append(art);
    }
    return out;
}

bool TAsfTag::SetPictures(const QList<TEmbeddedArt>& given, QString* why) {
    QList<TEmbeddedArt> pictures;
    for (const TEmbeddedArt& art : given) {
        if (!art.HasData()) continue;
        if (art.PData.size() > 0x7FFF0000)
            return fail(
                why,
                QStringLiteral("A picture of %1 bytes is too large for an ASF file").arg(art.PData.size()));
        pictures.append(art);
    }
    const QList<TEmbeddedArt> current = Pictures();
    // Compares the encoded values in order, so a call with the same pictures touches no object.
    bool unchanged = current.size() == pictures.size();
    for (int i = 0; unchanged && i < current.size(); ++i)
        unchanged = pictureValue(current[i]) == pictureValue(pictures[i]);
    if (unchanged) return true;

    QList<int> old;
    for (int i = 0; i < fAttributes.size(); ++i)
        if (fAttributes[i].Stream == 0 && same(fAttributes[i].Name, kPictureName)) old.append(i);
    const int first = old.isEmpty() ? -1 : old.first();
    const bool firstInContent = first >= 0 && fAttributes[first].Where == TPlace::ExtendedContent;
    removeAttributes(old);
    // Small pictures go where the first old picture was when that one sat in Extended Content;
    // otherwise they go to insertAttribute's default place.
    int at = firstInContent ? first : -1;
    for (const TEmbeddedArt& art : std::as_const(pictures)) {
        TAsfAttribute a;
        a.Name = kPictureName;
        a.Type = TAsfAttribute::Bytes;
        a.Value = pictureValue(art);
        // Large pictures do not fit an Extended Content Description attribute.
        const bool large = art.PData.size() > kMaxSmallPicture || a.Value.size() > kMaxValueBytes;
        a.Where = large ? TPlace::Library : TPlace::ExtendedContent;
        if (large) {
            // Large pictures go to the Library object, each behind its last attribute.
            insertAttribute(-1, a);
        } else {
            at = insertAttribute(at, a) + 1;
        }
    }
    return true;
}

void TAsfTag::Clear() {
    for (QByteArray& s : fDescription) {
        // An object is marked changed only when a string really had content.
        if (!s.isEmpty()) fChanged[int(TObject::Description)] = true;
        s.clear();
    }
    QList<int> gone;
    for (int i = 0; i < fAttributes.size(); ++i)
        if (fAttributes[i].Stream == 0 && !isSdkAttribute(fAttributes[i].Name)) gone.append(i);
    removeAttributes(gone);
}

bool TAsfTag::HasContent() const {
    for (int d = 0; d < 5; ++d)
        if (!Description(d).isEmpty()) return true;
    for (const TAsfAttribute& a : fAttributes)
        if (a.Stream == 0 && !isSdkAttribute(a.Name) && !same(a.Name, QStringLiteral("IsVBR"))) return true;
    return false;
}

bool TAsfTag::IsWanted(TObject object) const {
    if (object == TObject::Description) {
        // Once read, the object is always written, even with every string empty.
        if (fRead[int(object)]) return true;
        for (const QByteArray& s : fDescription)
            if (!s.isEmpty()) return true;
        return false;
    }
    const TPlace where = object == TObject::ExtendedContent ? TPlace::ExtendedContent
                         : object == TObject::Metadata      ? TPlace::Metadata
                                                            : TPlace::Library;
    for (const TAsfAttribute& a : fAttributes)
        if (a.Where == where) return true;
    // An attribute object is wanted while it holds an attribute, or when it was read and left
    // unchanged; one emptied by edits is dropped.
    return fRead[int(object)] && !fChanged[int(object)];
}

QByteArray TAsfTag::Render(TObject object) const {
    TByteWriter w;
    if (object == TObject::Description) {
        // All five lengths come first, then the strings, as ReadDescription expects.
        for (const QByteArray& s : fDescription) w.u16le(quint16(s.size()));
        for (const QByteArray& s : fDescription) w.bytes(s);
        return objectHeader(TAsfGuid::ContentDescription(), quint64(24 + w.size())) + w.data();
    }
    const TPlace where = object == TObject::ExtendedContent ? TPlace::ExtendedContent
                         : object == TObject::Metadata      ? TPlace::Metadata
                                                            : TPlace::Library;
    quint16 count = 0;
    TByteWriter list;
    for (const TAsfAttribute& a : fAttributes) {
        if (a.Where != where) continue;
        ++count;
        if (where == TPlace::ExtendedContent) {
            // Extended Content entries carry 16-bit value lengths; the Metadata and Library
            // entries below carry 32-bit ones and the language and stream.
            list.u16le(quint16(a.NameBytes.size()));
            list.bytes(a.NameBytes);
            list.u16le(a.Type);
            list.u16le(quint16(a.Value.size()));
            list.bytes(a.Value);
        } else {
            list.u16le(a.Language);
            list.u16le(a.Stream);
            list.u16le(quint16(a.NameBytes.size()));
            list.u16le(a.Type);
            list.u32le(quint32(a.Value.size()));
            list.bytes(a.NameBytes);
            list.bytes(a.Value);
        }
    }
    w.u16le(count);
    w.bytes(list.data());
    const QByteArray& guid = object == TObject::ExtendedContent ? TAsfGuid::ExtendedContent()
                             : object == TObject::Metadata      ? TAsfGuid::Metadata()
                                                                : TAsfGuid::MetadataLibrary();
    // The object size is the 24-byte header plus the body.
    return objectHeader(guid, quint64(24 + w.size())) + w.data();
}

QString TAsfTag::RenderProblem() const {
    int counts[4] = {};
    for (const TAsfAttribute& a : fAttributes) {
        // Counts are kept per object, as each object stores a 16-bit count.
        if (++counts[placeIndex(a.Where)] > 0xFFFF)
            return QStringLiteral("Too many attributes for an ASF object");
        if (a.NameBytes.size() > kMaxValueBytes)
            return QStringLiteral("The name %1 is too long for an ASF attribute").arg(a.Name.left(40));
        // Only the Library object can hold values longer than kMaxValueBytes.
        if (a.Where != TPlace::Library && a.Value.size() > kMaxValueBytes)
            return QStringLiteral("The value of %1 is too long").arg(a.Name.left(40));
    }
    for (const QByteArray& s : fDescription)
        if (s.size() > 0xFFFF) return QStringLiteral("A Content Description string is too long");
    return {};
}
