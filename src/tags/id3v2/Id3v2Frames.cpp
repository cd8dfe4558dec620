#include "tags/id3v2/Id3v2Frames.h"
#include "model/ByteReader.h"
#include "tags/id3v2/Id3v2FrameBody.h"
#include "tags/id3v2/Id3v2KeyTable.h"

#include <QIODevice>

namespace {

// Junk bytes skipped where a frame should start before the walk gives up.
constexpr int kMaxJunk = 16;

bool isUpperAZ(char c) {
    return c >= 'A' && c <= 'Z';
}

bool plausibleId(const QByteArray& id) {
    return id.size() >= 3 && isUpperAZ(id[0]) && isUpperAZ(id[1]) && isUpperAZ(id[2]);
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
// Either way the frame is written back with a proper size.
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

} // namespace

void TId3v2Frames::Reset() {
    fFrames.clear();
    fDamage.clear();
    fSize = 0;
    fVersion = 0;
    fValid = false;
}

void TId3v2Frames::damage(const QString& why) {
    if (fDamage.isEmpty()) fDamage = why;
}

void TId3v2Frames::Read(QIODevice& device) {
    Reset();
    if (!device.isOpen() || !device.isReadable() || !device.seek(0)) return;
    const qint64 fileSize = device.size();
    const QByteArray head = device.read(10);
    if (!head.startsWith("ID3")) return;
    fValid = true;
    if (head.size() < 10) {
        damage(QStringLiteral("The ID3v2 header is cut short"));
        return;
    }
    TByteReader h(head);
    h.skip(3);
    fVersion = h.u8();
    h.skip(1); // revision
    const quint8 flags = h.u8();
    // The size bytes are taken whole: a size that breaks the 7-bit rule still gets a size, and
    // the check against the file size keeps it honest.
    qint64 bodySize = 0;
    for (int i = 0; i < 4; ++i) bodySize = (bodySize << 7) + h.u8();
    const qint64 footer = (flags & 0x10) ? 10 : 0;
    const qint64 declared = 10 + bodySize + footer;
    if (declared > fileSize)
        damage(
            QStringLiteral("The ID3v2 tag claims %1 bytes, the file holds %2").arg(declared).arg(fileSize));
    else
        fSize = declared;
    if (fVersion < 2 || fVersion > 4) {
        damage(QStringLiteral("ID3v2.%1 tags cannot be read").arg(fVersion));
        return;
    }
    const QByteArray body = device.read(qMin(bodySize, fileSize - 10));

    if (fVersion == 2) {
        // Flag 0x40 of version 2.2 announces a compression no one defined: nothing readable.
        if (flags & 0x40) {
            damage(QStringLiteral("The ID3v2.2 tag is compressed"));
            return;
        }
        readFrames22((flags & 0x80) ? Id3v2RemoveUnsync(body) : body);
        return;
    }
    // Version 2.3 unsynchronises the whole tag, frame headers included; 2.4 each frame's data.
    const QByteArray data = fVersion == 3 && (flags & 0x80) ? Id3v2RemoveUnsync(body) : body;
    qsizetype offset = 0;
    if (flags & 0x40) {
        // 2.3 counts the extended header's size without its own four bytes; 2.4 includes
        // them, synchsafe.
        TByteReader r(data);
        const quint32 plain = r.u32be();
        r.seek(0);
        const quint32 safe = r.synchsafe32();
        const qint64 size = fVersion == 3 ? qint64(plain) + 4 : qint64(safe);
        if (!r.ok() || size < (fVersion == 3 ? 10 : 6) || size > data.size()) {
            damage(QStringLiteral("The extended header of the ID3v2 tag has an impossible size"));
            return;
        }
        offset = qsizetype(size);
    }
    readFrames(data, offset, fVersion == 4 && (flags & 0x80));
}

void TId3v2Frames::readFrames(const QByteArray& data, qsizetype offset, bool tagUnsync) {
    int junk = 0;
    while (offset < data.size()) {
        // Padding: zero bytes to the end, or whatever an old tag left behind after them.
        if (data[offset] == '\0' || offset + 10 > data.size()) break;
        TByteReader r(data, offset, 10);
        const QByteArray id = r.bytes(4);
        if (!plausibleId(id)) {
            if (++junk > kMaxJunk) {
                damage(QStringLiteral("The ID3v2 tag holds unreadable bytes at offset %1").arg(10 + offset));
                break;
            }
            ++offset;
            continue;
        }
        const quint32 size = fVersion == 4 ? frameSize24(data, offset) : r.u32be();
        r.seek(offset + 8);
        const quint16 flags = r.u16be();
        const qsizetype start = offset + 10;
        if (qint64(size) > data.size() - start) {
            damage(QStringLiteral("The ID3v2 frame %1 runs past the end of the tag")
                       .arg(QString::fromLatin1(id)));
            break;
        }
        fFrames.push_back(TId3v2Frame::FromTag(id, flags, data.mid(start, size), fVersion, tagUnsync));
        offset = start + qsizetype(size);
        junk = 0;
    }
}

void TId3v2Frames::readFrames22(const QByteArray& data) {
    qsizetype offset = 0;
    while (offset < data.size()) {
        if (data[offset] == '\0' || offset + 6 > data.size()) break;
        TByteReader r(data, offset, 6);
        const QByteArray id = r.bytes(3);
        if (!isUpperAZ(id[0])) {
            damage(QStringLiteral("The ID3v2 tag holds unreadable bytes at offset %1").arg(10 + offset));
            break;
        }
        const quint32 size = r.u24be();
        const qsizetype start = offset + 6;
        if (qint64(size) > data.size() - start) {
            damage(QStringLiteral("The ID3v2 frame %1 runs past the end of the tag")
                       .arg(QString::fromLatin1(id)));
            break;
        }
        // Frames without a version 2.3 form cannot be carried into the 2.3 tag a 2.2 tag is
        // written as; they are left out.
        const QByteArray id23 = TId3v2KeyTable::Id23Of22(id);
        QByteArray content = data.mid(start, size);
        if (id == "PIC") content = TId3v2FrameBody::PictureFrom22(content);
        if (!id23.isEmpty()) fFrames.emplace_back(id23, content);
        offset = start + qsizetype(size);
    }
}

QByteArray TId3v2Frames::Render(int version) const {
    QByteArray out;
    for (const TId3v2Frame& f : fFrames) out.append(f.Render(version));
    return out;
}
