#include "service/ReadMetaData.h"

#include "model/FieldKeys.h"
#include "model/SharedTexts.h"
#include "probe/FileProbe.h"

#include <atomic>

namespace {

std::atomic<int> gReadMode{rmID3v2};

// The stream's audio properties and the info text.
void readProperties(const TFileProbe& probe, TMetaData& r) {
    const std::optional<TAudioProperties> p = probe.Properties();
    if (!p) return;
    r.Samplerate = p->SampleRate;
    r.Time = p->LengthMs;
    r.Bitrate = p->BitrateKbps;
    r.Vbr = p->Vbr;
    r.Mode = p->Mode;
    r.Codec = p->Codec;
    r.Profile = p->Profile;
    r.Info = p->Info;
}

// The container whose fields and pictures the record shows. A format's own tag when it has
// one; otherwise the head and tail tags in the order the read mode prefers them: ID3v1 alone
// in its mode; in the ID3v2 mode ID3v2, else APEv2 (Monkey's, WavPack, Musepack and the like
// carry APEv2 as their tag), else ID3v1; in the APE mode APEv2, else ID3v2, else ID3v1.
const TTagContainer* shownContainer(const TFileProbe& probe, int rm) {
    if (const TTagContainer* own = probe.OwnTag()) return own;
    const TTagContainer* v1 = probe.Id3v1().IsValid() ? &probe.Id3v1() : nullptr;
    const TTagContainer* v2 = probe.Id3v2().IsValid() ? &probe.Id3v2() : nullptr;
    const TTagContainer* ape = probe.Ape().IsValid() && !probe.Ape().IsGainOnly() ? &probe.Ape() : nullptr;
    const TTagContainer* order[3] = {};
    switch (rm) {
    case rmID3v1:
        order[0] = v1;
        break;
    case rmAPE:
        order[0] = ape, order[1] = v2, order[2] = v1;
        break;
    default:
        order[0] = v2, order[1] = ape, order[2] = v1;
        break;
    }
    for (const TTagContainer* c : order)
        if (c) return c;
    return nullptr;
}

// "@COVER@": size and description of the first picture.
void setCoverSummary(TMetaData& r, const QList<TEmbeddedArt>& pictures) {
    if (pictures.isEmpty()) return;
    r.PicParam =
        QString::number(pictures.first().GetSize()) + QLatin1Char('|') + pictures.first().Description;
    r.SetField(FieldKey::kCover, r.PicParam);
}

void readTagSummary(const TFileProbe& probe, TMetaData& r) {
    auto& t = r.TagList;
    t = {};
    const QString none = QStringLiteral(" NONE ");
    const TId3v1Tag& v1 = probe.Id3v1();
    const TId3v2Tag& v2 = probe.Id3v2();
    const TApeTag& ape = probe.Ape();
    const TFormatParser* parser = probe.Parser();
    if (parser && parser->IsValid() && probe.Kind()->OwnTag != TOwnTag::None) {
        t[0] = probe.OwnTag() ? QString::fromLatin1(probe.Kind()->OwnTagName) : none;
    } else if (v1.IsValid() || v2.IsValid() || ape.IsValid()) {
        if (ape.IsValid())
            t[2] = (ape.Version() == 2000 ? QStringLiteral(" APEv2") : QStringLiteral(" APEv1")) +
                   (ape.IsGainOnly() ? QStringLiteral("~rg") : QString());
        if (v1.IsValid()) t[0] = v1.IsV11() ? QStringLiteral(" ID3v1.1 ") : QStringLiteral(" ID3v1 ");
        if (v2.IsValid()) {
            t[1] = QStringLiteral(" ID3v2.") + QString::number(v2.Version());
            if (!v2.UnicodeName().isEmpty()) t[1] += QLatin1Char('@') + v2.UnicodeName();
            t[1] += QLatin1Char(' ');
        }
    } else {
        t[0] = none;
    }
    QString v = t[0].trimmed();
    if (!t[1].isEmpty()) v += QLatin1Char(' ') + t[1].trimmed();
    if (!t[2].isEmpty()) v += QLatin1Char(' ') + t[2].trimmed();
    if (!v2.UnicodeName().isEmpty()) v.remove(QLatin1Char('@') + v2.UnicodeName());
    v.replace(QStringLiteral("1 ID3v2"), QStringLiteral("1+2"));
    r.Tagver = v.trimmed().toLower();
}

} // namespace

int ReadMode() {
    return gReadMode.load();
}

void SetReadMode(int mode) {
    if (mode >= rmID3v1 && mode <= rmAPE) gReadMode.store(mode);
}

int ReadModeFromName(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("id3v1")) return rmID3v1;
    if (n == QLatin1String("id3v2")) return rmID3v2;
    if (n == QLatin1String("ape")) return rmAPE;
    return -1;
}

void ReadIntoRecord(const TFileProbe& probe, int rm, bool withPictures, TMetaData& r) {
    r.Name = probe.FileName();
    r.Size = probe.FileSize();
    r.Date = probe.Date();
    r.Placeholder = false;
    r.ReadMode = qint8(rm);
    if (probe.FileSize() < 0) return;
    if (probe.Kind()) r.Kind = probe.KindName();

    readProperties(probe, r);
    if (const TTagContainer* shown = shownContainer(probe, rm)) {
        r.Fields = shown->Fields();
        if (shown == &probe.Id3v2()) r.UnicodeTags = !probe.Id3v2().UnicodeName().isEmpty();
        const QList<TEmbeddedArt> pictures = shown->Pictures();
        setCoverSummary(r, pictures);
        if (withPictures) r.Pictures = pictures;
    }
    readTagSummary(probe, r);
    // A library holds many records alike; they share one copy of each repeated text.
    ShareRecordTexts(r);
}

TMetaData ReadMetaData(const QString& fn, bool withPictures) {
    TMetaData r;
    if (fn.isEmpty()) return r;
    TFileProbe probe;
    probe.LoadFromFile(fn);
    ReadIntoRecord(probe, ReadMode(), withPictures, r);
    r.Name = fn;
    return r;
}
