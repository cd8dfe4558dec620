/*
 * Reads an ASF header object into memory and pulls the audio properties and the tag out of its
 * child objects. The header can later be rebuilt around an edited tag. Read clears all state,
 * loads the whole header (never more than the file holds) and lists its top-level objects with
 * objectsOf. Each object goes by GUID to a parse method or to the TAsfTag reader. Any structural
 * problem is stored in fProblem; WriteProblem reports it, and it stops renderHeader, WriteOwnTag
 * and OwnTagInPlace. renderHeader copies the stored objects, swaps in rendered tag objects where
 * the tag changed, and then patches the header size, the object count and the File Properties file
 * size.
 */
#include "formats/asf/AsfFile.h"

#include "formats/asf/AsfGuid.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"
#include "model/InfoText.h"
#include "model/NativeName.h"

#include <QFile>
#include <QIODevice>

namespace {

// 16-byte GUID plus 8-byte size gives 24. Every top-level object and every child of the header
// extension starts this way.
constexpr qint64 kObjectHeader = 24;    // GUID and 64-bit size
// 24 + 4-byte object count + 2 reserved bytes = 30. renderHeader later patches the size at offset
// 16 and the count at offset 24.
constexpr qint64 kPreamble = 30;        // header object: GUID, size, count, two reserved bytes
// 24 + 16-byte GUID + 2-byte word + 4-byte data size = 46. The data size sits at offset 42, where
// readHeaderExtension checks it and renderHeader patches it.
constexpr qint64 kExtensionHeader = 46; // header extension: object header, GUID, word, data size
// The header's padding objects absorb a change of its size up to this; beyond it, or when the
// header has to move anyway, it gets kNewPadding bytes of padding so later edits fit in place.
constexpr qint64 kMaxPadding = 64 * 1024;
constexpr qint64 kNewPadding = 1024;

using TTagObject = TAsfTag::TObject;

// Stores the reason only when the caller passed a place for it, so checks can end with `return
// fail(why, ...)`.
bool fail(QString* why, const QString& text) {
    if (why) *why = text;
    return false;
}

// UTF-16LE bytes to text, ending at the first zero character.
QString utf16Text(const QByteArray& bytes) {
    QString s;
    // Bytes are read in pairs and an odd trailing byte is dropped: the three bytes 41 00 42 give
    // "A".
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t c = char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        if (c == 0) break;
        s.append(QChar(c));
    }
    return s;
}

// Writes in place, low byte first; the caller must make sure the field lies inside data.
void patchU64le(QByteArray& data, qsizetype at, quint64 v) {
    for (int i = 0; i < 8; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}
void patchU32le(QByteArray& data, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Fallback name for the format tag of the first audio stream, used only when no Codec List entry
// gave a name; any other tag gives an empty codec.
QString codecNameOfFormatTag(quint16 tag) {
    switch (tag) {
    case 0x000A:
        return QStringLiteral("WMA Voice");
    case 0x0160:
        return QStringLiteral("WMA v1");
    case 0x0161:
        return QStringLiteral("WMA v2");
    case 0x0162:
        return QStringLiteral("WMA Pro");
    case 0x0163:
        return QStringLiteral("WMA Lossless");
    default:
        return {};
    }
}

// The objects of a list: (GUID, offset, size) each; false when a size runs past the list
// or the sizes do not fill it.
struct TObject {
    QByteArray Id;
    qint64 Pos = 0;
    qint64 Size = 0;
};

// Each step reads the GUID and size at pos, rejects a size under 24 or one running past end, then
// jumps by the size. Example: a 100-byte range holding objects of 40 and 50 bytes leaves 10 bytes,
// too few for another header, so pos is 90, not 100, and the result is false. Objects found before
// a failure stay in out.
bool objectsOf(const QByteArray& bytes, qint64 start, qint64 end, QList<TObject>& out) {
    qint64 pos = start;
    while (end - pos >= kObjectHeader) {
        TByteReader r(bytes, pos, kObjectHeader);
        const QByteArray id = r.bytes(16);
        const quint64 size = r.u64le();
        if (size < quint64(kObjectHeader) || size > quint64(end - pos)) return false;
        out.append({id, pos, qint64(size)});
        pos += qint64(size);
    }
    return pos == end;
}

} // namespace

void TAsfFile::reset() {
    fTag.Reset();
    fHeader.clear();
    fProblem.clear();
    fHeaderRead = false;
    fValid = false;
    fFileSize = 0;
    fTagSize = 0;
    fCodec.clear();
    fChannels = 0;
    fDuration = 0;
    fBitRate = 0;
    fSampleRate = 0;
    fMaxBitRate = 0;
    fFormatTag = 0;
    fHaveCodecName = false;
}

bool TAsfFile::ReadFile(const QString& fileName) {
    QFile f;
    // Read clears state itself, but it is never reached here, so clearing is needed to drop an
    // earlier file's data.
    if (!OpenNative(f, fileName, QIODevice::ReadOnly)) {
        reset();
        return false;
    }
    return Read(f, {});
}

bool TAsfFile::Read(QIODevice& source, const TTagBounds&) {
    // A fresh read starts from nothing: attributes of an earlier file must not survive.
    reset();
    // Read seeks twice, to 0 and then past the header, so sequential devices cannot be used.
    if (!source.isOpen() || !source.isReadable() || source.isSequential()) return false;
    fFileSize = source.size();
    if (!source.seek(0)) return false;
    const QByteArray preamble = source.read(kPreamble);
    if (preamble.size() < kPreamble) return false;
    TByteReader pre(preamble);
    if (pre.bytes(16) != TAsfGuid::Header()) return false;
    const quint64 headSize = pre.u64le();
    // A size below 30 cannot even hold the preamble just read.
    if (headSize < quint64(kPreamble)) return false;

    // Never read (or allocate) past the end of the file, whatever the header claims.
    const qint64 headLen = qint64(std::min<quint64>(headSize, quint64(fFileSize)));
    // The whole header is held in one buffer; every offset objectsOf returns is relative to it.
    fHeader = preamble + source.read(headLen - kPreamble);
    if (fHeader.size() != headLen) return false;
    // Set before the later checks, so a damaged header still exposes its tag through OwnTag, while
    // fProblem keeps it from being written.
    fHeaderRead = true;
    if (headSize > quint64(fFileSize))
        fProblem = QStringLiteral("The ASF header runs past the end of the file");

    bool metadataObject = false;
    QList<TObject> objects;
    // Objects listed before the damage are still parsed below; an earlier problem is not replaced
    // here.
    if (!objectsOf(fHeader, kPreamble, fHeader.size(), objects) && fProblem.isEmpty())
        fProblem = QStringLiteral("The ASF header is damaged: its object sizes do not add up");
    for (const TObject& o : std::as_const(objects)) {
        const QByteArray object = fHeader.mid(o.Pos, o.Size);
        if (o.Id == TAsfGuid::FileProperties()) {
            parseFileProperties(object);
        } else if (o.Id == TAsfGuid::StreamProperties()) {
            parseStreamProperties(object);
        } else if (o.Id == TAsfGuid::CodecList()) {
            parseCodecList(object);
        } else if (o.Id == TAsfGuid::ContentDescription()) {
            // The tag readers get the object body without its 24-byte header, while fTagSize
            // counts the whole object.
            fTag.ReadDescription(object.mid(kObjectHeader));
            fTagSize += o.Size;
        } else if (o.Id == TAsfGuid::ExtendedContent()) {
            fTag.ReadExtendedContent(object.mid(kObjectHeader));
            fTagSize += o.Size;
        } else if (o.Id == TAsfGuid::HeaderExtension()) {
            readHeaderExtension(object);
        } else if (o.Id == TAsfGuid::Metadata()) {
            // A top-level Metadata object is only noted; Metadata attributes are read only from
            // inside the header extension.
            metadataObject = true;
        }
    }
    if (fTag.IsDamaged() && fProblem.isEmpty())
        fProblem = QStringLiteral("The ASF header is damaged: an attribute list does not fit its object");
    // The Data object must start right at headSize; this is only checked when the header itself
    // was sound.
    if (fProblem.isEmpty()) {
        source.seek(qint64(headSize));
        if (source.read(16) != TAsfGuid::Data())
            fProblem = QStringLiteral("No ASF data object follows the header");
    }

    // A Codec List name wins; without one, format tag 0x0161 gives "WMA v2".
    if (!fHaveCodecName) fCodec = codecNameOfFormatTag(fFormatTag);
    if (metadataObject) fCodec += QStringLiteral("meta+");
    // Bits per second to kbps, truncated: 128999 gives 128.
    fBitRate = qint32(fMaxBitRate / 1000);
    // A file with no audio stream keeps fChannels at 0 and is invalid, as is one whose sample rate
    // lies outside 8000 to 96000.
    fValid = fMaxBitRate != 0 && fChannels != 0 && fSampleRate >= 8000 && fSampleRate <= 96000 &&
             fBitRate > 0 && fBitRate < 400000;
    return fValid;
}

void TAsfFile::readHeaderExtension(const QByteArray& object) {
    // The reader starts past the object header; the skipped 18 bytes are the reserved GUID and the
    // word before the data size.
    TByteReader r(object, kObjectHeader, object.size() - kObjectHeader);
    r.skip(16 + 2);
    const quint32 dataSize = r.u32le();
    QList<TObject> children;
    // The data size must equal the object size minus 46, and the children must fill that span
    // exactly. Children listed before a failure are still read below.
    if (!r.ok() || qint64(dataSize) != object.size() - kExtensionHeader ||
        !objectsOf(object, kExtensionHeader, object.size(), children)) {
        fTag.MarkDamaged();
        fProblem = QStringLiteral("The ASF header extension is damaged: its object sizes do not add up");
    }
    for (const TObject& c : std::as_const(children)) {
        if (c.Id == TAsfGuid::Metadata())
            fTag.ReadMetadata(object.mid(c.Pos + kObjectHeader, c.Size - kObjectHeader),
                              TAsfAttribute::TPlace::Metadata);
        else if (c.Id == TAsfGuid::MetadataLibrary())
            fTag.ReadMetadata(object.mid(c.Pos + kObjectHeader, c.Size - kObjectHeader),
                              TAsfAttribute::TPlace::Library);
    }
}

void TAsfFile::parseFileProperties(const QByteArray& object) {
    TByteReader r(object);
    // Fields are read at fixed offsets: play duration at 64, preroll at 80, maximum bit rate at
    // 100. An object shorter than 104 bytes fails r.ok() and sets nothing.
    r.skip(kObjectHeader + 16); // object header, file ID
    r.u64le();                  // file size
    r.skip(16);                 // creation date, data packets count
    const quint64 playDuration = r.u64le();
    r.skip(8); // send duration
    const quint64 preroll = r.u64le();
    r.skip(12); // flags, minimum and maximum data packet size
    const quint32 maxBitRate = r.u32le();
    if (!r.ok()) return;
    // Play duration counts 100-ns units and includes the preroll (milliseconds).
    const quint64 ms = playDuration / 10000 + (playDuration % 10000 >= 5000 ? 1 : 0);
    // A preroll as long as the play duration gives 0, which Properties treats as nothing to
    // describe.
    fDuration = ms > preroll ? qint64(std::min<quint64>(ms - preroll, quint64(INT64_MAX))) : 0;
    fMaxBitRate = maxBitRate;
}

void TAsfFile::parseStreamProperties(const QByteArray& object) {
    // Streams that are not audio return before fChannels is set, so a later audio stream can still
    // fill it.
    if (fChannels != 0) return; // the first audio stream describes the file
    TByteReader r(object);
    r.skip(kObjectHeader);
    if (r.bytes(16) != TAsfGuid::AudioMedia()) return;
    r.skip(38); // error correction type, time offset, data lengths, flags, reserved
    // The format tag is at offset 78: 24 + 16 + 38.
    const quint16 formatTag = r.u16le();
    const quint16 channels = r.u16le();
    const quint32 sampleRate = r.u32le();
    r.u32le(); // average bytes per second
    if (!r.ok()) return;
    fFormatTag = formatTag;
    // Clamped into the signed fields: 0xFFFF channels become 0x7FFF.
    fChannels = qint16(std::min<quint16>(channels, 0x7FFF));
    fSampleRate = qint32(std::min<quint32>(sampleRate, 0x7FFFFFFF));
}

void TAsfFile::parseCodecList(const QByteArray& object) {
    if (fHaveCodecName) return;
    TByteReader r(object);
    r.skip(kObjectHeader + 16); // object header, reserved GUID
    const quint32 count = r.u32le();
    QString first;
    bool haveFirst = false;
    // A count larger than the entries actually present stops at the end of the object.
    for (quint32 i = 0; i < count && r.ok() && !r.atEnd(); ++i) {
        const quint16 type = r.u16le();
        const quint16 nameChars = r.u16le();
        const QString name = utf16Text(r.bytes(qsizetype(nameChars) * 2));
        r.skip(qsizetype(r.u16le()) * 2); // description
        r.skip(r.u16le());                // codec information
        // A cut-short entry is not used, even as the fallback.
        if (!r.ok()) break;
        if (!haveFirst) {
            first = name;
            haveFirst = true;
        }
        // The first entry is kept as the fallback; the first type-2 entry replaces it and ends the
        // search. " Windows Media Audio Pro " becomes "WMA Pro".
        if (type == 2) { // audio codec
            first = name;
            break;
        }
    }
    if (!haveFirst) return;
    fCodec = first.trimmed().replace(QStringLiteral("Windows Media Audio"), QStringLiteral("WMA"));
    fHaveCodecName = true;
}

QString TAsfFile::WriteProblem() const {
    if (!fHeaderRead) return QStringLiteral("Not an ASF file");
    return fProblem;
}

bool TAsfFile::renderHeader(QByteArray& out, qint64 tailSize, QString* why) const {
    const QString problem = WriteProblem();
    if (!problem.isEmpty()) return fail(why, problem);
    const QString tagProblem = fTag.RenderProblem();
    if (!tagProblem.isEmpty()) return fail(why, tagProblem);

    // Each object of the tag: written as read while nothing changed it, else rendered once
    // in the place of the first of its kind (further ones are merged into it).
    auto emitObject = [this](TTagObject kind, const QByteArray& old, bool& done, QByteArray& to) {
        if (!fTag.IsChanged(kind)) {
            to += old;
            return 1;
        }
        if (done || !fTag.IsWanted(kind)) return 0;
        done = true;
        to += fTag.Render(kind);
        return 1;
    };
    // When neither Metadata nor Library changed, the extension falls into the last branch and is
    // copied byte for byte.
    const bool extensionChanged = fTag.IsChanged(TTagObject::Metadata) || fTag.IsChanged(TTagObject::Library);
    bool descriptionDone = false, contentDone = false, metadataDone = false, libraryDone = false;
    bool extensionDone = false;
    out = fHeader.left(kPreamble);
    quint32 count = 0;
    qsizetype filePropertiesAt = -1;
    QList<TObject> objects;
    // The return value is not needed here: a header whose sizes do not add up has fProblem set at
    // read and never gets past WriteProblem.
    objectsOf(fHeader, kPreamble, fHeader.size(), objects);
    for (const TObject& o : std::as_const(objects)) {
        const QByteArray object = fHeader.mid(o.Pos, o.Size);
        if (o.Id == TAsfGuid::ContentDescription()) {
            count += emitObject(TTagObject::Description, object, descriptionDone, out);
        } else if (o.Id == TAsfGuid::ExtendedContent()) {
            count += emitObject(TTagObject::ExtendedContent, object, contentDone, out);
        } else if (o.Id == TAsfGuid::Padding()) {
            continue; // all padding is gathered into one object at the end
        } else if (o.Id == TAsfGuid::HeaderExtension() && extensionChanged && !extensionDone) {
            extensionDone = true;
            // The first 46 bytes are kept as read; the size at 16 and the data size at 42 are
            // patched once the children are appended.
            QByteArray ext = object.left(kExtensionHeader);
            QList<TObject> children;
            objectsOf(object, kExtensionHeader, object.size(), children);
            for (const TObject& c : std::as_const(children)) {
                const QByteArray child = object.mid(c.Pos, c.Size);
                if (c.Id == TAsfGuid::Metadata())
                    emitObject(TTagObject::Metadata, child, metadataDone, ext);
                else if (c.Id == TAsfGuid::MetadataLibrary())
                    emitObject(TTagObject::Library, child, libraryDone, ext);
                else
                    ext += child;
            }
            // An object that changed but had no copy in the extension is appended after the other
            // children.
            if (!metadataDone && fTag.IsChanged(TTagObject::Metadata) && fTag.IsWanted(TTagObject::Metadata))
                ext += fTag.Render(TTagObject::Metadata);
            if (!libraryDone && fTag.IsChanged(TTagObject::Library) && fTag.IsWanted(TTagObject::Library))
                ext += fTag.Render(TTagObject::Library);
            patchU64le(ext, 16, quint64(ext.size()));
            patchU32le(ext, 42, quint32(ext.size() - kExtensionHeader));
            out += ext;
            ++count;
        } else {
            // Only a File Properties object of at least 48 bytes holds the file size field at 40
            // to 48. Its offset is taken before appending, so it points into out.
            if (o.Id == TAsfGuid::FileProperties() && filePropertiesAt < 0 && o.Size >= 48)
                filePropertiesAt = out.size();
            out += object;
            ++count;
        }
    }
    // Only added when no such object was read: one that was read was already handled in the loop.
    if (!descriptionDone && !fTag.WasRead(TTagObject::Description) &&
        fTag.IsWanted(TTagObject::Description)) {
        out += fTag.Render(TTagObject::Description);
        ++count;
    }
    if (!contentDone && !fTag.WasRead(TTagObject::ExtendedContent) &&
        fTag.IsWanted(TTagObject::ExtendedContent)) {
        out += fTag.Render(TTagObject::ExtendedContent);
        ++count;
    }
    if (extensionChanged && !extensionDone) {
        // A header without an extension gets one for the metadata objects.
        TByteWriter ext;
        ext.bytes(TAsfGuid::HeaderExtension());
        ext.u64le(0);
        ext.bytes(TAsfGuid::HeaderExtensionReserved());
        // Like an existing extension, its size and data size are patched after the children are
        // added.
        ext.u16le(6);
        ext.u32le(0);
        if (fTag.IsWanted(TTagObject::Metadata)) ext.bytes(fTag.Render(TTagObject::Metadata));
        if (fTag.IsWanted(TTagObject::Library)) ext.bytes(fTag.Render(TTagObject::Library));
        QByteArray bytes = ext.data();
        patchU64le(bytes, 16, quint64(bytes.size()));
        patchU32le(bytes, 42, quint32(bytes.size() - kExtensionHeader));
        out += bytes;
        ++count;
    }
    // Padding keeps the header at its old size where it can, so the edit is made in place.
    const qint64 room = qint64(fHeader.size()) - out.size();
    const qint64 padding = room == 0                                        ? 0
                           : (room >= kObjectHeader && room <= kMaxPadding) ? room
                                                                            : kNewPadding;
    if (padding > 0) {
        TByteWriter pad;
        pad.bytes(TAsfGuid::Padding());
        pad.u64le(quint64(padding));
        pad.zeros(qsizetype(padding - kObjectHeader));
        out += pad.data();
        ++count;
    }
    // Header size at 16 and object count at 24 now match the rebuilt content.
    patchU64le(out, 16, quint64(out.size()));
    patchU32le(out, 24, count);
    // The file size becomes the new header plus the bytes behind it, which the caller passes as
    // tailSize.
    if (filePropertiesAt >= 0) patchU64le(out, filePropertiesAt + 40, quint64(out.size() + tailSize));
    return true;
}

bool TAsfFile::WriteOwnTag(TFileRewrite& out, qint64 start, qint64 end, QString* why) const {
    const QString problem = WriteProblem();
    if (!problem.isEmpty()) return fail(why, problem);
    if (out.originalSize() != fFileSize)
        return fail(why, QStringLiteral("The file changed since it was read"));
    const qint64 headSize = fHeader.size();
    // The range must start at the header and end no earlier than the header and no later than the
    // file.
    if (start != 0 || end < headSize || end > fFileSize)
        return fail(why, QStringLiteral("The ASF structure does not span the range to write"));
    QFile& file = out.original();
    // Reading the header again and comparing it with fHeader catches a file that changed on disk
    // after Read.
    if (!file.seek(0) || file.read(headSize) != fHeader)
        return fail(why, QStringLiteral("The file changed since it was read"));
    QByteArray header;
    if (!renderHeader(header, end - headSize, why)) return false;
    // Behind the new header, the original bytes from headSize to end are copied unchanged.
    if (!out.write(header) || !out.copyFromOriginal(headSize, end - headSize))
        return fail(why, out.errorString().isEmpty() ? QStringLiteral("Cannot write the file")
                                                     : out.errorString());
    return true;
}

std::optional<TFormatParser::TInPlaceEdit> TAsfFile::OwnTagInPlace() const {
    QByteArray header;
    // Allowed only when the rebuilt header has exactly the old length, so it can overwrite bytes 0
    // to its size; everything after the header counts as tail.
    if (!renderHeader(header, fFileSize - fHeader.size(), nullptr) || header.size() != fHeader.size())
        return std::nullopt;
    return TInPlaceEdit{0, header};
}

std::optional<TAudioProperties> TAsfFile::Properties(qint64 fileSize) const {
    if (!IsValid() || DurationMs() <= 0) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = DurationMs();
    p.BitrateKbps = BitRate();
    // For example "2 channels".
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = Codec();
    p.Info = InfoText(fileSize, p, {{}, p.Codec, ChannelWords(Channels()), QStringLiteral("  ")});
    return p;
}
