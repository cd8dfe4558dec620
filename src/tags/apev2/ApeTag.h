#pragma once
// APE tag (version 1000 or 2000) at the end of a file, in front of an ID3v1 tag when one
// is present. Text items are kept as "key%value" entries, cover items as pictures; other
// binary items are carried through a rewrite unchanged.

#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

class TApeTag {
public:
    // A binary item whose key is not a cover key: kept byte for byte.
    struct TRawItem {
        QByteArray key;
        quint32 flags = 0;
        QByteArray value;
    };

    // Where the tag sits at the end of a file.
    struct TTailInfo {
        bool ok = false;    // a 32-byte footer position could be read
        bool found = false; // an APE footer with a plausible size is there
        qint64 fileSize = 0;
        int tailShift = 0;    // 128 when an ID3v1 tag follows the APE tag
        qint64 tagStart = 0;  // first byte of the tag (header when present)
        qint64 tagLength = 0; // bytes from tagStart to the end of the footer
        quint32 version = 0;
        quint32 size = 0; // the footer's tag size: items plus footer
        quint32 count = 0;
        quint32 flags = 0;
        bool hasHeader = false;
    };

    QStringList FComments;
    int FCommentCount = 0;
    bool FValid = false;
    bool FGain = true;
    int FVersion = 0;
    qint64 FSize = 0;
    QList<TEmbeddedArt> Pictures;
    int PictureCount = 0;
    bool PictureUpdated = false;
    QList<TRawItem> FBinaryItems;
    // Bytes the tag occupies including its header, and the ID3v1 tail behind it (0 or 128).
    qint64 FTotalSize = 0;
    int FTailShift = 0;

    TApeTag() { ResetData(); }

    void ResetData();

    bool LoadFromStream(QIODevice& AStream);
    bool ReadFromFile(const QString& FileName);

    int Count() const { return FCommentCount; }
    bool Valid() const { return FValid; }
    bool Gain() const { return FGain; }
    int Version() const { return FVersion; }
    qint64 Size() const { return FSize; }

    QString FieldID(int position) const;
    QString FieldValue(int position) const;
    QByteArray FieldValueUTF8(int position) const;
    int GetIndexOf(const QString& Index) const;
    void SetField(const QString& key, const QString& value);
    void SetFieldValue(int position, const QString& value);
    void DeleteI(int Index);
    void Delete(const QString& Index) { DeleteI(GetIndexOf(Index)); }

    // Both rebuild the file through the safe rewrite; a trailing ID3v1 tag stays last and
    // unchanged. False with a reason in *error on failure; the file is then untouched.
    bool RemoveFromFile(const QString& FileName, QString* error = nullptr);
    bool SaveToFile(const QString& FileName, QString* error = nullptr);

    // The complete tag (header, items, footer) SaveToFile would write.
    QByteArray BuildTag();

    static TTailInfo LocateTail(QIODevice& stream);
    static bool IsReplayGainKey(const QString& key);

private:
    bool ReplaceTail(const QString& FileName, const QByteArray* block, QString* error);
};
