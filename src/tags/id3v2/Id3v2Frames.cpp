#include "tags/id3v2/Id3v2Frames.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QFile>
#include <QIODevice>
#include <stdexcept>

namespace {

// A compressed frame never holds more than this once inflated, and never more than zlib's
// best ratio allows for its compressed size; anything else is a lie in the file.
constexpr qint64 kMaxInflatedFrame = 256LL * 1024 * 1024;
constexpr qint64 kZlibMaxRatio = 1032;

bool isUpperAZ(char c) {
    return c >= 'A' && c <= 'Z';
}

// Inflates zlib data whose inflated size the frame declares; empty on any fault.
QByteArray inflateFrame(quint32 declared, const QByteArray& payload) {
    if (declared == 0 || payload.isEmpty()) return {};
    if (qint64(declared) > kMaxInflatedFrame || qint64(declared) > payload.size() * kZlibMaxRatio + 64)
        return {};
    // qUncompress wants the inflated size as a 32-bit big-endian prefix.
    TByteWriter w;
    w.u32be(declared);
    w.bytes(payload);
    return qUncompress(w.data());
}

// Where a frame may end: at the end of the frames, in zero padding, or where the next
// frame header starts.
bool plausibleFrameEnd(const QByteArray& data, qint64 end) {
    if (end == data.size()) return true;
    if (end > data.size()) return false;
    if (data[end] == '\0') return true;
    if (end + 4 > data.size()) return false;
    for (int i = 0; i < 4; ++i) {
        const char c = data[end + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Frame size of a version 2.4 frame header at offset. The format says 7 bits per byte,
// but some widespread writers stored plain 32-bit sizes in 2.4 tags; a size whose bytes
// use the top bit, or that only lands on a frame boundary when read plainly, is plain.
quint32 frameSize24(const QByteArray& data, qsizetype offset) {
    TByteReader r(data, offset + 4, 4);
    const quint32 plain = r.u32be();
    r.seek(offset + 4);
    const quint32 safe = r.synchsafe32();
    if (plain & 0x80808080u) return plain;
    if (plain == safe) return safe;
    const qint64 start = offset + 10;
    if (plausibleFrameEnd(data, start + safe)) return safe;
    if (plausibleFrameEnd(data, start + plain)) return plain;
    return safe;
}

// Version 2.3 IDs of the version 2.2 frames the frame table does not name, where the data
// layout is the same in both versions.
const char* version23IdOf(const QByteArray& id22) {
    static const char* const kMap[][2] = {
        {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"CRA", "AENC"}, {"ETC", "ETCO"}, {"EQU", "EQUA"}, {"GEO", "GEOB"},
        {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
        {"STC", "SYTC"}, {"TDA", "TDAT"}, {"TIM", "TIME"}, {"TMT", "TMED"}, {"TP4", "TPE4"}, {"TRD", "TRDA"},
        {"UFI", "UFID"}, {"TFT", "TFLT"}, {"TLA", "TLAN"}, {"TDY", "TDLY"}, {"TCP", "TCMP"}, {"TST", "TSOT"},
        {"TSP", "TSOP"}, {"TSA", "TSOA"}, {"TS2", "TSO2"}, {"TSC", "TSOC"},
    };
    for (const auto& m : kMap)
        if (id22 == m[0]) return m[1];
    return nullptr;
}

} // namespace

TId3v2Frames::TId3v2Frames() = default;

bool TId3v2Frames::ReadFromDevice(QIODevice& device) {
    Tag = TId3v2Header{};
    Valid = false;
    Frames.clear();
    PictureCount = 0;
    Unsynchronised = false;

    if (!device.isOpen() || !device.seek(0)) return false;
    Tag.FileSize = device.size();
    const QByteArray head = device.read(10);
    if (head.size() < 10) return false;
    TByteReader h(head);
    Tag.ID = h.bytes(3);
    Tag.Version = h.u8();
    Tag.Revision = h.u8();
    Tag.Flags = h.u8();
    for (auto& b : Tag.Size) b = h.u8();
    Tag.TagSize = (qint64(Tag.Size[0]) << 21) + (qint64(Tag.Size[1]) << 14) + (qint64(Tag.Size[2]) << 7) +
                  qint64(Tag.Size[3]) + ((Tag.Flags & 0x10) ? 20 : 10);
    if (Tag.TagSize > Tag.FileSize) Tag.TagSize = 0;
    if (Tag.ID != "ID3") return true;
    Valid = true;
    if (Tag.Version < 2 || Tag.Version > 4 || Tag.TagSize <= 0) return true;

    // The frames lie between the header and the footer (if any).
    const qint64 bodyLen = Tag.TagSize - ((Tag.Flags & 0x10) ? 20 : 10);
    if (bodyLen <= 0 || !device.seek(10)) return true;
    const QByteArray body = device.read(bodyLen);
    if (Tag.Version == 2)
        readFramesV22(body);
    else if (body.size() < bodyLen)
        readFramesStreaming(body);
    else
        readFramesBuffered(body, bodyLen);
    return true;
}

void TId3v2Frames::readFramesBuffered(const QByteArray& body, qint64 bytesWanted) {
    Q_UNUSED(bytesWanted);
    QByteArray data = body;
    const int version = Tag.Version;
    if (Tag.Flags & 0x80) {
        Unsynchronised = true;
        if (version == 3) {
            // Version 2.3 unsynchronises the whole tag, headers included.
            data = Id3v2RemoveUnsync(data);
            Unsynchronised = false;
        }
    }
    qsizetype offset = 0;
    if (Tag.Flags & 0x40) {
        TByteReader r(data);
        const quint32 plain = r.u32be();
        if (!r.ok()) return;
        // 2.3 counts the size without its own four bytes; 2.4 includes them, synchsafe.
        r.seek(0);
        const qint64 extSize = version == 3 ? qint64(plain) : qint64(r.synchsafe32());
        if (extSize < 6) throw std::runtime_error("Incorrect ID3v2 extHeader");
        offset = version == 3 ? qsizetype(qMin<qint64>(extSize + 4, data.size()))
                              : qsizetype(qMin<qint64>(extSize, data.size()));
    }

    int retries = 0;
    while (offset + 10 <= data.size() && retries <= 16) {
        TByteReader r(data, offset, 10);
        const QByteArray id = r.bytes(4);
        if (!isUpperAZ(id[0]) || !isUpperAZ(id[1]) || !isUpperAZ(id[2])) {
            ++offset;
            ++retries;
            continue;
        }
        const quint32 size = version == 4 ? frameSize24(data, offset) : r.u32be();
        r.skip(4);
        const quint16 flags = r.u16be();
        const qsizetype dataStart = offset + 10;
        if (qint64(size) > data.size() - dataStart) break; // frame runs past the tag
        const QByteArray frameData = data.mid(dataStart, size);
        const QByteArray raw = version == 3 ? data.mid(offset, 10 + qsizetype(size)) : QByteArray();
        addParsedFrame(id, frameData, flags, version, raw);
        offset = dataStart + qsizetype(size);
        retries = 0;
    }
}

void TId3v2Frames::readFramesStreaming(const QByteArray& body) {
    // Only reached when the tag could not be read whole: frames are taken plainly, one
    // after another, without flags or extended header.
    const int version = Tag.Version;
    qsizetype offset = 0;
    while (offset + 10 <= body.size()) {
        TByteReader r(body, offset, 10);
        const QByteArray id = r.bytes(4);
        if (!isUpperAZ(id[0]) || !isUpperAZ(id[1]) || !isUpperAZ(id[2])) break;
        const quint32 size = version == 4 ? frameSize24(body, offset) : r.u32be();
        const qsizetype dataStart = offset + 10;
        if (qint64(size) > body.size() - dataStart) break;
        addParsedFrame(id, body.mid(dataStart, size), 0, version,
                       version == 3 ? body.mid(offset, 10 + qsizetype(size)) : QByteArray());
        offset = dataStart + qsizetype(size);
    }
}

void TId3v2Frames::readFramesV22(const QByteArray& body) {
    // Flag 0x40 of version 2.2 announces a compression no one defined: nothing readable.
    if (Tag.Flags & 0x40) return;
    const QByteArray data = (Tag.Flags & 0x80) ? Id3v2RemoveUnsync(body) : body;
    qsizetype offset = 0;
    while (offset + 6 <= data.size()) {
        TByteReader r(data, offset, 6);
        const QByteArray id = r.bytes(3);
        if (!isUpperAZ(id[0])) break;
        const quint32 size = r.u24be();
        const qsizetype dataStart = offset + 6;
        if (qint64(size) > data.size() - dataStart) break;
        const TId3v2FrameKind kind = Id3v2KindOfId(id, 2);
        if (kind != frmUnknown) {
            addParsedFrame(id, data.mid(dataStart, size), 0, 2, QByteArray());
        } else if (const char* id23 = version23IdOf(id)) {
            // Not shown, but carried into the version 2.3 tag a save writes.
            addParsedFrame(QByteArray(id23), data.mid(dataStart, size), 0, 2, QByteArray());
        }
        offset = dataStart + qsizetype(size);
    }
}

void TId3v2Frames::addParsedFrame(const QByteArray& id, const QByteArray& data, quint16 flags, int version,
                                  const QByteArray& raw) {
    const TId3v2FrameKind kind = Id3v2KindOfId(id, version);
    std::unique_ptr<TId3v2Frame> frame = kind == frmAttachedPicture
                                             ? std::make_unique<TId3v2PictureFrame>(version)
                                             : std::make_unique<TId3v2Frame>(kind, version);
    frame->Header.ID = id;
    frame->Header.Size = quint32(data.size());
    frame->Header.Flags = flags;
    frame->RawFrame = raw;

    const quint8 format = quint8(flags & 0xFF);
    TByteReader r(data);
    bool opaque = false;
    QByteArray payload;
    if (version == 3) {
        const bool compressed = format & 0x80, encrypted = format & 0x40, grouped = format & 0x20;
        const quint32 inflated = compressed ? r.u32be() : 0;
        if (encrypted) r.skip(1);
        if (grouped) r.skip(1);
        payload = r.bytes(r.remaining());
        if (!r.ok() || encrypted)
            opaque = true;
        else if (compressed) {
            payload = inflateFrame(inflated, payload);
            opaque = payload.isEmpty();
        }
    } else if (version == 4) {
        const bool grouped = format & 0x40, compressed = format & 0x08, encrypted = format & 0x04,
                   unsync = format & 0x02, lengthIndicator = format & 0x01;
        if (grouped) r.skip(1);
        if (encrypted) r.skip(1);
        const quint32 inflated = lengthIndicator ? r.synchsafe32() : 0;
        payload = r.bytes(r.remaining());
        if (unsync || Unsynchronised) payload = Id3v2RemoveUnsync(payload);
        if (!r.ok() || encrypted || (compressed && !lengthIndicator))
            opaque = true;
        else if (compressed) {
            payload = inflateFrame(inflated, payload);
            opaque = payload.isEmpty();
        }
    } else {
        payload = data;
    }

    if (opaque) {
        frame->FOpaque = true;
        frame->DataBuffer = data;
        frame->FHasData = false;
    } else {
        frame->SetBuffer(payload, false);
        frame->ParseData();
    }
    AddFrame(std::move(frame));
}

void TId3v2Frames::AddFrame(std::unique_ptr<TId3v2Frame> frame) {
    if (!frame) return;
    if (frame->FrameID == frmUnknown && !KeepAllFrames) return;
    if (frame->FrameID == frmAttachedPicture) {
        frame->FHasData = frame->DataSize() > 0;
        if (frame->DataSize() + static_cast<TId3v2PictureFrame*>(frame.get())->Picture.PData.size() > 4)
            ++PictureCount;
    } else if (frame->FrameID == frmGEOB) {
        frame->FHasData = frame->DataSize() > 0;
    }
    Frames.push_back(std::move(frame));
}

bool TId3v2Frames::HasFrame(TId3v2FrameKind kind) const {
    for (const auto& f : Frames)
        if (f->FrameID == kind) return true;
    return false;
}

TId3v2Frame* TId3v2Frames::GetFrame(TId3v2FrameKind kind, const QString& description) {
    for (const auto& f : Frames)
        if (f->FrameID == kind && f->FDescription == description) return f.get();
    std::unique_ptr<TId3v2Frame> frame = kind == frmAttachedPicture ? std::make_unique<TId3v2PictureFrame>(3)
                                                                    : std::make_unique<TId3v2Frame>(kind, 3);
    frame->FDescription = description;
    frame->Data.desc = description;
    TId3v2Frame* p = frame.get();
    Frames.push_back(std::move(frame));
    return p;
}

QString TId3v2Frames::GetFrameString(TId3v2FrameKind kind) const {
    for (const auto& f : Frames)
        if (f->FrameID == kind) return f->FValue;
    return {};
}

bool TId3v2Frames::NeedThisFrame(const TId3v2Frame& frame) const {
    if (frame.FOpaque) {
        // Undecodable data can only go back in the form it came in.
        return frame.writesRaw();
    }
    if (frame.FrameID == frmUnknown) return KeepAllFrames;
    return KeepEmptyFields || frame.FHasData;
}

qint64 TId3v2Frames::GetFramesSize() const {
    qint64 total = 0;
    for (const auto& f : Frames)
        if (NeedThisFrame(*f)) total += f->GetWriteSize();
    return total;
}

qint64 TId3v2Frames::BuildHeader(QByteArray& header) {
    const qint64 framesSize = GetFramesSize();
    if (!Valid || Tag.TagSize < framesSize + 10) {
        Tag.NeedRewrite = true;
        Tag.PaddingSize = framesSize < 4086 ? 4086 - framesSize : 1024;
    } else {
        Tag.NeedRewrite = false;
        Tag.PaddingSize = Tag.TagSize - framesSize - 10;
        if (Tag.PaddingSize > 4095) {
            Tag.PaddingSize = 1024;
            Tag.NeedRewrite = true;
        }
    }
    TByteWriter w;
    w.bytes("ID3");
    w.u8(3);
    w.u8(0);
    w.u8(0);
    w.synchsafe32(quint32(framesSize + Tag.PaddingSize));
    header = w.data();
    return framesSize + Tag.PaddingSize + 10;
}

QByteArray TId3v2Frames::SaveFrames() const {
    QByteArray out;
    // Lyrics and pictures last: small text frames stay together at the front.
    for (const auto& f : Frames)
        if (NeedThisFrame(*f) && f->FrameID != frmUnsyncLyricis && f->FrameID != frmAttachedPicture)
            f->Save(out);
    for (const auto& f : Frames)
        if (NeedThisFrame(*f) && (f->FrameID == frmUnsyncLyricis || f->FrameID == frmAttachedPicture))
            f->Save(out);
    return out;
}

bool TId3v2Frames::SaveToFile(const QString& FileName, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    QByteArray header;
    const qint64 total = BuildHeader(header);
    if (total - 10 > 0x0FFFFFFF) return fail(QStringLiteral("The ID3v2 tag would exceed 256 MB"));
    QByteArray buffer = header;
    buffer.append(SaveFrames());
    buffer.append(QByteArray(Tag.PaddingSize, '\0'));
    if (buffer.size() != total) return fail(QStringLiteral("Internal error: ID3v2 tag size mismatch"));

    if (!Tag.NeedRewrite) {
        // Exactly the old tag's space is overwritten; the length of the file stays.
        QFile f(FileName);
        if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return fail(QStringLiteral("Cannot open %1: %2").arg(FileName, f.errorString()));
        if (f.size() < total)
            return fail(QStringLiteral("%1 changed while it was being saved").arg(FileName));
        if (!f.seek(0) || f.write(buffer) != buffer.size() || !f.flush())
            return fail(QStringLiteral("Cannot write %1: %2").arg(FileName, f.errorString()));
        return true;
    }

    TFileRewrite rw(FileName);
    if (!rw.open()) return fail(rw.errorString());
    const qint64 audioStart = Valid ? Tag.TagSize : 0;
    if (audioStart > rw.originalSize()) {
        rw.abort();
        return fail(QStringLiteral("%1 changed while it was being saved").arg(FileName));
    }
    if (!rw.write(buffer) || !rw.copyRestOfOriginal(audioStart) || !rw.commit()) {
        const QString text = rw.errorString();
        rw.abort();
        return fail(text);
    }
    return true;
}
