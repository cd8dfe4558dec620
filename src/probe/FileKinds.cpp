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

#include <QStringList>
#include <algorithm>

namespace {

template <class T> std::unique_ptr<TFormatParser> make() {
    return std::make_unique<T>();
}

using A = TAutoTag;
constexpr TOwnTag kNone = TOwnTag::None;

const TFileKind kKinds[] = {
    // name, extensions, parser, own tag, its name in the tag list, auto ID3v1, ID3v2, APEv2
    {"mp3", ".mp3 .mp2 .mp1 .kls", make<TMpegStream>, kNone, "", A::Always, A::Always, A::IfPresent},
    {"mpp", ".mp+ .mpc .mpp", make<TMusepackStream>, kNone, "", A::IfPresent, A::Never, A::Always},
    {"ogg", ".ogg .spx .oga .ogv .opus", make<TOggFile>, TOwnTag::Ogg, " VORBIS ", A::Never, A::Never,
     A::Never},
    {"ape", ".ape .mac .tak", make<TMonkeyStream>, kNone, "", A::IfPresent, A::Never, A::Always},
    {"aac", ".aac", make<TAacStream>, kNone, "", A::IfPresent, A::Always, A::Never},
    {"ofr", ".ofr .ofs", make<TOptimFrogStream>, kNone, "", A::IfPresent, A::Never, A::Always},
    {"wv", ".wv .wp", make<TWavPackStream>, kNone, "", A::IfPresent, A::Never, A::Always},
    {"flac", ".flac .fla", make<TFlacFile>, TOwnTag::Flac, " VORBIS ", A::Never, A::Never, A::Never},
    {"tta", ".tta", make<TTtaStream>, kNone, "", A::Always, A::Always, A::Never},
    {"mp4", ".m4a .mp4 .m4p .m4b .m4r .m4v", make<TMp4File>, TOwnTag::Mp4, " MP4 ", A::Never, A::Never,
     A::Never},
    {"wma", ".wma .asf .wmv", make<TAsfFile>, TOwnTag::Asf, " WMA ", A::Never, A::Never, A::Never},
};

// The extension with its dot, lower-cased; empty when the file name has no dot.
QString lowerExtension(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash) return {};
    return path.mid(dot).toLower();
}

bool applies(TAutoTag rule, bool present) {
    return rule == TAutoTag::Always || (rule == TAutoTag::IfPresent && present);
}

} // namespace

const TFileKind* KindOfPath(const QString& path) {
    const QString ext = lowerExtension(path);
    if (ext.isEmpty()) return nullptr;
    for (const TFileKind& k : kKinds)
        for (const QString& e : QString::fromLatin1(k.Extensions).split(QLatin1Char(' ')))
            if (ext == e) return &k;
    return nullptr;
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

TTagSet TagsToWrite(const TFileKind& kind, int wm, bool hasId3v1, bool hasApeText) {
    TTagSet t;
    if (kind.OwnTag != TOwnTag::None) return t;
    const bool automatic = wm == wmAuto;
    t.Id3v1 = wm == wmID3v1 || wm == wmID3v1v2 || wm == wmAPEv2ID3v1 || wm == wmAll ||
              (automatic && applies(kind.AutoId3v1, hasId3v1));
    t.Id3v2 =
        wm == wmID3v2 || wm == wmID3v1v2 || wm == wmAll || (automatic && applies(kind.AutoId3v2, false));
    t.Ape = wm == wmAPEv2 || wm == wmAPEv2ID3v1 || wm == wmAll ||
            (automatic && applies(kind.AutoApe, hasApeText));
    return t;
}

TTagSet TagsToRemove(const TFileKind& kind, int wm) {
    TTagSet t;
    const bool automatic = wm == wmAuto;
    // A removal takes whatever the automatic mode might have written: an ID3v1 tag wherever
    // one may be written, but an APEv2 tag only where the kind always gets one.
    t.Id3v1 = wm == wmID3v1 || wm == wmID3v1v2 || wm == wmAPEv2ID3v1 || wm == wmAll ||
              (automatic && kind.AutoId3v1 != TAutoTag::Never);
    t.Id3v2 =
        wm == wmID3v2 || wm == wmID3v1v2 || wm == wmAll || (automatic && kind.AutoId3v2 == TAutoTag::Always);
    t.Ape =
        wm == wmAPEv2 || wm == wmAPEv2ID3v1 || wm == wmAll || (automatic && kind.AutoApe == TAutoTag::Always);
    return t;
}
