#pragma once
// ID3v2 tags at the start of a file: reading versions 2.2, 2.3 and 2.4, writing 2.3.
//
// TId3v2Frame / TId3v2PictureFrame hold one frame, raw and decoded. TId3v2Frames is the low-level
// reader and writer over the frame array; it lives for one read or one save. TId3v2Tag is
// what the rest of the program uses: after ReadFromFile it offers the text items
// (TextFrames, one per frame kind) and the pictures; for a save the caller changes the
// items (setData) and the picture list, then calls SaveToFile, which re-reads the file's
// tag, edits it and writes it back.

#include "tags/id3v2/Id3v2Frames.h"

#include <QList>
#include <QString>

class QIODevice;

class TId3v2Tag {
public:
    TId3v2Tag();
    ~TId3v2Tag();

    QString FFileName;
    int FVersionID = 0;
    bool FValid = false;
    qint64 FSize = 0;
    qint64 FPosition = 0;
    TId3v2Encoding FTagEnc = TE_UNICODE_UTF_16;
    QString FUnicodeStr;
    QList<TId3v2TextItem> TextFrames;
    int HasPicturesCount = 0;
    bool PictureUpdated = false;
    QList<TEmbeddedArt> Pictures;

    int VersionID() const { return FVersionID; }
    bool Valid() const { return FValid; }
    qint64 Size() const { return FSize; }
    TId3v2Encoding TagEnc() const { return FTagEnc; }
    void setTagEnc(TId3v2Encoding e) { FTagEnc = e; }
    QString UnicodeStr() const { return FUnicodeStr; }
    int TagExCount() const { return int(TextFrames.size()); }

    void ResetData();
    // Reads from an open device positioned anywhere (the tag is read from offset 0).
    // True when the 10-byte header could be read. The extended-header error of TId3v2Frames
    // propagates.
    bool ReadFromFile(QIODevice& SourceFile);
    bool ReadFromFile(const QString& FileName);
    QString Version() const;

    int getIndex(TId3v2FrameKind tID) const;
    bool getData(TId3v2FrameKind tID, TId3v2TextItem& out) const;
    bool getData(const QString& tagname, TId3v2TextItem& out) const;
    // tagname: a frame ID ("TIT2"), optionally followed by "\" and a description ("TXXX\MOOD").
    void setData(const QString& tagname, const QString& wdata);
    void setData(TId3v2FrameKind tID, const TId3v2TextItem& data);

    // Writes the items and pictures as an ID3v2.3 tag; false (and error text) on failure,
    // in which case the file is unchanged.
    bool SaveToFile(const QString& FileName, QString* error = nullptr);
    // Removes the tag at the start of the file; false when there is none or on failure.
    bool RemoveFromFile(const QString& FileName, QString* error = nullptr);
    void UpdateTagWithPicture(TId3v2Frames& oID3Tag) const;
};
