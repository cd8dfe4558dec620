#pragma once
// The list of Vorbis comments ("NAME=value" entries plus a vendor string) and its binary
// form, shared by Ogg streams and FLAC's VORBIS_COMMENT block. Also the PICTURE structure
// that FLAC stores as a block and Ogg streams as a base64 METADATA_BLOCK_PICTURE comment.

#include "model/ByteReader.h"
#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TVorbisComments {
public:
    QStringList FComments;      // one entry per comment: name, "=", value
    QByteArray FVendor;         // raw bytes as read
    bool FUpperCaseKeys = true; // names are reported upper-cased
    qint64 FPadding = 0;        // bytes after the last comment minus one (framing byte); informational

    void Clear() { FComments.clear(); }

    // Binary form: LE32 vendor length, vendor, LE32 count, then per comment LE32 length and
    // UTF-8 bytes. Loading stops at the first entry that does not fit the remaining bytes;
    // the entries before it are kept and the result is false.
    bool LoadFromStream(TByteReader& r);
    bool LoadFromBytes(const QByteArray& data);
    void SaveToStream(TByteWriter& w) const;
    QByteArray SaveToBytes() const;

    bool Valid() const { return !FComments.isEmpty(); }
    int Count() const { return int(FComments.size()); }
    qint64 Size() const; // length of the binary form
    QString Vendor() const { return QString::fromUtf8(FVendor); }

    int GetIndexOf(const QString& name) const;
    QString FieldID(int index) const;
    QString FieldValue(int index) const;
    QString GetField(const QString& name) const;
    void SetField(const QString& name, const QString& value);
    void SetFieldValue(int index, const QString& value);
    void DeleteI(int index);
    void Delete(const QString& name) { DeleteI(GetIndexOf(name)); }
    // Every value of a name, in file order (multi-valued comments).
    QStringList GetValues(const QString& name) const;

    // Pictures stored as METADATA_BLOCK_PICTURE comments (base64 of the PICTURE structure).
    // Entries that do not decode are skipped.
    QList<TEmbeddedArt> GetPictures() const;
    // Replaces every METADATA_BLOCK_PICTURE comment with the given pictures, in order.
    void SetPictures(const QList<TEmbeddedArt>& pictures);

    static constexpr const char* kPictureField = "METADATA_BLOCK_PICTURE";
};

// The PICTURE structure (big-endian): type, MIME, UTF-8 description, width, height, depth,
// colour count, data. Width to colour count are written as zeros.
QByteArray FlacPictureToBytes(const TEmbeddedArt& art);
bool FlacPictureFromBytes(const QByteArray& body, TEmbeddedArt& art);
