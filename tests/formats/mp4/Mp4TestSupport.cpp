#include "Mp4TestSupport.h"

#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace mp4test {

QJsonObject mutagenRead(const QString& path) {
    static const QString code = QStringLiteral(R"(
import sys, json, hashlib
from mutagen.mp4 import MP4
try:
    m = MP4(sys.argv[1])
except Exception as e:
    print(json.dumps({"error": str(e)})); sys.exit(0)
out = {"tags": {}, "covers": [], "length": m.info.length, "rate": m.info.sample_rate, "ch": m.info.channels}
for k, v in (m.tags or {}).items():
    if k == "covr":
        out["covers"] = [[int(c.imageformat), hashlib.sha256(bytes(c)).hexdigest(), len(c)] for c in v]
        continue
    vals = []
    for x in (v if isinstance(v, list) else [v]):
        if isinstance(x, bool): vals.append("1" if x else "0")
        elif isinstance(x, tuple): vals.append("/".join(str(i) for i in x) if x[1] else str(x[0]))
        elif isinstance(x, bytes): vals.append(x.decode("utf-8", "replace"))
        else: vals.append(str(x))
    out["tags"][k] = vals
print(json.dumps(out))
)");
    const testutil::ProcessResult r = testutil::python(code, {path});
    return QJsonDocument::fromJson(r.out).object();
}

QString mutagenValue(const QJsonObject& read, const QString& key) {
    const QJsonArray values = read.value(QStringLiteral("tags")).toObject().value(key).toArray();
    return values.isEmpty() ? QString() : values.first().toString();
}

QByteArray decodedHash(const QString& path) {
    const testutil::ProcessResult r = testutil::run(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
         QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    if (r.exitCode != 0 || !r.err.trimmed().isEmpty()) return {};
    return r.out.trimmed();
}

QByteArray mdatHash(const QString& path) {
    TMp4File info;
    info.Locate(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    int count = 0;
    for (const TMp4Atom& a : info.Atoms()) {
        if (a.parent != -1 || a.type != "mdat") continue;
        h.addData(testutil::sha256OfRange(path, qint64(a.bodyPos()), qint64(a.bodySize())));
        ++count;
    }
    return count ? h.result().toHex() : QByteArray();
}

bool ffprobeOpens(const QString& path) {
    const testutil::ProcessResult r =
        testutil::run(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                       QStringLiteral("format=duration"), path});
    return r.exitCode == 0 && r.err.trimmed().isEmpty();
}

QByteArray atom(const char* type, const QByteArray& body) {
    TByteWriter w;
    w.u32be(quint32(8 + body.size()));
    w.bytes(QByteArray(type, 4));
    w.bytes(body);
    return w.data();
}

} // namespace mp4test
