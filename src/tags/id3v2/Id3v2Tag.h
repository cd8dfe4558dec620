#pragma once
// The ID3v2 tag at the start of a file as a tag container: its frames seen under record keys
// (through the key table of Id3v2KeyTable.cpp) and edited one key at a time, its APIC frames
// seen as pictures, and the whole tag rendered as bytes for the file writer.
//
// A tag keeps its version: a 2.4 tag is written as 2.4, a 2.3 tag as 2.3, and a 2.2 tag as 2.3
// (its frames converted on reading). A file without a tag gets 2.3 unless SetNewTagVersion
// asks for 2.4. Frames nobody changed are written back byte for byte, in their order; a changed
// frame keeps its place, ID, encoding (where the new text fits it), language, description and
// flags.
//
// Values: version 2.4 text frames hold several values, null-separated; in 2.3 several values
// of a key are joined with "/" (COMM and USLT, which hold prose, with line breaks), as the
// common readers expect. Keys of frames that hold one value (track and disc numbers, dates,
// URLs but WCOM and WOAR, ratings) take one value only.

#include "model/TagContainer.h"
#include "tags/id3v2/Id3v2FrameBody.h"
#include "tags/id3v2/Id3v2Frames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

// The text encoding of the frames a save changes or adds.
enum class TId3v2TextPolicy {
    AsFound,  // a changed frame keeps its encoding; new frames are Unicode when the tag has
              // Unicode text, else 8-bit
    EightBit, // 8-bit where the code page holds the text
    Unicode,  // UTF-16 in 2.3, UTF-8 in 2.4
};

class TId3v2Tag final : public TTagContainer {
public:
    // Reads the tag at the start of the device (its position does not matter). False when
    // the device or file cannot be read; a file without a tag reads fine and is not valid.
    bool ReadFromFile(QIODevice& device);
    bool ReadFromFile(const QString& path);
    // Back to a file without a tag.
    void Reset();

    // A tag was found ("ID3" at the start of the file).
    bool IsValid() const { return fFrames.IsValid(); }
    // The major version as read: 2, 3, 4 (others are not read and make the tag damaged); 0
    // without a tag.
    int Version() const { return fFrames.Version(); }
    // The major version Render writes: 3 or 4.
    int WriteVersion() const;
    // Bytes the tag takes at the start of the file; 0 without a tag, or when its header
    // claims more bytes than the file holds.
    qint64 Size() const { return fFrames.Size(); }
    // Why the tag is damaged; empty when it is not.
    QString DamageReason() const { return fFrames.Damage(); }
    // The Unicode encoding the tag's text uses ("utf16", "utf16be", "utf8"), empty for 8-bit.
    QString UnicodeName() const;

    // The version of a tag written into a file that had none: 3 (default) or 4.
    void SetNewTagVersion(int major);
    void SetTextPolicy(TId3v2TextPolicy policy) { fPolicy = policy; }

    QList<TTagField> Fields() const override;
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    void Clear() override;
    bool IsDamaged() const override { return fFrames.IsDamaged(); }

    // The complete tag: header, frames and padding. When it fits into `room` bytes (the old
    // tag's size, 0 for a file without one) it is padded to exactly `room`, so that it can
    // overwrite the old tag in place; otherwise it gets padding to 4096 bytes in all for a
    // small tag, or 1024 bytes. Empty, with a reason, for a damaged tag or one too large for
    // the format.
    QByteArray Render(qint64 room, QString* why) const;

private:
    struct TKeyedValue {
        QString Key;
        QString Value;
    };

    std::optional<TId3v2FrameBody> body(size_t index) const;
    QStringList keysOf(size_t index) const;
    QList<TKeyedValue> fieldsOf(size_t index) const;
    QStringList valuesOf(const QString& key) const;
    QList<size_t> framesOf(const QString& key) const;
    qsizetype firstWithId(const QByteArray& id) const;
    bool hasYearFrame() const;
    bool hasUnicodeText() const;

    TId3v2Encoding encodingFor(std::optional<TId3v2Encoding> old, const QStringList& texts) const;
    QStringList storedValues(const QByteArray& id, const QStringList& values) const;
    void setText(size_t index, const QStringList& texts, bool added = false);
    void toNativeId(size_t index, const QByteArray& id);
    size_t addFrame(const QByteArray& id, const TId3v2FrameBody& body, std::optional<size_t> after = {});
    void removeFrames(QList<size_t> indexes);

    bool validate(const QString& key, const QStringList& values, QString* why) const;
    void setNumber(const QString& key, const QString& value);
    void setDate(const QString& key, const QString& value);
    void setGeneric(const QString& key, const QStringList& values);

    TId3v2Frames fFrames;
    TId3v2TextPolicy fPolicy = TId3v2TextPolicy::AsFound;
    int fNewTagVersion = 3;
};
