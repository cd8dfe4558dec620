#include "model/MetaData.h"

#include <QDateTime>
#include <QTimeZone>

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
    if (type >= 0 && type < kTypeCount) return QString::fromLatin1(kPictureTypes[type]);
    return QStringLiteral("unknown ") + QString::number(type);
}

QString TEmbeddedArt::GetType() const {
    return TypeText(PType);
}

QString TEmbeddedArt::GetFormat() const {
    if (HasData() && MIME.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
        return MIME.mid(MIME.indexOf(QLatin1Char('/')) + 1).toLower();
    return QStringLiteral("unknown");
}

void TMetaData::ResetData() {
    ClearFields();
    ClearPictures();
    Name.clear();
    unName.clear();
    PicParam.clear();
    Mode.clear();
    Codec.clear();
    Tagver.clear();
    Profile.clear();
    utf = false;
    Bitrate = 0;
    Samplerate = 0;
    Time = 0;
    Size = 0;
    Date = 0;
    _fop = 0;
    _tag = 0;
    _info = QStringLiteral("< No info >");
}

int TMetaData::GetIndexOf(const QString& Index) const {
    for (int i = 0; i < Fields.size(); ++i)
        if (Fields[i].id.compare(Index, Qt::CaseInsensitive) == 0) return i;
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
    if (text.isEmpty())
        DeleteI(position);
    else
        Fields[position].value = text;
}

QString TMetaData::GetField(const QString& key) const {
    return FieldValue(GetIndexOf(key));
}

void TMetaData::SetField(const QString& key, const QString& value) {
    if (key.isEmpty()) return;
    const int i = GetIndexOf(key);
    if (i >= 0) {
        SetFieldValue(i, value);
    } else if (!value.isEmpty() && Fields.size() < kMaxFields) {
        Fields.append(TTagField{key, value});
    }
}

void TMetaData::DeleteI(int Index) {
    if (Index < 0 || Index >= Fields.size()) return;
    Fields.removeAt(Index);
}

const QStringList& TMetaData::FieldKeys() {
    static const QStringList keys = {
        "ALBUM",           "ALBUMARTIST",   "ARTIST",       "TITLE",
        "TRACK",           "YEAR",          "GENRE",        "DISC",
        "COMPOSER",        "PUBLISHER",     "TOTALDISCS",   "TOTALTRACKS",
        "REMIXEDBY",       "BPM",           "COMMENT",      "CONDUCTOR",
        "CONTENTGROUP",    "COPYRIGHT",     "ENCODEDBY",    "ORIGARTIST",
        "INITIALKEY",      "ISRC",          "LYRICS",       "LYRICIST",
        "RATING",          "SUBTITLE",      "COMPILATION",  "ENCODERSETTINGS",
        "ENCODINGTIME",    "TAGGINGTIME",   "ORIGALBUM",    "ORIGFILENAME",
        "ORIGLYRICIST",    "ORIGYEAR",      "RELEASETIME",  "WWW",
        "LENGTH",          "SIZE",          "DATE",         "FILEOWNER",
        "RADIOSTATION",    "RADIOOWNER",    "LANGUAGE",     "INVOLVEDPEOPLE",
        "MUSICIANCREDITS", "ALBUMSORT",     "ARTISTSORT",   "ALBUMARTISTSORT",
        "COMPOSERSORT",    "SHOWSORT",      "TITLESORT",    "WWWARTIST",
        "WWWAUDIOFILE",    "WWWCOMMERCIAL", "WWWCOPYRIGHT", "WWWPAYMENT",
        "WWWPUBLISHER",    "WWWRADIO",      "WWWSOURCE",    "TVEPISODE",
        "TVEPISODENUM",    "TVNETWORK",     "TVSEASON",     "TVSHOW",
        "PODCAST",         "PODCASTDESC",   "PODCASTID",    "PODCASTKEYWORD",
        "PODCASTCATEGORY", "PODCASTURL",    "MEDIATYPE",    "SKIP",
    };
    return keys;
}

double DateTimeToDays(const QDateTime& dt) {
    if (!dt.isValid()) return 0;
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Local wall-clock time counted as if it were UTC, so the fraction is the local time of day.
    const QDateTime local = dt.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return double(epoch.msecsTo(wall)) / 86400000.0;
}

QDateTime DaysToDateTime(double days) {
    if (days == 0) return {};
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime wall = epoch.addMSecs(qint64(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}
