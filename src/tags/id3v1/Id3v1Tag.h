#pragma once
// The fixed 128-byte ID3v1 / ID3v1.1 tag at the very end of a file. Texts are 8-bit in
// the ANSI code page setting, both ways.

#include <QByteArray>
#include <QString>

class QIODevice;

class TId3v1Tag {
public:
    static constexpr int kSize = 128;

    TId3v1Tag() = default;

    // Parses a 128-byte image; Ok() tells whether it was a tag.
    void Load(const char* ABuf, qsizetype ABufSz);
    void Load(const QByteArray& buf) { Load(buf.constData(), buf.size()); }
    // Reads the last 128 bytes of the device. Returns Ok().
    bool LoadFromStream(QIODevice& AStream);
    bool LoadFromFile(const QString& AFileName);

    // Builds the 128-byte image; throws std::runtime_error("TId3v1Tag.Save: Buffer too
    // small") when ABufSz is below 128.
    void Save(char* ABuf, qsizetype ABufSz);
    QByteArray Save();
    // Writes the image at the device's current position.
    bool SaveToStream(QIODevice& AStream);
    // Overwrites the file's tag in place, or appends one when it has none.
    bool SaveToFile(const QString& AFileName, QString* error = nullptr);
    // Cuts the tag off the end of the file; a file without a tag is left alone.
    bool DeleteFromFile(const QString& AFileName, QString* error = nullptr);

    // True when the 128 bytes are an ID3v1 tag (and not the tail of an APE tag).
    static bool IsTag(const QByteArray& last128);

    bool Ok() const { return fOk; }
    bool Modified() const { return fModified; }
    bool v1() const { return fv1; }
    void Setv1(bool value);
    QString Title() const { return fTitle; }
    void SetTitle(const QString& value) { SetText(fTitle, value, 30); }
    QString Artist() const { return fArtist; }
    void SetArtist(const QString& value) { SetText(fArtist, value, 30); }
    QString Album() const { return fAlbum; }
    void SetAlbum(const QString& value) { SetText(fAlbum, value, 30); }
    quint32 Track() const { return fTrack; }
    void SetTrack(quint32 value);
    QString Comment() const { return fComment; }
    void SetComment(const QString& value) { SetText(fComment, value, fv1 ? 30 : 28); }
    QString Year() const { return fYear; }
    void SetYear(const QString& value) { SetText(fYear, value, 4); }
    qint32 GenreID() const { return fGenreID; }
    void SetGenreID(qint32 value);
    QString Genre() const { return fGenre; }

private:
    void SetText(QString& field, const QString& value, int width);

    bool fOk = false;
    bool fModified = false;
    // A fresh tag has no track and no genre (255).
    bool fv1 = true;
    QString fTitle;
    QString fArtist;
    QString fAlbum;
    quint32 fTrack = 0;
    QString fComment;
    QString fYear;
    qint32 fGenreID = 255;
    QString fGenre;
};
