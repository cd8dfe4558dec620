#include "formats/flac/FlacFile.h"

#include "model/FileRewrite.h"
#include "tags/id3v2/Id3v2AtStart.h"

#include <QFile>
#include <cmath>

namespace {
constexpr quint8 kLastBlock = 0x80;
constexpr quint8 kStreamInfo = 0;
constexpr quint8 kPadding = 1;
constexpr quint8 kVorbisComment = 4;
constexpr quint8 kPicture = 6;
constexpr quint32 kMaxBlockBody = 0xFFFFFF; // 24-bit length field
constexpr int kHeadSize = 42;               // "fLaC" + STREAMINFO header and body

struct TFlacBlock {
    quint8 type = 0;
    qint64 pos = 0; // of the 4-byte header
    quint32 length = 0;
};

// The metadata chain as found in the file.
struct TFlacLayout {
    qint64 fileSize = 0;
    qint64 id3Size = 0;
    QByteArray head;          // "fLaC" and STREAMINFO
    QList<TFlacBlock> blocks; // after STREAMINFO
    qint64 audioOffset = 0;   // after the last metadata block
    bool complete = false;    // the chain ended with a last-block flag inside the file
};

bool readAt(QIODevice& dev, qint64 pos, qint64 n, QByteArray& out) {
    if (pos < 0 || n < 0 || pos > dev.size() || n > dev.size() - pos || !dev.seek(pos)) return false;
    out = dev.read(n);
    return out.size() == n;
}

bool scanLayout(QIODevice& dev, TFlacLayout& L, bool& hasId3) {
    L = TFlacLayout();
    hasId3 = false;
    L.fileSize = dev.size();
    if (!readAt(dev, 0, kHeadSize, L.head) || !L.head.startsWith("fLaC")) {
        L.id3Size = ID3v2SizeAtStart(dev);
        if (L.id3Size <= 0) return false;
        hasId3 = true;
        if (!readAt(dev, L.id3Size, kHeadSize, L.head) || !L.head.startsWith("fLaC")) return false;
    }
    // STREAMINFO must come first and has a fixed size; the chain is walked from its end.
    TByteReader h(L.head, 4, 4);
    const quint8 first = h.u8();
    if ((first & 0x7F) != kStreamInfo || h.u24be() != 34) return false;
    qint64 pos = L.id3Size + kHeadSize;
    bool last = first & kLastBlock;
    while (!last) {
        QByteArray header;
        if (!readAt(dev, pos, 4, header)) break;
        TByteReader r(header);
        const quint8 b = r.u8();
        const quint32 length = r.u24be();
        if (length > L.fileSize - pos - 4) break;
        L.blocks.append({quint8(b & 0x7F), pos, length});
        pos += 4 + length;
        last = b & kLastBlock;
    }
    L.complete = last;
    L.audioOffset = pos;
    return true;
}

void blockHeader(TByteWriter& w, quint8 type, quint32 length) {
    w.u8(type);
    w.u24be(length);
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}
} // namespace

void TFlacFile::reset() {
    FChannels = 0;
    FSampleRate = 0;
    FBitsPerSample = 0;
    FFileLength = 0;
    FSamples = 0;
    FVorbisTag.Clear();
    FVorbisTag.FVendor.clear();
    FVorbisTag.FPadding = 0;
    FBitRate = 0;
    FValidMeta = false;
    FHasID3v2 = false;
    Pictures.clear();
    PictureCount = 0;
    PictureUpdated = false;
}

bool TFlacFile::ReadFromFile(const QString& FileName) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Locate(f);
}

bool TFlacFile::Locate(QIODevice& Source, qint64 /*TagSz*/) {
    reset();
    TFlacLayout L;
    if (!scanLayout(Source, L, FHasID3v2)) return false;
    FFileLength = L.fileSize;

    TByteReader s(L.head, 18, 8);
    const quint8 b18 = s.u8(), b19 = s.u8(), b20 = s.u8(), b21 = s.u8();
    const quint32 b22to25 = s.u32be();
    FSampleRate = (quint32(b18) << 12) | (quint32(b19) << 4) | (b20 >> 4);
    FChannels = quint8(((b20 >> 1) & 0x07) + 1);
    FBitsPerSample = quint8((((b20 & 0x01) << 4) | (b21 >> 4)) + 1);
    FSamples = (quint64(b21 & 0x0F) << 32) | b22to25;

    bool ok = L.complete;
    for (const TFlacBlock& block : std::as_const(L.blocks)) {
        if (block.type != kVorbisComment && block.type != kPicture) continue;
        QByteArray body;
        if (!readAt(Source, block.pos + 4, block.length, body)) {
            ok = false;
            break;
        }
        if (block.type == kVorbisComment) {
            if (!FVorbisTag.LoadFromBytes(body)) ok = false;
        } else {
            ++PictureCount;
            TEmbeddedArt art;
            if (FlacPictureFromBytes(body, art))
                Pictures.append(art);
            else
                ok = false;
        }
    }
    FValidMeta = FVorbisTag.Valid() || !Pictures.isEmpty();
    const qint64 duration = GetDuration();
    if (duration > 0)
        FBitRate = qint32(std::llround(double(FFileLength - L.audioOffset + 4) * 8.0 / duration));
    return ok;
}

bool TFlacFile::GetValid() const {
    return FChannels != 0 && FSampleRate > 0 && FBitsPerSample != 0 && FSamples > 0;
}

qint64 TFlacFile::GetDuration() const {
    if (!GetValid()) return 0;
    return std::llround(double(FSamples) / FSampleRate * 1000.0);
}

double TFlacFile::GetRatio() const {
    if (!GetValid()) return 0;
    return double(FFileLength) / (double(FSamples) * FChannels * FBitsPerSample / 8.0) * 100.0;
}

bool TFlacFile::RemoveFromFile(const QString& FileName, QString* error) {
    FVorbisTag.Clear();
    Pictures.clear();
    PictureUpdated = true;
    return SaveToFile(FileName, error);
}

bool TFlacFile::SaveToFile(const QString& FileName, QString* error) {
    TFlacLayout L;
    TByteWriter meta; // "fLaC", STREAMINFO and every following block but the final padding
    {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("Cannot open %1: %2").arg(FileName, f.errorString()));
        bool hasId3 = false;
        if (!scanLayout(f, L, hasId3))
            return fail(error, QStringLiteral("%1 is not a FLAC file").arg(FileName));
        FHasID3v2 = hasId3;
        // Without the end of the chain the start of the audio is unknown.
        if (!L.complete)
            return fail(error, QStringLiteral("%1: the metadata blocks are damaged").arg(FileName));

        QByteArray head = L.head;
        head[4] = char(quint8(head[4]) & ~kLastBlock);
        meta.bytes(head);

        const QByteArray comments = FVorbisTag.SaveToBytes();
        if (comments.size() > kMaxBlockBody)
            return fail(error, QStringLiteral("The comments are too large for a FLAC block"));
        blockHeader(meta, kVorbisComment, quint32(comments.size()));
        meta.bytes(comments);

        // All pictures of the list replace all PICTURE blocks of the file, at the place of
        // the first one, so that the file holds exactly the pictures the caller sees.
        auto putPictures = [&]() -> bool {
            for (const TEmbeddedArt& art : std::as_const(Pictures)) {
                if (!art.HasData()) continue;
                const QByteArray body = FlacPictureToBytes(art);
                if (body.size() > kMaxBlockBody) return false;
                blockHeader(meta, kPicture, quint32(body.size()));
                meta.bytes(body);
            }
            return true;
        };
        bool placed = false;
        for (const TFlacBlock& block : std::as_const(L.blocks)) {
            if (block.type == kVorbisComment || block.type == kPadding) continue;
            if (block.type == kPicture && PictureUpdated) {
                if (!placed && !putPictures())
                    return fail(error, QStringLiteral("A picture is too large for a FLAC block"));
                placed = true;
                continue;
            }
            QByteArray body;
            if (!readAt(f, block.pos + 4, block.length, body))
                return fail(error, QStringLiteral("Cannot read %1").arg(FileName));
            blockHeader(meta, block.type, block.length);
            meta.bytes(body);
        }
        if (PictureUpdated && !placed && !putPictures())
            return fail(error, QStringLiteral("A picture is too large for a FLAC block"));
    }

    // The new metadata plus the header of the final padding block.
    const qint64 needed = L.id3Size + meta.size() + 4;
    const qint64 room = L.audioOffset - needed;
    if (room >= 0 && room <= kMaxBlockBody) {
        blockHeader(meta, kPadding | kLastBlock, quint32(room));
        meta.zeros(room);
        QFile f(FileName);
        if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return fail(error,
                        QStringLiteral("Cannot open %1 for writing: %2").arg(FileName, f.errorString()));
        if (!f.seek(L.id3Size) || f.write(meta.data()) != meta.size() || !f.flush())
            return fail(error, QStringLiteral("Cannot write %1: %2").arg(FileName, f.errorString()));
        return true;
    }

    blockHeader(meta, kPadding | kLastBlock, kNewPadding);
    meta.zeros(kNewPadding);
    TFileRewrite rw(FileName);
    if (!rw.open() || !rw.copyFromOriginal(0, L.id3Size) || !rw.write(meta.data()) ||
        !rw.copyRestOfOriginal(L.audioOffset) || !rw.commit())
        return fail(error, rw.errorString());
    return true;
}

std::optional<TAudioProperties> TFlacFile::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = qint32(SampleRate());
    p.LengthMs = GetDuration();
    p.BitrateKbps = Bitrate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = QStringLiteral("FLAC");
    p.Info = InfoHead(fileSize, p.LengthMs) + QLatin1Char('\r') + QStringLiteral("FLAC  ") +
             QString::number(p.SampleRate) + QStringLiteral(" Hz  Channels: ") + QString::number(Channels()) +
             QStringLiteral("  ") + QString::number(p.BitrateKbps) + QStringLiteral(" kbps  Ratio: ") +
             QString::asprintf("%.2f", GetRatio()) + QLatin1Char('%');
    return p;
}
