#pragma once
// The fixed 128-byte ID3v1 / ID3v1.1 tag at the very end of a file, seen through seven
// record keys: TITLE, ARTIST, ALBUM, YEAR, COMMENT (30, 30, 30, 4 and 30 bytes), TRACK (the
// ID3v1.1 track byte, which takes the comment's last two bytes) and GENRE (a number into the
// genre list). Texts are 8-bit in the ANSI code page setting, both ways, cut to their width
// between whole characters.
//
// The tag keeps the 128 bytes it read: a field no edit touched is rendered byte for byte as
// it was. A value the tag cannot hold leaves the field empty rather than keeping a value the
// user replaced: a genre name outside the list gives genre 255 (none), a track outside 1..255
// or not a number gives no track byte. Readers then find the value in the other tags of the
// file instead of a stale one here.

#include "model/MetaData.h"
#include "model/TagContainer.h"

#include <QByteArray>
#include <QString>

class QIODevice;

class TId3v1Tag final : public TTagContainer {
public:
    static constexpr int kSize = 128;

    // An empty tag: no texts, no track, genre 255.
    TId3v1Tag();

    // Takes the first 128 bytes of an image; IsValid() tells whether they were a tag.
    bool Parse(const QByteArray& image);
    // Reads the last 128 bytes of the device. Returns IsValid().
    bool Read(QIODevice& stream);

    // True when the 128 bytes are an ID3v1 tag (and not the tail of an APE tag).
    static bool IsTag(const QByteArray& last128);

    // A tag was read.
    bool IsValid() const { return fValid; }
    // An edit changed the bytes since the tag was read or made.
    bool IsModified() const { return fModified; }
    // The comment's last two bytes hold a track number.
    bool IsV11() const;
    // The genre byte; 255 is none, numbers past the list have no name.
    qint32 GenreID() const { return quint8(fImage[kSize - 1]); }

    QList<TTagField> Fields() const override;
    // False with a reason for any key but the seven fields (TOTALTRACKS included): the tag
    // cannot hold it. Several values of a text field are joined with "/".
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    // Whether a text field (TITLE, ARTIST, ALBUM, YEAR, COMMENT) now reads back as the values
    // set (joined with "/"): false when its width or the ANSI code page lost some of them.
    // True for the other keys, whose numbers have rules of their own.
    bool HoldsExactly(const QString& key, const QStringList& values) const;
    QList<TEmbeddedArt> Pictures() const override { return {}; }
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    void Clear() override;
    bool IsDamaged() const override { return false; }

    // The 128 bytes.
    QByteArray Render() const { return fImage; }
    // Copies the 128 bytes into a buffer; false when it is smaller.
    bool Render(char* buffer, qsizetype size) const;

private:
    QString text(int offset, int width) const;
    void putText(int offset, int width, const QString& value);
    void setTrack(const QStringList& values);
    void setGenre(const QStringList& values);

    QByteArray fImage;
    bool fValid = false;
    bool fModified = false;
};
