/*
 * Reads an MP4 file's atom tree to find the item list at moov > udta > meta > ilst, the brand and
 * the first sound track's audio properties, and writes an edited item list back. Read walks the
 * tree once and keeps atom indices that planEdit, WriteOwnTag and readAudio reuse, so the file
 * must match that read when it is written. planEdit decides which bytes to replace and which
 * enclosing atoms grow; OwnTagInPlace takes only edits that change no size, while WriteOwnTag
 * rebuilds the movie atom in memory, patches sizes and offsets, and copies the rest of the file
 * around it.
 */
#include "formats/mp4/Mp4File.h"

#include "model/ByteReader.h"
#include "model/FileRewrite.h"
#include "model/InfoText.h"
#include "model/NativeName.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

// The movie atom is read whole when the file is written; refuse absurd ones.
constexpr quint64 kMaxMoovSize = quint64(256) * 1024 * 1024;
// A `free` atom absorbs a change of the item list's size as long as it stays below this.
constexpr quint64 kMaxPadding = 64 * 1024;
// When the movie atom has to grow or shrink anyway, a `free` atom of this size goes behind the
// item list, so that later edits fit in place.
constexpr quint64 kNewPadding = 1024;
// Size of each read from a per-sample size table when the sizes are summed for the bit rate.
constexpr qint64 kChunk = 64 * 1024;

// The range check is written as n > size - pos so that pos + n cannot overflow; any short read
// gives an empty array. A zero-length read returns QByteArray(""), a non-null empty array, without
// seeking.
QByteArray readAt(QIODevice& dev, quint64 pos, quint64 n) {
    const quint64 size = quint64(dev.size());
    if (pos > size || n > size - pos) return {};
    if (n == 0) return QByteArray("");
    if (!dev.seek(qint64(pos))) return {};
    QByteArray r = dev.read(qint64(n));
    if (quint64(r.size()) != n) return {};
    return r;
}

// Names the object type of a decoder configuration descriptor; an unknown value gives an empty
// string, which readAudio treats as keeping the codec name it already has.
QString objectTypeName(int type) {
    switch (type) {
    case 0x40:
        return QStringLiteral("MPEG-4 audio");
    case 0xC0:
        return QStringLiteral("private audio");
    case 0xE0:
        return QStringLiteral("16-bit PCM Little Endian audio");
    case 0xE1:
        return QStringLiteral("vorbis audio");
    case 0xE2:
        return QStringLiteral("Dolby v3 (AC3) audio");
    case 0xE3:
        return QStringLiteral("aLaw audio");
    case 0xE4:
        return QStringLiteral("uLaw audio");
    case 0xE5:
        return QStringLiteral("G723 ADPCM audio");
    case 0xE6:
        return QStringLiteral("16-bit PCM Big Endian audio");
    case 0x66:
        return QStringLiteral("MPEG-4 ADTS main");
    case 0x67:
        return QStringLiteral("MPEG-4 ADTS Low Complexity");
    case 0x68:
        return QStringLiteral("MPEG-4 ADTS Scalable Sampling Rate");
    case 0x69:
        return QStringLiteral("MPEG-2 ADTS");
    case 0x6B:
        return QStringLiteral("MPEG-1 ADTS");
    case 0x20:
        return QStringLiteral("MPEG-4 video");
    case 0x60:
        return QStringLiteral("MPEG-2 simple video");
    case 0x61:
        return QStringLiteral("MPEG-2 main video");
    case 0x62:
        return QStringLiteral("MPEG-2 SNR video");
    case 0x63:
        return QStringLiteral("MPEG-2 spatial video");
    case 0x64:
        return QStringLiteral("MPEG-2 high video");
    case 0x65:
        return QStringLiteral("MPEG-2 4:2:2 video");
    case 0x6A:
        return QStringLiteral("MPEG-1 video");
    case 0x6C:
        return QStringLiteral("JPEG video");
    case 0xD0:
        return QStringLiteral("private video");
    case 0xF0:
        return QStringLiteral("Y''CbCr 4:2:0 (YV12) video");
    case 0xF1:
        return QStringLiteral("H264 video");
    case 0xF2:
        return QStringLiteral("H263 video");
    case 0xF3:
        return QStringLiteral("H261 video");
    case 0x21:
        return QStringLiteral("MPEG-4 AVC SPS");
    case 0x22:
        return QStringLiteral("MPEG-4 AVC PPS");
    case 0x01:
        return QStringLiteral("System v1");
    case 0x02:
        return QStringLiteral("System v2");
    default:
        return {};
    }
}

// The type comes from the top five bits of the decoder specific info; a type missing from the
// table still yields a name, "MPEG-4 Unknown Profile".
QString audioObjectName(int type) {
    static const QHash<int, QString> names = {
        {1, QStringLiteral("AAC main")},
        {2, QStringLiteral("AAC LC")},
        {3, QStringLiteral("AAC SSR")},
        {4, QStringLiteral("AAC LTP")},
        {5, QStringLiteral("AAC HE")},
        {6, QStringLiteral("AAC Scalable")},
        {7, QStringLiteral("TwinVQ")},
        {8, QStringLiteral("CELP")},
        {9, QStringLiteral("HVXC")},
        {12, QStringLiteral("TTSI")},
        {13, QStringLiteral("Main Synthetic")},
        {14, QStringLiteral("Wavetable Syn")},
        {15, QStringLiteral("General MIDI")},
        {16, QStringLiteral("Algo Syn and Audio FX")},
        {17, QStringLiteral("ER AAC LC")},
        {19, QStringLiteral("ER AAC LTP")},
        {20, QStringLiteral("ER AAC Scalable")},
        {21, QStringLiteral("ER TwinVQ")},
        {22, QStringLiteral("ER BSAC")},
        {23, QStringLiteral("ER ACC LD")},
        {24, QStringLiteral("ER CELP")},
        {25, QStringLiteral("ER HVXC")},
        {26, QStringLiteral("ER HILN")},
        {27, QStringLiteral("ER Parametric")},
    };
    const auto it = names.find(type);
    return QStringLiteral("MPEG-4 ") + (it != names.end() ? *it : QStringLiteral("Unknown Profile"));
}

// Describes the brand found at byte 8 of ftyp; any other code gives an empty string, and Read then
// shows the major brand alone.
QString brandDescription(const QByteArray& code) {
    static const QList<QPair<QByteArray, QString>> brands = {
        {"isom", QStringLiteral("ISO 14496-1 Base Media")},
        {"iso2", QStringLiteral("ISO 14496-12 Base Media")},
        {"mp41", QStringLiteral("ISO 14496-1 v.1")},
        {"mp42", QStringLiteral("ISO 14496-1 v.2")},
        {"qt  ", QStringLiteral("Quicktime Movie")},
        {"avc1", QStringLiteral("JVT AVC")},
        {"3gp4", QStringLiteral("3G MP4 profile")},
        {"mmp4", QStringLiteral("3G Mobile MP4")},
        {"M4A ", QStringLiteral("Apple MPEG-4 audio")},
        {"M4P ", QStringLiteral("MPEG-4 protected audio")},
        {"M4B ", QStringLiteral("Apple AudioBook")},
        {"M4V ", QStringLiteral("MPEG-4 protected video")},
        {"mp71", QStringLiteral("ISO 14496-12 MPEG-7")},
    };
    for (const auto& b : brands)
        if (b.first == code) return b.second;
    return {};
}

// A descriptor length: up to four bytes of seven bits, the high bit saying another follows.
bool descriptorLength(TByteReader& r, quint32& length) {
    // Example: bytes 0x81 0x10 give (1 << 7) | 0x10 = 144. After four bytes the loop stops with
    // the 28 bits read, whatever the last high bit says.
    length = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 b = r.u8();
        if (!r.ok()) return false;
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return true;
}

// objectType stays -1 when the parse stops before the decoder configuration; reachedSpecific is
// set only once the specific info descriptor was found.
struct TEsdsResult {
    int objectType = -1;
    quint32 avgBitRate = 0;
    QByteArray specificInfo;
    bool reachedSpecific = false;
};

// The elementary stream descriptor: ES (3) > decoder configuration (4) > decoder
// specific info (5). Lengths are checked against what remains; a short one ends the parse.
TEsdsResult parseEsds(const QByteArray& body) {
    TEsdsResult res;
    TByteReader r(body);
    r.skip(4); // version and flags
    quint32 len = 0;
    // The ES descriptor's length is only read to get past it; the reader's own bounds stop the
    // parse.
    if (r.u8() != 3 || !descriptorLength(r, len)) return res;
    r.skip(2); // ES_ID
    // Each set flag bit adds an optional field to skip: two bytes, a string with a leading length
    // byte, or two bytes.
    const quint8 flags = r.u8();
    if (flags & 0x80) r.skip(2);
    if (flags & 0x40) r.skip(r.u8());
    if (flags & 0x20) r.skip(2);
    if (!r.ok()) return res;
    if (r.u8() != 4 || !descriptorLength(r, len)) return res;
    // Stored before the bit rate is read, so a truncated descriptor can still name the codec
    // through objectTypeName.
    res.objectType = r.u8();
    r.skip(1 + 3 + 4); // stream type, buffer size, maximum bit rate
    const quint32 avg = r.u32be();
    if (!r.ok()) {
        return res;
    }
    res.avgBitRate = avg;
    if (r.u8() != 5 || !descriptorLength(r, len) || !r.ok()) return res;
    // The specific info is cut to what the body holds, e.g. a length of 5 with only 2 bytes left
    // gives 2 bytes.
    const qsizetype n = std::min<qsizetype>(qsizetype(len), r.remaining());
    res.specificInfo = r.bytes(n);
    res.reachedSpecific = true;
    return res;
}

// Writes a 32-bit size, so the body must stay below 4 GB minus 8, which planEdit checks for the
// item list.
QByteArray atomBytes(const char* type, const QByteArray& body) {
    TByteWriter w;
    w.u32be(quint32(8 + body.size()));
    w.bytes(QByteArray(type, 4));
    w.bytes(body);
    return w.data();
}

// Exactly `size` bytes including the 8-byte header, e.g. 1024 gives 1016 zero bytes; 0 gives no
// atom at all. Any other size below 8 must not reach this, which absorbs ensures.
QByteArray freeAtom(quint64 size) {
    if (size == 0) return {};
    return atomBytes("free", QByteArray(qsizetype(size - 8), '\0'));
}

bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

// Only atoms with a 32-bit size count, because their replacement from freeAtom always has a plain
// 8-byte header.
bool isPadding(const TMp4Atom& a) {
    return (a.Type == "free" || a.Type == "skip") && !a.LargeSize;
}

// The new size of a padding atom that takes up `delta` more bytes of content, when it can.
bool absorbs(const TMp4Atom& pad, qint64 delta, quint64& newSize) {
    // Example: a 100-byte free atom and a list 30 bytes larger leave 70; 92 larger leave 8, an
    // empty atom; 95 larger leave 5 and fail. Exactly 0 drops the atom. A shrinking list may grow
    // the padding only up to the larger of 64 KiB and its old size.
    const qint64 size = qint64(pad.Size) - delta;
    if (size != 0 && (size < 8 || quint64(size) > std::max(kMaxPadding, pad.Size))) return false;
    newSize = quint64(size);
    return true;
}

// Rewrites the size field of the atom whose header sits at `at` in `buf`.
bool patchSize(QByteArray& buf, qsizetype at, const TMp4Atom& a, qint64 delta) {
    // A 64-bit size sits after the type, in header bytes 8 to 15, a 32-bit one in the first four;
    // false when a 32-bit size would pass 4 GB.
    const quint64 size = quint64(qint64(a.Size) + delta);
    TByteWriter w;
    if (a.LargeSize) {
        w.u64be(size);
        buf.replace(at + 8, 8, w.data());
        return true;
    }
    if (size > 0xFFFFFFFFu) return false;
    w.u32be(quint32(size));
    buf.replace(at, 4, w.data());
    return true;
}

// The chunk offset tables of the tracks: stco/co64 inside a sample table. False when one
// holds more entries than it has room for.
bool offsetTablesFit(QIODevice& dev, const TMp4AtomTree& tree, int within) {
    // within -1 checks every table, otherwise only those inside that atom, and only tables whose
    // parent is stbl. The count follows the 4 version and flag bytes; e.g. a stco body of 24 bytes
    // has room for (24 - 8) / 4 = 4 entries, so a count of 5 fails.
    for (int i = 0; i < tree.Atoms().size(); ++i) {
        const TMp4Atom& a = tree.At(i);
        const bool is32 = a.Type == "stco";
        if ((!is32 && a.Type != "co64") || (within >= 0 && !tree.IsWithin(i, within))) continue;
        if (a.Parent < 0 || tree.At(a.Parent).Type != "stbl") continue;
        const QByteArray head = readAt(dev, a.BodyPos(), std::min<quint64>(a.BodySize(), 8));
        if (head.size() < 8) return false;
        const quint64 count = TByteReader(head, 4, 4).u32be();
        if (count > (a.BodySize() - 8) / (is32 ? 4 : 8)) return false;
    }
    return true;
}

// Adds `delta` to every chunk offset at or beyond `threshold` in the tables of a movie atom
// held in memory.
bool shiftChunkOffsets(QByteArray& moov, quint64 threshold, qint64 delta, QString* why) {
    // The edited movie atom is walked afresh because its layout differs from the file's; positions
    // are relative to its start. threshold is the old end of the movie atom, so only offsets into
    // data behind it move and data in front keeps its place.
    QBuffer buf(&moov);
    buf.open(QIODevice::ReadOnly);
    TMp4AtomTree tree;
    tree.Read(buf, 0, quint64(moov.size()));
    if (!offsetTablesFit(buf, tree, -1) || !tree.Overflows().isEmpty())
        return fail(why, QStringLiteral("The chunk offset tables do not fit their atoms"));
    buf.close();
    for (const TMp4Atom& a : tree.Atoms()) {
        const bool is32 = a.Type == "stco";
        if ((!is32 && a.Type != "co64") || a.Parent < 0 || tree.At(a.Parent).Type != "stbl") continue;
        const int width = is32 ? 4 : 8;
        TByteReader r(moov, qsizetype(a.BodyPos()), qsizetype(a.BodySize()));
        r.skip(4);
        const quint32 count = r.u32be();
        // r.ok() stops at the table's end; each value is replaced with one of the same width, so
        // moov keeps its size.
        for (quint32 i = 0; i < count && r.ok(); ++i) {
            const qsizetype at = r.pos();
            const quint64 v = is32 ? r.u32be() : r.u64be();
            if (v < threshold) continue;
            const qint64 nv = qint64(v) + delta;
            TByteWriter w;
            if (is32) {
                if (nv < 0 || nv > 0xFFFFFFFFLL)
                    return fail(why, QStringLiteral("A chunk offset no longer fits 32 bits"));
                w.u32be(quint32(nv));
            } else {
                w.u64be(quint64(nv));
            }
            moov.replace(at, width, w.data());
        }
    }
    return true;
}

struct TPatch {
    quint64 Pos; // in the original file
    int Width;   // 4 or 8
    quint64 Value;
};

// An empty array from a failed read gives 0, which lies below any threshold here (the movie atom's
// end) and so is never patched.
quint64 bigEndian(const QByteArray& bytes) {
    quint64 v = 0;
    for (char c : bytes) v = (v << 8) | quint8(c);
    return v;
}

// Absolute offsets outside the movie atom that move with the data: the base data offsets
// of movie fragments and the fragment offsets of the random access table.
QList<TPatch> fragmentPatches(QIODevice& dev, const TMp4AtomTree& tree, quint64 threshold, qint64 delta) {
    // Only atoms at or behind threshold are looked at. In tfhd, flag bit 1 means an 8-byte base
    // data offset follows the 4 version/flag bytes and the 4-byte track id, hence BodyPos() + 8.
    QList<TPatch> patches;
    for (const TMp4Atom& a : tree.Atoms()) {
        if (a.Pos < threshold) continue;
        if (a.Type == "tfhd") {
            TByteReader r(readAt(dev, a.BodyPos(), std::min<quint64>(a.BodySize(), 16)));
            const quint32 flags = r.u32be() & 0xFFFFFF;
            r.skip(4);
            const quint64 base = r.u64be();
            if ((flags & 1) && r.ok() && base >= threshold)
                patches.append({a.BodyPos() + 8, 8, quint64(qint64(base) + delta)});
        } else if (a.Type == "tfra") {
            TByteReader r(readAt(dev, a.BodyPos(), std::min<quint64>(a.BodySize(), 16)));
            // Version 1 makes the time and offset fields 8 bytes each; the low six bits of `sizes`
            // hold the byte lengths minus one of three further fields. E.g. version 0 and sizes 0
            // give 2 * 4 + 3 = 11-byte entries, and the field patched is the second, after the
            // time. The entry count is capped at what the body holds.
            const quint8 version = r.u8();
            r.skip(3 + 4);
            const quint32 sizes = r.u32be();
            const quint32 count = r.u32be();
            if (!r.ok()) continue;
            const int fieldWidth = version == 1 ? 8 : 4;
            const quint64 entrySize =
                2 * fieldWidth + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
            const quint64 entries = std::min<quint64>(count, (a.BodySize() - 16) / entrySize);
            for (quint64 i = 0; i < entries; ++i) {
                const quint64 at = a.BodyPos() + 16 + i * entrySize + fieldWidth;
                const quint64 v = bigEndian(readAt(dev, at, quint64(fieldWidth)));
                if (v >= threshold) patches.append({at, fieldWidth, quint64(qint64(v) + delta)});
            }
        }
    }
    // Sorted by position so that WriteOwnTag can copy the file forward once, stopping at each
    // patch in turn.
    std::sort(patches.begin(), patches.end(), [](const TPatch& a, const TPatch& b) { return a.Pos < b.Pos; });
    return patches;
}

// Where new atoms go inside a container: behind its last child, before any trailing bytes.
quint64 appendPos(const TMp4AtomTree& tree, int container) {
    const TMp4Atom& c = tree.At(container);
    quint64 pos = c.BodyPos() + c.ChildOffset;
    for (int i : tree.Children(container)) pos = std::max(pos, tree.At(i).End());
    return pos;
}

// A `meta` atom of the iTunes kind (full box, handler "mdir") around an item list.
QByteArray newMeta(const QByteArray& ilst) {
    TByteWriter h;
    h.u32be(0); // version and flags
    h.u32be(0); // pre-defined
    h.bytes("mdir");
    h.bytes("appl");
    h.zeros(9); // reserved words, empty name
    return atomBytes("meta", QByteArray(4, '\0') + atomBytes("hdlr", h.data()) + ilst);
}

} // namespace

// ---------------------------------------------------------------------------------------

void TMp4File::reset() {
    // Every index goes back to -1 so a failed read leaves no stale atom reference for planEdit or
    // readAudio.
    fTree = TMp4AtomTree();
    fTag.Reset();
    fMoov = fUdta = fMeta = fIlst = -1;
    fProblem.clear();
    fFileSize = 0;
    fValid = false;
    fBrand.clear();
    fCodec.clear();
    fChannels = 0;
    fDuration = 0;
    fBitRate = 0;
    fSampleRate = 0;
    fSamples = 0;
    fBits = 0;
}

bool TMp4File::ReadFile(const QString& fileName) {
    QFile f;
    if (!OpenNative(f, fileName, QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Read(f, {});
}

bool TMp4File::Read(QIODevice& source, const TTagBounds&) {
    reset();
    // The walk seeks all over the device, so a sequential device is refused.
    if (!source.isOpen() || source.isSequential()) return false;
    fFileSize = source.size();
    fTree.Read(source, 0, quint64(fFileSize));
    // Only a file whose first atom is ftyp is taken as MP4; anything else stays invalid and is
    // neither read further nor written.
    fValid = !fTree.Atoms().isEmpty() && fTree.At(0).Type == "ftyp";
    if (!fValid) return false;

    // Only the path moov > udta > meta > ilst is used; the first child of each type counts.
    fMoov = fTree.TopLevel("moov");
    fUdta = fMoov >= 0 ? fTree.Child(fMoov, "udta") : -1;
    fMeta = fUdta >= 0 ? fTree.Child(fUdta, "meta") : -1;
    fIlst = fMeta >= 0 ? fTree.Child(fMeta, "ilst") : -1;
    if (fIlst >= 0) {
        const TMp4Atom& ilst = fTree.At(fIlst);
        // An item list above the movie atom limit is left unread, so the tag looks empty;
        // structureProblem then refuses the write, since its movie atom is too large as well.
        if (ilst.BodySize() <= kMaxMoovSize) fTag.Read(readAt(source, ilst.BodyPos(), ilst.BodySize()));
    }

    const TMp4Atom& ftyp = fTree.At(0);
    // Bytes 0 to 3 of ftyp hold the major brand and 8 to 11 the first compatible brand; 4 to 7 are
    // skipped.
    const QByteArray brands = readAt(source, ftyp.BodyPos(), std::min<quint64>(ftyp.BodySize(), 12));
    if (brands.size() >= 4) {
        fBrand = QString::fromLatin1(brands.left(4));
        if (brands.size() >= 12) {
            const QString desc = brandDescription(brands.mid(8, 4));
            if (!desc.isEmpty()) fBrand += QStringLiteral(" (") + desc + u')';
        }
    }
    // Worked out once when reading; every later write checks it through WriteProblem.
    fProblem = structureProblem(source);
    if (fMoov >= 0) readAudio(source, fMoov);
    return fValid;
}

// The checks run in order and the first found is reported; an empty string means the file may be
// written.
QString TMp4File::structureProblem(QIODevice& source) const {
    if (fBrand.startsWith(QLatin1String("qt  "))) return QStringLiteral("QuickTime movies are not written");
    if (fTree.Incomplete()) return QStringLiteral("The file holds too many or too deeply nested atoms");
    if (fMoov < 0) return QStringLiteral("The file has no movie atom");
    const TMp4Atom& moov = fTree.At(fMoov);
    if (moov.Size > kMaxMoovSize) return QStringLiteral("The movie atom is too large");
    const int overflow = fTree.OverflowWithin(fMoov);
    if (overflow >= 0) {
        const TMp4AtomTree::TOverflow& o = fTree.Overflows().at(overflow);
        return QStringLiteral("The movie atom is damaged: the atom at byte %1 inside '%2' does not fit it")
            .arg(o.Pos)
            .arg(QString::fromLatin1(fTree.At(o.Parent).Type));
    }
    if (!offsetTablesFit(source, fTree, fMoov))
        return QStringLiteral("The movie atom is damaged: a chunk offset table does not fit its atom");
    if (fTag.IsDamaged()) return QStringLiteral("The item list is damaged: an item does not fit it");
    return {};
}

QString TMp4File::WriteProblem() const {
    return fValid ? fProblem : QStringLiteral("Not an MP4 file");
}

// Fills edit with the byte range [Pos, Pos + Size) to replace with Bytes and, in Grown, the
// containers whose sizes must take up the change. The size check keeps the new list's 32-bit size
// field valid.
bool TMp4File::planEdit(TEdit& edit, QString* why) const {
    const QString problem = WriteProblem();
    if (!problem.isEmpty()) return fail(why, problem);
    const QByteArray body = fTag.RenderBody();
    if (quint64(body.size()) + 16 > 0xFFFFFFFFu)
        return fail(why, QStringLiteral("The item list is too large"));
    const QByteArray ilst = atomBytes("ilst", body);
    if (fIlst >= 0) {
        const TMp4Atom& old = fTree.At(fIlst);
        edit.Pos = old.Pos;
        edit.Size = old.Size;
        edit.Bytes = ilst;
        const qint64 delta = edit.Delta();
        // Padding beside the list takes up the change, so that nothing else moves.
        int before = -1, after = -1;
        // Only padding that touches the list directly, inside the same meta, can take up the
        // change.
        for (int c : fTree.Children(fMeta)) {
            const TMp4Atom& a = fTree.At(c);
            if (!isPadding(a)) continue;
            if (a.Pos == old.End()) after = c;
            if (a.End() == old.Pos) before = c;
        }
        quint64 padSize = 0;
        // Padding after the list is tried first. Example: a list 20 bytes larger with 200 bytes of
        // padding after it: Size grows by 200 and Bytes gain a 180-byte free atom, so nothing else
        // moves.
        if (delta != 0 && after >= 0 && absorbs(fTree.At(after), delta, padSize)) {
            edit.Size += fTree.At(after).Size;
            edit.Bytes += freeAtom(padSize);
        } else if (delta != 0 && before >= 0 && absorbs(fTree.At(before), delta, padSize)) {
            edit.Pos = fTree.At(before).Pos;
            edit.Size += fTree.At(before).Size;
            edit.Bytes = freeAtom(padSize) + ilst;
        } else {
            // No padding takes the change, so the containers grow; a new free atom is added only
            // when the list had no padding beside it.
            if (before < 0 && after < 0) edit.Bytes += freeAtom(kNewPadding);
            edit.Grown = {fMeta, fUdta, fMoov};
        }
        return true;
    }
    // No list and nothing to add: an empty edit at the movie atom's end, which OwnTagInPlace turns
    // down because Bytes is empty.
    if (fTag.IsEmpty()) {
        edit.Pos = fTree.At(fMoov).End();
        return true; // nothing to add
    }
    // Each branch builds only the missing levels, with padding behind the new list; Grown lists
    // the existing containers, innermost first, whose sizes must include the new bytes.
    const QByteArray padded = ilst + freeAtom(kNewPadding);
    if (fMeta >= 0) {
        edit.Pos = appendPos(fTree, fMeta);
        edit.Bytes = padded;
        edit.Grown = {fMeta, fUdta, fMoov};
    } else if (fUdta >= 0) {
        edit.Pos = appendPos(fTree, fUdta);
        edit.Bytes = newMeta(padded);
        edit.Grown = {fUdta, fMoov};
    } else {
        edit.Pos = appendPos(fTree, fMoov);
        edit.Bytes = atomBytes("udta", newMeta(padded));
        edit.Grown = {fMoov};
    }
    return true;
}

// Accepted only when planEdit left Grown empty, the size unchanged and bytes to write; of
// planEdit's cases that is only the one where padding beside the list took up the whole change.
std::optional<TFormatParser::TInPlaceEdit> TMp4File::OwnTagInPlace() const {
    TEdit edit;
    if (!planEdit(edit, nullptr) || !edit.Grown.isEmpty() || edit.Delta() != 0 || edit.Bytes.isEmpty())
        return std::nullopt;
    return TInPlaceEdit{qint64(edit.Pos), edit.Bytes};
}

// The movie atom is rebuilt in memory; the output is the bytes before it, the new movie atom, any
// rebuilt padding, and the rest of the original with fragment offsets overwritten along the way.
bool TMp4File::WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const {
    TEdit edit;
    if (!planEdit(edit, why)) return false;
    QFile& file = out.original();
    // Every atom position comes from the read, so the file must still have the size it had then.
    if (out.originalSize() != fFileSize)
        return fail(why, QStringLiteral("The file changed since it was read"));
    const TMp4Atom& moovAtom = fTree.At(fMoov);
    // The range must start at 0 and cover the whole movie atom, because the tree's positions are
    // absolute.
    if (start != 0 || end < qint64(moovAtom.End()) || end > fFileSize)
        return fail(why, QStringLiteral("The MP4 structure does not span the range to write"));

    QByteArray moov = readAt(file, moovAtom.Pos, moovAtom.Size);
    if (quint64(moov.size()) != moovAtom.Size) return fail(why, QStringLiteral("Cannot read the movie atom"));
    // The containers in Grown all start before edit.Pos, so their headers keep their offsets in
    // the copy after this replace.
    moov.replace(qsizetype(edit.Pos - moovAtom.Pos), qsizetype(edit.Size), edit.Bytes);
    qint64 delta = edit.Delta();
    for (int g : std::as_const(edit.Grown)) {
        const TMp4Atom& a = fTree.At(g);
        if (!patchSize(moov, qsizetype(a.Pos - moovAtom.Pos), a, delta))
            return fail(why, QStringLiteral("The movie atom grows beyond 4 GB"));
    }

    // Everything behind the movie atom moves by the change of its size, unless the padding
    // that follows it takes the change up.
    quint64 cur = moovAtom.End();
    QByteArray padding;
    // Only the first top-level atom after moov is looked at, and it helps only when it starts
    // right at moov's end; e.g. moov growing by 40 bytes into a 1024-byte free atom leaves a
    // 984-byte one, and nothing behind it moves. The break ends the loop either way.
    for (int i = fMoov + 1; delta != 0 && i < fTree.Atoms().size(); ++i) {
        const TMp4Atom& a = fTree.At(i);
        if (a.Parent != -1) continue;
        quint64 padSize = 0;
        if (a.Pos == moovAtom.End() && isPadding(a) && absorbs(a, delta, padSize)) {
            padding = freeAtom(padSize);
            cur = a.End();
            delta = 0;
        }
        break;
    }
    QList<TPatch> patches;
    // Data behind the movie atom moves, so the chunk offsets in moov and the absolute offsets in
    // fragments shift by delta; offsets before moov's old end stay as they are.
    if (delta != 0) {
        if (!shiftChunkOffsets(moov, moovAtom.End(), delta, why)) return false;
        patches = fragmentPatches(file, fTree, moovAtom.End(), delta);
    }

    bool ok = out.copyFromOriginal(0, qint64(moovAtom.Pos)) && out.write(moov) && out.write(padding);
    for (const TPatch& p : std::as_const(patches)) {
        // Patches inside the old padding or beyond `end` are left out, and once ok is false the
        // remaining patches are skipped.
        if (!ok || p.Pos < cur || p.Pos + quint64(p.Width) > quint64(end)) continue;
        ok = out.copyFromOriginal(qint64(cur), qint64(p.Pos - cur));
        TByteWriter w;
        if (p.Width == 8)
            w.u64be(p.Value);
        else if (p.Value <= 0xFFFFFFFFu)
            w.u32be(quint32(p.Value));
        else
            return fail(why, QStringLiteral("A fragment offset no longer fits 32 bits"));
        ok = ok && out.write(w.data());
        cur = p.Pos + quint64(p.Width);
    }
    // Copies the rest, from the last patch or the end of the old padding up to `end`.
    ok = ok && out.copyFromOriginal(qint64(cur), end - qint64(cur));
    if (!ok)
        return fail(why, out.errorString().isEmpty() ? QStringLiteral("Cannot write the file")
                                                     : out.errorString());
    return true;
}

std::optional<TAudioProperties> TMp4File::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = DurationMs();
    p.BitrateKbps = BitRate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = Codec();
    p.Profile = Brand();
    p.Info =
        InfoText(fileSize, p,
                 {QStringLiteral("  ") + p.Profile, p.Codec, ChannelWords(Channels()), QStringLiteral("  ")});
    return p;
}

// Uses the first trak whose handler is "soun". A missing sample description or header field makes
// the file invalid, which WriteProblem then reports for writing too.
void TMp4File::readAudio(QIODevice& source, int moovIndex) {
    for (int trak : fTree.Children(moovIndex)) {
        if (fTree.At(trak).Type != "trak") continue;
        const int mdia = fTree.Child(trak, "mdia");
        const int hdlr = mdia >= 0 ? fTree.Child(mdia, "hdlr") : -1;
        if (hdlr < 0) continue;
        // The handler type sits at body bytes 8 to 11, after the version/flag word and a 4-byte
        // pre-defined field.
        const QByteArray handler = readAt(source, fTree.At(hdlr).BodyPos() + 8, 4);
        if (handler != "soun" || fTree.At(hdlr).BodySize() < 12) continue;

        const int minf = fTree.Child(mdia, "minf");
        const int stbl = minf >= 0 ? fTree.Child(minf, "stbl") : -1;
        const int stsd = stbl >= 0 ? fTree.Child(stbl, "stsd") : -1;
        if (stsd < 0) {
            fValid = false;
            return;
        }
        const QByteArray desc = readAt(source, fTree.At(stsd).BodyPos(), fTree.At(stsd).BodySize());
        TByteReader d(desc);
        d.skip(4);
        // Exactly one sample entry is accepted.
        if (d.u32be() != 1 || !d.ok()) {
            fValid = false;
            return;
        }
        // Offsets into the stsd body: the first sample entry starts at 8.
        d.seek(8);
        const quint32 entrySize = d.u32be();
        const QByteArray type = d.bytes(4);
        // The fields sit at fixed offsets: channel count at 32, sample size at 34, and the sample
        // rate at 40 as 16.16 fixed point, of which only the integer part is kept; e.g. 0xAC440000
        // gives 44100.
        d.seek(32);
        fChannels = d.u16be();
        fBits = d.u16be();
        d.seek(40);
        fSampleRate = qint32(d.u32be() >> 16);
        if (!d.ok()) {
            fValid = false;
            return;
        }
        // Limits the esds search to the first entry and to the bytes actually read.
        const qsizetype entryEnd = std::min<qsizetype>(desc.size(), 8 + qsizetype(entrySize));

        if (type.isEmpty() || type == QByteArray(4, '\0'))
            fCodec = QStringLiteral("Unknown");
        else if (type == "samr")
            fCodec = QStringLiteral("ARM");
        else if (type == "sawb")
            fCodec = QStringLiteral("AMR-WB");
        else if (type == "drms")
            fCodec = QStringLiteral("MPEG-4 DRM");
        else if (type == "alac")
            fCodec = QStringLiteral("Apple Lossless audio");
        else
            fCodec = QString::fromLatin1(type);

        if (type == "mp4a") {
            // esds is found by a byte search from offset 44, past the fixed fields, and not by
            // walking child atoms; at >= 4 ensures there is a size field in front of the type.
            const qsizetype at = desc.indexOf("esds", 44);
            if (at >= 4 && at + 4 <= entryEnd) {
                fCodec = QStringLiteral("QT embedded AAC");
                const quint32 esdsSize = TByteReader(desc, at - 4, 4).u32be();
                // The body length comes from the esds size, clamped to the entry, e.g. a size of
                // 51 gives 43 bytes unless the entry ends sooner.
                const qsizetype bodyLen =
                    std::clamp<qsizetype>(qsizetype(esdsSize) - 8, 0, entryEnd - (at + 4));
                const TEsdsResult es = parseEsds(desc.mid(at + 4, bodyLen));
                // With at least two bytes of specific info and object type 0x40, the average bit
                // rate is rounded to kbit/s (128000 gives 128) and the top five bits of the first
                // byte pick the name.
                if (es.reachedSpecific && es.specificInfo.size() > 1) {
                    if (es.objectType == 0x40) {
                        fBitRate = qint32(std::lround(es.avgBitRate / 1000.0));
                        fCodec = audioObjectName(quint8(es.specificInfo[0]) >> 3);
                    } else {
                        fCodec = QStringLiteral("MPEG-4 (no GAConfig)");
                    }
                } else if (es.objectType >= 0) {
                    const QString name = objectTypeName(es.objectType);
                    if (!name.isEmpty()) fCodec = name;
                }
            }
        }

        // Duration in the media's own time scale, which need not be the sample rate.
        const int mdhd = fTree.Child(mdia, "mdhd");
        if (mdhd >= 0) {
            const QByteArray h =
                readAt(source, fTree.At(mdhd).BodyPos(), std::min<quint64>(fTree.At(mdhd).BodySize(), 32));
            TByteReader m(h);
            const quint8 version = m.u8();
            quint64 timescale = 0, duration = 0;
            // Version 1 has the time scale at 20 and an 8-byte duration; other versions have it at
            // 12 with a 4-byte one. Example: duration 2646000 at time scale 44100 gives 60000 ms.
            if (version == 1) {
                m.seek(20);
                timescale = m.u32be();
                duration = m.u64be();
            } else {
                m.seek(12);
                timescale = m.u32be();
                duration = m.u32be();
            }
            if (!m.ok()) {
                fValid = false;
                return;
            }
            // A zero time scale falls back to the sample rate; a duration of all ones leaves
            // fDuration at 0.
            if (timescale == 0) timescale = quint64(fSampleRate);
            if (timescale && duration != 0xFFFFFFFFu && duration != ~quint64(0))
                fDuration = qint64(std::llround(double(duration) * 1000.0 / double(timescale)));
        }

        const int stsz = fTree.Child(stbl, "stsz");
        // After the version/flag word come a common sample size (0 when sizes vary) and the sample
        // count.
        if (stsz >= 0 && fTree.At(stsz).BodySize() >= 12) {
            const quint64 body = fTree.At(stsz).BodyPos();
            TByteReader s(readAt(source, body, 12));
            s.skip(4);
            const quint32 common = s.u32be();
            const quint32 count = s.u32be();
            fSamples = count;
            double total = 0;
            if (common != 0) {
                total = double(common) * count;
            } else if (fBitRate == 0) {
                const quint64 entries = std::min<quint64>(count, (fTree.At(stsz).BodySize() - 12) / 4);
                for (quint64 done = 0; done < entries;) {
                    const quint64 n = std::min<quint64>(entries - done, kChunk / 4);
                    const QByteArray block = readAt(source, body + 12 + done * 4, n * 4);
                    if (block.isEmpty()) break;
                    TByteReader b(block);
                    for (quint64 i = 0; i < n; ++i) total += b.u32be();
                    done += n;
                }
            }
            // Bytes times 8 over milliseconds is kbit/s, e.g. 960000 bytes over 60000 ms give 128.
            if (fBitRate == 0 && fDuration > 0)
                fBitRate = qint32(std::lround(total * 8.0 / double(fDuration)));
        }
        return; // the first sound track describes the file
    }
}
