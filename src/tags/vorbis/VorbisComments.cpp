#include "tags/vorbis/VorbisComments.h"

namespace {
// Blanks and control characters at both ends go; inner line breaks of multi-line values stay.
QString trimControls(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20) ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20) --e;
    return s.mid(b, e - b);
}

QString nameOf(const QString& entry) {
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    return eq < 0 ? entry : entry.left(eq);
}
} // namespace

bool TVorbisComments::LoadFromStream(TByteReader& r) {
    FComments.clear();
    FPadding = 0;
    const quint32 vendorLength = r.u32le();
    if (!r.ok() || !r.has(vendorLength)) return false;
    FVendor = r.bytes(vendorLength);
    const quint32 count = r.u32le();
    if (!r.ok()) return false;
    // Every entry consumes at least its 4-byte length, so a huge count ends at the data's end.
    for (quint32 i = 0; i < count; ++i) {
        const quint32 length = r.u32le();
        if (!r.ok() || !r.has(length)) return false;
        FComments.append(trimControls(QString::fromUtf8(r.bytes(length))));
    }
    FPadding = r.remaining() - 1;
    return r.ok();
}

bool TVorbisComments::LoadFromBytes(const QByteArray& data) {
    TByteReader r(data);
    return LoadFromStream(r);
}

void TVorbisComments::SaveToStream(TByteWriter& w) const {
    w.u32le(quint32(FVendor.size()));
    w.bytes(FVendor);
    w.u32le(quint32(FComments.size()));
    for (const QString& c : FComments) {
        const QByteArray u = c.toUtf8();
        w.u32le(quint32(u.size()));
        w.bytes(u);
    }
}

QByteArray TVorbisComments::SaveToBytes() const {
    TByteWriter w;
    SaveToStream(w);
    return w.data();
}

qint64 TVorbisComments::Size() const {
    qint64 n = 4 + FVendor.size() + 4;
    for (const QString& c : FComments) n += 4 + c.toUtf8().size();
    return n;
}

int TVorbisComments::GetIndexOf(const QString& name) const {
    const QString wanted = name.toUpper();
    for (int i = 0; i < FComments.size(); ++i)
        if (nameOf(FComments.at(i)).toUpper() == wanted) return i;
    return -1;
}

QString TVorbisComments::FieldID(int index) const {
    if (index < 0 || index >= FComments.size()) return {};
    const QString n = nameOf(FComments.at(index));
    return FUpperCaseKeys ? n.toUpper() : n;
}

QString TVorbisComments::FieldValue(int index) const {
    if (index < 0 || index >= FComments.size()) return {};
    const QString& e = FComments.at(index);
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : e.mid(eq + 1);
}

QString TVorbisComments::GetField(const QString& name) const {
    return FieldValue(GetIndexOf(name));
}

QStringList TVorbisComments::GetValues(const QString& name) const {
    QStringList r;
    const QString wanted = name.toUpper();
    for (int i = 0; i < FComments.size(); ++i)
        if (nameOf(FComments.at(i)).toUpper() == wanted) r << FieldValue(i);
    return r;
}

void TVorbisComments::SetField(const QString& name, const QString& value) {
    // A name holding "=" or nothing cannot be stored as a comment name.
    if (name.isEmpty() || name.contains(QLatin1Char('='))) return;
    const int i = GetIndexOf(name);
    if (i >= 0) {
        SetFieldValue(i, value);
        return;
    }
    if (value.isEmpty()) return;
    FComments.append(name.toUpper() + QLatin1Char('=') + value);
}

void TVorbisComments::SetFieldValue(int index, const QString& value) {
    if (index < 0 || index >= FComments.size()) return;
    if (value.isEmpty()) {
        DeleteI(index);
        return;
    }
    QString& e = FComments[index];
    const qsizetype eq = e.indexOf(QLatin1Char('='));
    const QString head = eq < 0 ? e + QLatin1Char('=') : e.left(eq + 1);
    e = head + trimControls(value);
}

void TVorbisComments::DeleteI(int index) {
    if (index >= 0 && index < FComments.size()) FComments.removeAt(index);
}

QList<TEmbeddedArt> TVorbisComments::GetPictures() const {
    QList<TEmbeddedArt> result;
    for (int i = 0; i < FComments.size(); ++i) {
        if (FieldID(i).compare(QLatin1String(kPictureField), Qt::CaseInsensitive) != 0) continue;
        const auto decoded =
            QByteArray::fromBase64Encoding(FieldValue(i).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        TEmbeddedArt art;
        if (decoded && FlacPictureFromBytes(*decoded, art)) result.append(art);
    }
    return result;
}

void TVorbisComments::SetPictures(const QList<TEmbeddedArt>& pictures) {
    for (int i = int(FComments.size()) - 1; i >= 0; --i)
        if (nameOf(FComments.at(i)).compare(QLatin1String(kPictureField), Qt::CaseInsensitive) == 0)
            FComments.removeAt(i);
    for (const TEmbeddedArt& art : pictures) {
        if (!art.HasData()) continue;
        FComments.append(QLatin1String(kPictureField) + QLatin1Char('=') +
                         QString::fromLatin1(FlacPictureToBytes(art).toBase64()));
    }
}

QByteArray FlacPictureToBytes(const TEmbeddedArt& art) {
    TByteWriter w;
    const QByteArray mime = art.MIME.toLatin1();
    const QByteArray desc = art.Description.toUtf8();
    w.u32be(quint32(art.PType));
    w.u32be(quint32(mime.size()));
    w.bytes(mime);
    w.u32be(quint32(desc.size()));
    w.bytes(desc);
    w.zeros(16); // width, height, colour depth, colour count: not known without decoding
    w.u32be(quint32(art.PData.size()));
    w.bytes(art.PData);
    return w.data();
}

bool FlacPictureFromBytes(const QByteArray& body, TEmbeddedArt& art) {
    TByteReader r(body);
    const quint32 type = r.u32be();
    const quint32 mimeLength = r.u32be();
    if (!r.ok() || !r.has(mimeLength)) return false;
    const QByteArray mime = r.bytes(mimeLength);
    const quint32 descLength = r.u32be();
    if (!r.ok() || !r.has(descLength)) return false;
    const QByteArray desc = r.bytes(descLength);
    r.skip(16);
    const quint32 dataLength = r.u32be();
    if (!r.ok() || !r.has(dataLength)) return false;
    art.PType = qint32(type);
    art.MIME = QString::fromLatin1(mime);
    art.Description = QString::fromUtf8(desc);
    art.PData = r.bytes(dataLength);
    return r.ok();
}
