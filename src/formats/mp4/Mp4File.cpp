#include "formats/mp4/Mp4File.h"

#include "model/ByteReader.h"
#include "model/FileRewrite.h"
#include "model/Genres.h"
#include "model/TextEdit.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

// Real files nest about eight levels deep; anything far beyond that is crafted.
constexpr int kMaxDepth = 24;
// Bounds the walk's memory on files made of millions of tiny atoms.
constexpr int kMaxAtoms = 200000;
// The movie header is read whole when the file is written; refuse absurd ones.
constexpr quint64 kMaxMoovSize = quint64(256) * 1024 * 1024;
constexpr qint64 kChunk = 64 * 1024;

const QByteArray kFreeFormMean = QByteArrayLiteral("com.apple.iTunes");

QByteArray readAt(QIODevice& dev, quint64 pos, quint64 n) {
    const quint64 size = quint64(dev.size());
    if (pos > size || n > size - pos) return {};
    if (n == 0) return QByteArray("");
    if (!dev.seek(qint64(pos))) return {};
    QByteArray r = dev.read(qint64(n));
    if (quint64(r.size()) != n) return {};
    return r;
}

bool isContainer(const QByteArray& t) {
    static const char* const kTypes[] = {"moov", "trak", "tref", "edts", "mdia", "minf", "dinf",
                                         "stbl", "mvex", "moof", "traf", "mfra", "ipro", "sinf",
                                         "xml ", "bxml", "udta", "ilst", "meta"};
    for (const char* c : kTypes)
        if (t == c) return true;
    return false;
}

// A `meta` atom is a full box (4 version/flag bytes before its children) in the ISO
// format, but QuickTime writes it as a plain container; tell the two apart by looking
// for a child type where a full box would have the first child's size.
quint32 metaSkip(QIODevice& dev, quint64 body, quint64 end) {
    if (end - body < 8) return 4;
    const QByteArray probe = readAt(dev, body + 4, 4);
    return (probe == "hdlr" || probe == "ilst") ? 0 : 4;
}

void walk(QIODevice& dev, quint64 start, quint64 end, int depth, int parent, QList<TMp4Atom>& out) {
    quint64 pos = start;
    while (end >= pos && end - pos >= 8 && out.size() < kMaxAtoms) {
        const QByteArray head = readAt(dev, pos, 8);
        if (head.size() != 8) return;
        TByteReader r(head);
        TMp4Atom a;
        a.size = r.u32be();
        a.type = r.bytes(4);
        a.pos = pos;
        a.depth = depth;
        a.parent = parent;
        if (a.size == 1) {
            const QByteArray large = readAt(dev, pos + 8, 8);
            if (large.size() != 8 || end - pos < 16) return;
            a.size = TByteReader(large).u64be();
            a.headerSize = 16;
        } else if (a.size == 0) {
            a.size = end - pos;
        }
        if (a.type == "uuid") {
            a.extType = readAt(dev, pos + a.headerSize, 16);
            if (a.extType.size() != 16) return;
            a.headerSize += 16;
        }
        // An atom that does not fit its parent ends the walk of this level.
        if (a.size < a.headerSize || a.size > end - pos) return;
        const int index = int(out.size());
        out.append(a);
        const bool parentIsIlst = parent >= 0 && out[parent].type == "ilst";
        const bool descend = a.size > 8 && depth + 1 < kMaxDepth &&
                             (isContainer(a.type) || (parentIsIlst && TMp4File::IsItemAtom(a.type)));
        if (descend) {
            quint64 body = a.bodyPos();
            if (a.type == "meta") body += metaSkip(dev, body, a.end());
            if (body <= a.end()) walk(dev, body, a.end(), depth + 1, index, out);
        }
        pos += a.size;
    }
}

int childOf(const QList<TMp4Atom>& atoms, int parent, const char* type) {
    for (int i = parent + 1; i < atoms.size(); ++i) {
        if (atoms[i].parent == parent && atoms[i].type == type) return i;
        // Children follow their parent directly; stop once the walk left its subtree.
        if (parent >= 0 && atoms[i].depth <= atoms[parent].depth) break;
    }
    return -1;
}

int topLevel(const QList<TMp4Atom>& atoms, const char* type) {
    for (int i = 0; i < atoms.size(); ++i)
        if (atoms[i].parent == -1 && atoms[i].type == type) return i;
    return -1;
}

QList<int> childrenOf(const QList<TMp4Atom>& atoms, int parent) {
    QList<int> r;
    for (int i = parent + 1; i < atoms.size(); ++i) {
        if (atoms[i].depth <= atoms[parent].depth) break;
        if (atoms[i].parent == parent) r.append(i);
    }
    return r;
}

quint64 bigEndian(const QByteArray& bytes) {
    quint64 v = 0;
    for (char c : bytes) v = (v << 8) | quint8(c);
    return v;
}

QByteArray atomBytes(const char* type, const QByteArray& body) {
    TByteWriter w;
    w.u32be(quint32(8 + body.size()));
    w.bytes(QByteArray(type, 4));
    w.bytes(body);
    return w.data();
}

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

// Expandable descriptor length of ISO/IEC 14496-1: up to four bytes of seven bits.
bool descriptorLength(TByteReader& r, quint32& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
        const quint8 b = r.u8();
        if (!r.ok()) return false;
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return true;
}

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
    if (r.u8() != 3 || !descriptorLength(r, len)) return res;
    r.skip(2); // ES_ID
    const quint8 flags = r.u8();
    if (flags & 0x80) r.skip(2);
    if (flags & 0x40) r.skip(r.u8());
    if (flags & 0x20) r.skip(2);
    if (!r.ok()) return res;
    if (r.u8() != 4 || !descriptorLength(r, len)) return res;
    res.objectType = r.u8();
    r.skip(1 + 3 + 4); // stream type, buffer size, maximum bit rate
    const quint32 avg = r.u32be();
    if (!r.ok()) {
        return res;
    }
    res.avgBitRate = avg;
    if (r.u8() != 5 || !descriptorLength(r, len) || !r.ok()) return res;
    const qsizetype n = std::min<qsizetype>(qsizetype(len), r.remaining());
    res.specificInfo = r.bytes(n);
    res.reachedSpecific = true;
    return res;
}

bool isOneOf(const QByteArray& atom, std::initializer_list<const char*> list) {
    for (const char* c : list)
        if (atom == c) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------

const QList<TMp4File::TNamedAtom>& TMp4File::NamedAtoms() {
    // "\251" is the byte 0xA9 (octal, so a following hex letter is not swallowed).
    static const QList<TNamedAtom> table = {
        {"TITLE", "\251nam"},       {"ARTIST", "\251ART"},
        {"COMPOSER", "\251wrt"},    {"ALBUM", "\251alb"},
        {"YEAR", "\251day"},        {"COMMENT", "\251cmt"},
        {"GENRE", "\251gen"},       {"_GENRE", "gnre"},
        {"TRACK", "trkn"},          {"CONTENTGROUP", "\251grp"},
        {"DISC", "disk"},           {"COMPILATION", "cpil"},
        {"LYRICS", "\251lyr"},      {"BPM", "tmpo"},
        {"COPYRIGHT", "cprt"},      {"CONTENTRATING", "rtng"},
        {"ALBUMARTIST", "aART"},    {"MEDIATYPE", "stik"},
        {"DESCRIPTION", "desc"},    {"LONGDESCRIPTION", "ldes"},
        {"TVNETWORK", "tvnn"},      {"TVSHOW", "tvsh"},
        {"TVEPISODE", "tven"},      {"TVSEASON", "tvsn"},
        {"TVEPISODENUM", "tves"},   {"PODCAST", "pcst"},
        {"PODCASTKEYWORD", "keyw"}, {"PODCASTCATEGORY", "catg"},
        {"PODCASTURL", "purl"},     {"PODCASTID", "egid"},
        {"_PURCHASEDATE", "purd"},  {"GAPLESS", "pgap"},
        {"TITLESORT", "sonm"},      {"ALBUMSORT", "soal"},
        {"ARTISTSORT", "soar"},     {"ALBUMARTISTSORT", "soaa"},
        {"COMPOSERSORT", "soco"},   {"TVSHOWSORT", "sosn"},
        {"_TOOL", "\251too"},
    };
    return table;
}

bool TMp4File::IsItemAtom(const QByteArray& type) {
    if (type.size() != 4) return false;
    for (const TNamedAtom& n : NamedAtoms())
        if (type == n.atom) return true;
    return isOneOf(type, {"covr", "hdvd", "apID", "akID", "sfID", "cnID", "atID", "plID", "geID", "cmID",
                          "xid ", "----"});
}

QByteArray TMp4File::EncodeValue(const QByteArray& atom, const QString& value) {
    auto number = [](const QString& text, qint64 fallback, qint64 max) -> qint64 {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        return (ok && v >= 0 && v <= max) ? v : fallback;
    };
    TByteWriter w;
    if (atom == "trkn" || atom == "disk") {
        qint64 n = 0, total = 0;
        if (value.contains(u'/')) {
            n = number(ExtractWord(1, value, QStringLiteral("/")), 0, 0xFFFF);
            total = number(ExtractWord(2, value, QStringLiteral("/")), 0, 0xFFFF);
        } else {
            n = number(value, 0, 0xFFFF);
        }
        w.u32be(0);
        w.u32be(0);
        w.u16be(0);
        w.u16be(quint16(n));
        w.u16be(quint16(total));
        w.u16be(0);
    } else if (atom == "gnre") {
        w.u32be(0);
        w.u32be(0);
        w.u16be(quint16(number(value, 0, 0xFFFF)));
    } else if (atom == "tmpo") {
        w.u32be(21);
        w.u32be(0);
        w.u16be(quint16(number(value, 0, 0xFFFF)));
    } else if (isOneOf(atom, {"cpil", "rtng", "stik", "pcst", "pgap"})) {
        w.u32be(21);
        w.u32be(0);
        w.u8(quint8(number(value, 1, 0xFF)));
    } else if (atom == "tvsn" || atom == "tves") {
        w.u32be(21);
        w.u32be(0);
        w.u32be(quint32(number(value, 1, 0xFFFFFFFFLL)));
    } else {
        w.u32be(1);
        w.u32be(0);
        w.bytes(value.toUtf8());
    }
    return w.data();
}

QString TMp4File::DecodeValue(const QByteArray& atom, const QByteArray& data) {
    if (data.size() < 8) return {};
    TByteReader r(data);
    const quint32 valueType = r.u32be();
    const QByteArray payload = data.mid(8);
    TByteReader p(payload);
    switch (valueType) {
    case 0:
        if (atom == "trkn" || atom == "disk") {
            p.skip(2);
            const quint16 n = p.u16be();
            const quint16 total = p.u16be();
            if (!p.ok()) return {};
            return total ? QStringLiteral("%1/%2").arg(n).arg(total) : QString::number(n);
        }
        if (atom == "gnre") {
            const quint16 g = p.u16be();
            return p.ok() ? QString::number(g) : QString();
        }
        return {};
    case 1:
        return QString::fromUtf8(payload);
    case 21:
        // Writers disagree on the width of these integers; the payload length tells.
        if (isOneOf(atom, {"tmpo", "cpil", "pcst", "rtng", "stik", "pgap", "tvsn", "tves"})) {
            if (payload.size() == 1 || payload.size() == 2 || payload.size() == 4 || payload.size() == 8)
                return QString::number(bigEndian(payload));
        }
        return {};
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------

TMp4File::TMp4File() {
    Reset();
}

TMp4File::~TMp4File() = default;

void TMp4File::Reset() {
    FTagList.clear();
    FOtherItems.clear();
    FAtoms.clear();
    Pictures.clear();
    PictureUpdated = false;
    FFileSize = 0;
    FValid = false;
    FValidMeta = false;
    FVersion.clear();
    FVType.clear();
    FChannels = 0;
    FDuration = 0;
    FBitRate = 0;
    FSampleRate = 0;
    FSamples = 0;
    FBits = 0;
}

bool TMp4File::Locate(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        Reset();
        return false;
    }
    return Locate(f);
}

bool TMp4File::Locate(QIODevice& source) {
    Reset();
    if (!source.isOpen() || source.isSequential()) return false;
    FFileSize = source.size();
    walk(source, 0, quint64(FFileSize), 0, -1, FAtoms);
    FValid = !FAtoms.isEmpty() && FAtoms[0].type == "ftyp";
    if (!FValid) return false;

    const int moov = topLevel(FAtoms, "moov");
    const int udta = moov >= 0 ? childOf(FAtoms, moov, "udta") : -1;
    const int meta = udta >= 0 ? childOf(FAtoms, udta, "meta") : -1;
    const int ilst = meta >= 0 ? childOf(FAtoms, meta, "ilst") : -1;
    if (ilst >= 0) readItems(source, ilst);

    int tool = -1;
    for (int i = 0; i < FTagList.size(); ++i)
        if (FTagList[i].AtomType == "\251too") tool = i;
    FValidMeta = FTagList.size() >= 2 || (FTagList.size() == 1 && (tool < 0 || FieldValue(tool).isEmpty()));

    const TMp4Atom& ftyp = FAtoms[0];
    const QByteArray brands = readAt(source, ftyp.bodyPos(), std::min<quint64>(ftyp.bodySize(), 12));
    if (brands.size() >= 4) {
        FVersion = QString::fromLatin1(brands.left(4));
        if (brands.size() >= 12) {
            const QString desc = brandDescription(brands.mid(8, 4));
            if (!desc.isEmpty()) FVersion += QStringLiteral(" (") + desc + u')';
        }
    }

    if (moov >= 0) readAudio(source, moov);
    return FValid;
}

void TMp4File::readItems(QIODevice& source, int ilstIndex) {
    for (int idx : childrenOf(FAtoms, ilstIndex)) {
        const TMp4Atom& a = FAtoms[idx];
        TMp4Item item;
        item.AtomType = a.type;
        bool haveData = false;
        if (IsItemAtom(a.type) && a.headerSize == 8) {
            for (int c : childrenOf(FAtoms, idx)) {
                const TMp4Atom& child = FAtoms[c];
                const QByteArray body = readAt(source, child.bodyPos(), child.bodySize());
                if (child.type == "data") {
                    if (body.size() < 8) continue;
                    if (!haveData) {
                        item.Data = body;
                        item.ValueType = TByteReader(body).u32be();
                        haveData = true;
                    } else {
                        item.MoreData.append(body);
                    }
                } else if (a.type == "----" && body.size() >= 4) {
                    if (child.type == "mean") item.Mean = body.mid(4);
                    if (child.type == "name") item.Name = body.mid(4);
                }
            }
        }
        if (!haveData || (a.type == "----" && item.Name.isEmpty())) {
            // Not an item we can model: keep the atom as it stands so a save writes it back.
            const QByteArray raw = readAt(source, a.pos, a.size);
            if (!raw.isEmpty() && a.size <= 0xFFFFFFFFu) FOtherItems.append(raw);
            continue;
        }
        if (a.type == "----" && item.Mean.isEmpty()) item.Mean = kFreeFormMean;
        if (a.type == "covr") {
            QList<QByteArray> bodies{item.Data};
            bodies += item.MoreData;
            for (const QByteArray& body : bodies) {
                TEmbeddedArt art;
                art.PData = body.mid(8);
                if (art.PData.isEmpty()) continue;
                const char first = art.PData[0];
                art.MIME = quint8(first) == 0x89 ? QStringLiteral("image/png")
                           : first == 'G'        ? QStringLiteral("image/gif")
                           : first == 'B'        ? QStringLiteral("image/bmp")
                                                 : QStringLiteral("image/jpeg");
                Pictures.append(art);
            }
        }
        FTagList.append(item);
    }
}

void TMp4File::readAudio(QIODevice& source, int moovIndex) {
    for (int trak : childrenOf(FAtoms, moovIndex)) {
        if (FAtoms[trak].type != "trak") continue;
        const int mdia = childOf(FAtoms, trak, "mdia");
        const int hdlr = mdia >= 0 ? childOf(FAtoms, mdia, "hdlr") : -1;
        if (hdlr < 0) continue;
        const QByteArray handler = readAt(source, FAtoms[hdlr].bodyPos() + 8, 4);
        if (handler != "soun" || FAtoms[hdlr].bodySize() < 12) continue;

        const int minf = childOf(FAtoms, mdia, "minf");
        const int stbl = minf >= 0 ? childOf(FAtoms, minf, "stbl") : -1;
        const int stsd = stbl >= 0 ? childOf(FAtoms, stbl, "stsd") : -1;
        if (stsd < 0) {
            FValid = false;
            return;
        }
        const QByteArray desc = readAt(source, FAtoms[stsd].bodyPos(), FAtoms[stsd].bodySize());
        TByteReader d(desc);
        d.skip(4);
        if (d.u32be() != 1 || !d.ok()) {
            FValid = false;
            return;
        }
        // Offsets into the stsd body: the first sample entry starts at 8.
        d.seek(8);
        const quint32 entrySize = d.u32be();
        const QByteArray type = d.bytes(4);
        d.seek(32);
        FChannels = d.u16be();
        FBits = d.u16be();
        d.seek(40);
        FSampleRate = qint32(d.u32be() >> 16);
        if (!d.ok()) {
            FValid = false;
            return;
        }
        const qsizetype entryEnd = std::min<qsizetype>(desc.size(), 8 + qsizetype(entrySize));

        if (type.isEmpty() || type == QByteArray(4, '\0'))
            FVType = QStringLiteral("Unknown");
        else if (type == "samr")
            FVType = QStringLiteral("ARM");
        else if (type == "sawb")
            FVType = QStringLiteral("AMR-WB");
        else if (type == "drms")
            FVType = QStringLiteral("MPEG-4 DRM");
        else if (type == "alac")
            FVType = QStringLiteral("Apple Lossless audio");
        else
            FVType = QString::fromLatin1(type);

        if (type == "mp4a") {
            const qsizetype at = desc.indexOf("esds", 44);
            if (at >= 4 && at + 4 <= entryEnd) {
                FVType = QStringLiteral("QT embedded AAC");
                const quint32 esdsSize = TByteReader(desc, at - 4, 4).u32be();
                const qsizetype bodyLen =
                    std::clamp<qsizetype>(qsizetype(esdsSize) - 8, 0, entryEnd - (at + 4));
                const TEsdsResult es = parseEsds(desc.mid(at + 4, bodyLen));
                if (es.reachedSpecific && es.specificInfo.size() > 1) {
                    if (es.objectType == 0x40) {
                        FBitRate = qint32(std::lround(es.avgBitRate / 1000.0));
                        FVType = audioObjectName(quint8(es.specificInfo[0]) >> 3);
                    } else {
                        FVType = QStringLiteral("MPEG-4 (no GAConfig)");
                    }
                } else if (es.objectType >= 0) {
                    const QString name = objectTypeName(es.objectType);
                    if (!name.isEmpty()) FVType = name;
                }
            }
        }

        // Duration in the media's own time scale, which need not be the sample rate.
        const int mdhd = childOf(FAtoms, mdia, "mdhd");
        if (mdhd >= 0) {
            const QByteArray h =
                readAt(source, FAtoms[mdhd].bodyPos(), std::min<quint64>(FAtoms[mdhd].bodySize(), 32));
            TByteReader m(h);
            const quint8 version = m.u8();
            quint64 timescale = 0, duration = 0;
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
                FValid = false;
                return;
            }
            if (timescale == 0) timescale = quint64(FSampleRate);
            if (timescale && duration != 0xFFFFFFFFu && duration != ~quint64(0))
                FDuration = qint64(std::llround(double(duration) * 1000.0 / double(timescale)));
        }

        const int stsz = childOf(FAtoms, stbl, "stsz");
        if (stsz >= 0 && FAtoms[stsz].bodySize() >= 12) {
            const quint64 body = FAtoms[stsz].bodyPos();
            TByteReader s(readAt(source, body, 12));
            s.skip(4);
            const quint32 common = s.u32be();
            const quint32 count = s.u32be();
            FSamples = count;
            double total = 0;
            if (common != 0) {
                total = double(common) * count;
            } else if (FBitRate == 0) {
                const quint64 entries = std::min<quint64>(count, (FAtoms[stsz].bodySize() - 12) / 4);
                for (quint64 done = 0; done < entries;) {
                    const quint64 n = std::min<quint64>(entries - done, kChunk / 4);
                    const QByteArray block = readAt(source, body + 12 + done * 4, n * 4);
                    if (block.isEmpty()) break;
                    TByteReader b(block);
                    for (quint64 i = 0; i < n; ++i) total += b.u32be();
                    done += n;
                }
            }
            if (FBitRate == 0 && FDuration > 0)
                FBitRate = qint32(std::lround(total * 8.0 / double(FDuration)));
        }
        return; // the first sound track describes the file
    }
}

// ---------------------------------------------------------------------------------------

int TMp4File::findItem(const QByteArray& atom, const QString& name) const {
    for (int i = 0; i < FTagList.size(); ++i) {
        const TMp4Item& it = FTagList[i];
        if (it.AtomType != atom) continue;
        if (atom == "----" && QString::fromUtf8(it.Name).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        return i;
    }
    return -1;
}

QString TMp4File::FieldID(int index) const {
    if (index < 0 || index >= FTagList.size()) return {};
    const TMp4Item& it = FTagList[index];
    if (it.AtomType == "----") return QString::fromUtf8(it.Name).trimmed();
    for (const TNamedAtom& n : NamedAtoms())
        if (it.AtomType == n.atom) return QString::fromLatin1(n.name);
    return {};
}

QString TMp4File::FieldValue(int index) const {
    if (index < 0 || index >= FTagList.size()) return {};
    return DecodeValue(FTagList[index].AtomType, FTagList[index].Data);
}

int TMp4File::GetGenreID() const {
    const int i = findItem("gnre", {});
    return i < 0 ? 0 : FieldValue(i).toInt();
}

void TMp4File::DeleteTag(int index) {
    if (index >= 0 && index < FTagList.size()) FTagList.removeAt(index);
}

void TMp4File::SetTagsByNameString(const QByteArray& atom, const QString& name, const QString& value) {
    const QByteArray type = name.isEmpty() ? atom : QByteArray("----");
    const QString key = name.trimmed();
    const int found = findItem(type, key);
    if (found >= 0) {
        // Later duplicates of the same item would read back as a second value: drop them.
        for (int i = int(FTagList.size()) - 1; i > found; --i)
            if (FTagList[i].AtomType == type &&
                (type != "----" ||
                 QString::fromUtf8(FTagList[i].Name).trimmed().compare(key, Qt::CaseInsensitive) == 0))
                FTagList.removeAt(i);
        if (value.isEmpty()) {
            DeleteTag(found);
            return;
        }
        TMp4Item& it = FTagList[found];
        it.Data = EncodeValue(type, value);
        it.ValueType = TByteReader(it.Data).u32be();
        it.MoreData.clear();
        return;
    }
    if (value.isEmpty()) return;
    TMp4Item it;
    it.AtomType = type;
    it.Data = EncodeValue(type, value);
    it.ValueType = TByteReader(it.Data).u32be();
    if (type == "----") {
        it.Mean = kFreeFormMean;
        it.Name = key.toUtf8();
    }
    FTagList.append(it);
}

void TMp4File::SetField(const QString& name, const QString& value) {
    const QString upper = name.toUpper();
    if (upper == QLatin1String("GENRE")) {
        const QStringList& genres = GenreList();
        int match = -1;
        for (int i = 0; i < genres.size(); ++i)
            if (genres[i] == value) match = i;
        if (match >= 0 && !value.isEmpty()) {
            SetTagsByNameString("gnre", {}, QString::number(match + 1));
            SetTagsByNameString("\251gen", {}, {});
        } else {
            SetTagsByNameString("\251gen", {}, value);
            SetTagsByNameString("gnre", {}, {});
        }
        return;
    }
    for (const TNamedAtom& n : NamedAtoms()) {
        if (upper == QLatin1String(n.name)) {
            SetTagsByNameString(n.atom, {}, value);
            return;
        }
    }
    SetTagsByNameString({}, upper, value);
}

// ---------------------------------------------------------------------------------------

namespace {

struct TPatch {
    quint64 pos; // in the original file
    int width;   // 4 or 8
    quint64 value;
};

bool failWith(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Rewrites the size field of an atom whose header sits at `pos` in `buf`.
bool patchSize(QByteArray& buf, const TMp4Atom& a, quint64 newSize) {
    TByteWriter w;
    if (a.headerSize >= 16 && TByteReader(buf, qsizetype(a.pos), 4).u32be() == 1) {
        w.u64be(newSize);
        buf.replace(qsizetype(a.pos) + 8, 8, w.data());
        return true;
    }
    if (newSize > 0xFFFFFFFFu) return false;
    w.u32be(quint32(newSize));
    buf.replace(qsizetype(a.pos), 4, w.data());
    return true;
}

// Adds `delta` to every chunk offset at or beyond `threshold` in the stco/co64 tables of
// every track of a movie atom held in memory.
bool shiftChunkOffsets(QByteArray& moov, quint64 threshold, qint64 delta, QString* error) {
    QBuffer buf(&moov);
    buf.open(QIODevice::ReadOnly);
    QList<TMp4Atom> atoms;
    walk(buf, 0, quint64(moov.size()), 0, -1, atoms);
    buf.close();
    for (const TMp4Atom& a : atoms) {
        const bool is32 = a.type == "stco";
        if (!is32 && a.type != "co64") continue;
        // Only the tables of the sample tables of tracks: stbl < minf < mdia < trak.
        const int stbl = a.parent;
        if (stbl < 0 || atoms[stbl].type != "stbl") continue;
        const int width = is32 ? 4 : 8;
        TByteReader r(moov, qsizetype(a.bodyPos()), qsizetype(a.bodySize()));
        r.skip(4);
        const quint64 count =
            std::min<quint64>(r.u32be(), quint64(std::max<qsizetype>(r.remaining(), 0)) / width);
        if (!r.ok()) continue;
        for (quint64 i = 0; i < count; ++i) {
            const qsizetype at = r.pos();
            const quint64 v = is32 ? r.u32be() : r.u64be();
            if (v < threshold) continue;
            const quint64 nv = quint64(qint64(v) + delta);
            TByteWriter w;
            if (is32) {
                if (nv > 0xFFFFFFFFu)
                    return failWith(error, QStringLiteral("A chunk offset no longer fits 32 bits"));
                w.u32be(quint32(nv));
            } else {
                w.u64be(nv);
            }
            moov.replace(at, width, w.data());
        }
    }
    return true;
}

// Absolute offsets outside the movie atom that move with the data: the base data offsets
// of movie fragments and the fragment offsets of the random access table.
void collectFragmentPatches(QIODevice& dev, const QList<TMp4Atom>& atoms, quint64 threshold, qint64 delta,
                            QList<TPatch>& patches) {
    for (const TMp4Atom& a : atoms) {
        if (a.pos < threshold) continue;
        if (a.type == "tfhd") {
            TByteReader r(readAt(dev, a.bodyPos(), std::min<quint64>(a.bodySize(), 16)));
            const quint32 flags = r.u32be() & 0xFFFFFF;
            r.skip(4);
            const quint64 base = r.u64be();
            if ((flags & 1) && r.ok() && base >= threshold)
                patches.append({a.bodyPos() + 8, 8, quint64(qint64(base) + delta)});
        } else if (a.type == "tfra") {
            TByteReader r(readAt(dev, a.bodyPos(), std::min<quint64>(a.bodySize(), 16)));
            const quint8 version = r.u8();
            r.skip(3 + 4);
            const quint32 sizes = r.u32be();
            const quint32 count = r.u32be();
            if (!r.ok()) continue;
            const int fieldWidth = version == 1 ? 8 : 4;
            const quint64 entrySize =
                2 * fieldWidth + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
            const quint64 entries = std::min<quint64>(count, (a.bodySize() - 16) / entrySize);
            for (quint64 i = 0; i < entries; ++i) {
                const quint64 at = a.bodyPos() + 16 + i * entrySize + fieldWidth;
                const quint64 v = bigEndian(readAt(dev, at, quint64(fieldWidth)));
                if (v >= threshold) patches.append({at, fieldWidth, quint64(qint64(v) + delta)});
            }
        }
    }
}

} // namespace

bool TMp4File::SaveToFile(const QString& fileName, QString* error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return failWith(error, QStringLiteral("Cannot open the file"));
    QList<TMp4Atom> atoms;
    walk(file, 0, quint64(file.size()), 0, -1, atoms);
    if (atoms.isEmpty() || atoms[0].type != "ftyp") return failWith(error, QStringLiteral("Not an MP4 file"));
    if (readAt(file, atoms[0].bodyPos(), 4) == "qt  ")
        return failWith(error, QStringLiteral("QuickTime movies are not written"));
    const int moovIndex = topLevel(atoms, "moov");
    if (moovIndex < 0) return failWith(error, QStringLiteral("The file has no movie atom"));
    const TMp4Atom moovAtom = atoms[moovIndex];
    if (moovAtom.size > kMaxMoovSize) return failWith(error, QStringLiteral("The movie atom is too large"));
    QByteArray moov = readAt(file, moovAtom.pos, moovAtom.size);
    if (quint64(moov.size()) != moovAtom.size)
        return failWith(error, QStringLiteral("Cannot read the movie atom"));

    // The movie atom on its own, with positions relative to its start.
    QList<TMp4Atom> inner;
    {
        QBuffer buf(&moov);
        buf.open(QIODevice::ReadOnly);
        walk(buf, 0, quint64(moov.size()), 0, -1, inner);
    }
    if (inner.isEmpty() || inner[0].type != "moov")
        return failWith(error, QStringLiteral("Cannot read the movie atom"));
    const int udta = childOf(inner, 0, "udta");
    const int meta = udta >= 0 ? childOf(inner, udta, "meta") : -1;

    if (PictureUpdated) {
        int first = -1;
        for (int i = int(FTagList.size()) - 1; i >= 0; --i) {
            if (FTagList[i].AtomType != "covr") continue;
            first = i;
            FTagList.removeAt(i);
        }
        QList<QByteArray> bodies;
        for (const TEmbeddedArt& art : Pictures) {
            if (!art.HasData()) continue;
            TByteWriter w;
            w.u32be(art.MIME.compare(QLatin1String("image/png"), Qt::CaseInsensitive) == 0 ? 14 : 13);
            w.u32be(0);
            w.bytes(art.PData);
            bodies.append(w.data());
        }
        if (!bodies.isEmpty()) {
            TMp4Item cover;
            cover.AtomType = "covr";
            cover.Data = bodies.takeFirst();
            cover.ValueType = TByteReader(cover.Data).u32be();
            cover.MoreData = bodies;
            FTagList.insert(first >= 0 ? std::min<int>(first, int(FTagList.size())) : int(FTagList.size()),
                            cover);
        }
    }

    // The new item list.
    QByteArray ilst;
    for (const TMp4Item& it : FTagList) {
        QByteArray body;
        if (it.AtomType == "----") {
            body += atomBytes("mean", QByteArray(4, '\0') + (it.Mean.isEmpty() ? kFreeFormMean : it.Mean));
            body += atomBytes("name", QByteArray(4, '\0') + it.Name);
        }
        body += atomBytes("data", it.Data);
        for (const QByteArray& more : it.MoreData) body += atomBytes("data", more);
        if (quint64(body.size()) + 8 > 0xFFFFFFFFu)
            return failWith(error, QStringLiteral("An item is too large"));
        ilst += atomBytes(it.AtomType.constData(), body);
    }
    for (const QByteArray& raw : FOtherItems) ilst += raw;

    TByteWriter m;
    m.u32be(0);
    m.bytes("meta");
    m.u32be(0);
    m.u32be(34);
    m.bytes("hdlr");
    m.u32be(0);
    m.u32be(0);
    m.bytes("mdir");
    m.bytes("appl");
    m.zeros(8 + 2);
    m.bytes(atomBytes("ilst", ilst));
    bool oldHadFree = false;
    quint64 oldMetaSize = 0;
    if (meta >= 0) {
        oldMetaSize = inner[meta].size;
        // Children we do not rebuild (other than the handler, the list and padding) stay.
        for (int c : childrenOf(inner, meta)) {
            const QByteArray& t = inner[c].type;
            if (t == "free") oldHadFree = true;
            if (t == "hdlr" || t == "ilst" || t == "free") continue;
            m.bytes(moov.mid(qsizetype(inner[c].pos), qsizetype(inner[c].size)));
        }
    }
    if (oldHadFree && oldMetaSize >= quint64(m.size()) + 9) {
        const quint64 pad = oldMetaSize - quint64(m.size());
        m.u32be(quint32(pad));
        m.bytes("free");
        m.zeros(qsizetype(pad - 8));
    }
    if (quint64(m.size()) > 0xFFFFFFFFu) return failWith(error, QStringLiteral("The item list is too large"));
    m.patchU32be(0, quint32(m.size()));
    const QByteArray newMeta = m.data();

    // Put it into the movie atom and fix the enclosing sizes.
    QByteArray newMoov = moov;
    if (meta >= 0) {
        newMoov.replace(qsizetype(inner[meta].pos), qsizetype(inner[meta].size), newMeta);
        const qint64 d = qint64(newMeta.size()) - qint64(inner[meta].size);
        if (!patchSize(newMoov, inner[udta], quint64(qint64(inner[udta].size) + d)) ||
            !patchSize(newMoov, inner[0], quint64(qint64(inner[0].size) + d)))
            return failWith(error, QStringLiteral("The movie atom is too large"));
    } else if (udta >= 0) {
        newMoov.insert(qsizetype(inner[udta].end()), newMeta);
        if (!patchSize(newMoov, inner[udta], inner[udta].size + quint64(newMeta.size())) ||
            !patchSize(newMoov, inner[0], inner[0].size + quint64(newMeta.size())))
            return failWith(error, QStringLiteral("The movie atom is too large"));
    } else {
        newMoov.append(atomBytes("udta", newMeta));
        if (!patchSize(newMoov, inner[0], inner[0].size + 8 + quint64(newMeta.size())))
            return failWith(error, QStringLiteral("The movie atom is too large"));
    }

    // Everything behind the movie atom moves by the change of its size.
    const qint64 delta = qint64(newMoov.size()) - qint64(moovAtom.size);
    const quint64 threshold = moovAtom.end();
    QList<TPatch> patches;
    if (delta != 0) {
        if (!shiftChunkOffsets(newMoov, threshold, delta, error)) return false;
        collectFragmentPatches(file, atoms, threshold, delta, patches);
        std::sort(patches.begin(), patches.end(),
                  [](const TPatch& a, const TPatch& b) { return a.pos < b.pos; });
    }
    file.close();

    if (delta == 0) {
        // Same size: the new movie atom goes straight over the old one.
        QFile out(fileName);
        if (!out.open(QIODevice::ReadWrite))
            return failWith(error, QStringLiteral("Cannot open the file for writing"));
        if (!out.seek(qint64(moovAtom.pos)) || out.write(newMoov) != newMoov.size() || !out.flush())
            return failWith(error, QStringLiteral("Cannot write the file: ") + out.errorString());
        return true;
    }

    TFileRewrite rw(fileName);
    if (!rw.open()) return failWith(error, rw.errorString());
    bool ok = rw.copyFromOriginal(0, qint64(moovAtom.pos)) && rw.write(newMoov);
    quint64 cur = threshold;
    for (const TPatch& p : patches) {
        if (!ok || p.pos < cur) continue;
        ok = rw.copyFromOriginal(qint64(cur), qint64(p.pos - cur));
        TByteWriter w;
        if (p.width == 8)
            w.u64be(p.value);
        else if (p.value <= 0xFFFFFFFFu)
            w.u32be(quint32(p.value));
        else
            ok = false;
        ok = ok && rw.write(w.data());
        cur = p.pos + quint64(p.width);
    }
    ok = ok && rw.copyRestOfOriginal(qint64(cur)) && rw.commit();
    if (!ok) {
        const QString text =
            rw.errorString().isEmpty() ? QStringLiteral("Cannot write the file") : rw.errorString();
        rw.abort();
        return failWith(error, text);
    }
    return true;
}

bool TMp4File::RemoveFromFile(const QString& fileName, QString* error) {
    const int tool = findItem("\251too", {});
    const QString toolValue = tool >= 0 ? FieldValue(tool) : QString();
    FTagList.clear();
    FOtherItems.clear();
    Pictures.clear();
    PictureUpdated = false;
    SetTagsByNameString("\251too", {}, toolValue);
    return SaveToFile(fileName, error);
}

std::optional<TAudioProperties> TMp4File::Properties(qint64 fileSize) const {
    if (!IsValid()) return std::nullopt;
    TAudioProperties p;
    p.Channels = Channels();
    p.SampleRate = SampleRate();
    p.LengthMs = Duration();
    p.BitrateKbps = BitRate();
    p.Mode = QString::number(Channels()) + QStringLiteral(" channels");
    p.Codec = VType();
    p.Profile = Version();
    p.Info = InfoHead(fileSize, p.LengthMs, QStringLiteral("  ") + p.Profile) + QLatin1Char('\r') + p.Codec +
             QStringLiteral("  ") + QString::number(p.SampleRate) + QStringLiteral(" Hz  Channels: ") +
             QString::number(Channels()) + QStringLiteral("  ") + QString::number(p.BitrateKbps) +
             QStringLiteral(" kbps  ");
    return p;
}
