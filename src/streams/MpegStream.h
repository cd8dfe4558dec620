#pragma once
// Properties of an MPEG-1/2/2.5 audio stream (Layers I-III): the first real frame after
// the leading tag, an optional Xing/Info or VBRI header in it with LAME's encoder text,
// and from these bit rate, sample rate, channel mode, duration and an encoder guess.
// The file is read in bounded blocks; nothing is loaded whole.

#include "model/FormatParser.h"

#include <QString>
#include <array>
#include <cstdint>

class QIODevice;

struct TMpegFrame {
    bool Found = false;
    qint64 Position = 0;
    int Size = 0;
    bool Xing = false; // the 6 bytes after the header are zero
    std::array<quint8, 4> Data{};
    quint8 VersionID = 1;
    quint8 LayerID = 0;
    quint8 ProtectionBit = 0;
    quint8 BitRateID = 0;
    quint8 SampleRateID = 3;
    quint8 PaddingBit = 0;
    quint8 PrivateBit = 0;
    quint8 ModeID = 4;
    quint8 ModeExtensionID = 4;
    quint8 CopyrightBit = 0;
    quint8 OriginalBit = 0;
    quint8 EmphasisID = 2;
};

struct TMpegVbrHeader {
    bool Found = false;
    QString ID; // "Xing", "Info" (LAME's header of a constant-bit-rate file) or "VBRI"
    quint32 Frames = 0;
    quint32 Bytes = 0;
    quint8 Scale = 0;
    QString VendorID;
};

class TMpegStream final : public TFormatParser {
public:
    // Version IDs as coded in the header.
    enum { kMpeg25 = 0, kMpegReserved = 1, kMpeg2 = 2, kMpeg1 = 3 };
    // Layer IDs as coded in the header.
    enum { kLayer3 = 1, kLayer2 = 2, kLayer1 = 3 };
    enum { kStereo = 0, kJointStereo = 1, kDualChannel = 2, kMono = 3, kModeUnknown = 4 };
    enum Encoder { kUnknown, kXing, kFhG, kLame, kBlade, kGoGo, kShine, kQDesign };

    qint64 FFileLength = 0;
    QString FVendorID;
    TMpegVbrHeader FVBR;
    TMpegFrame FFrame;
    qint64 FdataStart = 0;
    qint64 FdataEnd = 0;
    QString FValidError;

    TMpegStream() { ResetData(); }
    void ResetData();

    // Finds the first frame at or after Pos; Foot is the number of tag bytes ending the
    // file. False only when reading failed.
    bool Locate(QIODevice& SourceFile, qint64 Pos, qint64 Foot);

    bool Read(QIODevice& file, const TTagBounds& bounds) override {
        Locate(file, bounds.AudioStart, bounds.TailSize);
        return fValid;
    }
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool GetValid() const { return fValid; }
    int GetBitRate() const;     // kbit/s
    int GetSampleRate() const;  // Hz
    qint64 GetDuration() const; // milliseconds
    int GetChannelMode() const { return FFrame.ModeID; }
    int GetChannels() const { return FFrame.Found ? (FFrame.ModeID == kMono ? 1 : 2) : 0; }
    int GetVersion() const { return FFrame.VersionID; }
    int GetLayer() const { return FFrame.LayerID; }
    int GetEmphasis() const { return FFrame.EmphasisID; }
    qint64 GetFrames() const;
    int GetEncoderID() const;
    QString GetVendor() const;
    bool GetisVBR() const { return FVBR.Found && FVBR.ID != QLatin1String("Info"); }
    bool GetOriginalBit() const { return FFrame.OriginalBit; }
    bool GetCopyrightBit() const { return FFrame.CopyrightBit; }
    bool GetProtectionBit() const { return FFrame.ProtectionBit; }

    QString GetVersionStr() const; // e.g. "MPEG 1 Layer III"
    QString GetChannelModeStr() const;
    QString GetEmphasisStr() const;

    static QString VersionName(int id);
    static QString LayerName(int id);
    static QString ChannelModeName(int id);
    static QString EmphasisName(int id);
    static QString EncoderName(int id);

    // Decoding helpers, public for tests.
    static bool IsFrameHeader(const quint8* b);
    static TMpegFrame DecodeHeader(const quint8* b);
    static int TableBitRate(const TMpegFrame& f);
    static int SampleRateOf(const TMpegFrame& f);
    static int FrameSize(const TMpegFrame& f);
    static int SamplesPerFrame(const TMpegFrame& f);

private:
    bool fValid = false;
    void CheckValid();
};
