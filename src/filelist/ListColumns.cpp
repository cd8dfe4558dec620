/*
 * Maps the file list's column numbers to captions, field keys and cell texts. A caption comes from
 * the field catalogue's row for the column when it has one, and otherwise from kOwnCaptions.
 * ColumnFromText reverses this lookup by comparing normalised typed text with each caption.
 * CellText formats a record's value for a column, falling back to the catalogue's field text with
 * its total. TypicalCellText gives sample texts for sizing columns.
 */
#include "filelist/ListColumns.h"

#include "model/DisplayFormat.h"
#include "model/FieldCatalogue.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {
// Captions of the columns that show no field; the others take theirs from the field
// catalogue (FieldCatalogue).
constexpr const char* kOwnCaptions[kColumnCount] = {
    "File name", "Path",        nullptr, nullptr, nullptr,    nullptr,    nullptr,
    nullptr,     nullptr,       "Tags",  "",      "Length",   "Bit rate", "File size",
    "Mode",      "Sample rate", "Kind",  nullptr, "Modified",
};

// The column must be in 0..kColumnCount-1, which both callers check first. A catalogue caption
// wins over kOwnCaptions, and a null entry there yields "".
const char* captionOf(int column) {
    if (const TFieldRow* row = FieldCatalogue::ForColumn(column)) return row->ListCaption;
    return kOwnCaptions[column] ? kOwnCaptions[column] : "";
}

} // namespace

QString ColumnCaption(int column) {
    // Checked before the range test because 49 lies outside 0..32.
    if (column == kCoverColumn) return QStringLiteral("Cover");
    if (column < 0 || column >= kColumnCount) return {};
    return QString::fromLatin1(captionOf(column));
}

QString ColumnField(int column) {
    // Made once and shared: the sorter asks for a column's field once per record.
    static const std::array<QString, kColumnCount> kFields = [] {
        std::array<QString, kColumnCount> a;
        for (int c = 0; c < kColumnCount; ++c) {
            // A number shown with its total is not one field.
            const TFieldRow* row = FieldCatalogue::ForColumn(c);
            if (row && !row->TotalKey) a[size_t(c)] = QString::fromLatin1(row->Key);
        }
        return a;
    }();
    if (column < 0 || column >= kColumnCount) return {};
    return kFields[size_t(column)];
}

namespace {
// A caption as typed: without case, blanks and dots, so "bitrate", "Bit rate" and
// "orig.artist" all name their column.
QString captionKey(const QString& text) {
    QString key;
    for (const QChar c : text)
        if (!c.isSpace() && c != QLatin1Char('.')) key += c.toLower();
    return key;
}
} // namespace

int ColumnFromText(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    // Numeric text never falls through to the caption match: "33" (the shuffle column) gives -1,
    // and "49" gives the cover column.
    if (ok) return (n >= 0 && n < kColumnCount) || n == kCoverColumn ? n : -1;
    const QString key = captionKey(t);
    if (key.isEmpty()) return -1;
    for (int c = 0; c < kColumnCount; ++c)
        if (*captionOf(c) && key == captionKey(QLatin1String(captionOf(c)))) return c;
    // The tag column's caption of earlier versions.
    if (key == QLatin1String("tag")) return lcTag;
    if (key == QLatin1String("cover")) return kCoverColumn;
    return -1;
}

QString FileNamePart(const QString& path) {
    // lastIndexOf gives -1 when there is no '/', so +1 yields 0: "c.mp3" alone is all file name
    // with an empty folder, while "a/b/c.mp3" splits into "c.mp3" and "a/b/".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderPart(const QString& path) {
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString CellText(const TMetaData& r, int column, const QString& baseFolder) {
    QString text;
    switch (column) {
    case lcFilename:
        text = FileNamePart(r.Name);
        break;
    case lcPath:
        text = FolderPart(r.Name);
        // The prefix test is case-sensitive: with baseFolder "/m/", "/m/Rock/" shows as "Rock/",
        // but "/M/Rock/" stays whole.
        if (!baseFolder.isEmpty() && text.startsWith(baseFolder)) text.remove(0, baseFolder.size());
        break;
    case lcTag:
        text = r.Tagver;
        break;
    case lcName:
        text = r.Name;
        break;
    case lcLength:
        // Clamping to 0..INT32_MAX keeps a negative or oversized Time from wrapping in the qint32
        // cast.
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
        // The same text the tag editor and a cell edit show, so an unchanged edit changes nothing.
        if (const TFieldRow* row = FieldCatalogue::ForColumn(column))
            text = FieldTextWithTotal(r, QString::fromLatin1(row->Key));
    }
    // A single blank rather than an empty string, as the header promises for empty cells.
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

QString TypicalCellText(int column) {
    switch (column) {
    case lcFilename:
        return QStringLiteral("01 - A Typical Artist - A Typical Title.mp3");
    case lcPath:
        return QStringLiteral("A Typical Artist/A Typical Album/");
    case lcTrack:
    case lcDisc:
        return QStringLiteral("10/12");
    case lcYear:
        return QStringLiteral("2024");
    case lcTag:
        return QStringLiteral("id3v1.1 id3v2.4");
    case lcLength:
        return QStringLiteral("59:59");
    case lcBitRate:
        return QStringLiteral("~1411 kbps");
    case lcFileSize:
        return QStringLiteral("123.45 MB");
    case lcMode:
        return QStringLiteral("Joint Stereo");
    case lcSamplerate:
        return QStringLiteral("192000 Hz");
    case lcKind:
        return QStringLiteral("MPEG 1 Layer III");
    case lcModified: {
        // The widest digits of the locale's own date and time forms.
        TMetaData r;
        // A fixed date is passed through CellText, so the sample takes the same locale format as
        // real Modified cells.
        r.Date = DateTimeToDays(QDateTime(QDate(2024, 12, 28), QTime(20, 58, 58)));
        return CellText(r, lcModified);
    }
    case lcBPM:
        return QStringLiteral("128");
    case lcISRC:
        return QStringLiteral("USRC17607839");
    case lcGenre:
        return QStringLiteral("Alternative Rock");
    case lcComment:
    case lcDescription:
    case lcURL:
        return QStringLiteral("A comment of a typical length");
    case lcTitle:
        return QStringLiteral("A Typical Song Title");
    case lcAlbum:
        return QStringLiteral("A Typical Album Title");
    default:
        // The names: artists, composers, publishers.
        return QStringLiteral("A Typical Artist");
    }
}
