/*
 * Gives the MP4 write tests independent views of a file, plus small builders for raw boxes.
 * mutagenRead runs an embedded Python script through testutil::python and parses its one JSON
 * line, which mutagenValue and mutagenValues then query by key. decodedHash and ffprobeOpens call
 * ffmpeg and ffprobe and count any stderr text as failure. mdatHash walks the atoms that our own
 * TMp4File parses. writeOwnTag drives a parser through a TFileRewrite open, stream and commit, and
 * aborts on any failure.
 */
#include "Mp4TestSupport.h"

#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace mp4test {

QJsonObject mutagenRead(const QString& path) {
    // The script turns every tag value into text. Booleans become "1" or "0", and pairs such as
    // track and disc become "5/9", or just "5" when the second member is 0. Bytes are decoded as
    // UTF-8 with replacement, and covers keep only format, SHA-256 and length. If loading fails,
    // the script prints an error object and exits with status 0, so the caller still gets JSON.
    static const QString code = QStringLiteral(R"(
import sys, json, hashlib
from mutagen.mp4 import MP4, MP4FreeForm
try:
    m = MP4(sys.argv[1])
except Exception as e:
    print(json.dumps({"error": str(e)})); sys.exit(0)
out = {"tags": {}, "forms": {}, "covers": [], "length": m.info.length, "rate": m.info.sample_rate,
       "ch": m.info.channels}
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
    if k.startswith("----"):
        out["forms"][k] = [int(getattr(x, "dataformat", -1)) for x in v]
print(json.dumps(out))
)");
    const testutil::ProcessResult r = testutil::python(code, {path});
    // Output that is not a JSON object, such as an empty output, gives an empty object with no
    // "error" key.
    return QJsonDocument::fromJson(r.out).object();
}

QString mutagenValue(const QJsonObject& read, const QString& key) {
    const QStringList all = mutagenValues(read, key);
    return all.isEmpty() ? QString() : all.first();
}

QStringList mutagenValues(const QJsonObject& read, const QString& key) {
    QStringList out;
    // A missing key runs through empty objects and arrays and gives an empty list.
    for (const QJsonValue& v : read.value(QStringLiteral("tags")).toObject().value(key).toArray())
        out << v.toString();
    return out;
}

QByteArray decodedHash(const QString& path) {
    const testutil::ProcessResult r = testutil::run(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
         QStringLiteral("0:a"), QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
    // ffmpeg can exit with 0 and still print decode errors, so any stderr text counts as failure
    // and gives an empty hash.
    if (r.exitCode != 0 || !r.err.trimmed().isEmpty()) return {};
    return r.out.trimmed();
}

QByteArray mdatHash(const QString& path) {
    TMp4File info;
    info.ReadFile(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    int count = 0;
    for (const TMp4Atom& a : info.Atoms()) {
        // Only top-level mdat atoms count, and their body hashes are fed into one hash in file
        // order, so both the content and the order must match.
        if (a.Parent != -1 || a.Type != "mdat") continue;
        h.addData(testutil::sha256OfRange(path, qint64(a.BodyPos()), qint64(a.BodySize())));
        ++count;
    }
    // A file with no top-level mdat gives an empty result, not the hash of no data.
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
    // The size field counts the 8-byte header, so a 3-byte body gives size 11.
    w.u32be(quint32(8 + body.size()));
    w.bytes(QByteArray(type, 4));
    w.bytes(body);
    return w.data();
}

QByteArray dataAtom(quint32 type, const QByteArray& payload) {
    TByteWriter w;
    w.u32be(type);
    // The body is the type word, a zero word, then the payload, so an empty payload still gives a
    // 16-byte atom.
    w.u32be(0);
    w.bytes(payload);
    return atom("data", w.data());
}

bool writeOwnTag(const TFormatParser& parser, const QString& path, QString* why) {
    TFileRewrite rw(path);
    if (!rw.open()) {
        if (why) *why = rw.errorString();
        return false;
    }
    // The parser streams the whole original range, from 0 to its size, into the rewrite. On
    // refusal only abort runs here, and why is whatever the parser set.
    if (!parser.WriteOwnTag(rw, 0, rw.originalSize(), why)) {
        rw.abort();
        return false;
    }
    // If commit fails, the rewrite's own error text is reported before the abort.
    if (!rw.commit()) {
        if (why) *why = rw.errorString();
        rw.abort();
        return false;
    }
    return true;
}

QStringList values(const TMp4Tag& tag, const QString& key) {
    QStringList out;
    for (const TTagField& f : tag.Fields())
        if (f.id.compare(key, Qt::CaseInsensitive) == 0) out << f.value;
    return out;
}

QString value(const TMp4Tag& tag, const QString& key) {
    const QStringList all = values(tag, key);
    return all.isEmpty() ? QString() : all.first();
}

} // namespace mp4test
