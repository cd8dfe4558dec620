#pragma once
// The in-memory record of one music file: its tag fields, embedded pictures, audio
// properties and list bookkeeping. Every tag format is translated into this record when
// a file is read and back out of it when a file is written.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// One field: a key and a never-empty value.
struct TTagField {
    QString id;
    QString value;
};

// One embedded picture; PData is the picture file's bytes, not decoded.
class TEmbeddedArt {
public:
    QString Description;
    QString MIME;
    qint32 PType = 0;
    QByteArray PData;

    TEmbeddedArt CreateCopy() const { return *this; }
    void CopyPictureInfo(TEmbeddedArt& destination) const;
    void Clean();
    qint64 GetSize() const { return PData.size(); }
    bool HasData() const { return !PData.isEmpty(); }
    QString GetType() const;
    QString GetFormat() const;

    static QString TypeText(qint32 type);
    static constexpr int kTypeCount = 21;
};

class TMetaData {
public:
    // A record holds at most this many fields (the field counter is 16 bits wide).
    static constexpr int kMaxFields = 65535;

    QList<TEmbeddedArt> Pictures;
    QList<TTagField> Fields;
    QString Name;
    QString unName;
    QString Tagver;
    QString Mode;
    QString Codec;
    QString Profile;
    QString Vbr;
    qint64 Time = 0;
    qint64 Size = 0;
    double Date = 0; // days since 1899-12-30, fraction = time of day, local time; 0 = unknown
    qint32 Bitrate = 0;
    qint32 Samplerate = 0;
    QString PicParam;
    bool utf = false;
    std::array<QString, 3> TagList;
    QString _info;
    quint8 _tag = 0;
    quint8 _fop = 0;

    TMetaData() { ResetData(); }

    quint16 FieldsCount() const { return quint16(Fields.size()); }
    quint16 PicturesCount() const { return quint16(Pictures.size()); }

    void ResetData();
    void ClearFields() { Fields.clear(); }
    void ClearPictures() { Pictures.clear(); }

    int GetIndexOf(const QString& Index) const;
    QString FieldID(int position) const;
    QString FieldValue(int position) const;
    void SetFieldValue(int position, const QString& text);
    QString GetField(const QString& key) const;
    void SetField(const QString& key, const QString& value);
    void DeleteI(int Index);
    void Delete(const QString& Index) { DeleteI(GetIndexOf(Index)); }

    void AddPicture(const TEmbeddedArt& art) { Pictures.append(art); }

    // The 72 field keys offered wherever a field is picked, in their fixed order.
    static const QStringList& FieldKeys();
};

// Days since 1899-12-30 (local time) for a file time, and back.
class QDateTime;
double DateTimeToDays(const QDateTime& dt);
QDateTime DaysToDateTime(double days);
