#pragma once
// Checks shared by the Ogg and FLAC tests: what the independent tools see in a file, and
// an Ogg page walker of its own (not the one under test) for sequence numbers, granule
// positions and checksums.

#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "model/FormatParser.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace tagcheck {

// Tags ("name=value" in file order) and pictures as mutagen reads them.
struct MutagenView {
    bool ok = false;
    QString kind;
    QStringList comments;
    struct Picture {
        int type = 0;
        QString mime, desc;
        QByteArray sha; // hex
    };
    QList<Picture> pictures;
    double length = 0;
    QString vendor;
};

// The comments whose name (any case) is not one of names, in order.
inline QStringList without(const QStringList& comments, const QStringList& names) {
    QStringList r;
    for (const QString& c : comments) {
        const QString name = c.section(QLatin1Char('='), 0, 0);
        bool drop = false;
        for (const QString& n : names) drop = drop || name.compare(n, Qt::CaseInsensitive) == 0;
        if (!drop) r << c;
    }
    return r;
}

// Every value of a name (any case), in order; and where its first comment is.
inline QStringList valuesOf(const QStringList& comments, const QString& name) {
    QStringList r;
    for (const QString& c : comments)
        if (c.section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0)
            r << c.section(QLatin1Char('='), 1);
    return r;
}
inline qsizetype firstOf(const QStringList& comments, const QString& name) {
    for (qsizetype i = 0; i < comments.size(); ++i)
        if (comments[i].section(QLatin1Char('='), 0, 0).compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The parser's own tag written into the file through a rewrite of [start, end of file).
inline bool rewriteOwnTag(const TFormatParser& parser, const QString& path, qint64 start, QString* why) {
    TFileRewrite rw(path);
    if (!rw.open()) {
        *why = rw.errorString();
        return false;
    }
    if (!parser.WriteOwnTag(rw, start, rw.originalSize(), why)) {
        rw.abort();
        return false;
    }
    if (!rw.commit()) {
        *why = rw.errorString();
        return false;
    }
    return true;
}

// The parser's in-place edit applied to the file; false when there is none.
inline bool writeOwnTagInPlace(const TFormatParser& parser, const QString& path) {
    const auto edit = parser.OwnTagInPlace();
    if (!edit) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() < edit->Offset + edit->Bytes.size()) return false;
    return f.seek(edit->Offset) && f.write(edit->Bytes) == edit->Bytes.size() && f.flush();
}

// One mutagen process for the whole test program, answering one JSON request per line:
// starting Python for every look at a file would take most of the tests' time.
class MutagenServer {
public:
    static MutagenServer& instance() {
        static MutagenServer server;
        return server;
    }
    // The answer, or an empty object when the process is gone.
    QJsonObject ask(const QJsonObject& request) {
        if (fProcess.state() != QProcess::Running) return {};
        fProcess.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QByteArray line;
        while (!line.endsWith('\n')) {
            if (!fProcess.canReadLine() && !fProcess.waitForReadyRead(120000)) return {};
            line += fProcess.readLine();
        }
        return QJsonDocument::fromJson(line).object();
    }
    ~MutagenServer() {
        fProcess.closeWriteChannel();
        if (!fProcess.waitForFinished(5000)) fProcess.kill();
    }

private:
    MutagenServer() {
        static const char* kScript = R"PY(
import sys, json, base64, hashlib, importlib, mutagen
from mutagen.flac import Picture

def load(req):
    kind = req.get("kind")
    if kind:
        mod, cls = kind.rsplit(".", 1)
        return getattr(importlib.import_module(mod), cls)(req["path"])
    return mutagen.File(req["path"])

def view(f):
    out = {"kind": type(f).__name__, "tags": [], "length": f.info.length,
           "vendor": getattr(f.tags, "vendor", "") if f.tags is not None else ""}
    pics = list(getattr(f, "pictures", []) or [])
    for k, v in (f.tags or []):
        out["tags"].append(k + "=" + v)
        if k.lower() == "metadata_block_picture":
            pics.append(Picture(base64.b64decode(v)))
    out["pictures"] = [{"type": p.type, "mime": p.mime, "desc": p.desc,
                        "sha": hashlib.sha256(p.data).hexdigest()} for p in pics]
    return out

for line in sys.stdin:
    req = json.loads(line)
    try:
        f = load(req)
        if req.get("edit"):
            exec(req["edit"], {"f": f})
            f.save()
        out = view(f)
        out["ok"] = True
    except Exception as e:
        out = {"ok": False, "error": repr(e)}
    sys.stdout.write(json.dumps(out) + "\n")
    sys.stdout.flush()
)PY";
        fProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromUtf8(kScript)});
        fProcess.waitForStarted(10000);
    }
    QProcess fProcess;
};

inline MutagenView viewOf(const QJsonObject& o) {
    MutagenView v;
    v.ok = o.value("ok").toBool();
    v.kind = o.value("kind").toString();
    v.length = o.value("length").toDouble();
    v.vendor = o.value("vendor").toString();
    for (const auto& t : o.value("tags").toArray()) v.comments << t.toString();
    for (const auto& p : o.value("pictures").toArray()) {
        const QJsonObject po = p.toObject();
        v.pictures.append({po.value("type").toInt(), po.value("mime").toString(), po.value("desc").toString(),
                           po.value("sha").toString().toLatin1()});
    }
    return v;
}

// The file as mutagen reads it. kind names a mutagen class ("mutagen.oggvorbis.OggVorbis") to
// read the file as; by default mutagen picks one (in a multiplexed file, the first stream's).
inline MutagenView mutagenRead(const QString& path, const QString& kind = {}) {
    return viewOf(MutagenServer::instance().ask({{"path", path}, {"kind", kind}}));
}

// Changes a file with mutagen: `body` runs with the file opened as `f`, which is then saved.
inline bool mutagenEdit(const QString& path, const QString& body, const QString& kind = {}) {
    return viewOf(MutagenServer::instance().ask({{"path", path}, {"kind", kind}, {"edit", body}})).ok;
}

inline QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// MD5 of the decoded audio; empty when ffmpeg cannot decode the file.
inline QByteArray decodedAudioMd5(const QString& path) {
    const auto r = testutil::run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"});
    return r.exitCode == 0 ? r.out.trimmed() : QByteArray();
}

inline quint32 oggCrcBitwise(const QByteArray& data) {
    quint32 crc = 0;
    for (char c : data) {
        crc ^= quint32(quint8(c)) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct OggPage {
    qint64 pos = 0;
    quint8 flags = 0;
    quint64 granule = 0;
    quint32 serial = 0, seq = 0;
    bool crcOk = false;
    QByteArray body;
};

// Every page of a file from the first "OggS" on, stopping at the first non-page.
inline QList<OggPage> oggPages(const QByteArray& file) {
    QList<OggPage> pages;
    qint64 pos = file.indexOf("OggS");
    auto le = [&](qint64 at, int n) {
        quint64 v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | quint8(file[at + i]);
        return v;
    };
    while (pos >= 0 && pos + 27 <= file.size() && file.mid(pos, 4) == "OggS") {
        const int segs = quint8(file[pos + 26]);
        if (pos + 27 + segs > file.size()) break;
        qint64 body = 0;
        for (int i = 0; i < segs; ++i) body += quint8(file[pos + 27 + i]);
        const qint64 total = 27 + segs + body;
        if (pos + total > file.size()) break;
        OggPage p;
        p.pos = pos;
        p.flags = quint8(file[pos + 5]);
        p.granule = le(pos + 6, 8);
        p.serial = quint32(le(pos + 14, 4));
        p.seq = quint32(le(pos + 18, 4));
        QByteArray raw = file.mid(pos, total);
        const quint32 stored = quint32(le(pos + 22, 4));
        for (int i = 22; i < 26; ++i) raw[i] = 0;
        p.crcOk = oggCrcBitwise(raw) == stored;
        p.body = file.mid(pos + 27 + segs, body);
        pages.append(p);
        pos += total;
    }
    return pages;
}

// Granule position and body hash of every page that carries audio (granule not 0 or -1).
inline QStringList audioPageSignature(const QList<OggPage>& pages) {
    QStringList r;
    for (const OggPage& p : pages)
        if (p.granule != 0 && p.granule != ~quint64(0))
            r << QStringLiteral("%1:%2:%3")
                     .arg(p.serial)
                     .arg(p.granule)
                     .arg(QString::fromLatin1(sha256Hex(p.body)));
    return r;
}

// A minimal ID3v2.3 tag: one TIT2 frame and some padding.
inline QByteArray smallId3v2() {
    const QByteArray text = QByteArray("\0Front title", 12);
    QByteArray frame = "TIT2";
    frame += char(0);
    frame += char(0);
    frame += char(0);
    frame += char(text.size());
    frame += QByteArray(2, '\0');
    frame += text;
    const int size = int(frame.size()) + 100;
    QByteArray tag = QByteArray("ID3\x03\x00\x00", 6);
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    tag += frame;
    tag += QByteArray(100, '\0');
    return tag;
}

// Deterministic bytes that look like a JPEG to a MIME sniffer.
inline QByteArray fakePicture(int size, quint32 seed) {
    QByteArray d(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        d[i] = char(x >> 24);
    }
    d[0] = char(0xFF);
    d[1] = char(0xD8);
    return d;
}

} // namespace tagcheck
