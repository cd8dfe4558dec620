#include "filelist/ListColumns.h"

#include "model/DisplayFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {
struct TColumnInfo {
    const char* caption;
    const char* field;
};

constexpr TColumnInfo kColumns[kColumnCount] = {
    {"Filename", ""},
    {"Path", ""},
    {"Artist", "ARTIST"},
    {"Title", "TITLE"},
    {"Track", ""},
    {"Album", "ALBUM"},
    {"Year", "YEAR"},
    {"Genre", "GENRE"},
    {"Comment", "COMMENT"},
    {"TAG", ""},
    {"", ""},
    {"Length", ""},
    {"BitRate", ""},
    {"FileSize", ""},
    {"Mode", ""},
    {"Samplerate", ""},
    {"Kind", ""},
    {"Album Artist", "ALBUMARTIST"},
    {"Modified", ""},
    {"BPM", "BPM"},
    {"Composer", "COMPOSER"},
    {"Disc", ""},
    {"Publisher", "PUBLISHER"},
    {"Encoded by", "ENCODEDBY"},
    {"Copyright", "COPYRIGHT"},
    {"Orig.Artist", "ORIGARTIST"},
    {"Grouping", "CONTENTGROUP"},
    {"Lyricist", "LYRICIST"},
    {"Remixed by", "REMIXEDBY"},
    {"Conductor", "CONDUCTOR"},
    {"Description", "SUBTITLE"},
    {"ISRC", "ISRC"},
    {"URL", "WWW"},
};

QString numberWithTotal(const TMetaData& r, const char* key, const char* totalKey) {
    const QString n = r.GetField(QLatin1String(key));
    const QString total = r.GetField(QLatin1String(totalKey));
    return total.isEmpty() ? n : n + QLatin1Char('/') + total;
}

} // namespace

QString ColumnCaption(int column) {
    if (column == kCoverColumn) return QStringLiteral("Cover");
    if (column < 0 || column >= kColumnCount) return {};
    return QString::fromLatin1(kColumns[column].caption);
}

QString ColumnField(int column) {
    // Made once and shared: the sorter asks for a column's field once per record.
    static const std::array<QString, kColumnCount> kFields = [] {
        std::array<QString, kColumnCount> a;
        for (int c = 0; c < kColumnCount; ++c) a[size_t(c)] = QString::fromLatin1(kColumns[c].field);
        return a;
    }();
    if (column < 0 || column >= kColumnCount) return {};
    return kFields[size_t(column)];
}

int ColumnFromText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    if (ok) return (n >= 0 && n < kColumnCount) || n == kCoverColumn ? n : -1;
    if (t.isEmpty()) return -1;
    for (int c = 0; c < kColumnCount; ++c)
        if (kColumns[c].caption[0] && t.compare(QLatin1String(kColumns[c].caption), Qt::CaseInsensitive) == 0)
            return c;
    if (t.compare(QLatin1String("Cover"), Qt::CaseInsensitive) == 0) return kCoverColumn;
    return -1;
}

QString FileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CellText(const TMetaData& r, int column) {
    QString text;
    switch (column) {
    case lcFilename:
        text = FileNamePart(r.Name);
        break;
    case lcPath:
        text = FolderPart(r.Name);
        break;
    case lcTrack:
        text = numberWithTotal(r, "TRACK", "TOTALTRACKS");
        break;
    case lcDisc:
        text = numberWithTotal(r, "DISC", "TOTALDISCS");
        break;
    case lcTag:
        text = r.Tagver;
        break;
    case lcName:
        text = r.Name;
        break;
    case lcLength:
        text = FormatDuration(qint32(std::clamp<qint64>(r.Time, 0, INT32_MAX)));
        break;
    case lcBitRate:
        text = r.Vbr + QString::number(r.Bitrate) + QStringLiteral(" kbps");
        break;
    case lcFileSize:
        text = FormatSize(r.Size);
        break;
    case lcMode:
        text = r.Mode;
        break;
    case lcSamplerate:
        text = QString::number(r.Samplerate) + QStringLiteral(" Hz");
        break;
    case lcKind:
        text = r.Codec;
        break;
    case lcModified:
        text = FormatFileDate(r.Date);
        break;
    default:
        if (column >= 0 && column < kColumnCount && kColumns[column].field[0])
            text = r.GetField(QLatin1String(kColumns[column].field));
    }
    return text.isEmpty() ? QStringLiteral(" ") : text;
}
