#pragma once
// Properties of an MPEG-1/2/2.5 audio stream (Layers I-III): the first real frame after
// the leading tag, an optional Xing/Info or VBRI header in it with LAME's encoder text,
// and from these bit rate, sample rate, channel mode, duration and an encoder guess.
// The file is read in bounded blocks; nothing is loaded whole.
// Units: BitRate() kbit/s, SampleRate() Hz, DurationMs() ms.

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
    enum TMpegEncoder { kUnknown, kXing, kFhG, kLame, kBlade, kGoGo, kShine, kQDesign };

    // Finds the first frame at or after Pos; Foot is the number of tag bytes ending the
    // file. False only when reading failed.
    bool Locate(QIODevice& SourceFile, qint64 Pos, qint64 Foot);

    bool Read(QIODevice& file, const TTagBounds& bounds) override {
        Locate(file, bounds.AudioStart, bounds.TailSize);
        return fValid;
    }
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;

    // Why the stream is not valid; empty when it is.
    QString ValidError() const { return fValidError; }
    int BitRate() const;    // kbit/s
    int SampleRate() const; // Hz
    int Channels() const { return fFrame.Found ? (fFrame.ModeID == kMono ? 1 : 2) : 0; }
    qint64 DurationMs() const;
    // The first frame and the VBR header found in it.
    const TMpegFrame& FirstFrame() const { return fFrame; }
    const TMpegVbrHeader& VbrHeader() const { return fVbr; }
    // Bytes [DataStart(), DataEnd()) hold the frames: from the first frame to the tags at the end.
    qint64 DataStart() const { return fDataStart; }
    qint64 DataEnd() const { return fDataEnd; }
    // The encoder text found at the end of a stream without a VBR header, e.g. "LAME3.98r".
    QString VendorId() const { return fVendorId; }
    int ChannelModeId() const { return fFrame.ModeID; }
    int VersionId() const { return fFrame.VersionID; }
    int LayerId() const { return fFrame.LayerID; }
    int EmphasisId() const { return fFrame.EmphasisID; }
    qint64 Frames() const;
    int EncoderId() const;
    QString Vendor() const;
    bool IsVbr() const { return fVbr.Found && fVbr.ID != QLatin1String("Info"); }
    bool OriginalBit() const { return fFrame.OriginalBit; }
    bool CopyrightBit() const { return fFrame.CopyrightBit; }
    bool ProtectionBit() const { return fFrame.ProtectionBit; }

    QString VersionText() const; // e.g. "MPEG 1 Layer III"
    QString ChannelMode() const;
    QString Emphasis() const;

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
    qint64 fFileLength = 0;
    QString fVendorId;
    TMpegVbrHeader fVbr;
    TMpegFrame fFrame;
    qint64 fDataStart = 0;
    qint64 fDataEnd = 0;
    QString fValidError;
    bool fValid = false;

    void reset();
    void checkValid();
};
