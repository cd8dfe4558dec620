#pragma once
// FLAC files: STREAMINFO for the audio properties, and the metadata blocks around the tag
// (TFlacTag: the VORBIS_COMMENT block and the PICTURE blocks).
//
// Writing renders the metadata area anew from the blocks read: every block that is not tag
// data (SEEKTABLE, CUESHEET, APPLICATION, ...) byte for byte in its place, the first
// VORBIS_COMMENT block with the edited comments in its place, the pictures in the place of
// the first PICTURE block, and all padding gathered into one last block. When that fits the
// old area (the same length, the rest padding), it is an in-place edit; otherwise the file is
// rewritten with kNewPadding bytes of padding.
//
// A second VORBIS_COMMENT block (written by some broken tools) is never shown — other readers
// show the first — and is kept on an edit, except that a name the edit sets or removes is set
// or removed there too, so no block keeps a value the user replaced. A removal of the tag
// (Clear()) drops it, so that no comment is left in the file.
//
// The tag is damaged, shown as far as it could be read and never written, when a block runs
// past the end of the file, the chain has no last block, the audio does not start where the
// chain ends (a block length overlapping the frames), the VORBIS_COMMENT block's length does
// not match its list of comments, or a PICTURE block's lengths do not add up.

#include "formats/flac/FlacTag.h"
#include "model/FormatParser.h"
#include "model/MetaData.h"

#include <QList>
#include <QString>

class QIODevice;

class TFlacFile final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override;
    bool IsValid() const override;
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return fTag.HasContent(); }
    QList<TEmbeddedArt> OwnPictures() const override {
        return IsValid() ? fTag.Pictures() : QList<TEmbeddedArt>();
    }
    // The tag is there whenever "fLaC" and STREAMINFO were found, even for a stream of
    // unknown length.
    TTagContainer* OwnTag() override { return fFound ? &fTag : nullptr; }
    bool WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const override;
    std::optional<TInPlaceEdit> OwnTagInPlace() const override;

    // Reads a file by name (for tools and tests); the same as Read on the opened file.
    bool ReadFromFile(const QString& fileName);

    TFlacTag& Tag() { return fTag; }
    const TFlacTag& Tag() const { return fTag; }
    TVorbisComments& Vorbis() { return fTag.Comments(); }
    const TVorbisComments& Vorbis() const { return fTag.Comments(); }

    int Channels() const { return fChannels; }
    quint32 SampleRate() const { return fSampleRate; }
    int BitsPerSample() const { return fBitsPerSample; }
    quint64 Samples() const { return fSamples; }
    qint32 Bitrate() const { return fBitRate; }
    qint64 FileLength() const { return fFileLength; }
    // Where "fLaC" starts (after a leading ID3v2 tag) and where the frames start.
    qint64 FlacStart() const { return fFlacStart; }
    qint64 AudioOffset() const { return fAudioOffset; }
    bool HasId3v2() const { return fFlacStart > 0; }
    // Why the tag is damaged; empty when it is not.
    const QString& Damage() const { return fDamage; }

    qint64 DurationMs() const; // milliseconds
    double Ratio() const;      // per cent of the uncompressed size

    // Padding added when the metadata has to be rewritten.
    static constexpr int kNewPadding = 1024;

    // One metadata block as read (padding blocks without their body).
    struct TBlock {
        quint8 Type = 0;
        qint64 Pos = 0; // of the 4-byte header
        quint32 Length = 0;
        QByteArray Body;
    };

private:
    void reset();
    void damage(const QString& why);
    // The metadata area from "fLaC" on, without the final padding; false with a reason when a
    // block would be too large.
    bool render(QList<std::pair<quint8, QByteArray>>& blocks, QString* why) const;
    // The whole area: the blocks and then padding of `padding` bytes, or none at all when
    // padding is negative.
    static QByteArray serialise(const QList<std::pair<quint8, QByteArray>>& blocks, qint64 padding);
    // Whether the file's chain is still the one read.
    bool sameLayout(QIODevice& file) const;

    quint8 fChannels = 0;
    quint32 fSampleRate = 0;
    quint8 fBitsPerSample = 0;
    quint64 fSamples = 0;
    qint32 fBitRate = 0; // kbit/s
    qint64 fFileLength = 0;
    qint64 fFlacStart = 0;
    qint64 fAudioOffset = 0;
    QByteArray fStreamInfo; // the 34-byte body
    QList<TBlock> fBlocks;  // after STREAMINFO
    bool fFound = false;    // "fLaC" and a STREAMINFO block
    TFlacTag fTag;
    QString fDamage;
};
