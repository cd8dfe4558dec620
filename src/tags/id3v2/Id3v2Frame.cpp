#include "tags/id3v2/Id3v2Frame.h"
#include "model/ByteReader.h"

namespace {

// A compressed frame never holds more than this once inflated, and never more than zlib's
// best ratio allows for its compressed size; anything else is a lie in the file.
constexpr qint64 kMaxInflatedFrame = 256LL * 1024 * 1024;
constexpr qint64 kZlibMaxRatio = 1032;

// Format flags that survive a change of the content: grouping (2.3: 0x20, 2.4: 0x40).
quint16 groupFlag(int version) {
    return version >= 4 ? 0x0040 : 0x0020;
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

} // namespace

QByteArray Id3v2RemoveUnsync(const QByteArray& data) {
    QByteArray out;
    out.reserve(data.size());
    for (qsizetype i = 0; i < data.size(); ++i) {
        out.append(data[i]);
        if (quint8(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0') ++i;
    }
    return out;
}

TId3v2Frame::TId3v2Frame(const QByteArray& id, const QByteArray& content)
    : fId(id), fStored(content), fReadContent(content), fContent(content) {}

TId3v2Frame TId3v2Frame::FromTag(const QByteArray& id, quint16 flags, const QByteArray& stored, int version,
                                 bool tagUnsync) {
    TId3v2Frame f;
    f.fId = id;
    // A 2.4 tag unsynchronised as a whole is written without that flag: its frames, written
    // back as stored, say for themselves that they are unsynchronised.
    f.fFlags = version >= 4 && tagUnsync ? quint16(flags | 0x0002) : flags;
    f.fStored = stored;
    f.fVersion = version;
    const quint8 format = quint8(flags & 0xFF);
    TByteReader r(stored);
    bool readable = true;
    QByteArray content;
    if (version == 3) {
        const bool compressed = format & 0x80, encrypted = format & 0x40, grouped = format & 0x20;
        const quint32 inflated = compressed ? r.u32be() : 0;
        if (encrypted) r.skip(1);
        if (grouped) f.fGroup = r.u8();
        content = r.bytes(r.remaining());
        if (!r.ok() || encrypted)
            readable = false;
        else if (compressed) {
            content = inflateFrame(inflated, content);
            readable = !content.isEmpty();
        }
    } else {
        const bool grouped = format & 0x40, compressed = format & 0x08, encrypted = format & 0x04,
                   unsync = format & 0x02, lengthIndicator = format & 0x01;
        if (grouped) f.fGroup = r.u8();
        if (encrypted) r.skip(1);
        const quint32 inflated = lengthIndicator ? r.synchsafe32() : 0;
        content = r.bytes(r.remaining());
        if (unsync || tagUnsync) content = Id3v2RemoveUnsync(content);
        if (!r.ok() || encrypted || (compressed && !lengthIndicator))
            readable = false;
        else if (compressed) {
            content = inflateFrame(inflated, content);
            readable = !content.isEmpty();
        }
    }
    f.fReadable = readable;
    if (readable) {
        f.fReadContent = content;
        f.fContent = content;
    }
    return f;
}

void TId3v2Frame::SetContent(const QByteArray& content) {
    fContent = content;
    // An unreadable frame that gets content is changed whatever the bytes.
    fChanged = !(fReadable && content == fReadContent);
    fReadable = true;
    if (!fChanged) fContent = fReadContent;
}

QByteArray TId3v2Frame::Render(int version) const {
    QByteArray data;
    quint16 flags = fFlags;
    if (!fChanged) {
        data = fStored;
    } else {
        // Status flags stay; of the format flags only the group does.
        flags = quint16(fFlags & 0xFF00);
        if (fGroup >= 0) {
            flags |= groupFlag(fVersion);
            data.append(char(fGroup));
        }
        data.append(fContent);
    }
    TByteWriter w;
    QByteArray id = fId.left(4);
    id.append(QByteArray(4 - id.size(), ' '));
    w.bytes(id);
    if (version >= 4)
        w.synchsafe32(quint32(data.size()));
    else
        w.u32be(quint32(data.size()));
    w.u16be(flags);
    w.bytes(data);
    return w.data();
}
