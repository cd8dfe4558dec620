#pragma once
// TId3v2Frames: the frames of one ID3v2 tag in their order, as read from the start of a file.
// Reading walks the frames of versions 2.2, 2.3 and 2.4 (undoing unsynchronisation, passing
// an extended header, skipping junk between frames); a frame whose content cannot be decoded
// is kept as stored. Version 2.2 frames are converted on reading to their version 2.3 form
// (a 2.2 tag is written as 2.3), dropping those that have none. What cannot be walked makes
// the tag damaged: shown as far as read, never written.

#include "tags/id3v2/Id3v2Frame.h"

#include <QString>
#include <vector>

class QIODevice;

class TId3v2Frames {
public:
    // Reads the tag at the start of the device (its position does not matter).
    void Read(QIODevice& device);
    void Reset();

    // The device starts with "ID3" (even when what follows cannot be read).
    bool IsValid() const { return fValid; }
    // The major version as read (2, 3, 4; any other is not read); 0 without a tag.
    int Version() const { return fVersion; }
    // Bytes the tag takes at the start of the file (header, frames, padding, footer); 0 when
    // there is no tag or its header claims more bytes than the file holds.
    qint64 Size() const { return fSize; }
    bool IsDamaged() const { return !fDamage.isEmpty(); }
    // Why the tag is damaged; empty when it is not.
    const QString& Damage() const { return fDamage; }

    std::vector<TId3v2Frame>& List() { return fFrames; }
    const std::vector<TId3v2Frame>& List() const { return fFrames; }
    // The frames one after another, in the form of a tag of major version 3 or 4.
    QByteArray Render(int version) const;

private:
    void damage(const QString& why);
    void readFrames(const QByteArray& data, qsizetype offset, bool tagUnsync);
    void readFrames22(const QByteArray& data);

    std::vector<TId3v2Frame> fFrames;
    QString fDamage;
    qint64 fSize = 0;
    int fVersion = 0;
    bool fValid = false;
};
