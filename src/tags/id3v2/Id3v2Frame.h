#pragma once
// One ID3v2 frame, raw and decoded (TId3v2Frame, TId3v2PictureFrame), the table of frame
// kinds with their IDs in versions 2.2, 2.3 and 2.4, and the text decoding the kinds share.

#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QIODevice;

enum TId3v2Encoding : quint8 {
    TE_ANSI = 0,
    TE_UNICODE_UTF_16 = 1,
    TE_UNICODE_UTF_16BE = 2,
    TE_UNICODE_UTF_8 = 3,
};

enum TId3v2FrameKind : int {
    frmUnknown,
    frmTitle,
    frmAuthor,
    frmAlbum,
    frmTrack,
    frmYear,
    frmGenre,
    frmComment,
    frmComposer,
    frmEncoder,
    frmCopyright,
    frmLink,
    frmAudioSize,
    frmContentGroupDescription,
    frmSubtitleDescriptionRefinement,
    frmBPM,
    frmITCompilation,
    frmMood,
    frmOriginalReleaseYear,
    frmSortAlbum,
    frmSortPerformer,
    frmSortTitle,
    frmSortBand,
    frmSortComposer,
    frmISRC,
    frmSetSubtitle,
    frmLyricisTextWriter,
    frmUnsyncLyricis,
    frmOriginalLyricist,
    frmOriginalAlbum,
    frmOriginalFilename,
    frmOriginalArtist,
    frmFileOwner,
    frmBand,
    frmConductor,
    frmRemixed,
    frmPublisher,
    frmPartOfASet,
    frmProducedNotice,
    frmInternetRadioStationName,
    frmInternetRadioStationOwner,
    frmSoftwareHardwareSettings,
    frmEncodingTime,
    frmTaggingTime,
    frmMediaType,
    frmLang,
    frmInvolvedpeople,
    frmMusicianCredits,
    frmLength,
    frmKey,
    frmWCOM,
    frmWCOP,
    frmWOAF,
    frmWOAR,
    frmWOAS,
    frmWORS,
    frmWPAY,
    frmWPUB,
    frmPOPM,
    frmReleaseTime,
    frmTGID,
    frmTCAT,
    frmTDES,
    frmWFED,
    frmPodcast,
    frmAttachedPicture,
    frmUserTextOther,
    frmGEOB,
};
constexpr int kId3v2FrameKinds = 68;

// One entry of the frame table; an empty name means the kind has no ID in that version.
struct TId3v2FrameName {
    const char* name24;
    const char* name23;
    const char* name22;
    const char* alias;
    const char* UserName;
};
extern const std::array<TId3v2FrameName, kId3v2FrameKinds> Id3v2FrameTable;

// Frame kind of a frame ID in a given major version; frmUnknown when none.
TId3v2FrameKind Id3v2KindOfId(const QByteArray& id, int version);

struct TId3v2FrameHeader {
    QByteArray ID; // 4 bytes (3 for frames of a version 2.2 tag)
    quint32 Size = 0;
    quint16 Flags = 0; // status byte << 8 | format byte, as in the file
};

struct TId3v2FrameHeaderV22 {
    QByteArray ID; // 3 bytes
    quint32 Size = 0;
};

// One text item.
struct TId3v2TextItem {
    QString value;
    QString desc;
    TId3v2Encoding encoded = TE_ANSI;
    QString tag;
    TId3v2FrameKind id = frmUnknown;
};

class TId3v2Frame {
public:
    TId3v2Frame(TId3v2FrameKind kind, int verID);
    virtual ~TId3v2Frame() = default;
    TId3v2Frame(const TId3v2Frame&) = delete;
    TId3v2Frame& operator=(const TId3v2Frame&) = delete;

    TId3v2FrameHeader Header;
    TId3v2FrameKind FrameID = frmUnknown;
    int VerID = 0;
    QString Alias;
    QString FDescription;
    QString FValue;
    QString FUnicodeStr;
    bool FHasData = false;
    TId3v2TextItem Data;
    QByteArray DataBuffer;
    qint64 DataSize() const { return DataBuffer.size(); }

    // The frame exactly as found in a version 2.3 tag (header and data); written back
    // unchanged as long as nothing rebuilt the frame.
    QByteArray RawFrame;
    // The data could not be decoded to plain bytes (encrypted, or corrupt compressed
    // data); such a frame is kept only where its raw form can be written back.
    bool FOpaque = false;
    // Set whenever SetData/SetValue rebuilt the data.
    bool FRebuilt = false;

    // Copies the frame data, dropping the 0x00 after each 0xFF when unsync is set.
    void SetBuffer(const QByteArray& data, bool unsync);
    // Decodes DataBuffer into the value, description and encoding.
    virtual void ParseData();
    // Builds DataBuffer for writing from an item (value, description, encoding).
    virtual void SetData(const TId3v2TextItem& AData);
    void SetValue(const QString& Value);
    // 10 + data size, or 0 when the frame writes nothing.
    virtual qint64 GetWriteSize() const;
    // Appends the frame in version 2.3 form.
    virtual void Save(QByteArray& DataStream) const;

    // The ID written: the kind's version 2.3 ID, or the original ID for an unknown kind.
    QByteArray WriteID() const;
    // The frame goes back exactly as it was read (version 2.3, not rebuilt, same ID).
    bool writesRaw() const { return !FRebuilt && !RawFrame.isEmpty() && RawFrame.left(4) == WriteID(); }

protected:
    // Data written after the header (without picture bytes).
    virtual QByteArray WriteData() const { return DataBuffer; }
};

class TId3v2PictureFrame : public TId3v2Frame {
public:
    explicit TId3v2PictureFrame(int verID);
    TEmbeddedArt Picture;

    void ParseData() override;
    void SetData(const TId3v2TextItem& AData) override;
    qint64 GetWriteSize() const override;
    void Save(QByteArray& DataStream) const override;
    // Takes a picture: its info and bytes, rebuilt with its description.
    void SetPicture(const TEmbeddedArt& art);

protected:
    QByteArray WriteData() const override { return DataBuffer + Picture.PData; }
};

// Text decoding shared by the frame kinds: n bytes in encoding e. unicodeMarker receives
// "utf16", "utf16be" or "utf8" for the Unicode encodings.
QString Id3v2DecodeText(const QByteArray& bytes, int e, TId3v2FrameKind kind,
                        QString* unicodeMarker = nullptr);
// Drops every 0x00 that directly follows 0xFF.
QByteArray Id3v2RemoveUnsync(const QByteArray& data);
