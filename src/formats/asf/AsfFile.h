#pragma once
// ASF files (WMA, WMV, ASF): duration, bit rate, sample rate, channels and codec from the File
// Properties, Stream Properties and Codec List objects, and the file's own tag (TAsfTag).
// Writing rebuilds the header object alone, with every object the tag does not change copied
// byte for byte and its object count and size right; the Data object and everything after it
// are copied unchanged. The header's padding objects are gathered into one at its end, sized
// to keep the header at its old length where that is possible (so the edit is made in place);
// a header that has to move gets 1 KB of padding. Headers whose object sizes do not add up are
// never written.

#include "formats/asf/AsfTag.h"
#include "model/FormatParser.h"

#include <QByteArray>
#include <QString>

class QIODevice;

class TAsfFile final : public TFormatParser {
public:
    bool Read(QIODevice& file, const TTagBounds& bounds) override;
    bool IsValid() const override { return fValid; }
    // Nothing to describe without a duration.
    std::optional<TAudioProperties> Properties(qint64 fileSize) const override;
    bool HasOwnTag() const override { return fHeaderRead && fTag.HasContent(); }
    QList<TEmbeddedArt> OwnPictures() const override {
        return HasOwnTag() ? fTag.Pictures() : QList<TEmbeddedArt>();
    }
    TTagContainer* OwnTag() override { return fHeaderRead ? &fTag : nullptr; }
    bool WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const override;
    // When the rebuilt header has the old header's size: the header itself.
    std::optional<TInPlaceEdit> OwnTagInPlace() const override;

    // Reads a file by name (tools and tests).
    bool ReadFile(const QString& fileName);

    const TAsfTag& Tag() const { return fTag; }
    TAsfTag& Tag() { return fTag; }
    // Why the file cannot be written (not ASF, a damaged header, no Data object behind it);
    // empty when it can.
    QString WriteProblem() const;

    qint16 Channels() const { return fChannels; }
    qint32 SampleRate() const { return fSampleRate; }
    qint32 BitRate() const { return fBitRate; }
    qint64 DurationMs() const { return fDuration; } // milliseconds
    QString Codec() const { return fCodec; }
    qint64 FileSize() const { return fFileSize; }
    qint64 HeaderSize() const { return fHeader.size(); }
    // Bytes of the Content Description and Extended Content Description objects as read.
    qint64 TagSize() const { return fTagSize; }

private:
    void reset();
    void readHeaderExtension(const QByteArray& object);
    void parseFileProperties(const QByteArray& object);
    void parseStreamProperties(const QByteArray& object);
    void parseCodecList(const QByteArray& object);
    bool renderHeader(QByteArray& out, qint64 tailSize, QString* why) const;

    TAsfTag fTag;
    QByteArray fHeader; // the header object as read
    QString fProblem;
    bool fHeaderRead = false;
    bool fValid = false;
    qint64 fFileSize = 0;
    qint64 fTagSize = 0;
    QString fCodec;
    qint16 fChannels = 0;
    qint64 fDuration = 0;
    qint32 fBitRate = 0;
    qint32 fSampleRate = 0;
    quint32 fMaxBitRate = 0;
    quint16 fFormatTag = 0;
    bool fHaveCodecName = false;
};
