#pragma once
// Helpers of the ASF tests: an independent look at the written header (where the Data
// object starts, the header's own counts), the reference readers, and the audio hash.

#include "common/TestUtil.h"
#include "formats/asf/AsfFile.h"
#include "model/FileRewrite.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace asftest {

// The Data object GUID as stored in the file.
inline QByteArray dataGuid() {
    return QByteArray::fromHex("3626b2758e66cf11a6d900aa0062ce6c");
}

// Offset of the Data object, read straight from the header object's size; -1 when the
// bytes there are not a Data object.
inline qint64 dataObjectOffset(const QString& path) {
    const QByteArray bytes = testutil::readFile(path);
    if (bytes.size() < 30) return -1;
    quint64 headSize = 0;
    for (int i = 7; i >= 0; --i) headSize = (headSize << 8) | quint8(bytes[16 + i]);
    if (headSize > quint64(bytes.size()) - 16) return -1;
    return bytes.mid(qsizetype(headSize), 16) == dataGuid() ? qint64(headSize) : -1;
}

// Hash of the Data object and everything after it.
inline QByteArray dataHash(const QString& path) {
    const qint64 at = dataObjectOffset(path);
    return at < 0 ? QByteArray() : testutil::sha256OfRange(path, at);
}

// MD5 of the decoded audio; empty when ffmpeg cannot decode it.
inline QByteArray decodedAudioHash(const QString& path) {
    const auto r = testutil::run(QStringLiteral("ffmpeg"),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                  QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-f"),
                                  QStringLiteral("md5"), QStringLiteral("-")});
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}

inline bool ffprobeOpens(const QString& path) {
    const auto r = testutil::run(QStringLiteral("ffprobe"),
                                 {QStringLiteral("-v"), QStringLiteral("error"),
                                  QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                                  QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (r.exitCode != 0) return false;
    for (const QByteArray& line : r.out.split('\n'))
        if (line.trimmed().startsWith("wma")) return true;
    return false;
}

// What mutagen reads: {"tags": {name: [{"type": T, "value": text}]}, "info": {...}};
// pictures as {"type", "mime", "desc", "len", "sha"}. Empty object when it fails.
inline QJsonObject mutagenRead(const QString& path) {
    static const QString script = QStringLiteral(R"PY(
import sys, json, struct, hashlib
from mutagen.asf import ASF
a = ASF(sys.argv[1])
def pic(b):
    t = b[0]; n = struct.unpack_from('<I', b, 1)[0]; p = 5
    def z(p):
        e = p
        while b[e:e+2] != b'\0\0': e += 2
        return b[p:e].decode('utf-16le'), e + 2
    mime, p = z(p); desc, p = z(p); data = b[p:p+n]
    return {'type': t, 'mime': mime, 'desc': desc, 'len': n, 'sha': hashlib.sha256(data).hexdigest()}
tags = {}
for k, vs in a.tags.as_dict().items():
    out = []
    for v in vs:
        tn = type(v).__name__
        x = v.value
        if k == 'WM/Picture' and isinstance(x, bytes): x = pic(x)
        elif isinstance(x, bytes): x = x.hex()
        elif isinstance(x, bool): x = str(int(x))
        elif isinstance(x, int): x = str(x)
        out.append({'type': tn, 'value': x})
    tags[k] = out
i = a.info
print(json.dumps({'tags': tags, 'info': {'length_ms': round(i.length * 1000), 'sample_rate': i.sample_rate,
      'channels': i.channels, 'bitrate': i.bitrate, 'codec': i.codec_name}}))
)PY");
    const auto r = testutil::python(script, {path});
    if (r.exitCode != 0) return {};
    return QJsonDocument::fromJson(r.out).object();
}

// First value mutagen reports for a tag name, as text (empty when absent).
inline QString mutagenText(const QJsonObject& m, const QString& name) {
    const QJsonArray values = m.value(QStringLiteral("tags")).toObject().value(name).toArray();
    return values.isEmpty() ? QString() : values.first().toObject().value(QStringLiteral("value")).toString();
}
inline QString mutagenType(const QJsonObject& m, const QString& name) {
    const QJsonArray values = m.value(QStringLiteral("tags")).toObject().value(name).toArray();
    return values.isEmpty() ? QString() : values.first().toObject().value(QStringLiteral("type")).toString();
}
inline int mutagenCount(const QJsonObject& m, const QString& name) {
    return int(m.value(QStringLiteral("tags")).toObject().value(name).toArray().size());
}

// Every value mutagen reports for a name, as text.
inline QStringList mutagenTexts(const QJsonObject& m, const QString& name) {
    QStringList out;
    for (const QJsonValue& v : m.value(QStringLiteral("tags")).toObject().value(name).toArray())
        out << v.toObject().value(QStringLiteral("value")).toVariant().toString();
    return out;
}

// Runs Python with mutagen's ASF class on a file: `code` sees the file as `a` and saves it.
inline bool mutagenEdit(const QString& path, const QString& code) {
    const QString script =
        QStringLiteral("import sys\nfrom mutagen.asf import ASF, ASFUnicodeAttribute, ASFDWordAttribute, "
                       "ASFQWordAttribute, ASFWordAttribute, ASFBoolAttribute, "
                       "ASFByteArrayAttribute, ASFGUIDAttribute\na = ASF(sys.argv[1])\n") +
        code + QStringLiteral("\na.save()\n");
    const auto r = testutil::python(script, {path});
    if (r.exitCode != 0) qWarning("%s", r.err.constData());
    return r.exitCode == 0;
}

// Streams the file with the parser's edited tag through a TFileRewrite of the file and puts it
// in place; false with the reason when the parser refuses or the rewrite fails.
inline bool writeOwnTag(const TFormatParser& parser, const QString& path, QString* why = nullptr) {
    TFileRewrite rw(path);
    if (!rw.open()) {
        if (why) *why = rw.errorString();
        return false;
    }
    if (!parser.WriteOwnTag(rw, 0, rw.originalSize(), why)) {
        rw.abort();
        return false;
    }
    if (!rw.commit()) {
        if (why) *why = rw.errorString();
        rw.abort();
        return false;
    }
    return true;
}

// The values of a record key in the tag (case-insensitive), in order; and the first.
inline QStringList values(const TAsfTag& tag, const QString& key) {
    QStringList out;
    for (const TTagField& f : tag.Fields())
        if (f.id.compare(key, Qt::CaseInsensitive) == 0) out << f.value;
    return out;
}
inline QString value(const TAsfTag& tag, const QString& key) {
    const QStringList all = values(tag, key);
    return all.isEmpty() ? QString() : all.first();
}

// The attributes of one object, in order.
inline QList<TAsfAttribute> attributesIn(const TAsfTag& tag, TAsfAttribute::TPlace where) {
    QList<TAsfAttribute> out;
    for (const TAsfAttribute& a : tag.Attributes())
        if (a.Where == where) out << a;
    return out;
}
inline int contentAttributeCount(const TAsfTag& tag) {
    return int(attributesIn(tag, TAsfAttribute::TPlace::ExtendedContent).size());
}
// The first attribute of a name (case-insensitive) in any object; null when there is none.
inline const TAsfAttribute* attribute(const TAsfTag& tag, const QString& name) {
    for (const TAsfAttribute& a : tag.Attributes())
        if (a.Name.compare(name, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
}

} // namespace asftest
