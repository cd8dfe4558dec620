#pragma once
// MP4/M4A files (ISO base media format): the atom tree, the item list (moov/udta/meta/ilst) as
// the file's own tag, the brand, the audio codec, duration and bit rate. Writing replaces the
// item list alone: an adjacent `free` atom absorbs a change of size where it can; otherwise
// the enclosing atoms get their new sizes and every chunk offset behind the movie atom moves
// with the media data, and a `free` atom of 1 KB goes behind the new list so that the next
// edits fit in place. Damaged structures are never written.

#include "formats/mp4/Mp4AtomTree.h"
#include "formats/mp4/Mp4Tag.h"
#include "model/FormatParser.h"

#include <QList>
#include <QString>

class QIODevice;

class TMp4File final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override;
    bool IsValid() const override { return fValid; }
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return fValid && fTag.HasContent(); }
    QList<TEmbeddedArt> OwnPictures() const override {
        return HasOwnTag() ? fTag.Pictures() : QList<TEmbeddedArt>();
    }
    TTagContainer* OwnTag() override { return fValid ? &fTag : nullptr; }
    bool WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const override;
    std::optional<TInPlaceEdit> OwnTagInPlace() const override;

    // Reads a file by name (tools and tests).
    bool ReadFile(const QString& fileName);

    const TMp4Tag& Tag() const { return fTag; }
    TMp4Tag& Tag() { return fTag; }
    // The atoms of the last read, in file order.
    const QList<TMp4Atom>& Atoms() const { return fTree.Atoms(); }
    // Why the file cannot be written (damaged or unsupported structure); empty when it can.
    QString WriteProblem() const;

    qint32 Channels() const { return fChannels; }
    qint32 SampleRate() const { return fSampleRate; }
    qint32 BitRate() const { return fBitRate; }
    qint32 Bits() const { return fBits; }
    qint64 DurationMs() const { return fDuration; } // milliseconds
    qint64 Samples() const { return fSamples; }
    qint64 FileSize() const { return fFileSize; }
    // The major brand, with its description where known ("M4A  (Apple MPEG-4 audio)").
    QString Brand() const { return fBrand; }
    QString Codec() const { return fCodec; }

private:
    // The new bytes of one region of the movie atom, and the atoms around it whose sizes
    // change by the difference.
    struct TEdit {
        quint64 Pos = 0; // in the file
        quint64 Size = 0;
        QByteArray Bytes;
        QList<int> Grown;
        qint64 Delta() const { return qint64(Bytes.size()) - qint64(Size); }
    };

    void reset();
    void readAudio(QIODevice& source, int moovIndex);
    QString structureProblem(QIODevice& source) const;
    bool planEdit(TEdit& edit, QString* why) const;

    TMp4AtomTree fTree;
    TMp4Tag fTag;
    int fMoov = -1;
    int fUdta = -1;
    int fMeta = -1;
    int fIlst = -1;
    QString fProblem;
    qint64 fFileSize = 0;
    bool fValid = false;
    QString fBrand;
    QString fCodec;
    qint32 fChannels = 0;
    qint64 fDuration = 0;
    qint32 fBitRate = 0;
    qint32 fSampleRate = 0;
    qint64 fSamples = 0;
    qint32 fBits = 0;
};
