#pragma once
// ID3v2 tags at the start of a file: reading versions 2.2, 2.3 and 2.4, writing 2.3.
//
// TID3Frame / TID3FramePicture hold one frame, raw and decoded. TID3Tag is the low-level
// reader and writer over the frame array; it lives for one read or one save. TID3v2Tag is
// what the rest of the program uses: after ReadFromFile it offers the text items
// (TextFrames, one per frame kind) and the pictures; for a save the caller changes the
// items (setData) and the picture list, then calls SaveToFile, which re-reads the file's
// tag, edits it and writes it back.

#include "model/MetaData.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class QIODevice;

enum TTagEncoded : quint8 {
    TE_ANSI = 0,
    TE_UNICODE_UTF_16 = 1,
    TE_UNICODE_UTF_16BE = 2,
    TE_UNICODE_UTF_8 = 3,
};

enum TTagID : int {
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
constexpr int kID3FrameKinds = 68;

// One entry of the frame table; an empty name means the kind has no ID in that version.
struct TID3FrameName {
    const char* name24;
    const char* name23;
    const char* name22;
    const char* alias;
    const char* UserName;
};
extern const std::array<TID3FrameName, kID3FrameKinds> ID3FrameTable;

// The 10-byte tag header plus what reading and writing learn about the file.
struct TID3v2TagInfo {
    QByteArray ID; // "ID3" when a tag was found
    quint8 Version = 0;
    quint8 Revision = 0;
    quint8 Flags = 0;
    std::array<quint8, 4> Size{};
    qint64 FileSize = 0;
    bool NeedRewrite = false;
    qint64 PaddingSize = 0;
    qint64 TagSize = 0; // bytes the tag occupies at the file start; 0 when it would exceed the file
};

struct FrameHeaderNew {
    QByteArray ID; // 4 bytes (3 for frames of a version 2.2 tag)
    quint32 Size = 0;
    quint16 Flags = 0; // status byte << 8 | format byte, as in the file
};

struct FrameHeaderOld {
    QByteArray ID; // 3 bytes
    quint32 Size = 0;
};

// One text item.
struct TTagData {
    QString value;
    QString desc;
    TTagEncoded encoded = TE_ANSI;
    QString tag;
    TTagID id = frmUnknown;
};

class TID3Frame {
public:
    TID3Frame(TTagID kind, int verID);
    virtual ~TID3Frame() = default;
    TID3Frame(const TID3Frame&) = delete;
    TID3Frame& operator=(const TID3Frame&) = delete;

    FrameHeaderNew Header;
    TTagID FrameID = frmUnknown;
    int VerID = 0;
    QString Alias;
    QString FDescription;
    QString FValue;
    QString FUnicodeStr;
    bool FHasData = false;
    TTagData Data;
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
    virtual void SetData(const TTagData& AData);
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

class TID3FramePicture : public TID3Frame {
public:
    explicit TID3FramePicture(int verID);
    TEmbeddedArt Picture;

    void ParseData() override;
    void SetData(const TTagData& AData) override;
    qint64 GetWriteSize() const override;
    void Save(QByteArray& DataStream) const override;
    // Takes a picture: its info and bytes, rebuilt with its description.
    void SetPicture(const TEmbeddedArt& art);

protected:
    QByteArray WriteData() const override { return DataBuffer + Picture.PData; }
};

class TID3Tag {
public:
    TID3Tag();

    TID3v2TagInfo Tag;
    bool Valid = false;
    bool KeepAllFrames = true;
    bool KeepEmptyFields = false;
    std::vector<std::unique_ptr<TID3Frame>> Frames;
    int PictureCount = 0;
    // Tag-wide unsynchronisation of the read in progress (version 2.4: per frame).
    bool Unsynchronised = false;

    // Reads the tag at the start of the device. False when not even the 10-byte header
    // could be read. Throws std::runtime_error("Incorrect ID3v2 extHeader") for an
    // extended header whose size is below 6.
    bool ReadFromDevice(QIODevice& device);

    void AddFrame(std::unique_ptr<TID3Frame> frame);
    bool HasFrame(TTagID kind) const;
    // The first frame of the kind with exactly this description, else a new one appended.
    TID3Frame* GetFrame(TTagID kind, const QString& description);
    QString GetFrameString(TTagID kind) const;
    bool NeedThisFrame(const TID3Frame& frame) const;
    qint64 GetFramesSize() const;
    // Decides in-place or rewrite and the padding; returns the new tag's total size.
    qint64 BuildHeader(QByteArray& header);
    QByteArray SaveFrames() const;
    bool SaveToFile(const QString& FileName, QString* error);

private:
    void readFramesBuffered(const QByteArray& body, qint64 bytesWanted);
    void readFramesV22(const QByteArray& body);
    void readFramesStreaming(const QByteArray& body);
    void addParsedFrame(const QByteArray& id, const QByteArray& data, quint16 flags, int version,
                        const QByteArray& raw);
};

class TID3v2Tag {
public:
    TID3v2Tag();
    ~TID3v2Tag();

    QString FFileName;
    int FVersionID = 0;
    bool FValid = false;
    qint64 FSize = 0;
    qint64 FPosition = 0;
    TTagEncoded FTagEnc = TE_UNICODE_UTF_16;
    QString FUnicodeStr;
    QList<TTagData> TextFrames;
    int HasPicturesCount = 0;
    bool PictureUpdated = false;
    QList<TEmbeddedArt> Pictures;

    int VersionID() const { return FVersionID; }
    bool Valid() const { return FValid; }
    qint64 Size() const { return FSize; }
    TTagEncoded TagEnc() const { return FTagEnc; }
    void setTagEnc(TTagEncoded e) { FTagEnc = e; }
    QString UnicodeStr() const { return FUnicodeStr; }
    int TagExCount() const { return int(TextFrames.size()); }

    void ResetData();
    // Reads from an open device positioned anywhere (the tag is read from offset 0).
    // True when the 10-byte header could be read. The extended-header error of TID3Tag
    // propagates.
    bool ReadFromFile(QIODevice& SourceFile);
    bool ReadFromFile(const QString& FileName);
    QString Version() const;

    int getIndex(TTagID tID) const;
    bool getData(TTagID tID, TTagData& out) const;
    bool getData(const QString& tagname, TTagData& out) const;
    // tagname: a frame ID ("TIT2"), optionally followed by "\" and a description ("TXXX\MOOD").
    void setData(const QString& tagname, const QString& wdata);
    void setData(TTagID tID, const TTagData& data);

    // Writes the items and pictures as an ID3v2.3 tag; false (and error text) on failure,
    // in which case the file is unchanged.
    bool SaveToFile(const QString& FileName, QString* error = nullptr);
    // Removes the tag at the start of the file; false when there is none or on failure.
    bool RemoveFromFile(const QString& FileName, QString* error = nullptr);
    void UpdateTagWithPicture(TID3Tag& oID3Tag) const;

    // Frame kind of a frame ID in a given major version; frmUnknown when none.
    static TTagID KindOfID(const QByteArray& id, int version);
};

// Text decoding shared by the frame kinds: n bytes in encoding e. unicodeMarker receives
// "utf16", "utf16be" or "utf8" for the Unicode encodings.
QString ID3DecodeText(const QByteArray& bytes, int e, TTagID kind, QString* unicodeMarker = nullptr);
// Drops every 0x00 that directly follows 0xFF.
QByteArray ID3RemoveUnsync(const QByteArray& data);
