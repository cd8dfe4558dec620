#include "tags/id3v1/Id3v1Tag.h"

#include "model/ByteReader.h"
#include "model/CodePages.h"
#include "model/Genres.h"

#include <QFile>
#include <QIODevice>

#include <cstring>
#include <stdexcept>

namespace {
// A text field: cut at the first zero byte, decoded, trailing blanks and control
// characters removed.
QString ReadText(TByteReader& r, qsizetype width) {
    QByteArray bytes = r.bytes(width);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    QString text = DecodeAnsi(bytes);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].unicode() <= 32) --end;
    text.truncate(end);
    return text;
}

// Encodes a text into a field of the given width, zero-padded. Whole characters only:
// a double-byte character that would not fit is left out rather than split.
void PutText(char* field, const QString& text, qsizetype width) {
    QByteArray bytes = EncodeAnsi(text);
    QString cut = text;
    while (bytes.size() > width && !cut.isEmpty()) {
        cut.chop(cut.size() >= 2 && cut.back().isLowSurrogate() ? 2 : 1);
        bytes = EncodeAnsi(cut);
    }
    std::memset(field, 0, size_t(width));
    std::memcpy(field, bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), width)));
}

bool ReadLast128(QFile& file, QByteArray& out) {
    const qint64 size = file.size();
    if (size < TId3v1Tag::kSize || !file.seek(size - TId3v1Tag::kSize)) return false;
    out = file.read(TId3v1Tag::kSize);
    return out.size() == TId3v1Tag::kSize;
}
} // namespace

bool TId3v1Tag::IsTag(const QByteArray& last128) {
    if (last128.size() < kSize || !last128.startsWith("TAG")) return false;
    // The tail of an APE tag can begin with "TAG" when its last item's data does: then
    // bytes 96.. hold the "APETAGEX" footer (the comment reads "PETAGEX" and the version).
    if (last128.mid(96, 8) == "APETAGEX") return false;
    QByteArray comment = last128.mid(97, 30);
    const qsizetype zero = comment.indexOf('\0');
    if (zero >= 0) comment.truncate(zero);
    while (!comment.isEmpty() && quint8(comment.back()) <= 32) comment.chop(1);
    return comment != QByteArray("PETAGEX\xD0", 8);
}

void TId3v1Tag::Load(const char* ABuf, qsizetype ABufSz) {
    fOk = false;
    fModified = false;
    if (!ABuf || ABufSz < kSize) return;
    const QByteArray buf(ABuf, kSize);
    TByteReader r(buf);
    if (ReadText(r, 3) != QLatin1String("TAG")) return;
    // Checked before the fields are taken, so that the bytes of an APE tag never end up
    // in the properties (and from there in a tag written later).
    if (!IsTag(buf)) return;
    fOk = true;
    fTitle = ReadText(r, 30);
    fArtist = ReadText(r, 30);
    fAlbum = ReadText(r, 30);
    fYear = ReadText(r, 4);
    fComment = ReadText(r, 30);
    const quint8 b125 = quint8(buf[125]);
    const quint8 b126 = quint8(buf[126]);
    if (b125 != 0 || b126 == 0) {
        fv1 = true;
        fTrack = 0;
    } else {
        fv1 = false;
        fTrack = b126;
    }
    fGenreID = quint8(buf[127]);
    fGenre = GenreName(fGenreID);
}

bool TId3v1Tag::LoadFromStream(QIODevice& AStream) {
    fOk = false;
    fModified = false;
    const qint64 size = AStream.size();
    if (size < kSize || !AStream.seek(size - kSize)) return false;
    const QByteArray buf = AStream.read(kSize);
    if (buf.size() != kSize) return false;
    Load(buf);
    return fOk;
}

bool TId3v1Tag::LoadFromFile(const QString& AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        fOk = false;
        fModified = false;
        return false;
    }
    return LoadFromStream(file);
}

void TId3v1Tag::Save(char* ABuf, qsizetype ABufSz) {
    if (!ABuf || ABufSz < kSize) throw std::runtime_error("TId3v1Tag.Save: Buffer too small");
    std::memset(ABuf, 0, kSize);
    std::memcpy(ABuf, "TAG", 3);
    PutText(ABuf + 3, fTitle, 30);
    PutText(ABuf + 33, fArtist, 30);
    PutText(ABuf + 63, fAlbum, 30);
    PutText(ABuf + 93, fYear, 4);
    PutText(ABuf + 97, fComment, fv1 ? 30 : 28);
    if (!fv1) {
        ABuf[125] = 0;
        ABuf[126] = char(fTrack & 0xFF);
    }
    ABuf[127] = char(fGenreID & 0xFF);
    fModified = false;
}

QByteArray TId3v1Tag::Save() {
    QByteArray buf(kSize, '\0');
    Save(buf.data(), buf.size());
    return buf;
}

bool TId3v1Tag::SaveToStream(QIODevice& AStream) {
    const QByteArray image = Save();
    return AStream.write(image) == image.size();
}

bool TId3v1Tag::SaveToFile(const QString& AFileName, QString* error) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        if (error) *error = QStringLiteral("Cannot open %1: %2").arg(AFileName, file.errorString());
        return false;
    }
    const qint64 size = file.size();
    QByteArray last;
    // Only a real tag is overwritten; the tail of an APE tag that happens to read "TAG"
    // must stay intact, so a tag is appended after it instead.
    const bool inPlace = ReadLast128(file, last) && IsTag(last);
    const qint64 at = inPlace ? size - kSize : size;
    const QByteArray image = Save();
    if (!file.seek(at) || file.write(image) != image.size() || !file.flush()) {
        const QString why = file.errorString();
        // An append that failed half-way must not leave a broken tail behind.
        if (!inPlace) file.resize(size);
        if (error) *error = QStringLiteral("Cannot write the ID3v1 tag to %1: %2").arg(AFileName, why);
        return false;
    }
    return true;
}

bool TId3v1Tag::DeleteFromFile(const QString& AFileName, QString* error) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        if (error) *error = QStringLiteral("Cannot open %1: %2").arg(AFileName, file.errorString());
        return false;
    }
    QByteArray last;
    if (!ReadLast128(file, last) || !IsTag(last)) return true;
    if (!file.resize(file.size() - kSize)) {
        if (error)
            *error =
                QStringLiteral("Cannot remove the ID3v1 tag from %1: %2").arg(AFileName, file.errorString());
        return false;
    }
    return true;
}

void TId3v1Tag::SetText(QString& field, const QString& value, int width) {
    // Cut in characters; a surrogate pair is never split.
    if (value.size() > width && value[width - 1].isHighSurrogate()) --width;
    const QString cut = value.left(width);
    if (cut != field) {
        field = cut;
        fModified = true;
    }
}

void TId3v1Tag::Setv1(bool value) {
    if (value != fv1) {
        fv1 = value;
        fModified = true;
    }
}

void TId3v1Tag::SetTrack(quint32 value) {
    if (value != fTrack) {
        fTrack = value;
        fv1 = value == 0;
        fModified = true;
    }
}

void TId3v1Tag::SetGenreID(qint32 value) {
    if (value != fGenreID) {
        fGenreID = value;
        fModified = true;
        fGenre = GenreName(value);
    }
}
