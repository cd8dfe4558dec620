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

    // The file.
    QString Name;    // full path
    QString Kind;    // "mp3", "flac", ... as the file's content shows it; empty for other files
    qint64 Size = 0; // bytes; -1 when the file could not be opened
    double Date = 0; // days since 1899-12-30, fraction = time of day, local time; 0 = unknown
    // A placeholder holds only its path until the file is read.
    bool Placeholder = true;
    qint8 ReadMode = 0; // which of ID3v1, ID3v2, APEv2 fed the fields (TReadMode)

    // The tags.
    QList<TTagField> Fields;
    QList<TEmbeddedArt> Pictures;
    QString PicParam;         // size|description of the first picture, as the "@COVER@" field shows it
    bool UnicodeTags = false; // the ID3v2 tag held Unicode text
    QString Tagver;           // the tags found, in one short text ("id3v1+2.3")
    std::array<QString, 3> TagList;

    // The audio.
    qint64 Time = 0; // milliseconds
    qint32 Bitrate = 0;
    qint32 Samplerate = 0;
    QString Vbr;
    QString Mode;
    QString Codec;
    QString Profile;
    QString Info = QStringLiteral("< No info >"); // two lines separated by '\r'

    quint16 FieldsCount() const { return quint16(Fields.size()); }
    quint16 PicturesCount() const { return quint16(Pictures.size()); }

    void ClearFields() { Fields.clear(); }
    void ClearPictures() { Pictures.clear(); }

    // Keys compare case-insensitively. A key may hold several values: then it appears once per
    // value, in order; GetField gives the first.
    int GetIndexOf(const QString& key) const;
    QString FieldID(int position) const;
    QString FieldValue(int position) const;
    void SetFieldValue(int position, const QString& text);
    QString GetField(const QString& key) const;
    QStringList Values(const QString& key) const;
    // The distinct keys, in the order of their first value.
    QStringList Keys() const;
    // Gives the key exactly these values (empty texts dropped; none removes the key): the first
    // value takes the place of the key's first field, the others follow it.
    void SetValues(const QString& key, const QStringList& values);
    void SetField(const QString& key, const QString& value) { SetValues(key, QStringList{value}); }
    void DeleteI(int position);
    // Removes every value of the key.
    void Delete(const QString& key) { SetValues(key, {}); }

    void AddPicture(const TEmbeddedArt& art) { Pictures.append(art); }

    // The 72 field keys offered wherever a field is picked, in their fixed order.
    static const QStringList& FieldKeys();
};

// Days since 1899-12-30 (local time) for a file time, and back.
class QDateTime;
double DateTimeToDays(const QDateTime& dt);
QDateTime DaysToDateTime(double days);
// The same days for a file time as stat gives it, counted in whole milliseconds. It asks the C
// library for the local time directly: the conversion through QDateTime looks at the time zone
// file again for every call, which a scan makes once per file.
double FileTimeToDays(qint64 seconds, qint64 nanoseconds);
