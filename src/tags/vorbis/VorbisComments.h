#pragma once
// The list of Vorbis comments ("NAME=value" entries plus a vendor string) shared by Ogg
// streams and FLAC's VORBIS_COMMENT block, seen as a tag container: fields under record keys
// through TVorbisKeyTable, and pictures stored as comments (base64 PICTURE structures in
// METADATA_BLOCK_PICTURE, or the older COVERART/COVERARTMIME pair).
//
// Every comment keeps the bytes it was read with; an edit rewrites only the comments of the
// key it changes, so the order, the case of the names and the bytes of every other comment
// (and the vendor string) come back as they were read.

#include "model/ByteReader.h"
#include "model/MetaData.h"
#include "model/TagContainer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// How new pictures are stored as comments.
enum class TVorbisPictureForm {
    BlockPicture, // METADATA_BLOCK_PICTURE: type, MIME, description and data
    CoverArt,     // COVERARTMIME and COVERART: MIME and data only, read by older players
};

class TVorbisComments final : public TTagContainer {
public:
    // Binary form: LE32 vendor length, vendor, LE32 count, then per comment LE32 length and
    // bytes. Reading stops at the first entry that does not fit the remaining bytes; the
    // entries before it are kept, the list counts as damaged and the result is false. The
    // reader is left after the list (Ogg keeps what follows: framing bit, Opus extra data).
    bool LoadFromStream(TByteReader& r);
    // The data must hold exactly the list (a FLAC block): bytes left over make it damaged.
    bool LoadFromBytes(const QByteArray& data);
    void SaveToStream(TByteWriter& w) const;
    QByteArray SaveToBytes() const;
    qint64 Size() const; // length of the binary form

    // Marks the list as not read completely (its container found the damage).
    void MarkDamaged() { fDamaged = true; }
    // A new, empty list with the given vendor string.
    void Reset(const QByteArray& vendor = {});

    QString Vendor() const { return QString::fromUtf8(fVendor); }
    QByteArray VendorBytes() const { return fVendor; }
    bool IsEmpty() const { return fRaw.isEmpty(); }

    // The comments as stored, one "name=value" each, blanks and control characters at both
    // ends trimmed (what a reader shows).
    QStringList Comments() const;
    // Native access by comment name (case-insensitive) for the old save path and the tests.
    int Count() const { return int(fRaw.size()); }
    QString FieldID(int index) const; // the name, upper-cased
    QString FieldValue(int index) const;
    QString GetField(const QString& name) const;      // the first value of a name
    QStringList GetValues(const QString& name) const; // every value, in file order
    // The first comment of a name gets the value (no value removes that comment); a name
    // not there is appended upper-cased.
    void SetField(const QString& name, const QString& value);

    // TTagContainer
    QList<TTagField> Fields() const override;
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    // New pictures take the form SetPictureForm() chose (METADATA_BLOCK_PICTURE unless told).
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    void Clear() override;
    bool IsDamaged() const override { return fDamaged; }

    bool SetPictures(const QList<TEmbeddedArt>& pictures, TVorbisPictureForm form, QString* why);
    void SetPictureForm(TVorbisPictureForm form) { fPictureForm = form; }
    TVorbisPictureForm PictureForm() const { return fPictureForm; }

    static constexpr const char* kPictureField = "METADATA_BLOCK_PICTURE";

private:
    enum class TPart : quint8 { Whole, Number, Total };
    // One value the record sees, and the comment (and part of it) it comes from.
    struct TEntry {
        QString Key;
        QString Value;
        int Index = 0;
        TPart Part = TPart::Whole;
        bool Shown = true;
    };
    QList<TEntry> entries() const;
    QString nameAt(int index) const;  // as stored
    QString valueAt(int index) const; // trimmed
    QByteArray rawNameAt(int index) const;
    void setValueAt(int index, const QString& value);
    // The comment without the part (the list is edited by the caller's index bookkeeping):
    // Total strips "/N"; Number turns "n/N" into a total comment, or nothing.
    bool dropPart(const TEntry& entry, const QList<TEntry>& all, QList<QByteArray>& raw) const;

    QByteArray fVendor;
    QList<QByteArray> fRaw; // each comment's bytes as read or as last set
    bool fDamaged = false;
    TVorbisPictureForm fPictureForm = TVorbisPictureForm::BlockPicture;
};

// The PICTURE structure (big-endian): type, MIME, UTF-8 description, width, height, depth,
// colour count, data. Width to colour count are written as zeros.
QByteArray FlacPictureToBytes(const TEmbeddedArt& art);
bool FlacPictureFromBytes(const QByteArray& body, TEmbeddedArt& art);
// Same type, MIME, description and data.
bool SamePicture(const TEmbeddedArt& a, const TEmbeddedArt& b);
