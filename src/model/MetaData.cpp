/*
 * Implements the picture helpers, the field list of the record and the day counts used for dates.
 * Fields is an ordered list in which a key may repeat, and keys compare case-insensitively.
 * Out-of-range positions give empty strings or do nothing. SetValues rewrites every value of one
 * key at the place of its first field. SetFieldValue deletes a field when given empty text, which
 * keeps every stored value non-empty. Dates are doubles counting days from 1899-12-30, with the
 * local time of day as the fraction and 0 meaning unknown.
 */
#include "model/MetaData.h"

#include "model/FieldCatalogue.h"

#include <QDateTime>
#include <QTimeZone>
#include <ctime>

namespace {
const char* const kPictureTypes[TEmbeddedArt::kTypeCount] = {
    "Other",
    "32x32 pixels 'file icon' (PNG only)",
    "Other file icon",
    "Cover (front)",
    "Cover (back)",
    "Leaflet page",
    "Media (e.g. lable side of CD)",
    "Lead artist/lead performer/soloist",
    "Artist/performer",
    "Conductor",
    "Band/Orchestra",
    "Composer",
    "Lyricist/text writer",
    "Recording Location",
    "During recording",
    "During performance",
    "Movie/video screen capture",
    "A bright coloured fish",
    "Illustration",
    "Band/artist logotype",
    "Publisher/Studio logotype",
};
} // namespace

void TEmbeddedArt::CopyPictureInfo(TEmbeddedArt& destination) const {
    destination.MIME = MIME;
    destination.PType = PType;
    destination.Description = Description;
    destination.PData = HasData() ? PData : QByteArray();
}

void TEmbeddedArt::Clean() {
    PData.clear();
    Description.clear();
    MIME.clear();
    PType = 0;
}

QString TEmbeddedArt::TypeText(qint32 type) {
    // Indexes the 21-entry table. Negative numbers and numbers past the table read as "unknown
    // <n>".
    if (type >= 0 && type < kTypeCount) return QString::fromLatin1(kPictureTypes[type]);
    return QStringLiteral("unknown ") + QString::number(type);
}

QString TEmbeddedArt::GetType() const {
    return TypeText(PType);
}

QString TEmbeddedArt::GetFormat() const {
    // Gives the subtype in lower case, so "image/JPEG" becomes "jpeg". Without data or with a
    // non-image MIME type it gives "unknown".
    if (HasData() && MIME.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return MIME.mid(MIME.indexOf(QLatin1Char('/')) + 1).toLower();
    return QStringLiteral("unknown");
}

int TMetaData::GetIndexOf(const QString& key) const {
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields[i].id.compare(key, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QString TMetaData::FieldID(int position) const {
    return position >= 0 && position < Fields.size() ? Fields[position].id : QString();
}

QString TMetaData::FieldValue(int position) const {
    return position >= 0 && position < Fields.size() ? Fields[position].value : QString();
}

void TMetaData::SetFieldValue(int position, const QString& text) {
    if (position < 0 || position >= Fields.size()) return;
    // Empty text removes the field instead of storing an empty value.
    if (text.isEmpty())
        DeleteI(position);
    else
        Fields[position].value = text;
}

QString TMetaData::GetField(const QString& key) const {
    return FieldValue(GetIndexOf(key));
}

QStringList TMetaData::Values(const QString& key) const {
    QStringList values;
    for (const TTagField& f : Fields)
        if (f.id.compare(key, Qt::CaseInsensitive) == 0) values << f.value;
    return values;
}

QStringList TMetaData::Keys() const {
    QStringList keys;
    for (const TTagField& f : Fields)
        if (!keys.contains(f.id, Qt::CaseInsensitive)) keys << f.id;
    return keys;
}

void TMetaData::SetValues(const QString& key, const QStringList& values) {
    if (key.isEmpty()) return;
    QStringList kept;
    for (const QString& v : values)
        if (!v.isEmpty()) kept << v;
    int at = GetIndexOf(key);
    // Keeps the spelling the key already has, so rewriting its values does not change its case.
    const QString id = at >= 0 ? Fields[at].id : key;
    // Drop every value of the key, remembering where the first one stood.
    for (int i = Fields.size() - 1; i >= 0; --i)
        if (Fields[i].id.compare(key, Qt::CaseInsensitive) == 0) Fields.removeAt(i);
    // A key that had no field gets its values appended at the end.
    if (at < 0) at = int(Fields.size());
    for (const QString& v : kept) {
        // Values beyond kMaxFields are dropped.
        if (Fields.size() >= kMaxFields) break;
        Fields.insert(at++, TTagField{id, v});
    }
}

void TMetaData::DeleteI(int position) {
    if (position < 0 || position >= Fields.size()) return;
    Fields.removeAt(position);
}

const QStringList& TMetaData::FieldKeys() {
    return FieldCatalogue::OfferedKeys();
}

double DateTimeToDays(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Local wall-clock time counted as if it were UTC, so the fraction is the local time of day.
    const QDateTime local = dt.toLocalTime();
    // Relabels the local date and time as UTC so that msecsTo counts no offset. For example,
    // 1900-01-01 12:00 local time gives 2.5 days.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return double(epoch.msecsTo(wall)) / 86400000.0;
}

double FileTimeToDays(qint64 seconds, qint64 nanoseconds) {
    const time_t t = time_t(seconds);
    tm local{};
    // When localtime_r fails, this falls back to the QDateTime conversion.
    if (!localtime_r(&t, &local))
        return DateTimeToDays(QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000));
    // Days from 1899-12-30 to 1970-01-01.
    constexpr qint64 kEpochDays = 25569;
    // tm_gmtoff turns UTC seconds into local wall-clock seconds. For example, seconds 0 at offset
    // +3600 gives wallMs 3600000, which is 25569 + 1/24 days.
    const qint64 wallMs = (seconds + qint64(local.tm_gmtoff)) * 1000 + nanoseconds / 1000000;
    return double(wallMs + kEpochDays * 86400000) / 86400000.0;
}

QDateTime DaysToDateTime(double days) {
    if (days == 0) return {};
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Rounds half away from zero to whole milliseconds, then labels the wall time as local time,
    // which reverses DateTimeToDays.
    const QDateTime wall = epoch.addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}
