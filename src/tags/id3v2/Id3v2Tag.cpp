#include "tags/id3v2/Id3v2Tag.h"
#include "model/ByteReader.h"
#include "model/CodePages.h"
#include "model/FileRewrite.h"

#include <QFile>
#include <stdexcept>

namespace {

bool hasDescription(TId3v2FrameKind k) {
    return k == frmComment || k == frmUnsyncLyricis || k == frmLink || k == frmUserTextOther;
}

bool encodingFixedByKind(TId3v2FrameKind k) {
    return (k >= frmWCOM && k <= frmWPUB) || k == frmPOPM || k == frmAudioSize || k == frmBPM ||
           k == frmLength || k == frmPodcast || k == frmGEOB || k == frmAttachedPicture || k == frmUnknown;
}

bool validIn23(TId3v2Encoding e) {
    return e == TE_ANSI || e == TE_UNICODE_UTF_16;
}

bool fitsAnsi(const QString& s) {
    return DecodeAnsi(EncodeAnsi(s)) == s;
}

} // namespace

TId3v2Tag::TId3v2Tag() {
    ResetData();
}

TId3v2Tag::~TId3v2Tag() = default;

void TId3v2Tag::ResetData() {
    FValid = false;
    FVersionID = 0;
    FSize = 0;
    FPosition = 0;
    TextFrames.clear();
    FUnicodeStr.clear();
    FTagEnc = TE_UNICODE_UTF_16;
    HasPicturesCount = 0;
    PictureUpdated = false;
    Pictures.clear();
}

bool TId3v2Tag::ReadFromFile(QIODevice& SourceFile) {
    ResetData();
    TId3v2Frames tag;
    tag.KeepAllFrames = true;
    if (!tag.ReadFromDevice(SourceFile)) return false;
    if (!tag.Valid) return true;
    FValid = true;
    FVersionID = tag.Tag.Version;
    FSize = tag.Tag.TagSize;
    HasPicturesCount = tag.PictureCount;

    for (const auto& f : tag.Frames) {
        if (f->FrameID != frmAttachedPicture) continue;
        const auto* pic = static_cast<const TId3v2PictureFrame*>(f.get());
        if (pic->Picture.HasData()) Pictures.append(pic->Picture.CreateCopy());
    }
    for (const auto& f : tag.Frames) {
        const TId3v2FrameKind k = f->FrameID;
        if (k == frmAttachedPicture || k == frmUnknown || !f->FHasData) continue;
        if (getIndex(k) >= 0) continue; // only the first frame of a kind counts
        if (k == frmComment && !f->FDescription.isEmpty()) continue;
        TId3v2TextItem item;
        item.value = f->FValue;
        item.desc = f->FDescription;
        item.encoded = f->Data.encoded;
        item.tag = f->Alias;
        item.id = k;
        TextFrames.append(item);
        if (!f->FUnicodeStr.isEmpty()) FUnicodeStr = f->FUnicodeStr;
    }
    return true;
}

bool TId3v2Tag::ReadFromFile(const QString& FileName) {
    ResetData();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    FFileName = FileName;
    return ReadFromFile(f);
}

QString TId3v2Tag::Version() const {
    return QStringLiteral("ID3v2.") + QString::number(FVersionID);
}

int TId3v2Tag::getIndex(TId3v2FrameKind tID) const {
    for (int i = 0; i < TextFrames.size(); ++i)
        if (TextFrames[i].id == tID) return i;
    return -1;
}

bool TId3v2Tag::getData(TId3v2FrameKind tID, TId3v2TextItem& out) const {
    const int i = getIndex(tID);
    if (i < 0) return false;
    out = TextFrames[i];
    return true;
}

bool TId3v2Tag::getData(const QString& tagname, TId3v2TextItem& out) const {
    return getData(Id3v2KindOfId(tagname.trimmed().toLatin1(), 4), out);
}

void TId3v2Tag::setData(const QString& tagname, const QString& wdata) {
    const qsizetype slash = tagname.indexOf(QLatin1Char('\\'));
    const QByteArray id = (slash < 0 ? tagname : tagname.left(slash)).trimmed().toLatin1();
    const QString desc = slash < 0 ? QString() : tagname.mid(slash + 1).trimmed();
    TId3v2FrameKind kind = frmUnknown;
    for (int k = 0; k < kId3v2FrameKinds; ++k) {
        if (id == Id3v2FrameTable[k].name24 && desc == QLatin1String(Id3v2FrameTable[k].UserName)) {
            kind = TId3v2FrameKind(k);
            break;
        }
    }
    QString itemDesc;
    if (kind == frmUnknown) {
        // Frames that carry a description take it after the "\".
        const TId3v2FrameKind byName = Id3v2KindOfId(id, 4);
        if (byName != frmUnknown && (desc.isEmpty() || hasDescription(byName))) {
            kind = byName;
            itemDesc = desc;
        }
    }
    TId3v2TextItem item;
    item.value = wdata.trimmed();
    item.encoded = FTagEnc;
    item.id = kind;
    item.desc = itemDesc;
    for (auto& t : TextFrames) {
        if (t.id == kind && (itemDesc.isEmpty() || t.desc == itemDesc)) {
            t = item;
            return;
        }
    }
    TextFrames.append(item);
}

void TId3v2Tag::setData(TId3v2FrameKind tID, const TId3v2TextItem& data) {
    TId3v2TextItem item = data;
    item.id = tID;
    const int i = getIndex(tID);
    if (i >= 0)
        TextFrames[i] = item;
    else
        TextFrames.append(item);
}

void TId3v2Tag::UpdateTagWithPicture(TId3v2Frames& oID3Tag) const {
    int n = 0;
    for (const auto& f : oID3Tag.Frames) {
        // A picture we could not decode never reached Pictures; it keeps its place as is.
        if (f->FrameID != frmAttachedPicture || f->FOpaque) continue;
        auto* pic = static_cast<TId3v2PictureFrame*>(f.get());
        if (n < Pictures.size()) {
            const TEmbeddedArt& art = Pictures[n];
            const TEmbeddedArt& cur = pic->Picture;
            // An untouched picture stays exactly as it was in the file (a version 2.2
            // frame must be rebuilt: its layout differs).
            const bool same = pic->VerID != 2 && !pic->FOpaque && cur.MIME == art.MIME &&
                              cur.PType == art.PType && cur.Description == art.Description &&
                              cur.PData == art.PData;
            if (!same) pic->SetPicture(art);
        } else {
            pic->SetPicture(TEmbeddedArt());
        }
        ++n;
    }
    for (; n < Pictures.size(); ++n) {
        auto frame = std::make_unique<TId3v2PictureFrame>(3);
        frame->SetPicture(Pictures[n]);
        oID3Tag.Frames.push_back(std::move(frame));
    }
}

bool TId3v2Tag::SaveToFile(const QString& FileName, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    TId3v2Frames tag;
    tag.KeepAllFrames = true;
    {
        QFile f(FileName);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot open %1: %2").arg(FileName, f.errorString()));
        try {
            tag.ReadFromDevice(f);
        } catch (const std::exception& e) {
            // Frames we cannot find cannot be carried over: refuse rather than lose them.
            return fail(QString::fromLatin1(e.what()));
        }
    }
    tag.KeepEmptyFields = false;

    // Frames read in an encoding version 2.3 does not have (UTF-8, UTF-16 without mark)
    // are re-encoded: in the chosen encoding when no character is lost by it, else in
    // UTF-16. Every other frame that is not changed below is written back as it was.
    for (const auto& f : tag.Frames) {
        const TId3v2FrameKind k = f->FrameID;
        if (encodingFixedByKind(k) || f->FOpaque || !f->FHasData || validIn23(f->Data.encoded)) continue;
        TId3v2TextItem d = f->Data;
        d.value = f->FValue;
        d.desc = f->FDescription;
        d.encoded = FTagEnc == TE_ANSI && fitsAnsi(d.value) && fitsAnsi(d.desc) ? TE_ANSI : TE_UNICODE_UTF_16;
        f->SetData(d);
    }
    // iTunes' own comments (iTunNORM, iTunSMPB...) are expected in the 8-bit encoding.
    for (const auto& f : tag.Frames) {
        if (f->FrameID != frmComment || f->FOpaque || !f->FHasData) continue;
        if (!f->FDescription.toUpper().startsWith(QLatin1String("ITUN"))) continue;
        if (f->Data.encoded == TE_ANSI || !fitsAnsi(f->FValue) || !fitsAnsi(f->FDescription)) continue;
        TId3v2TextItem d = f->Data;
        d.value = f->FValue;
        d.desc = f->FDescription;
        d.encoded = TE_ANSI;
        f->SetData(d);
    }

    for (const TId3v2TextItem& item : TextFrames) {
        // An item of unknown kind names no frame; pictures go through the picture list.
        if (item.id == frmUnknown || item.id == frmAttachedPicture) continue;
        if (!tag.HasFrame(item.id) && item.value.isEmpty()) continue;
        TId3v2Frame* frame = tag.GetFrame(item.id, item.desc);
        // An item that still says what its frame holds (as read) leaves the frame alone.
        if (!frame->FOpaque && frame->FHasData && frame->FValue == item.value.trimmed() &&
            validIn23(frame->Data.encoded))
            continue;
        TId3v2TextItem d = item;
        d.encoded = FTagEnc;
        frame->SetData(d);
    }

    UpdateTagWithPicture(tag);
    const bool ok = tag.SaveToFile(FileName, error);
    PictureUpdated = false;
    return ok;
}

bool TId3v2Tag::RemoveFromFile(const QString& FileName, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    TFileRewrite rw(FileName);
    if (!rw.open()) return fail(rw.errorString());
    QFile& in = rw.original();
    if (!in.seek(0)) return fail(in.errorString());
    const QByteArray head = in.read(10);
    if (head.size() < 10 || !head.startsWith("ID3")) {
        rw.abort();
        return fail(QStringLiteral("%1 has no ID3v2 tag").arg(FileName));
    }
    TByteReader r(head);
    r.skip(5);
    const quint8 flags = r.u8();
    // The same size rule as reading: the bytes taken whole.
    const qint64 size = (qint64(quint8(head[6])) << 21) + (qint64(quint8(head[7])) << 14) +
                        (qint64(quint8(head[8])) << 7) + qint64(quint8(head[9])) + ((flags & 0x10) ? 20 : 10);
    if (size > rw.originalSize()) {
        // Where the audio starts is unknown: removing anything could cut into it.
        rw.abort();
        return fail(QStringLiteral("The ID3v2 tag of %1 claims more bytes than the file has").arg(FileName));
    }
    if (!rw.copyRestOfOriginal(size) || !rw.commit()) {
        const QString text = rw.errorString();
        rw.abort();
        return fail(text);
    }
    return true;
}
