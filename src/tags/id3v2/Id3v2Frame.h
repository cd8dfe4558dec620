#pragma once
// One ID3v2 frame as its tag holds it: ID, flags and the data as stored, with the plain content
// (unsynchronisation undone, compressed data inflated) beside them. A frame nobody changed
// renders exactly as it was read, whatever its flags; a changed one renders its new content
// plainly (no compression, encryption or unsynchronisation), keeping its status flags and its
// group.

#include <QByteArray>

class TId3v2Frame {
public:
    // A new frame (or one converted from version 2.2) with plain content and no flags.
    TId3v2Frame(const QByteArray& id, const QByteArray& content);
    // A frame read from a tag of major version 3 or 4: its data as stored (after the whole-tag
    // unsynchronisation of version 2.3 was undone). tagUnsync: the version 2.4 tag-wide flag.
    static TId3v2Frame FromTag(const QByteArray& id, quint16 flags, const QByteArray& stored, int version,
                               bool tagUnsync);

    const QByteArray& Id() const { return fId; }
    // The content is known: not encrypted, inflated without fault.
    bool IsReadable() const { return fReadable; }
    // The plain content; empty when the frame is not readable.
    const QByteArray& Content() const { return fContent; }
    // Gives the frame new content. Content equal to what was read puts the frame back as it was.
    void SetContent(const QByteArray& content);
    bool IsChanged() const { return fChanged; }

    // Header and data in the form of a tag of major version 3 or 4.
    QByteArray Render(int version) const;

private:
    TId3v2Frame() = default;

    QByteArray fId;
    quint16 fFlags = 0; // status byte << 8 | format byte, in the form of the tag's version
    QByteArray fStored; // data as read, rendered while the frame is unchanged
    QByteArray fReadContent;
    QByteArray fContent;
    int fGroup = -1; // group byte of a grouped frame
    int fVersion = 3;
    bool fReadable = true;
    bool fChanged = false;
};

// Drops every 0x00 that directly follows 0xFF.
QByteArray Id3v2RemoveUnsync(const QByteArray& data);
