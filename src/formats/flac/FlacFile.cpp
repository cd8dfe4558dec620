/*
 * Reads a FLAC stream, found at the file start or after an ID3v2 tag, into its STREAMINFO audio
 * properties, the metadata block headers and bodies, and a tag built from the VORBIS_COMMENT and
 * PICTURE blocks. Problems met while reading are recorded as damage instead of stopping the read,
 * and damage blocks any write. Writing goes through render, which rebuilds the block list in file
 * order with the tag's current comments and pictures and drops padding, then serialise, which
 * emits "fLaC", the blocks and an optional closing padding block. WriteOwnTag first checks with
 * sameLayout that the file still matches what Read saw.
 */
#include "formats/flac/FlacFile.h"

#include "model/FileRewrite.h"
#include "model/InfoText.h"
#include "model/NativeName.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QFile>
#include <cerrno>
#include <cmath>

namespace {
constexpr quint8 kLastBlock = 0x80;
constexpr quint8 kStreamInfo = 0;
constexpr quint8 kPadding = 1;
constexpr quint8 kVorbisComment = 4;
constexpr quint8 kPicture = 6;
constexpr quint8 kInvalidType = 127;
constexpr int kHeadSize = 42; // "fLaC" + STREAMINFO header and body

// Checks the range against the device size without forming pos + n, so huge lengths cannot
// overflow; true only when exactly n bytes came back.
bool readAt(QIODevice& dev, qint64 pos, qint64 n, QByteArray& out) {
    if (pos < 0 || n < 0 || pos > dev.size() || n > dev.size() - pos || !dev.seek(pos)) return false;
    out = dev.read(n);
    return out.size() == n;
}

// The chain of block headers after STREAMINFO as it lies in the file.
struct TChain {
    QList<TFlacFile::TBlock> Blocks;
    qint64 End = 0;        // after the last block read
    bool Complete = false; // a block with the last flag was reached inside the file
    bool BadType = false;
};

// When STREAMINFO already carried the last flag, the loop never runs and the chain is empty but
// complete with End at pos. Example: header 84 00 00 28 at 42 gives type 4 with the last flag,
// length 40, End 86.
TChain walkChain(QIODevice& dev, qint64 pos, bool last) {
    TChain c;
    const qint64 size = dev.size();
    while (!last) {
        QByteArray header;
        if (!readAt(dev, pos, 4, header)) break;
        TByteReader r(header);
        const quint8 b = r.u8();
        const quint32 length = r.u24be();
        // A body reaching past the end stops the walk with Complete false; written as a
        // subtraction so it cannot overflow.
        if (length > size - pos - 4) break;
        const quint8 type = b & 0x7F;
        // A second STREAMINFO or type 127 is still recorded and walked past; only the flag is set.
        c.BadType = c.BadType || type == kInvalidType || type == kStreamInfo;
        c.Blocks.append({type, pos, length, {}});
        pos += 4 + length;
        last = b & kLastBlock;
    }
    c.End = pos;
    c.Complete = last;
    return c;
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}
} // namespace

void TFlacFile::reset() {
    fChannels = 0;
    fSampleRate = 0;
    fBitsPerSample = 0;
    fSamples = 0;
    fBitRate = 0;
    fFileLength = 0;
    fFlacStart = 0;
    fAudioOffset = 0;
    fStreamInfo.clear();
    fBlocks.clear();
    fFound = false;
    fTag.Reset();
    fDamage.clear();
}

// Only the first reason is kept for the error text, but every call marks the tag damaged.
void TFlacFile::damage(const QString& why) {
    if (fDamage.isEmpty()) fDamage = why;
    fTag.MarkDamaged();
}

bool TFlacFile::ReadFromFile(const QString& fileName) {
    QFile f;
    if (!OpenNative(f, fileName, QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Read(f, {});
}

bool TFlacFile::Read(QIODevice& dev, const TTagBounds& bounds) {
    reset();
    fFileLength = dev.size();
    QByteArray head;
    // Tries offset 0 first, then the position after a leading ID3v2 tag; the start stays 0 when
    // neither holds "fLaC".
    if (!readAt(dev, 0, kHeadSize, head) || !head.startsWith("fLaC")) {
        fFlacStart = ID3v2SizeAtStart(dev);
        if (fFlacStart <= 0 || !readAt(dev, fFlacStart, kHeadSize, head) || !head.startsWith("fLaC")) {
            fFlacStart = 0;
            return false;
        }
    }
    // STREAMINFO must come first and has a fixed size.
    TByteReader h(head, 4, 4);
    const quint8 first = h.u8();
    // The first header's type bits must be 0 and its length 34, or nothing is taken from the file.
    if ((first & 0x7F) != kStreamInfo || h.u24be() != 34) return false;
    fFound = true;
    fStreamInfo = head.mid(8, 34);

    // Bytes 18 to 25 of head are STREAMINFO body bytes 10 to 17: a 20-bit sample rate, 3 bits
    // channels minus one, 5 bits sample size minus one, 36 bits total samples. Example: 44100 Hz
    // is 0x0AC44, so b18 0x0A, b19 0xC4, top nibble of b20 4.
    TByteReader s(head, 18, 8);
    const quint8 b18 = s.u8(), b19 = s.u8(), b20 = s.u8(), b21 = s.u8();
    const quint32 b22to25 = s.u32be();
    fSampleRate = (quint32(b18) << 12) | (quint32(b19) << 4) | (b20 >> 4);
    fChannels = quint8(((b20 >> 1) & 0x07) + 1);
    fBitsPerSample = quint8((((b20 & 0x01) << 4) | (b21 >> 4)) + 1);
    fSamples = (quint64(b21 & 0x0F) << 32) | b22to25;

    const TChain chain = walkChain(dev, fFlacStart + kHeadSize, first & kLastBlock);
    fBlocks = chain.Blocks;
    fAudioOffset = chain.End;
    if (!chain.Complete) damage(QStringLiteral("the metadata blocks run past the end of the file"));
    if (chain.BadType) damage(QStringLiteral("a metadata block has an invalid type"));
    // The frames start right after the chain; anything else there means a block length that
    // does not match the block.
    QByteArray sync;
    // Checked only for a complete chain whose end lies before the tail area of bounds; the second
    // byte is masked so both blocking strategies match.
    if (chain.Complete && fAudioOffset < fFileLength - bounds.TailSize &&
        (!readAt(dev, fAudioOffset, 2, sync) ||
         (quint8(sync[0]) != 0xFF || (quint8(sync[1]) & 0xFE) != 0xF8)))
        damage(QStringLiteral("the metadata blocks do not end where the audio starts"));

    bool haveComments = false;
    for (TBlock& block : fBlocks) {
        // Padding bodies are never read, so their Body stays empty; render skips padding anyway.
        if (block.Type == kPadding) continue;
        if (!readAt(dev, block.Pos + 4, block.Length, block.Body)) {
            damage(QStringLiteral("a metadata block cannot be read"));
            break;
        }
        // Only the first comment block becomes editable; later ones are kept as raw bytes.
        if (block.Type == kVorbisComment && !haveComments) {
            haveComments = true;
            if (!fTag.Comments().LoadFromBytes(block.Body))
                damage(QStringLiteral("the VORBIS_COMMENT block's length does not match its comments"));
        } else if (block.Type == kVorbisComment) {
            fTag.AddOtherCommentBlock(block.Body);
        } else if (block.Type == kPicture) {
            if (!fTag.AddPictureBlock(block.Body))
                damage(QStringLiteral("a PICTURE block's lengths do not add up"));
        }
    }
    const qint64 duration = DurationMs();
    // Bits over milliseconds gives kilobits per second: 10,000,000 bytes over 250,000 ms gives
    // 320.
    if (duration > 0)
        fBitRate = qint32(std::llround(double(fFileLength - fAudioOffset + 4) * 8.0 / duration));
    return IsValid();
}

bool TFlacFile::IsValid() const {
    return fChannels != 0 && fSampleRate > 0 && fBitsPerSample != 0 && fSamples > 0;
}

qint64 TFlacFile::DurationMs() const {
    if (!IsValid()) return 0;
    return std::llround(double(fSamples) / fSampleRate * 1000.0);
}

double TFlacFile::Ratio() const {
    if (!IsValid()) return 0;
    // Percent of the raw PCM size: 441,000 samples, 2 channels, 16 bits make 1,764,000 bytes, so
    // an 882,000-byte file gives 50.
    return double(fFileLength) / (double(fSamples) * fChannels * fBitsPerSample / 8.0) * 100.0;
}

// Fails only on oversized comments. Changed pictures all go where the first PICTURE block was and
// the other picture blocks vanish; unchanged ones keep their bodies and places.
bool TFlacFile::render(QList<std::pair<quint8, QByteArray>>& out, QString* why) const {
    out.clear();
    out.append({kStreamInfo, fStreamInfo});
    const TVorbisComments& comments = fTag.Comments();
    const qint64 commentSize = comments.Size();
    if (commentSize > TFlacTag::kMaxBlockBody)
        return fail(
            why, QStringLiteral("The comments (%1 bytes) are too large for a FLAC block").arg(commentSize));
    auto putPictures = [&] {
        for (const TFlacTag::TPictureBlock& p : fTag.PictureBlocks()) out.append({kPicture, p.Body});
    };
    bool commentsPlaced = false;
    bool picturesPlaced = false;
    int otherComments = 0;
    for (const TBlock& block : fBlocks) {
        switch (block.Type) {
        case kPadding:
            break;
        case kVorbisComment:
            if (!commentsPlaced)
                out.append({kVorbisComment, comments.SaveToBytes()});
            else if (!fTag.DropsOtherCommentBlocks())
                out.append({kVorbisComment, fTag.OtherCommentBlock(otherComments++)});
            commentsPlaced = true;
            break;
        case kPicture:
            if (!fTag.PicturesChanged())
                out.append({kPicture, block.Body});
            else if (!picturesPlaced)
                putPictures();
            picturesPlaced = true;
            break;
        default:
            out.append({block.Type, block.Body});
        }
    }
    // A file without a comment block gets one after STREAMINFO once it has comments.
    if (!commentsPlaced && !comments.IsEmpty()) out.insert(1, {kVorbisComment, comments.SaveToBytes()});
    // With no PICTURE block in the file, new pictures go at the end.
    if (!picturesPlaced && fTag.PicturesChanged()) putPictures();
    return true;
}

QByteArray TFlacFile::serialise(const QList<std::pair<quint8, QByteArray>>& blocks, qint64 padding) {
    TByteWriter w;
    w.bytes("fLaC");
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        // When a padding block follows, it carries the last flag instead.
        const bool last = padding < 0 && i == blocks.size() - 1;
        w.u8(quint8(blocks[i].first | (last ? kLastBlock : 0)));
        w.u24be(quint32(blocks[i].second.size()));
        w.bytes(blocks[i].second);
    }
    if (padding >= 0) {
        w.u8(kPadding | kLastBlock);
        w.u24be(quint32(padding));
        w.zeros(padding);
    }
    return w.data();
}

std::optional<TFormatParser::TInPlaceEdit> TFlacFile::OwnTagInPlace() const {
    if (!fFound || fTag.IsDamaged()) return std::nullopt;
    QList<std::pair<quint8, QByteArray>> blocks;
    if (!render(blocks, nullptr)) return std::nullopt;
    // Starts at 4 for "fLaC"; each block adds its 4-byte header. The area runs from "fLaC" to the
    // audio.
    qint64 used = 4;
    for (const auto& b : blocks) used += 4 + b.second.size();
    const qint64 area = fAudioOffset - fFlacStart;
    // The same length: exactly, or with a padding block (and its header) taking the rest.
    qint64 padding = -1;
    if (used != area) {
        // Subtracts the padding header too. Example: area 8192, used 8000 gives 188 padding bytes;
        // used 8190 gives -2, so gaps of 1 to 3 bytes cannot be filled in place.
        padding = area - used - 4;
        if (padding < 0 || padding > TFlacTag::kMaxBlockBody) return std::nullopt;
    }
    return TInPlaceEdit{fFlacStart, serialise(blocks, padding)};
}

// Compares file size, STREAMINFO and each block's type, position and length with what Read saw;
// block bodies are not compared.
bool TFlacFile::sameLayout(QIODevice& file) const {
    QByteArray head;
    if (file.size() != fFileLength || !readAt(file, fFlacStart, kHeadSize, head) ||
        !head.startsWith("fLaC") || head.mid(8, 34) != fStreamInfo)
        return false;
    const TChain chain = walkChain(file, fFlacStart + kHeadSize, quint8(head[4]) & kLastBlock);
    if (!chain.Complete || chain.End != fAudioOffset || chain.Blocks.size() != fBlocks.size()) return false;
    for (qsizetype i = 0; i < fBlocks.size(); ++i)
        if (chain.Blocks[i].Type != fBlocks[i].Type || chain.Blocks[i].Pos != fBlocks[i].Pos ||
            chain.Blocks[i].Length != fBlocks[i].Length)
            return false;
    return true;
}

bool TFlacFile::WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const {
    if (!fFound) return fail(why, QStringLiteral("Not a FLAC file"));
    if (fTag.IsDamaged())
        return fail(why,
                    QStringLiteral("The FLAC metadata is damaged (%1); it is not rewritten").arg(fDamage));
    // The range must enclose the whole metadata area from fFlacStart to the audio.
    if (start < 0 || start > fFlacStart || end < fAudioOffset || end > out.originalSize())
        return fail(why, QStringLiteral("The range to write does not hold the FLAC metadata"));
    if (!sameLayout(out.original()))
        return fail(why, QStringLiteral("The file's FLAC metadata changed since it was read"));
    QList<std::pair<quint8, QByteArray>> blocks;
    if (!render(blocks, why)) return false;
    const std::optional<TInPlaceEdit> inPlace = OwnTagInPlace();
    // Keeps the old size when the blocks fit; otherwise writes them with kNewPadding bytes of
    // padding, moving the audio.
    const QByteArray meta = inPlace ? inPlace->Bytes : serialise(blocks, kNewPadding);
    // Copies the bytes before the stream, such as an ID3v2 tag, then the new metadata, then the
    // audio up to end.
    if (!out.copyFromOriginal(start, fFlacStart - start) || !out.write(meta) ||
        !out.copyFromOriginal(fAudioOffset, end - fAudioOffset))
        return fail(why, out.errorString());
    return true;
}

std::optional<TAudioProperties> TFlacFile::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = qint32(SampleRate());
    p.LengthMs = DurationMs();
    p.BitrateKbps = Bitrate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("FLAC");
    p.Info = InfoText(fileSize, p, {{}, p.Codec, ChannelWords(Channels()), RatioWords(Ratio())});
    return p;
}
