#pragma once
// The tag of a FLAC file: the comments of its (first) VORBIS_COMMENT block and the pictures
// of its PICTURE blocks, edited in memory. TFlacFile reads it and writes the metadata blocks
// back from it.
//
// Pictures() are the PICTURE blocks in file order, then any METADATA_BLOCK_PICTURE comments
// (which some programs put into FLAC files too); SetPictures() replaces all of them with
// PICTURE blocks. A picture that stays keeps the bytes of its block (its width, height and
// colour fields). Clear() empties the comment list (the vendor stays), drops every picture
// and every further VORBIS_COMMENT block.

#include "model/TagContainer.h"
#include "tags/vorbis/VorbisComments.h"

#include <QByteArray>
#include <QList>

class TFlacTag final : public TTagContainer {
public:
    // A PICTURE block body and what it holds.
    struct TPictureBlock {
        QByteArray Body;
        TEmbeddedArt Art;
    };

    QList<TTagField> Fields() const override { return fComments.Fields(); }
    // Further comment blocks that hold the key get the same values, so that no block keeps
    // a value the edit replaced or removed.
    bool SetValues(const QString& key, const QStringList& values, QString* why) override;
    QList<TEmbeddedArt> Pictures() const override;
    bool SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) override;
    void Clear() override;
    bool IsDamaged() const override { return fDamaged || fComments.IsDamaged(); }

    // For the file that reads and writes the blocks.
    void Reset();
    TVorbisComments& Comments() { return fComments; }
    const TVorbisComments& Comments() const { return fComments; }
    // A PICTURE block as read; a body that does not hold a picture damages the tag (false).
    bool AddPictureBlock(const QByteArray& body);
    void MarkDamaged() { fDamaged = true; }
    const QList<TPictureBlock>& PictureBlocks() const { return fBlocks; }
    // The picture blocks differ from those read: they are written together, in the place
    // of the first old one.
    bool PicturesChanged() const { return fPicturesChanged; }
    // A further VORBIS_COMMENT block as read (in file order, from the second on); one that
    // does not parse is kept byte for byte and never edited.
    void AddOtherCommentBlock(const QByteArray& body);
    // The body to write for the index-th further block.
    QByteArray OtherCommentBlock(int index) const;
    // Clear() asked for the file's further VORBIS_COMMENT blocks to go as well.
    bool DropsOtherCommentBlocks() const { return fDropOtherComments; }
    bool HasContent() const { return !fComments.IsEmpty() || !fBlocks.isEmpty(); }

    // Largest body of a metadata block (a 24-bit length).
    static constexpr qint64 kMaxBlockBody = 0xFFFFFF;

private:
    struct TOtherComments {
        QByteArray Body;
        TVorbisComments Comments;
        bool Parsed = false;
        bool Edited = false;
    };

    TVorbisComments fComments;
    QList<TOtherComments> fOtherComments;
    QList<TPictureBlock> fBlocks;
    bool fDamaged = false;
    bool fPicturesChanged = false;
    bool fDropOtherComments = false;
};
