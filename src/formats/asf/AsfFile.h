#pragma once
// Metadata and audio properties of ASF files (WMA, WMV, ASF): the Content Description
// strings, the attributes of the Extended Content Description object (with WM/Picture
// pictures), and duration, bit rate, sample rate, channels and codec from the File
// Properties, Stream Properties and Codec List objects. Writing rebuilds the header object
// and copies the Data object and everything after it unchanged.

#include "model/FormatParser.h"
#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

// One attribute of the Extended Content Description object.
struct TAsfAttribute {
    enum Type : quint16 { Text = 0, Bytes = 1, Bool = 2, DWord = 3, QWord = 4, Word = 5 };

    QString Name;  // as stored, e.g. "WM/AlbumTitle"
    QString Alias; // the field name when Name is a known ASF name, else Name
    QString Value; // the text; for the number and boolean types their decimal form
    quint16 ExAttributeType = Text;
    QByteArray BinBuff; // raw value bytes of every type other than text and 32-bit number

    qint32 BinSize() const { return qint32(BinBuff.size()); }
};

// The 30 bytes that open every ASF file.
struct TAsfHeader {
    QByteArray ID; // 16 bytes, GUID in file order
    quint64 HeadSize = 0;
    quint32 CountObject = 0;
    quint8 Reserved[2] = {0, 0};
};

class TAsfFile final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds&) override { return Locate(file); }
    bool IsValid() const override { return FValid; }
    // Nothing to describe without a duration.
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return FValidMeta; }
    QList<TEmbeddedArt> OwnPictures() const override { return FValidMeta ? Pictures : QList<TEmbeddedArt>(); }

    TAsfFile();

    // Reads the header object of an ASF stream; false when it is not one or is unreadable.
    bool Locate(QIODevice& Source);
    bool ReadFromFile(const QString& FileName);

    // Read side: a field name of the vocabulary (or an attribute name) to its text.
    QString GetField(const QString& name) const;
    // Write side: sets a Content Description string or an attribute; an empty value removes
    // the attribute when the file is saved.
    void SetField(const QString& name, const QString& value);

    // Attributes. Text values are kept in Value; 32-bit numbers as decimal text; other
    // types from the value text where it parses (numbers, booleans), else as text.
    int AddExAttribute(const QString& AName, const QString& AValue, quint16 AExAttributeType);
    // Adds an attribute with raw value bytes (types other than text).
    int AddExAttributeBin(const QString& AName, quint16 AExAttributeType, const QByteArray& ABytes);
    // Replaces the value of the first attribute of that name (case-insensitive) or adds one.
    void SetExAttribute(const QString& AName, const QString& AValue, quint16 AExAttributeType);
    int AddAttributeEx(const QString& AName, const QString& AValue) {
        return AddExAttribute(AName, AValue, TAsfAttribute::Text);
    }
    void SetAttributeEx(const QString& AName, const QString& AValue) {
        SetExAttribute(AName, AValue, TAsfAttribute::Text);
    }
    void DelAttributeEx(int Index);
    int GetExAttributeCount() const { return int(FTagList.size()); }
    int ExAttributeCount() const { return GetExAttributeCount(); }
    const TAsfAttribute& ExAttribute(int Index) const { return FTagList.at(Index); }
    const QList<TAsfAttribute>& TagList() const { return FTagList; }
    // Index of the first attribute with that name (case-insensitive), -1 when none.
    int IndexOfAttribute(const QString& AName) const;

    // Writes the attributes, strings and (when PictureUpdated) pictures into the file.
    bool SaveToFile(const QString& FileName, QString* error = nullptr);
    // Leaves only "WMFSDKVersion", "WMFSDKNeeded" and an empty Content Description.
    bool RemoveFromFile(const QString& FileName, QString* error = nullptr);

    qint16 Channels() const { return FChannels; }
    qint32 SampleRate() const { return FSampleRate; }
    qint32 BitRate() const { return FBitRate; }
    qint64 Duration() const { return FDuration; }
    QString Version() const { return FVersion; }
    bool Valid() const { return FValid; }
    bool ValidMeta() const { return FValidMeta; }
    qint64 FileSize() const { return FFileSize; }
    qint64 TagSize() const { return FTagSize; }
    const TAsfHeader& Header() const { return FWMAHeader; }

    // The Content Description strings.
    QString xArtist;
    QString xCopyRight;
    QString xTitle;
    QString xComment;
    QString xRating;

    // Pictures of the WM/Picture attributes, in file order. Set PictureUpdated after
    // changing them so that SaveToFile writes them.
    QList<TEmbeddedArt> Pictures;
    int PictureCount = 0;
    bool PictureUpdated = false;

    // Longest Content Description string written, terminator included.
    static constexpr int kMaxDescriptionBytes = 8024;
    // Largest picture written into an attribute; larger ones leave the pictures as they are.
    static constexpr int kMaxPictureBytes = 64000;
    static constexpr int kMaxPictureDescription = 62;

    // Field name of an ASF attribute name (case-insensitive), empty when not in the table;
    // and the other way round.
    static QString FieldOfAsfName(const QString& asfName);
    static QString AsfNameOfField(const QString& field);

private:
    void ResetData(bool keepSdkAttributes);
    void ParseExtendedContent(const QByteArray& header, qint64 start, qint64 size);
    void ParseContentDescription(const QByteArray& header, qint64 start, qint64 size);
    void ParseFileProperties(const QByteArray& header, qint64 start, qint64 size);
    void ParseStreamProperties(const QByteArray& header, qint64 start, qint64 size);
    void ParseCodecList(const QByteArray& header, qint64 start, qint64 size);
    void PreparePictures();
    bool BuildExtendedContent(QByteArray& out, QString* error) const;
    QByteArray BuildContentDescription() const;
    int FindPictureAttribute(int from) const;

    QList<TAsfAttribute> FTagList;
    TAsfHeader FWMAHeader;
    qint64 FFileSize = 0;
    bool FValid = false;
    bool FValidMeta = false;
    QString FVersion;
    qint16 FChannels = 0;
    qint64 FDuration = 0;
    qint32 FBitRate = 0;
    qint32 FSampleRate = 0;
    qint64 FTagSize = 0;
    quint32 FMaxBitRate = 0;
    quint16 FFormatTag = 0;
    bool FHaveCodecName = false;
};
