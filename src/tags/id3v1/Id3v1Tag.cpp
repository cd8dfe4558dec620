#include "tags/id3v1/Id3v1Tag.h"

#include "model/CodePages.h"
#include "model/Genres.h"

#include <QIODevice>

#include <cstring>

namespace {
// Offsets and widths of the fields in the 128 bytes.
constexpr int kTitle = 3;
constexpr int kArtist = 33;
constexpr int kAlbum = 63;
constexpr int kYear = 93;
constexpr int kComment = 97;
constexpr int kTextWidth = 30;
constexpr int kYearWidth = 4;
constexpr int kCommentV11 = 28;
constexpr int kZeroByte = 125;
constexpr int kTrackByte = 126;
constexpr int kGenreByte = 127;
constexpr int kNoGenre = 255;
// Genres a name can be matched against: the classic list and its extensions.
constexpr int kGenres = 148;

QByteArray emptyImage() {
    QByteArray image(TId3v1Tag::kSize, '\0');
    std::memcpy(image.data(), "TAG", 3);
    image[kGenreByte] = char(kNoGenre);
    return image;
}

// Encodes a text for a field of the given width. Whole characters only: a double-byte
// character that would not fit is left out rather than split.
QByteArray encodeCut(const QString& text, int width) {
    QByteArray bytes = EncodeAnsi(text);
    QString cut = text;
    while (bytes.size() > width && !cut.isEmpty()) {
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
        bytes = EncodeAnsi(cut);
    }
    return bytes.left(width);
}

// The first value that is a number 1..255 before any "/total"; 0 when there is none.
int trackNumber(const QStringList& values) {
    for (const QString& v : values) {
        if (v.isEmpty()) continue;
        bool ok = false;
        const int n = v.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
        return ok && n >= 1 && n <= 255 ? n : 0;
    }
    return 0;
}

int genreNumber(const QStringList& values) {
    for (const QString& v : values) {
        const QString name = v.trimmed();
        if (name.isEmpty()) continue;
        // "(17)" is how ID3v2 tags write a genre number.
        if (name.startsWith(QLatin1Char('(')) && name.endsWith(QLatin1Char(')'))) {
            bool ok = false;
            const int n = name.mid(1, name.size() - 2).toInt(&ok);
            if (ok && n >= 0 && n < kGenres) return n;
        }
        const QStringList& list = GenreList();
        for (int i = 0; i < list.size() && i < kGenres; ++i)
            if (list[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        return kNoGenre;
    }
    return kNoGenre;
}
} // namespace

TId3v1Tag::TId3v1Tag() : fImage(emptyImage()) {}

bool TId3v1Tag::IsTag(const QByteArray& last128) {
    if (last128.size() < kSize || !last128.startsWith("TAG")) return false;
    // The tail of an APE tag can begin with "TAG" when its last item's data does: then
    // bytes 96.. hold the "APETAGEX" footer (the comment reads "PETAGEX" and the version).
    if (last128.mid(96, 8) == "APETAGEX") return false;
    QByteArray comment = last128.mid(kComment, kTextWidth);
    const qsizetype zero = comment.indexOf('\0');
    if (zero >= 0) comment.truncate(zero);
    while (!comment.isEmpty() && quint8(comment.back()) <= 32) comment.chop(1);
    return comment != QByteArray("PETAGEX\xD0", 8);
}

bool TId3v1Tag::Parse(const QByteArray& image) {
    fModified = false;
    // Checked before the fields are taken, so that the bytes of an APE tag never end up
    // in the fields (and from there in a tag written later).
    fValid = image.size() >= kSize && IsTag(image.left(kSize));
    fImage = fValid ? image.left(kSize) : emptyImage();
    return fValid;
}

bool TId3v1Tag::Read(QIODevice& stream) {
    const qint64 size = stream.size();
    if (size < kSize || !stream.seek(size - kSize)) return Parse({});
    return Parse(stream.read(kSize));
}

bool TId3v1Tag::IsV11() const {
    return fImage[kZeroByte] == '\0' && fImage[kTrackByte] != '\0';
}

QString TId3v1Tag::text(int offset, int width) const {
    QByteArray bytes = fImage.mid(offset, width);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    QString s = DecodeAnsi(bytes);
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].unicode() <= 32) --end;
    s.truncate(end);
    return s;
}

QList<TTagField> TId3v1Tag::Fields() const {
    QList<TTagField> out;
    auto add = [&out](const char* key, const QString& value) {
        if (!value.isEmpty()) out.append({QLatin1String(key), value});
    };
    add("TITLE", text(kTitle, kTextWidth));
    add("ARTIST", text(kArtist, kTextWidth));
    add("ALBUM", text(kAlbum, kTextWidth));
    add("YEAR", text(kYear, kYearWidth));
    add("COMMENT", text(kComment, kTextWidth));
    if (IsV11()) add("TRACK", QString::number(quint8(fImage[kTrackByte])));
    add("GENRE", GenreName(GenreID()));
    return out;
}

bool TId3v1Tag::HoldsExactly(const QString& key, const QStringList& values) const {
    static const QStringList texts = {QStringLiteral("TITLE"), QStringLiteral("ARTIST"),
                                      QStringLiteral("ALBUM"), QStringLiteral("YEAR"),
                                      QStringLiteral("COMMENT")};
    const QString upper = key.toUpper();
    if (!texts.contains(upper)) return true;
    const QString wanted = values.join(QLatin1Char('/'));
    for (const TTagField& f : Fields())
        if (f.id == upper) return f.value == wanted;
    return wanted.isEmpty();
}

void TId3v1Tag::putText(int offset, int width, const QString& value) {
    const QByteArray bytes = encodeCut(value, width);
    std::memset(fImage.data() + offset, 0, size_t(width));
    std::memcpy(fImage.data() + offset, bytes.constData(), size_t(bytes.size()));
}

void TId3v1Tag::setTrack(const QStringList& values) {
    const int n = trackNumber(values);
    if (n == 0) {
        if (IsV11()) fImage[kTrackByte] = '\0';
        return;
    }
    // The track byte takes the comment's last two bytes.
    if (!IsV11() && (fImage[kZeroByte] != '\0' || fImage[kTrackByte] != '\0'))
        putText(kComment, kCommentV11, text(kComment, kTextWidth));
    fImage[kZeroByte] = '\0';
    fImage[kTrackByte] = char(n);
}

void TId3v1Tag::setGenre(const QStringList& values) {
    fImage[kGenreByte] = char(genreNumber(values));
}

bool TId3v1Tag::SetValues(const QString& key, const QStringList& values, QString* why) {
    const QByteArray before = fImage;
    const QString k = key.toUpper();
    QStringList kept;
    for (const QString& v : values)
        if (!v.isEmpty()) kept << v;
    const QString joined = kept.join(QLatin1Char('/'));
    if (k == QLatin1String("TITLE"))
        putText(kTitle, kTextWidth, joined);
    else if (k == QLatin1String("ARTIST"))
        putText(kArtist, kTextWidth, joined);
    else if (k == QLatin1String("ALBUM"))
        putText(kAlbum, kTextWidth, joined);
    else if (k == QLatin1String("YEAR"))
        putText(kYear, kYearWidth, joined);
    else if (k == QLatin1String("COMMENT"))
        putText(kComment, IsV11() ? kCommentV11 : kTextWidth, joined);
    else if (k == QLatin1String("TRACK"))
        setTrack(kept);
    else if (k == QLatin1String("GENRE"))
        setGenre(kept);
    else {
        if (why) *why = QStringLiteral("An ID3v1 tag has no field for %1").arg(key);
        return false;
    }
    if (fImage != before) fModified = true;
    return true;
}

bool TId3v1Tag::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    if (pictures.isEmpty()) return true;
    if (why) *why = QStringLiteral("An ID3v1 tag holds no pictures");
    return false;
}

void TId3v1Tag::Clear() {
    const QByteArray empty = emptyImage();
    if (fImage != empty) fModified = true;
    fImage = empty;
}

bool TId3v1Tag::Render(char* buffer, qsizetype size) const {
    if (!buffer || size < kSize) return false;
    std::memcpy(buffer, fImage.constData(), kSize);
    return true;
}
