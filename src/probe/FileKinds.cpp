#include "probe/FileKinds.h"

#include "formats/asf/AsfFile.h"
#include "formats/flac/FlacFile.h"
#include "formats/mp4/Mp4File.h"
#include "formats/ogg/OggFile.h"
#include "streams/AacStream.h"
#include "streams/MonkeyStream.h"
#include "streams/MpegStream.h"
#include "streams/MusepackStream.h"
#include "streams/OptimFrogStream.h"
#include "streams/TtaStream.h"
#include "streams/WavPackStream.h"

#include <QHash>
#include <QStringList>
#include <algorithm>
#include <cstring>

namespace {

template <class T> std::unique_ptr<TFormatParser> make() {
    return std::make_unique<T>();
}

using H = THeadTail;
constexpr TOwnTag kNone = TOwnTag::None;

const TFileKind kKinds[] = {
    // name, extensions, parser, own tag, its name in the tag list, the head or tail tag it
    // is given, ID3v2 allowed, head and tail tags looked for
    {"mp3", ".mp3 .mp2 .mp1 .kls", make<TMpegStream>, kNone, "", H::Id3v2, true, true},
    {"mpp", ".mp+ .mpc .mpp", make<TMusepackStream>, kNone, "", H::Ape, false, true},
    {"ogg", ".ogg .spx .oga .ogv .opus", make<TOggFile>, TOwnTag::Ogg, " VORBIS ", H::None, false, true},
    {"ape", ".ape .mac .tak", make<TMonkeyStream>, kNone, "", H::Ape, false, true},
    {"aac", ".aac", make<TAacStream>, kNone, "", H::Ape, false, true},
    {"ofr", ".ofr .ofs", make<TOptimFrogStream>, kNone, "", H::Ape, false, true},
    {"wv", ".wv .wp", make<TWavPackStream>, kNone, "", H::Ape, false, true},
    {"flac", ".flac .fla", make<TFlacFile>, TOwnTag::Flac, " VORBIS ", H::None, false, true},
    {"tta", ".tta", make<TTtaStream>, kNone, "", H::Id3v2, true, true},
    {"mp4", ".m4a .mp4 .m4p .m4b .m4r .m4v", make<TMp4File>, TOwnTag::Mp4, " MP4 ", H::None, false, false},
    {"wma", ".wma .asf .wmv", make<TAsfFile>, TOwnTag::Asf, " WMA ", H::None, false, false},
};

// The extension with its dot, lower-cased; empty when the file name has no dot.
QString lowerExtension(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot).toLower();
}

} // namespace

const TFileKind* KindOfPath(const QString& path) {
    // Asked for every file a walk meets: the kinds by extension are built once.
    static const QHash<QString, const TFileKind*> byExtension = [] {
        QHash<QString, const TFileKind*> table;
        for (const TFileKind& k : kKinds)
            for (const QString& e :
                 QString::fromLatin1(k.Extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!table.contains(e)) table.insert(e, &k);
        return table;
    }();
    const QString ext = lowerExtension(path);
    if (ext.isEmpty()) return nullptr;
    return byExtension.value(ext, nullptr);
}

const TFileKind* KindNamed(const QString& name) {
    for (const TFileKind& k : kKinds)
        if (name == QLatin1String(k.Name)) return &k;
    return nullptr;
}

QString FileKind(const QString& path) {
    const TFileKind* k = KindOfPath(path);
    return k ? QString::fromLatin1(k->Name) : QString();
}

TTagSet TagsToWrite(const TFileKind& kind, int wm, bool hasId3v1, bool hasId3v2, bool hasApeText) {
    TTagSet t;
    if (kind.OwnTag != TOwnTag::None) return t;
    if (wm == wmAuto) {
        t.Id3v1 = hasId3v1;
        t.Id3v2 = hasId3v2;
        t.Ape = hasApeText;
        t.Fallback = kind.Preferred;
        return t;
    }
    t.Id3v1 = wm == wmID3v1 || wm == wmID3v1v2 || wm == wmAPEv2ID3v1 || wm == wmAll;
    t.Id3v2 = wm == wmID3v2 || wm == wmID3v1v2 || wm == wmAll;
    t.Ape = wm == wmAPEv2 || wm == wmAPEv2ID3v1 || wm == wmAll;
    // An ID3v2 tag is put only where it belongs; one that is already there is still edited.
    if (t.Id3v2 && !kind.Id3v2Allowed && !hasId3v2) {
        t.Id3v2 = false;
        if (!t.Ape)
            t.Note = QStringLiteral("%1 files take no ID3v2 tag; an APEv2 tag was written instead")
                         .arg(QString::fromLatin1(kind.Name).toUpper());
        t.Ape = true;
    }
    return t;
}

TTagSet TagsToRemove(const TFileKind& kind, int wm) {
    TTagSet t;
    if (!kind.HeadTailTags) return t;
    // The automatic mode removes every head and tail tag a file of the kind may carry; for kinds
    // with a tag of their own, only that tag.
    const bool automatic = wm == wmAuto && kind.OwnTag == TOwnTag::None;
    t.Id3v1 = automatic || wm == wmID3v1 || wm == wmID3v1v2 || wm == wmAPEv2ID3v1 || wm == wmAll;
    t.Id3v2 = automatic || wm == wmID3v2 || wm == wmID3v1v2 || wm == wmAll;
    t.Ape = automatic || wm == wmAPEv2 || wm == wmAPEv2ID3v1 || wm == wmAll;
    return t;
}

const TFileKind* KindOfContent(const QByteArray& start) {
    auto at = [&start](int offset, const char* magic, int length) {
        return start.size() >= offset + length &&
               std::memcmp(start.constData() + offset, magic, size_t(length)) == 0;
    };
    if (at(0, "fLaC", 4)) return KindNamed(QStringLiteral("flac"));
    if (at(0, "OggS", 4)) return KindNamed(QStringLiteral("ogg"));
    if (at(4, "ftyp", 4) || at(4, "moov", 4) || at(4, "mdat", 4)) return KindNamed(QStringLiteral("mp4"));
    if (at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return KindNamed(QStringLiteral("wma"));
    if (at(0, "MAC ", 4)) return KindNamed(QStringLiteral("ape"));
    if (at(0, "wvpk", 4)) return KindNamed(QStringLiteral("wv"));
    if (at(0, "MPCK", 4) || at(0, "MP+", 3)) return KindNamed(QStringLiteral("mpp"));
    if (at(0, "OFR ", 4)) return KindNamed(QStringLiteral("ofr"));
    if (at(0, "TTA1", 4)) return KindNamed(QStringLiteral("tta"));
    if (at(0, "ADIF", 4)) return KindNamed(QStringLiteral("aac"));
    // ADTS: a 12-bit sync with the layer bits zero (MPEG audio frames have a layer there).
    if (start.size() >= 2 && quint8(start[0]) == 0xFF && (quint8(start[1]) & 0xF6) == 0xF0)
        return KindNamed(QStringLiteral("aac"));
    return nullptr;
}
