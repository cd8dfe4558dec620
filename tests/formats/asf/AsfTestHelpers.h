#pragma once
// Helpers of the ASF tests: an independent look at the written header (where the Data
// object starts, the header's own counts), the reference readers, and the audio hash.

#include "common/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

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

} // namespace asftest
