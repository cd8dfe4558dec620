#pragma once
// MP4/M4A files (ISO base media format): the atom tree, the iTunes-style item list
// (moov/udta/meta/ilst) with its cover pictures, the brand, the audio codec, duration and
// bit rate; and writing the item list back by rebuilding `meta`, fixing the sizes of the
// enclosing atoms and every chunk offset that moves with the media data.

#include "model/FormatParser.h"
#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// One atom found by the walk; kept in a flat list in file order.
struct TMp4Atom {
    quint64 size = 0;       // whole atom, header included
    QByteArray type;        // 4 bytes
    QByteArray extType;     // 16 bytes for `uuid` atoms
    quint64 pos = 0;        // of the header
    quint32 headerSize = 8; // 8, 16 with a 64-bit size, +16 for `uuid`
    int depth = 0;
    int parent = -1; // index into the list, -1 at the top level

    quint64 bodyPos() const { return pos + headerSize; }
    quint64 bodySize() const { return size - headerSize; }
    quint64 end() const { return pos + size; }
};

// One metadata item of the item list.
struct TMp4Item {
    QByteArray AtomType;        // 4 bytes; "----" for free-form items
    quint32 ValueType = 0;      // the data atom's version/flags word
    QByteArray Data;            // body of the first data atom: type word, locale, payload
    QList<QByteArray> MoreData; // bodies of further data atoms (several pictures, several values)
    QByteArray Mean;            // free-form items: the `mean` text
    QByteArray Name;            // free-form items: the `name` text, UTF-8

    quint32 DataSize() const { return quint32(Data.size()); }
    QByteArray Payload() const { return Data.mid(8); }
};

class TMp4File final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds&) override { return Locate(file); }
    bool IsValid() const override { return FValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return FValidMeta; }
    QList<TEmbeddedArt> OwnPictures() const override { return FValidMeta ? Pictures : QList<TEmbeddedArt>(); }

    TMp4File();
    ~TMp4File();
    TMp4File(const TMp4File&) = delete;
    TMp4File& operator=(const TMp4File&) = delete;

    void Reset();
    // Reads the whole description of the file; false on bad input (the flags tell more).
    bool Locate(QIODevice& source);
    bool Locate(const QString& fileName);

    // Writing-service setter: a record key (case-insensitive) or any other name, which
    // becomes a free-form item.
    void SetField(const QString& name, const QString& value);
    // One item by atom type, or, with a name, the free-form item of that name. An empty
    // value deletes the item.
    void SetTagsByNameString(const QByteArray& atom, const QString& name, const QString& value);
    void DeleteTag(int index);
    int GetTagExCount() const { return int(FTagList.size()); }
    // The table name of item `index`, or its free-form name; empty for unnamed atoms.
    QString FieldID(int index) const;
    QString FieldValue(int index) const;
    int GetGenreID() const;
    const TMp4Item& Item(int index) const { return FTagList.at(index); }

    bool SaveToFile(const QString& fileName, QString* error = nullptr);
    bool RemoveFromFile(const QString& fileName, QString* error = nullptr);

    // The atoms of the last read, in file order.
    const QList<TMp4Atom>& Atoms() const { return FAtoms; }

    qint32 Channels() const { return FChannels; }
    qint32 SampleRate() const { return FSampleRate; }
    qint32 BitRate() const { return FBitRate; }
    qint32 Bits() const { return FBits; }
    qint64 Duration() const { return FDuration; }
    qint64 Samples() const { return FSamples; }
    qint64 FileSize() const { return FFileSize; }
    QString Version() const { return FVersion; }
    QString VType() const { return FVType; }
    bool Valid() const { return FValid; }
    bool ValidMeta() const { return FValidMeta; }
    int TagExCount() const { return GetTagExCount(); }
    int GenreID() const { return GetGenreID(); }
    int PictureCount() const { return int(Pictures.size()); }

    QList<TEmbeddedArt> Pictures;
    bool PictureUpdated = false;

    // The 39 named atoms: record key and atom type.
    struct TNamedAtom {
        const char* name;
        const char* atom;
    };
    static const QList<TNamedAtom>& NamedAtoms();
    // Every atom type read as an item (the named ones, the unnamed ones and "----").
    static bool IsItemAtom(const QByteArray& type);
    // The data body (type word, locale, payload) an atom type stores for a value text.
    static QByteArray EncodeValue(const QByteArray& atom, const QString& value);
    // The value text of a data body for an atom type.
    static QString DecodeValue(const QByteArray& atom, const QByteArray& data);

private:
    void readItems(QIODevice& source, int ilstIndex);
    void readAudio(QIODevice& source, int moovIndex);
    int findItem(const QByteArray& atom, const QString& name) const;

    QList<TMp4Item> FTagList;
    QList<QByteArray> FOtherItems; // ilst children we do not model, kept whole
    QList<TMp4Atom> FAtoms;
    qint64 FFileSize = 0;
    bool FValid = false;
    bool FValidMeta = false;
    QString FVersion;
    QString FVType;
    qint32 FChannels = 0;
    qint64 FDuration = 0;
    qint32 FBitRate = 0;
    qint32 FSampleRate = 0;
    qint64 FSamples = 0;
    qint32 FBits = 0;
};
