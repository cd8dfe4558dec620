/*
 * Keeps a Vorbis comment list as the vendor bytes plus the raw bytes of each comment (fRaw), and
 * derives everything else from those bytes when asked. LoadFromStream and SaveToStream move the
 * binary form. The native accessors read trimmed UTF-8 text through nameAt and valueAt, while
 * edits rebuild a comment from rawNameAt so the stored name bytes stay. entries() is the one
 * reading of the list into record keys: Fields() uses it, and SetValues() uses it before an edit
 * and again after. SetValues() edits copies and writes fRaw only at the end, after a read-back
 * check for most keys. Pictures are decoded from the same list and written back into it.
 */
#include "tags/vorbis/VorbisComments.h"

#include "tags/vorbis/VorbisKeyTable.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace {
// Blanks and control characters at both ends go; inner line breaks of multi-line values stay.
QString trimControls(const QString& s) {
    // Anything at or below U+0020 counts, so tabs, CR and LF go too; e.g. " \tA=b\r\n" gives
    // "A=b".
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20) ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

// A comment as a reader shows it: UTF-8, trimmed.
QString shown(const QByteArray& raw) {
    // Invalid UTF-8 becomes replacement characters in the shown text, while fRaw keeps the bytes
    // as they were.
    return trimControls(QString::fromUtf8(raw));
}

// Takes the text before the first '=', upper-cased; an entry without '=' is its whole text
// upper-cased.
QString upperName(const QString& entry) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    return (eq < 0 ? entry : entry.left(eq)).toUpper();
}

// Comment names are printable ASCII without '='.
bool validName(const QString& name) {
    // An empty name fails, and each character must lie in 0x20..0x7D, so anything beyond ASCII is
    // refused.
    if (name.isEmpty()) return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() > 0x7D || c == QLatin1Char('=')) return false;
    return true;
}

QByteArray comment(const QByteArray& name, const QString& value) {
    // Joins the given name bytes and the UTF-8 value as they are; nothing is trimmed or checked
    // here.
    return name + '=' + value.toUtf8();
}

const QLatin1String kCoverArt("COVERART");
const QLatin1String kCoverArtMime("COVERARTMIME");
} // namespace

bool TVorbisComments::LoadFromStream(TByteReader& r) {
    // The list is cleared before reading, so after a failed read only the comments read before the
    // failure remain, never those of the previous list.
    fRaw.clear();
    fVendor.clear();
    fDamaged = false;
    const quint32 vendorLength = r.u32le();
    // The length is checked against the remaining data before the bytes are taken, so a vendor
    // length beyond the data fails instead of reading past it.
    if (!r.ok() || !r.has(vendorLength)) {
        fDamaged = true;
        return false;
    }
    fVendor = r.bytes(vendorLength);
    const quint32 count = r.u32le();
    if (!r.ok()) {
        fDamaged = true;
        return false;
    }
    // Every entry consumes at least its 4-byte length, so a huge count ends at the data's end.
    for (quint32 i = 0; i < count; ++i) {
        const quint32 length = r.u32le();
        if (!r.ok() || !r.has(length)) {
            fDamaged = true;
            return false;
        }
        fRaw.append(r.bytes(length));
    }
    return r.ok();
}

bool TVorbisComments::LoadFromBytes(const QByteArray& data) {
    TByteReader r(data);
    if (!LoadFromStream(r)) return false;
    // Leftover bytes mean the block held more than the list; the comments stay loaded but the
    // result is false.
    if (r.remaining() != 0) {
        fDamaged = true;
        return false;
    }
    return true;
}

void TVorbisComments::SaveToStream(TByteWriter& w) const {
    // Uses the same little-endian layout LoadFromStream reads, so a saved list loads back to the
    // same vendor and comment bytes.
    w.u32le(quint32(fVendor.size()));
    w.bytes(fVendor);
    w.u32le(quint32(fRaw.size()));
    for (const QByteArray& c : fRaw) {
        w.u32le(quint32(c.size()));
        w.bytes(c);
    }
}

QByteArray TVorbisComments::SaveToBytes() const {
    TByteWriter w;
    SaveToStream(w);
    return w.data();
}

qint64 TVorbisComments::Size() const {
    // Two 4-byte counts frame the vendor, and each comment adds a 4-byte length; e.g. vendor "ab"
    // and one comment "A=1" give 4+2+4+(4+3) = 17.
    qint64 n = 4 + fVendor.size() + 4;
    for (const QByteArray& c : fRaw) n += 4 + c.size();
    return n;
}

void TVorbisComments::Reset(const QByteArray& vendor) {
    // The picture form is a setting and survives a reset.
    fVendor = vendor;
    fRaw.clear();
    fDamaged = false;
}

QStringList TVorbisComments::Comments() const {
    QStringList r;
    for (const QByteArray& c : fRaw) r << shown(c);
    return r;
}

QString TVorbisComments::nameAt(int index) const {
    // The name keeps its stored case; callers compare it case-insensitively or upper-case it.
    const QString e = shown(fRaw.at(index));
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    return eq < 0 ? e : e.left(eq);
}

QString TVorbisComments::valueAt(int index) const {
    const QString e = shown(fRaw.at(index));
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    // An entry without '=' has an empty value, not its whole text.
    return eq < 0 ? QString() : e.mid(eq + 1);
}

QByteArray TVorbisComments::rawNameAt(int index) const {
    // Works on the raw bytes, so a rewritten comment keeps the exact case and encoding of its
    // name.
    const QByteArray& raw = fRaw.at(index);
    const qsizetype eq = raw.indexOf('=');
    return eq < 0 ? raw : raw.left(eq);
}

void TVorbisComments::setValueAt(int index, const QString& value) {
    // Only the value is replaced; a name stored as "Artist" stays "Artist".
    fRaw[index] = comment(rawNameAt(index), value);
}

QString TVorbisComments::FieldID(int index) const {
    // An out-of-range index gives an empty string instead of failing.
    return index < 0 || index >= fRaw.size() ? QString() : nameAt(index).toUpper();
}

QString TVorbisComments::FieldValue(int index) const {
    return index < 0 || index >= fRaw.size() ? QString() : valueAt(index);
}

QString TVorbisComments::GetField(const QString& name) const {
    const QStringList v = GetValues(name);
    return v.isEmpty() ? QString() : v.first();
}

QStringList TVorbisComments::GetValues(const QString& name) const {
    QStringList r;
    for (int i = 0; i < fRaw.size(); ++i)
        if (nameAt(i).compare(name, Qt::CaseInsensitive) == 0) r << valueAt(i);
    return r;
}

void TVorbisComments::SetField(const QString& name, const QString& value) {
    for (int i = 0; i < fRaw.size(); ++i) {
        // Only the first comment of the name is touched; later comments of that name stay.
        if (nameAt(i).compare(name, Qt::CaseInsensitive) != 0) continue;
        // An empty value deletes that comment instead of storing "NAME=".
        if (value.isEmpty())
            fRaw.removeAt(i);
        else
            setValueAt(i, trimControls(value));
        return;
    }
    // An absent name is appended only with a value and a valid name; e.g. SetField("Album", "X")
    // with no ALBUM comment adds ALBUM=X.
    if (!value.isEmpty() && validName(name)) fRaw.append(comment(name.toUpper().toUtf8(), value));
}

// ---- Fields under record keys -------------------------------------------------------------

QList<TVorbisComments::TEntry> TVorbisComments::entries() const {
    // The names present must be known before any entry gets a key, because the album artist and
    // DESCRIPTION rules depend on the whole list.
    QSet<QString> present;
    bool hasComment = false;
    for (int i = 0; i < fRaw.size(); ++i) {
        const QString e = shown(fRaw.at(i));
        if (!e.contains(QLatin1Char('='))) continue;
        const QString n = upperName(e);
        present.insert(n);
        hasComment = hasComment || n == QLatin1String("COMMENT");
    }
    // The album artist comes from one name: the setting's, else the usual two spellings.
    QString albumArtist;
    // Only the first name of the three that is present becomes the album artist. With ALBUMARTIST
    // and ALBUM ARTIST both present, and no comment under the setting's name, ALBUM ARTIST goes
    // through the table and keeps its own key.
    for (const QString& n : {AlbumArtistKey(), QStringLiteral("ALBUMARTIST"), QStringLiteral("ALBUM ARTIST")})
        if (present.contains(n)) {
            albumArtist = n;
            break;
        }

    QList<TEntry> out;
    QList<QString> origins; // native name (and part) each entry came from, for the dedup below
    for (int i = 0; i < fRaw.size(); ++i) {
        const QString e = shown(fRaw.at(i));
        const qsizetype eq = e.indexOf(QLatin1Char('='));
        if (eq < 0) continue; // not a comment: kept, never shown
        const QString name = e.left(eq).toUpper();
        // Picture comments are read by Pictures() and never become fields.
        if (TVorbisKeyTable::IsPictureName(name)) continue;
        const QString value = e.mid(eq + 1);
        QString key;
        // ALBUMARTIST always maps to the key, even when the setting's name was the one chosen, so
        // both read as ALBUMARTIST.
        if (name == albumArtist || name == QLatin1String("ALBUMARTIST"))
            key = QStringLiteral("ALBUMARTIST");
        else if (name == QLatin1String("DESCRIPTION") && !hasComment)
            key = QStringLiteral("COMMENT");
        else
            key = TVorbisKeyTable::RecordKey(name);
        const bool track = key == QLatin1String("TRACK");
        // Only the first slash splits: "3/12" gives number "3" and total "12", both pointing at
        // comment i; a value without '/' stays whole.
        const qsizetype slash = value.indexOf(QLatin1Char('/'));
        if ((track || key == QLatin1String("DISC")) && slash >= 0) {
            out.append({key, value.left(slash).trimmed(), i, TPart::Number, true});
            origins.append(name);
            out.append({track ? QStringLiteral("TOTALTRACKS") : QStringLiteral("TOTALDISCS"),
                        value.mid(slash + 1).trimmed(), i, TPart::Total, true});
            // The trailing '/' marks the total as coming from the slash part of its comment, an
            // origin no whole comment can have.
            origins.append(name + QLatin1Char('/'));
        } else {
            out.append({key, value, i, TPart::Whole, true});
            origins.append(name);
        }
    }
    // An empty value is no field. The same value under one key from two different names
    // (TRACKTOTAL and TOTALTRACKS, "3/12" and TRACKTOTAL=12) is one field; several comments
    // of one name stay several values.
    QHash<QString, QString> firstOrigin; // key and value -> the name that showed them first
    for (int a = 0; a < out.size(); ++a) {
        TEntry& e = out[a];
        // Empty values stay in the list with Shown false, so SetValues() still finds their
        // comments and rewrites them.
        if (e.Value.isEmpty()) {
            e.Shown = false;
            continue;
        }
        // QChar(0) separates key from value, so two different key/value pairs cannot join into the
        // same string.
        const QString keyValue = e.Key + QChar(0) + e.Value;
        const auto seen = firstOrigin.constFind(keyValue);
        // A later equal key and value is shown only if it came from the same origin.
        // TRACKNUMBER=3/12 followed by TRACKTOTAL=12 hides the second TOTALTRACKS 12, while two
        // ARTIST=X comments both stay shown.
        if (seen == firstOrigin.cend())
            firstOrigin.insert(keyValue, origins[a]);
        else
            e.Shown = *seen == origins[a];
    }
    return out;
}

QList<TTagField> TVorbisComments::Fields() const {
    QList<TTagField> r;
    for (const TEntry& e : entries())
        if (e.Shown) r.append({e.Key, e.Value});
    return r;
}

bool TVorbisComments::dropPart(const TEntry& entry, const QList<TEntry>& all, QList<QByteArray>& raw) const {
    // The value is read from fRaw, not from raw, so the split uses the comment as loaded even if
    // raw was already edited.
    const QString value = valueAt(entry.Index);
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (entry.Part == TPart::Total) {
        // Keeps only the number: "3/12" becomes "3" under the same stored name; false tells the
        // caller to keep the comment.
        raw[entry.Index] = comment(rawNameAt(entry.Index), value.left(slash).trimmed());
        return false;
    }
    if (entry.Part == TPart::Number) {
        // The total the comment also carried stays, as a total comment in its place.
        for (const TEntry& other : all)
            if (other.Index == entry.Index && other.Part == TPart::Total && other.Shown) {
                // Dropping TRACK from TRACKNUMBER=3/12 leaves a comment with value 12, named by
                // NativeName("TOTALTRACKS"), in the same position.
                raw[entry.Index] = comment(TVorbisKeyTable::NativeName(other.Key).toUtf8(), other.Value);
                return false;
            }
    }
    return true; // the whole comment goes
}

bool TVorbisComments::SetValues(const QString& key, const QStringList& values, QString* why) {
    auto fail = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    // The key is trimmed and upper-cased to match the upper-cased keys entries() produces.
    const QString k = key.trimmed().toUpper();
    if (!validName(k)) return fail(QStringLiteral("\"%1\" cannot be a Vorbis comment name").arg(key));
    if (TVorbisKeyTable::IsPictureName(k))
        return fail(QStringLiteral("%1 holds pictures; pictures are set as pictures").arg(k));
    // A synonym would read back under its table key, so it is refused, and the message names the
    // key to use instead.
    if (TVorbisKeyTable::IsSynonym(k))
        return fail(QStringLiteral("Vorbis comments hold %1 as %2").arg(k, TVorbisKeyTable::RecordKey(k)));

    QStringList wanted;
    // Values are trimmed the way a reader shows them and empty ones are dropped, so an empty list
    // means removing the key.
    for (const QString& v : values) {
        const QString t = trimControls(v);
        if (!t.isEmpty()) wanted << t;
    }
    const QList<TEntry> all = entries();
    QList<TEntry> sources;
    QStringList current;
    for (const TEntry& e : all) {
        if (e.Key != k) continue;
        sources << e;
        if (e.Shown) current << e.Value;
    }
    // Nothing is rewritten when the shown values already match, so an unchanged list keeps its
    // bytes exactly as read.
    if (current == wanted) return true;

    // Edits go to copies indexed like fRaw: gone marks removals and after holds insertions, so
    // indexes stay valid until the rebuild.
    QList<QByteArray> raw = fRaw;
    QList<bool> gone(raw.size(), false);
    QMap<int, QList<QByteArray>> after; // new comments to insert after an index
    QList<QByteArray> appended;
    const TEntry* primary = nullptr;
    // A whole comment is preferred as the one rewritten in place; a key found only inside "n/N"
    // comments uses a part. Hidden entries count too, so an empty or duplicate comment can be the
    // one rewritten.
    for (const TEntry& e : sources)
        if (e.Part == TPart::Whole) {
            primary = &e;
            break;
        }
    if (!primary && !sources.isEmpty()) primary = &sources.first();

    if (!wanted.isEmpty() && primary) {
        const int i = primary->Index;
        const QString value = valueAt(i);
        const qsizetype slash = value.indexOf(QLatin1Char('/'));
        QByteArray extraName = rawNameAt(i);
        // A number given with its total replaces the whole comment.
        const TPart part = primary->Part == TPart::Number && wanted.first().contains(QLatin1Char('/'))
                               ? TPart::Whole
                               : primary->Part;
        switch (part) {
        case TPart::Whole:
            raw[i] = comment(rawNameAt(i), wanted.first());
            break;
        case TPart::Number:
            // Keeps the stored total: "3/12" set to "5" becomes "5/12". Further values go under
            // the key's native name, since the comment's own name belongs to the combined value.
            raw[i] = comment(rawNameAt(i), wanted.first() + value.mid(slash));
            extraName = TVorbisKeyTable::NativeName(k).toUtf8();
            break;
        case TPart::Total:
            // Keeps the stored number: "3/12" with its total set to "10" becomes "3/10".
            raw[i] = comment(rawNameAt(i), value.left(slash) + QLatin1Char('/') + wanted.first());
            extraName = TVorbisKeyTable::NativeName(k).toUtf8();
            break;
        }
        // Values after the first become new comments placed right after the rewritten one, in
        // order.
        for (qsizetype v = 1; v < wanted.size(); ++v) after[i].append(comment(extraName, wanted.at(v)));
    } else if (!wanted.isEmpty()) {
        // No comment holds the key yet, so every value is appended at the end under the key's
        // native name.
        const QByteArray name = TVorbisKeyTable::NativeName(k).toUtf8();
        for (const QString& v : std::as_const(wanted)) appended.append(comment(name, v));
    }
    // Every other source is dropped, and so is the primary when all values are removed; dropPart
    // may keep a comment reduced to its other part.
    for (const TEntry& e : std::as_const(sources))
        if (&e != primary || wanted.isEmpty())
            if (dropPart(e, all, raw)) gone[e.Index] = true;

    // The edit is built on a copy, so a refused read-back leaves this list unchanged.
    TVorbisComments edited = *this;
    edited.fRaw.clear();
    for (int i = 0; i < raw.size(); ++i) {
        if (!gone[i]) edited.fRaw.append(raw[i]);
        // The insertions of an index land right after that index's comment.
        edited.fRaw.append(after.value(i));
    }
    edited.fRaw.append(appended);
    // A name that other rules read as another key (DESCRIPTION without COMMENT, the album
    // artist's other names) would not read back as this key.
    if (!wanted.isEmpty() && k != QLatin1String("TRACK") && k != QLatin1String("DISC")) {
        QStringList back;
        for (const TEntry& e : edited.entries())
            if (e.Shown && e.Key == k) back << e.Value;
        // A new DESCRIPTION comment in a list without COMMENT reads back as COMMENT, so setting
        // DESCRIPTION there is refused. The values must also come back in the same order.
        if (back != wanted)
            return fail(QStringLiteral("%1 would not read back as %1 from Vorbis comments").arg(k));
    }
    fRaw = edited.fRaw;
    return true;
}

// ---- Pictures ------------------------------------------------------------------------------

QList<TEmbeddedArt> TVorbisComments::Pictures() const {
    QList<TEmbeddedArt> result;
    QStringList mimes;
    // The COVERARTMIME values are gathered first, so each COVERART can be paired with one by
    // position, wherever the MIME comments stand.
    for (int i = 0; i < fRaw.size(); ++i)
        if (nameAt(i).compare(kCoverArtMime, Qt::CaseInsensitive) == 0) mimes << valueAt(i);
    int cover = 0;
    for (int i = 0; i < fRaw.size(); ++i) {
        const QString name = nameAt(i);
        if (name.compare(QLatin1String(kPictureField), Qt::CaseInsensitive) == 0) {
            // Decoding is strict: a block picture with bad base64, or a structure that does not
            // parse, is skipped.
            const auto decoded = QByteArray::fromBase64Encoding(valueAt(i).toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            TEmbeddedArt art;
            if (decoded && FlacPictureFromBytes(*decoded, art) && art.HasData()) result.append(art);
        } else if (name.compare(kCoverArt, Qt::CaseInsensitive) == 0) {
            // The k-th COVERART goes with the k-th COVERARTMIME.
            TEmbeddedArt art;
            // A COVERART without a k-th COVERARTMIME gets an empty MIME.
            art.MIME = cover < mimes.size() ? mimes.at(cover) : QString();
            ++cover;
            // COVERART uses lenient base64 decoding, unlike the block picture above.
            art.PData = QByteArray::fromBase64(valueAt(i).toLatin1());
            if (art.HasData()) result.append(art);
        }
    }
    return result;
}

bool TVorbisComments::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    return SetPictures(pictures, fPictureForm, why);
}

bool TVorbisComments::SetPictures(const QList<TEmbeddedArt>& pictures, TVorbisPictureForm form, QString*) {
    QList<TEmbeddedArt> wanted;
    // Pictures without data are dropped before comparing, the same filter Pictures() applies.
    for (const TEmbeddedArt& art : pictures)
        if (art.HasData()) wanted << art;
    const QList<TEmbeddedArt> current = Pictures();
    bool same = current.size() == wanted.size();
    // The same pictures in the same order leave the comments untouched; any change of order
    // rewrites them.
    for (qsizetype i = 0; same && i < wanted.size(); ++i) same = SamePicture(current.at(i), wanted.at(i));
    if (same) return true;

    // A picture that stays keeps the bytes of its comment.
    QList<std::pair<TEmbeddedArt, QByteArray>> old;
    // Only decodable block pictures are remembered with their raw bytes; COVERART comments are
    // never reused.
    for (int i = 0; i < fRaw.size(); ++i) {
        if (nameAt(i).compare(QLatin1String(kPictureField), Qt::CaseInsensitive) != 0) continue;
        const auto decoded =
            QByteArray::fromBase64Encoding(valueAt(i).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        TEmbeddedArt art;
        if (decoded && FlacPictureFromBytes(*decoded, art)) old.append({art, fRaw.at(i)});
    }
    QList<QByteArray> added;
    for (const TEmbeddedArt& art : std::as_const(wanted)) {
        if (form == TVorbisPictureForm::CoverArt) {
            // The CoverArt form keeps only MIME and data, so type and description are lost, and
            // old bytes are not reused.
            added << comment(QByteArray(kCoverArtMime.data()), art.MIME);
            added << comment(QByteArray(kCoverArt.data()), QString::fromLatin1(art.PData.toBase64()));
            continue;
        }
        QByteArray raw;
        for (qsizetype i = 0; i < old.size(); ++i)
            if (SamePicture(old.at(i).first, art)) {
                // takeAt removes the match, so two equal wanted pictures each need their own old
                // comment to reuse.
                raw = old.takeAt(i).second;
                break;
            }
        if (raw.isEmpty())
            raw = comment(kPictureField, QString::fromLatin1(FlacPictureToBytes(art).toBase64()));
        added << raw;
    }
    // The new pictures take the place of the first old one.
    QList<QByteArray> next;
    bool placed = false;
    for (int i = 0; i < fRaw.size(); ++i) {
        // Picture comments of all three names are removed, whatever form they had; switching to
        // CoverArt drops the old METADATA_BLOCK_PICTURE comments.
        if (TVorbisKeyTable::IsPictureName(nameAt(i))) {
            if (!placed) next.append(added);
            placed = true;
            continue;
        }
        next.append(fRaw.at(i));
    }
    // A list without pictures gets the new ones at the end.
    if (!placed) next.append(added);
    fRaw = next;
    return true;
}

void TVorbisComments::Clear() {
    // Only the comments go; the vendor string and the damaged flag stay.
    fRaw.clear();
}

// ---- The PICTURE structure -----------------------------------------------------------------

QByteArray FlacPictureToBytes(const TEmbeddedArt& art) {
    TByteWriter w;
    // The MIME is written as Latin-1 and the description as UTF-8, the encodings
    // FlacPictureFromBytes reads back.
    const QByteArray mime = art.MIME.toLatin1();
    const QByteArray desc = art.Description.toUtf8();
    // Every integer here is big-endian, unlike the little-endian comment list.
    w.u32be(quint32(art.PType));
    w.u32be(quint32(mime.size()));
    w.bytes(mime);
    w.u32be(quint32(desc.size()));
    w.bytes(desc);
    w.zeros(16); // width, height, colour depth, colour count: not known without decoding
    w.u32be(quint32(art.PData.size()));
    w.bytes(art.PData);
    return w.data();
}

bool FlacPictureFromBytes(const QByteArray& body, TEmbeddedArt& art) {
    TByteReader r(body);
    const quint32 type = r.u32be();
    const quint32 mimeLength = r.u32be();
    if (!r.ok() || !r.has(mimeLength)) return false;
    const QByteArray mime = r.bytes(mimeLength);
    const quint32 descLength = r.u32be();
    if (!r.ok() || !r.has(descLength)) return false;
    const QByteArray desc = r.bytes(descLength);
    // The 16 bytes of width, height, depth and colour count are skipped unread, so they never
    // reach art.
    r.skip(16);
    const quint32 dataLength = r.u32be();
    if (!r.ok() || !r.has(dataLength)) return false;
    // art is written only after every length has fitted, so a failed length check leaves it
    // unchanged; any bytes after the data are ignored.
    art.PType = qint32(type);
    art.MIME = QString::fromLatin1(mime);
    art.Description = QString::fromUtf8(desc);
    art.PData = r.bytes(dataLength);
    return r.ok();
}

bool SamePicture(const TEmbeddedArt& a, const TEmbeddedArt& b) {
    // Compares exactly the four fields FlacPictureToBytes takes from art, case-sensitive and byte
    // for byte.
    return a.PType == b.PType && a.MIME == b.MIME && a.Description == b.Description && a.PData == b.PData;
}
