/*
 * Holds the item list of an MP4 metadata atom as a list of items, each kept as its raw bytes and,
 * where its children could be parsed, also as data atoms plus the surrounding child atoms. Read
 * splits the list body into items and parses each one. Fields and Pictures turn the parsed data
 * atoms into text values and images. SetValues, SetPictures and Clear edit fItems in place,
 * clearing Raw on every item they rebuild and setting fChanged. RenderBody then writes rebuilt
 * items from their parts and every other item from Raw, followed by any trailing bytes.
 */
#include "formats/mp4/Mp4Tag.h"

#include "formats/mp4/Mp4KeyTable.h"
#include "model/ByteReader.h"
#include "model/Genres.h"

#include <algorithm>

namespace {

// Data type codes compared against TMp4Data::DataType(), the low 24 bits of the type word.
constexpr quint32 kUtf8 = 1;
constexpr quint32 kUtf16 = 2;
constexpr quint32 kGif = 12;
constexpr quint32 kJpeg = 13;
constexpr quint32 kPng = 14;
constexpr quint32 kSigned = 21;
constexpr quint32 kUnsigned = 22;
constexpr quint32 kBmp = 27;

const QByteArray kFreeForm = QByteArrayLiteral("----");
const QByteArray kCover = QByteArrayLiteral("covr");
const QByteArray kTool = QByteArrayLiteral("\251too");
const QByteArray kGenreText = QByteArrayLiteral("\251gen");
const QByteArray kGenreIndex = QByteArrayLiteral("gnre");

// Builds an atom with a 32-bit size that counts its own 8-byte header; for example, a 10-byte body
// gives a size of 18. The type is written as given, so callers pass four bytes.
QByteArray atomBytes(const QByteArray& type, const QByteArray& body) {
    TByteWriter w;
    w.u32be(quint32(8 + body.size()));
    w.bytes(type);
    w.bytes(body);
    return w.data();
}

// The data atom body is the type word, the locale and then the payload, so a data atom takes 16 +
// payload bytes. SetPictures relies on this to check that the cover item fits.
QByteArray dataAtom(const TMp4Data& d) {
    TByteWriter w;
    w.u32be(d.TypeWord);
    w.u32be(d.Locale);
    w.bytes(d.Payload);
    return atomBytes("data", w.data());
}

bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

// Parses the children of an item atom's body; false when they do not add up.
bool parseChildren(const QByteArray& body, TMp4Item& item) {
    qsizetype pos = 0;
    bool seenData = false;
    while (body.size() - pos >= 8) {
        TByteReader r(body, pos, 8);
        const quint32 size = r.u32be();
        const QByteArray type = r.bytes(4);
        if (size < 8 || qsizetype(size) > body.size() - pos) return false;
        const QByteArray child = body.mid(pos, size);
        const QByteArray childBody = child.mid(8);
        if (type == "data") {
            if (childBody.size() < 8) return false;
            TByteReader d(childBody);
            TMp4Data data;
            data.TypeWord = d.u32be();
            data.Locale = d.u32be();
            data.Payload = childBody.mid(8);
            item.Data.append(data);
            seenData = true;
        } else {
            if (item.Type == kFreeForm && childBody.size() >= 4) {
                if (type == "mean") item.Mean = childBody.mid(4);
                if (type == "name") item.Name = childBody.mid(4);
            }
            (seenData ? item.Tail : item.Head) += child;
        }
        pos += size;
    }
    // A few bytes too short for an atom stay where they were.
    if (pos < body.size()) item.Tail += body.mid(pos);
    // The item counts as understood only if it has at least one data atom and, for a free-form
    // item, a name.
    return !item.Data.isEmpty() && (item.Type != kFreeForm || !item.Name.isEmpty());
}

// An item that was never edited is written back exactly as read. An edited one is rebuilt from
// Head, its data atoms and Tail.
QByteArray renderItem(const TMp4Item& item) {
    if (!item.Raw.isEmpty()) return item.Raw;
    QByteArray body = item.Head;
    for (const TMp4Data& d : item.Data) body += dataAtom(d);
    body += item.Tail;
    return atomBytes(item.Type, body);
}

// Reads the bytes as a big-endian number and sign-extends it from the payload's width. For
// example, FF FE gives v = 0xFFFE with bits = 16; the top bit is set, so the upper bits are filled
// in and the result is -2. Its only caller passes widths accepted by integerWidth.
qint64 signedValue(const QByteArray& payload) {
    quint64 v = 0;
    for (char c : payload) v = (v << 8) | quint8(c);
    const int bits = int(payload.size()) * 8;
    if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~quint64(0) << bits;
    return qint64(v);
}

quint64 unsignedValue(const QByteArray& payload) {
    quint64 v = 0;
    for (char c : payload) v = (v << 8) | quint8(c);
    return v;
}

// The payload lengths that are read and written as integers.
bool integerWidth(qsizetype n) {
    return n == 1 || n == 2 || n == 3 || n == 4 || n == 8;
}

// The form an item's values take.
TMp4Form formOf(const TMp4Item& item) {
    // A table entry decides the form. Otherwise an atom with a table integer width reads as an
    // integer, and everything else, including every free-form item, reads as text.
    if (const TMp4Key* k = TMp4KeyTable::ForAtom(item.Type)) return k->Form;
    if (item.Type != kFreeForm && TMp4KeyTable::IntegerWidth(item.Type) > 0) return TMp4Form::Integer;
    return TMp4Form::Text;
}

// The text of one data atom of a text or integer item; empty when it holds neither.
QString valueText(const TMp4Item& item, const TMp4Data& d) {
    const TMp4Form form = formOf(item);
    switch (d.DataType()) {
    case kUtf8:
        return QString::fromUtf8(d.Payload);
    case kUtf16: {
        QString s;
        for (qsizetype i = 0; i + 1 < d.Payload.size(); i += 2)
            s.append(QChar(char16_t((quint8(d.Payload[i]) << 8) | quint8(d.Payload[i + 1]))));
        return s;
    }
    case kSigned:
    case kUnsigned:
    case 0:
        break;
    default:
        return {};
    }
    if (d.DataType() == 0 && form == TMp4Form::Text && TMp4KeyTable::ForAtom(item.Type))
        return QString::fromUtf8(d.Payload); // purl and egid: text without a declared type
    // Untyped data on a non-table text item is never shown, so binary data under an unknown atom
    // does not appear as a number. Signed data is shown as a signed number; unsigned and untyped
    // data as unsigned.
    if (!integerWidth(d.Payload.size())) return {};
    if (d.DataType() == 0 && form == TMp4Form::Text) return {};
    const QString number = d.DataType() == kSigned ? QString::number(signedValue(d.Payload))
                                                   : QString::number(unsignedValue(d.Payload));
    if (form == TMp4Form::MediaType) return TMp4KeyTable::MediaTypeName(unsignedValue(d.Payload));
    return number;
}

// trkn/disk: the number and total of a data atom; false when it is too short.
bool pairOf(const TMp4Data& d, quint16& number, quint16& total) {
    if (d.Payload.size() < 6) return false;
    TByteReader r(d.Payload);
    r.skip(2);
    number = r.u16be();
    total = r.u16be();
    return true;
}

// The stored number is one-based: 1 names GenreName(0). A value of 0, a value beyond the list, or
// an empty name is shown as the plain number.
QString genreText(const TMp4Data& d) {
    if (!integerWidth(d.Payload.size())) return {};
    const quint64 n = unsignedValue(d.Payload);
    const QString name = n >= 1 && n <= quint64(GenreList().size()) ? GenreName(int(n - 1)) : QString();
    return name.isEmpty() ? QString::number(n) : name;
}

// Returns the zero-based index of a case-insensitive match of the trimmed name, or -1 when there
// is none.
int genreIndexOf(const QString& name) {
    const QStringList& list = GenreList();
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(name.trimmed(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// UTF-16 is written big-endian, two bytes per QChar, so surrogate pairs pass through unchanged.
// Every other type gets UTF-8.
QByteArray encodeText(const QString& text, quint32 dataType) {
    if (dataType != kUtf16) return text.toUtf8();
    QByteArray out;
    for (const QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// A big-endian integer of `width` bytes; false when the text is no number or does not fit.
bool encodeInteger(const QString& text, int width, bool isSigned, QByteArray& out) {
    bool ok = false;
    const QString t = text.trimmed();
    quint64 bits = 0;
    // A signed atom of width w accepts values from -2^(8w-1) up to 2^(8w)-1. For width 1 that is
    // -128..255, so "200" is stored as 0xC8. Width 8 is limited only by toLongLong.
    if (isSigned) {
        const qint64 v = t.toLongLong(&ok);
        if (!ok) return false;
        if (width < 8) {
            const qint64 lim = qint64(1) << (width * 8 - 1);
            // Flags and counts are written by some as unsigned bytes in a signed atom.
            if (v < -lim || v >= 2 * lim) return false;
        }
        bits = quint64(v);
    } else {
        bits = t.toULongLong(&ok);
        if (!ok) return false;
        if (width < 8 && bits >> (width * 8)) return false;
    }
    // The value is written big-endian in exactly width bytes, so a 3-byte atom stays 3 bytes.
    out.clear();
    for (int i = width - 1; i >= 0; --i) out.append(char((bits >> (8 * i)) & 0xFF));
    return true;
}

// The declared type wins. Untyped or unknown data is identified by its signature and otherwise
// assumed to be JPEG.
QString mimeOf(const TMp4Data& d) {
    switch (d.DataType()) {
    case kJpeg:
        return QStringLiteral("image/jpeg");
    case kPng:
        return QStringLiteral("image/png");
    case kBmp:
        return QStringLiteral("image/bmp");
    case kGif:
        return QStringLiteral("image/gif");
    default:
        break;
    }
    const QByteArray& p = d.Payload;
    if (p.startsWith("\x89PNG")) return QStringLiteral("image/png");
    if (p.startsWith("GIF8")) return QStringLiteral("image/gif");
    if (p.startsWith("BM")) return QStringLiteral("image/bmp");
    return QStringLiteral("image/jpeg");
}

// A PNG signature wins over any MIME text. The BMP and GIF signatures are used only when no MIME
// is given, and anything else is stored as JPEG.
quint32 coverType(const TEmbeddedArt& art) {
    const QString mime = art.MIME.toLower();
    if (mime.endsWith(QLatin1String("png")) || art.PData.startsWith("\x89PNG")) return kPng;
    if (mime.endsWith(QLatin1String("bmp")) || (mime.isEmpty() && art.PData.startsWith("BM"))) return kBmp;
    if (mime.endsWith(QLatin1String("gif")) || (mime.isEmpty() && art.PData.startsWith("GIF8"))) return kGif;
    return kJpeg;
}

// Empty strings are dropped, so a list holding only empty strings removes the key.
QStringList nonEmpty(const QStringList& values) {
    QStringList out;
    for (const QString& v : values)
        if (!v.isEmpty()) out << v;
    return out;
}

// An atom type given as a record key: four Latin-1 characters without capitals ("rtng", "©mvn").
bool isAtomName(const QString& key) {
    if (key.size() != 4) return false;
    for (const QChar c : key)
        if (c.unicode() > 0xFF || c.unicode() < 0x20 || c.isUpper()) return false;
    return true;
}

} // namespace

// Returns the container to its empty, undamaged, unchanged state; Read calls this first.
void TMp4Tag::Reset() {
    fItems.clear();
    fTrailing.clear();
    fDamaged = false;
    fChanged = false;
}

// Walks the items that follow one another in the list body and stops when fewer than 8 bytes are
// left.
void TMp4Tag::Read(const QByteArray& body) {
    Reset();
    qsizetype pos = 0;
    while (body.size() - pos >= 8) {
        TByteReader r(body, pos, 16 <= body.size() - pos ? 16 : 8);
        quint64 size = r.u32be();
        TMp4Item item;
        item.Type = r.bytes(4);
        qsizetype header = 8;
        // A size of 1 means a 64-bit size follows and the header is 16 bytes. If those 8 bytes are
        // missing, size becomes 0 and the item is treated as damaged below.
        if (size == 1) {
            size = r.u64be();
            header = 16;
            if (!r.ok()) size = 0;
        }
        // An item that runs past the list (or claims less than its header) leaves the rest unknown.
        if (size < quint64(header) || size > quint64(body.size() - pos)) {
            fDamaged = true;
            fTrailing = body.mid(pos);
            return;
        }
        item.Raw = body.mid(pos, qsizetype(size));
        // Only items with an 8-byte header are parsed. Parsing works on a copy, so a failed parse
        // leaves the item with nothing but Raw, and setters later rebuild it from scratch.
        if (header == 8) {
            TMp4Item parsed = item;
            if (parseChildren(item.Raw.mid(8), parsed)) {
                parsed.Understood = true;
                item = parsed;
            }
        }
        if (!item.Understood) {
            item.Data.clear();
            item.Head.clear();
            item.Tail.clear();
        }
        fItems.append(item);
        pos += qsizetype(size);
    }
    // Fewer than 8 leftover bytes are kept so they can be written back.
    fTrailing = body.mid(pos);
}

QString TMp4Tag::KeyOf(const TMp4Item& item) {
    // A free-form item whose mean is set and differs from the table's mean shows under its bare
    // name. Otherwise the table maps the name to a key.
    if (item.Type == kFreeForm) {
        const QString name = QString::fromUtf8(item.Name);
        if (!item.Mean.isEmpty() && item.Mean != TMp4KeyTable::ItunesMean()) return name;
        return TMp4KeyTable::KeyOfFreeName(name);
    }
    if (const TMp4Key* k = TMp4KeyTable::ForAtom(item.Type)) return QLatin1String(k->Key);
    return QString::fromLatin1(item.Type);
}

// Unreadable items and cover art are left out. The form comes from the table entry only, so atoms
// not in the table go through valueText.
QList<TTagField> TMp4Tag::Fields() const {
    QList<TTagField> out;
    for (const TMp4Item& item : fItems) {
        if (!item.Understood || item.Type == kCover) continue;
        const TMp4Key* k = TMp4KeyTable::ForAtom(item.Type);
        const TMp4Form form = k ? k->Form : TMp4Form::Text;
        const QString key = KeyOf(item);
        for (const TMp4Data& d : item.Data) {
            // One trkn data atom holding 3 of 12 gives the item's key with "3" and TOTALTRACKS
            // with "12". A zero half is left out.
            if (form == TMp4Form::Pair) {
                quint16 n = 0, total = 0;
                if (!pairOf(d, n, total)) continue;
                const bool track = item.Type == "trkn";
                if (n) out.append({key, QString::number(n)});
                if (total)
                    out.append({QLatin1String(track ? "TOTALTRACKS" : "TOTALDISCS"), QString::number(total)});
                continue;
            }
            const QString text = form == TMp4Form::GenreIndex ? genreText(d) : valueText(item, d);
            if (!text.isEmpty()) out.append({key, text});
        }
    }
    return out;
}

// Returns ascending indices of the items a key edit replaces. An item matches either by its atom
// or by a case-insensitive KeyOf match, and the second way needs a readable item.
QList<int> TMp4Tag::itemsOfKey(const QString& key) const {
    QList<int> own, foreign;
    const TMp4Key* entry = TMp4KeyTable::ForKey(key);
    for (int i = 0; i < fItems.size(); ++i) {
        const TMp4Item& item = fItems[i];
        if (item.Type == kCover) continue;
        // An unreadable item of the key's own atom is replaced rather than doubled.
        const bool sameAtom = entry && item.Type != kFreeForm && item.Type == entry->Atom;
        if (!sameAtom && !(item.Understood && KeyOf(item).compare(key, Qt::CaseInsensitive) == 0)) continue;
        const bool otherMean =
            item.Type == kFreeForm && !item.Mean.isEmpty() && item.Mean != TMp4KeyTable::ItunesMean();
        (otherMean ? foreign : own).append(i);
    }
    // Free-form items of other applications are the key's only where nothing else holds it.
    return own.isEmpty() ? foreign : own;
}

// Removes from the highest index down so the indices still to be removed stay valid. fChanged is
// set only when something was removed.
void TMp4Tag::removeItems(QList<int> indices) {
    std::sort(indices.begin(), indices.end());
    for (int i = int(indices.size()) - 1; i >= 0; --i) fItems.removeAt(indices[i]);
    if (!indices.isEmpty()) fChanged = true;
}

// The key is trimmed but keeps its case for setPlain. Track and disc keys share one atom each, and
// genre has two atom forms, so these take their own paths.
bool TMp4Tag::SetValues(const QString& key, const QStringList& given, QString* why) {
    const QString k = key.trimmed();
    if (k.isEmpty()) return fail(why, QStringLiteral("An empty key cannot be written"));
    const QStringList values = nonEmpty(given);
    const QString upper = k.toUpper();
    if (upper == QLatin1String("TRACK") || upper == QLatin1String("TOTALTRACKS") ||
        upper == QLatin1String("DISC") || upper == QLatin1String("TOTALDISCS"))
        return setPair(upper, values, why);
    if (upper == QLatin1String("GENRE")) return setGenre(values, why);
    return setPlain(k, values, why);
}

// With no values, every item of the key is removed; this returns true even when none existed.
bool TMp4Tag::setPlain(const QString& key, const QStringList& values, QString* why) {
    QList<int> targets = itemsOfKey(key);
    if (values.isEmpty()) {
        removeItems(targets);
        return true;
    }
    TMp4Item item;
    int at = -1;
    // Reusing the first match keeps its position, Head, Tail, free-form names, locale and type
    // words. Further matches are removed once the new data is built.
    if (!targets.isEmpty()) {
        at = targets.takeFirst();
        item = fItems[at];
        if (!item.Understood) {
            // Nothing of it could be read: start afresh under the same atom.
            const QByteArray type = item.Type;
            item = TMp4Item();
            item.Type = type;
        }
    } else if (const TMp4Key* entry = TMp4KeyTable::ForKey(key)) {
        item.Type = entry->Atom;
        if (entry->FreeName) {
            item.Mean = TMp4KeyTable::ItunesMean();
            item.Name = entry->FreeName;
        }
    } else if (isAtomName(key)) {
        item.Type = key.toLatin1();
    } else {
        item.Type = kFreeForm;
        item.Mean = TMp4KeyTable::ItunesMean();
        item.Name = key.toUtf8();
    }
    // A new free-form item gets mean and name atoms whose bodies start with 4 zero bytes, the same
    // 4 bytes parseChildren skips.
    if (item.Type == kFreeForm && item.Head.isEmpty())
        item.Head = atomBytes("mean", QByteArray(4, '\0') + item.Mean) +
                    atomBytes("name", QByteArray(4, '\0') + item.Name);

    const TMp4Key* entry = TMp4KeyTable::ForAtom(item.Type);
    const TMp4Form form = formOf(item);
    const int tableWidth = entry ? entry->Width : TMp4KeyTable::IntegerWidth(item.Type);
    // Value i reuses the type word and locale of data atom i, or of the last one when there are
    // more values than old atoms.
    QList<TMp4Data> data;
    for (int i = 0; i < values.size(); ++i) {
        TMp4Data d;
        const bool hadOld = !item.Data.isEmpty();
        const TMp4Data& old = hadOld ? item.Data[std::min<int>(i, int(item.Data.size()) - 1)] : d;
        d.Locale = hadOld ? old.Locale : 0;
        // An old atom with a valid integer width keeps its type word and width. Otherwise the
        // value is written as a signed number of the table's width, or 1 byte when the table gives
        // none.
        if (form == TMp4Form::Integer || form == TMp4Form::MediaType) {
            const bool oldIsNumber =
                hadOld && (old.DataType() == kSigned || old.DataType() == kUnsigned || old.DataType() == 0) &&
                integerWidth(old.Payload.size());
            d.TypeWord = oldIsNumber ? old.TypeWord : kSigned;
            const int width = oldIsNumber ? int(old.Payload.size()) : std::max(tableWidth, 1);
            QString text = values[i];
            if (form == TMp4Form::MediaType) {
                quint64 v = 0;
                if (!TMp4KeyTable::MediaTypeValue(text, v))
                    return fail(why, QStringLiteral("%1 takes a media type name or number").arg(key));
                text = QString::number(v);
            }
            // Any bad value returns before fItems is touched, since item is a local copy, so the
            // edit is all or nothing.
            if (!encodeInteger(text, width, d.DataType() == kSigned, d.Payload))
                return fail(why, QStringLiteral("%1 takes a whole number of %2 bytes, not \"%3\"")
                                     .arg(key)
                                     .arg(width)
                                     .arg(values[i].left(40)));
        } else {
            const quint32 type = hadOld ? old.DataType() : kUtf8;
            // Text keeps its encoding; an item that held something else becomes UTF-8.
            d.TypeWord = (type == kUtf8 || type == kUtf16 || (type == 0 && entry))
                             ? (hadOld ? old.TypeWord : kUtf8)
                             : kUtf8;
            d.Payload = encodeText(values[i], d.DataType());
        }
        data.append(d);
    }
    item.Data = data;
    item.Understood = true;
    item.Raw.clear();
    fChanged = true;
    // targets is ascending and at was its smallest index, so removing the rest does not move the
    // item just stored.
    if (at >= 0) {
        fItems[at] = item;
        removeItems(targets);
    } else {
        fItems.append(item);
    }
    return true;
}

// TRACK and TOTALTRACKS edit trkn; DISC and TOTALDISCS edit disk. Every item of that atom is a
// target, whether it is readable or not.
bool TMp4Tag::setPair(const QString& upperKey, const QStringList& values, QString* why) {
    const bool track = upperKey.endsWith(QLatin1String("TRACKS")) || upperKey == QLatin1String("TRACK");
    const QByteArray atom = track ? QByteArrayLiteral("trkn") : QByteArrayLiteral("disk");
    const bool total = upperKey.startsWith(QLatin1String("TOTAL"));
    QList<int> targets;
    for (int i = 0; i < fItems.size(); ++i)
        if (fItems[i].Type == atom) targets.append(i);

    quint16 number = 0, count = 0;
    TMp4Item item;
    item.Type = atom;
    int at = -1;
    if (!targets.isEmpty()) {
        at = targets.takeFirst();
        if (fItems[at].Understood) item = fItems[at];
    }
    TMp4Data d;
    d.TypeWord = 0;
    // A new data atom is untyped, 8 bytes for trkn and 6 for disk. A readable old atom of at least
    // 6 bytes is kept whole, so its first two bytes and any bytes after the sixth survive.
    d.Payload = QByteArray(track ? 8 : 6, '\0');
    if (!item.Data.isEmpty() && item.Data.first().Payload.size() >= 6) {
        d = item.Data.first();
        pairOf(d, number, count);
    }
    auto parse = [&](const QString& text, quint16& out) {
        if (text.trimmed().isEmpty()) {
            out = 0;
            return true;
        }
        bool ok = false;
        const uint v = text.trimmed().toUInt(&ok);
        if (!ok || v > 0xFFFF) return false;
        out = quint16(v);
        return true;
    };
    // Only the first value is used, and a missing or blank value sets 0. Setting only one half
    // keeps the other: with 3/12 stored, a blank TRACK leaves 0/12.
    const QString value = values.value(0);
    bool ok = true;
    if (total) {
        ok = parse(value, count);
    } else if (value.contains(QLatin1Char('/'))) {
        // "3/12" sets both halves.
        ok = parse(value.section(QLatin1Char('/'), 0, 0), number) &&
             parse(value.section(QLatin1Char('/'), 1), count);
    } else {
        ok = parse(value, number);
    }
    if (!ok)
        return fail(why, QStringLiteral("%1 takes a number up to 65535, not \"%2\"").arg(upperKey, value));

    // When both halves are 0, the atom is removed altogether instead of being stored as 0/0.
    if (number == 0 && count == 0) {
        if (at >= 0) targets.prepend(at);
        removeItems(targets);
        return true;
    }
    d.Payload[2] = char(number >> 8);
    d.Payload[3] = char(number & 0xFF);
    d.Payload[4] = char(count >> 8);
    d.Payload[5] = char(count & 0xFF);
    item.Data = {d};
    item.Understood = true;
    item.Raw.clear();
    fChanged = true;
    if (at >= 0) {
        fItems[at] = item;
        removeItems(targets);
    } else {
        fItems.append(item);
    }
    return true;
}

// Both the text atom and the numbered atom hold the genre, so both are collected.
bool TMp4Tag::setGenre(const QStringList& values, QString* why) {
    QList<int> targets;
    for (int i = 0; i < fItems.size(); ++i)
        if (fItems[i].Type == kGenreText || fItems[i].Type == kGenreIndex) targets.append(i);
    if (values.isEmpty()) {
        removeItems(targets);
        return true;
    }
    const int first = targets.isEmpty() ? -1 : targets.first();
    // The numbered form is kept only when the first genre item is numbered and a single listed
    // name is given.
    if (first >= 0 && fItems[first].Type == kGenreIndex) {
        const int index = values.size() == 1 ? genreIndexOf(values.first()) : -1;
        if (index >= 0) {
            TMp4Item& item = fItems[first];
            TMp4Data d = item.Understood && !item.Data.isEmpty() ? item.Data.first() : TMp4Data();
            // The old width is reused; a missing or invalid width becomes 2 bytes. For example,
            // the name at index 16 is written as 17.
            if (!integerWidth(d.Payload.size())) d.Payload = QByteArray(2, '\0');
            if (!item.Understood) d.TypeWord = 0;
            QByteArray payload;
            encodeInteger(QString::number(index + 1), int(d.Payload.size()), false, payload);
            d.Payload = payload;
            item.Data = {d};
            item.Understood = true;
            item.Raw.clear();
            fChanged = true;
            targets.removeFirst();
            removeItems(targets);
            return true;
        }
        // A genre outside the numbered list (or several) needs the text form, in the same place.
        TMp4Item text;
        // An empty text item takes the numbered item's place, and setPlain then fills it with the
        // values.
        text.Type = kGenreText;
        fItems[first] = text;
    }
    // The text items are the key's own; the numbered ones go.
    QList<int> numbered;
    // The remaining numbered items are removed before setPlain runs, because it looks up the genre
    // items again and would otherwise find stale indices.
    for (int i : std::as_const(targets))
        if (fItems[i].Type == kGenreIndex) numbered.append(i);
    removeItems(numbered);
    return setPlain(QStringLiteral("GENRE"), values, why);
}

// Each non-empty data atom of a readable cover item becomes one picture, in order.
QList<TEmbeddedArt> TMp4Tag::Pictures() const {
    QList<TEmbeddedArt> out;
    for (const TMp4Item& item : fItems) {
        if (item.Type != kCover || !item.Understood) continue;
        for (const TMp4Data& d : item.Data) {
            if (d.Payload.isEmpty()) continue;
            TEmbeddedArt art;
            art.PData = d.Payload;
            art.MIME = mimeOf(d);
            out.append(art);
        }
    }
    return out;
}

bool TMp4Tag::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    const QList<TEmbeddedArt> current = Pictures();
    // Pictures that match in count, bytes and stored type at each position leave the item and
    // fChanged untouched.
    bool same = current.size() == pictures.size();
    for (int i = 0; same && i < current.size(); ++i)
        same = current[i].PData == pictures[i].PData && coverType(current[i]) == coverType(pictures[i]);
    if (same) return true;

    QList<TMp4Data> data;
    // Counts the 8-byte item header plus 16 bytes per data atom. For example, two 1000-byte
    // pictures give 8 + 2 × 1016 = 2040. The check runs before any item changes.
    qint64 total = 8;
    for (const TEmbeddedArt& art : pictures) {
        if (!art.HasData()) continue;
        TMp4Data d;
        d.TypeWord = coverType(art);
        d.Payload = art.PData;
        data.append(d);
        total += 16 + art.PData.size();
    }
    if (total > 0xFFFFFFFFLL) return fail(why, QStringLiteral("The pictures are too large for an MP4 item"));
    QList<int> targets;
    for (int i = 0; i < fItems.size(); ++i)
        if (fItems[i].Type == kCover) targets.append(i);
    if (data.isEmpty()) {
        removeItems(targets);
        return true;
    }
    TMp4Item item;
    item.Type = kCover;
    int at = -1;
    // Only the first cover item is reused, and only if it is readable. Any other cover items are
    // removed.
    if (!targets.isEmpty()) {
        at = targets.takeFirst();
        if (fItems[at].Understood) item = fItems[at];
    }
    item.Data = data;
    item.Understood = true;
    item.Raw.clear();
    fChanged = true;
    if (at >= 0) {
        fItems[at] = item;
        removeItems(targets);
    } else {
        fItems.append(item);
    }
    return true;
}

// Every item except ©too is removed. Trailing unread bytes are dropped as well, and dropping them
// counts as a change.
void TMp4Tag::Clear() {
    QList<int> others;
    for (int i = 0; i < fItems.size(); ++i)
        if (fItems[i].Type != kTool) others.append(i);
    removeItems(others);
    if (!fTrailing.isEmpty()) fChanged = true;
    fTrailing.clear();
}

// An empty list has no content. Any item other than ©too counts, and so does a ©too item with no
// readable text, such as one that could not be parsed.
bool TMp4Tag::HasContent() const {
    for (const TMp4Item& item : fItems) {
        if (item.Type != kTool) return true;
        bool hasText = false;
        for (const TMp4Data& d : item.Data) hasText = hasText || !valueText(item, d).isEmpty();
        if (!hasText) return true;
    }
    return false;
}

// Because untouched items are written from Raw, a read followed by this call gives back the same
// body unless an edit rebuilt an item.
QByteArray TMp4Tag::RenderBody() const {
    QByteArray out;
    for (const TMp4Item& item : fItems) out += renderItem(item);
    return out + fTrailing;
}
