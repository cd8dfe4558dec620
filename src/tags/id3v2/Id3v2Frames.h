#pragma once
// TId3v2Frames: the low-level reader and writer over the frame array of one tag; it lives
// for one read or one save.

#include "tags/id3v2/Id3v2Frame.h"

#include <QByteArray>
#include <memory>
#include <vector>

class QIODevice;

// The 10-byte tag header plus what reading and writing learn about the file.
struct TId3v2Header {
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

class TId3v2Frames {
public:
    TId3v2Frames();

    TId3v2Header Tag;
    bool Valid = false;
    bool KeepAllFrames = true;
    bool KeepEmptyFields = false;
    std::vector<std::unique_ptr<TId3v2Frame>> Frames;
    int PictureCount = 0;
    // Tag-wide unsynchronisation of the read in progress (version 2.4: per frame).
    bool Unsynchronised = false;

    // Reads the tag at the start of the device. False when not even the 10-byte header
    // could be read. Throws std::runtime_error("Incorrect ID3v2 extHeader") for an
    // extended header whose size is below 6.
    bool ReadFromDevice(QIODevice& device);

    void AddFrame(std::unique_ptr<TId3v2Frame> frame);
    bool HasFrame(TId3v2FrameKind kind) const;
    // The first frame of the kind with exactly this description, else a new one appended.
    TId3v2Frame* GetFrame(TId3v2FrameKind kind, const QString& description);
    QString GetFrameString(TId3v2FrameKind kind) const;
    bool NeedThisFrame(const TId3v2Frame& frame) const;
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
