/*
 * Keeps the FLAC tag's editable state: the first comment block in fComments, the PICTURE blocks in
 * fBlocks and any further VORBIS_COMMENT blocks in fOtherComments, along with flags that tell the
 * writer what changed. The reader calls Reset, then AddPictureBlock and AddOtherCommentBlock for
 * each block it meets. Edits go through SetValues, SetPictures and Clear, which keep the further
 * comment blocks in step with the first or mark them to be dropped. The writer then takes
 * PictureBlocks, OtherCommentBlock and the flags to put the blocks back.
 */
#include "formats/flac/FlacTag.h"

#include <algorithm>

// Returns every field to its freshly built state so one object can read file after file; no
// damage, change or drop flag may carry over into the next read.
void TFlacTag::Reset() {
    fComments.Reset();
    fBlocks.clear();
    fDamaged = false;
    fPicturesChanged = false;
    fDropOtherComments = false;
    fOtherComments.clear();
}

bool TFlacTag::AddPictureBlock(const QByteArray& body) {
    TPictureBlock block;
    block.Body = body;
    // Lengths inside the block that do not add up: the block is kept but the tag is damaged.
    const bool ok = FlacPictureFromBytes(body, block.Art);
    if (!ok) fDamaged = true;
    fBlocks.append(block);
    return ok;
}

// Block pictures come first, in file order, and only blocks whose Art holds data count, so a block
// that failed to parse adds nothing; pictures found in the comments follow.
QList<TEmbeddedArt> TFlacTag::Pictures() const {
    QList<TEmbeddedArt> r;
    for (const TPictureBlock& b : fBlocks)
        if (b.Art.HasData()) r.append(b.Art);
    r += fComments.Pictures();
    return r;
}

// Empty pictures are dropped first; when what remains equals Pictures() position by position,
// nothing is touched and PicturesChanged stays false.
bool TFlacTag::SetPictures(const QList<TEmbeddedArt>& pictures, QString* why) {
    QList<TEmbeddedArt> wanted;
    for (const TEmbeddedArt& art : pictures)
        if (art.HasData()) wanted << art;
    const QList<TEmbeddedArt> current = Pictures();
    bool same = current.size() == wanted.size();
    for (qsizetype i = 0; same && i < wanted.size(); ++i) same = SamePicture(current.at(i), wanted.at(i));
    if (same) return true;

    // A working copy: takeAt removes a matched block, so two equal wanted pictures cannot both
    // reuse one old block and the second gets fresh bytes.
    QList<TPictureBlock> old = fBlocks;
    QList<TPictureBlock> next;
    for (const TEmbeddedArt& art : std::as_const(wanted)) {
        TPictureBlock block;
        for (qsizetype i = 0; i < old.size(); ++i)
            if (SamePicture(old.at(i).Art, art)) {
                block = old.takeAt(i);
                break;
            }
        // An empty Body means no old block matched, so the picture is serialised anew; a matched
        // one keeps its old bytes unchanged.
        if (block.Body.isEmpty()) {
            block.Art = art;
            block.Body = FlacPictureToBytes(art);
        }
        // Checked before any member is changed, so on failure fBlocks and fComments stay as they
        // were.
        if (block.Body.size() > kMaxBlockBody) {
            if (why)
                *why = QStringLiteral("A picture of %1 bytes is too large for a FLAC block")
                           .arg(art.PData.size());
            return false;
        }
        next.append(block);
    }
    // Pictures held in the comments would otherwise show up again in Pictures(); from here on all
    // pictures live in PICTURE blocks.
    fComments.SetPictures({}, nullptr);
    fBlocks = next;
    fPicturesChanged = true;
    return true;
}

void TFlacTag::Clear() {
    fComments.Clear();
    // Only a tag that had picture blocks counts as a picture change; clearing a tag without
    // pictures leaves the flag as it was.
    if (!fBlocks.isEmpty()) fPicturesChanged = true;
    fBlocks.clear();
    fDropOtherComments = true;
}

// The first block is set first, and a failure there returns before any further block is touched. A
// further block is edited only when it parsed and already holds the key, so a new name goes to the
// first block alone; a failure in a further block returns false with the first block already set.
bool TFlacTag::SetValues(const QString& key, const QStringList& values, QString* why) {
    if (!fComments.SetValues(key, values, why)) return false;
    for (TOtherComments& other : fOtherComments) {
        if (!other.Parsed) continue;
        const QList<TTagField> fields = other.Comments.Fields();
        const bool holds =
            std::any_of(fields.cbegin(), fields.cend(), [&](const TTagField& f) { return f.id == key; });
        if (!holds) continue;
        if (!other.Comments.SetValues(key, values, why)) return false;
        other.Edited = true;
    }
    return true;
}

void TFlacTag::AddOtherCommentBlock(const QByteArray& body) {
    TOtherComments other;
    other.Body = body;
    other.Parsed = other.Comments.LoadFromBytes(body);
    fOtherComments.append(other);
}

// An unedited block goes back as its original bytes even when it parsed; only an Edited one is
// serialised anew. index must lie within the blocks added.
QByteArray TFlacTag::OtherCommentBlock(int index) const {
    const TOtherComments& other = fOtherComments.at(index);
    return other.Edited ? other.Comments.SaveToBytes() : other.Body;
}
