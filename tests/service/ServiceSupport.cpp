/*
 * Gives the service tests views of a file that do not go through the code under test. audioHash
 * strips the ID3v2, ID3v1 and APE tags from the raw bytes and hashes the rest, or asks ffmpeg for
 * an MD5 of the decoded audio. mutagenTags runs an embedded Python script and turns its printed
 * JSON into an object. ScopedReadMode saves the read mode when built and puts it back when
 * destroyed.
 */
#include "ServiceSupport.h"

#include "common/TestUtil.h"
#include "probe/FileKinds.h"
#include "service/ReadMetaData.h"

#include <QFile>
#include <QJsonDocument>

namespace servicetest {

namespace {

// Reads the four bytes at `at` as an unsigned little-endian number, the byte order of APE tag
// fields.
quint32 le32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
           quint32(quint8(b[at + 3])) << 24;
}

// Takes the path and container name as arguments and prints a JSON object; any exception becomes a
// single "error" key.
const char* kMutagenScript = R"PY(
import sys, json
import mutagen
from mutagen.id3 import ID3
from mutagen.apev2 import APEv2
path, container = sys.argv[1], sys.argv[2]
out = {}
def first(v):
    if v is None: return None
    if isinstance(v, list): v = v[0] if v else None
    return None if v is None else str(v)
try:
    if container == 'id3':
        t = ID3(path)
        g = lambda k: first(t[k].text) if k in t else None
        out = dict(title=g('TIT2'), artist=g('TPE1'), album=g('TALB'), track=g('TRCK'),
                   pictures=len(t.getall('APIC')), version='2.%d' % t.version[1])
    elif container == 'ape':
        t = APEv2(path)
        g = lambda k: str(t[k]) if k in t else None
        out = dict(title=g('Title'), artist=g('Artist'), album=g('Album'), track=g('Track'),
                   pictures=len([k for k in t.keys() if k.lower().startswith('cover art')]))
    else:
        f = mutagen.File(path)
        t = f.tags
        if container == 'vorbis':
            g = lambda k: first(t.get(k))
            pics = len(getattr(f, 'pictures', [])) + len(t.get('metadata_block_picture', [])) + len(t.get('coverart', []))
            out = dict(title=g('title'), artist=g('artist'), album=g('album'), track=g('tracknumber'), pictures=pics)
        elif container == 'mp4':
            g = lambda k: first(t.get(k))
            trk = t.get('trkn')
            out = dict(title=g('\xa9nam'), artist=g('\xa9ART'), album=g('\xa9alb'),
                       track=('%d/%d' % trk[0]) if trk else None, pictures=len(t.get('covr', [])))
        elif container == 'asf':
            g = lambda k: first(t.get(k))
            out = dict(title=g('Title'), artist=g('Author'), album=g('WM/AlbumTitle'),
                       track=g('WM/TrackNumber'), pictures=len(t.get('WM/Picture', [])))
except Exception as e:
    out = dict(error=repr(e))
print(json.dumps(out))
)PY";

} // namespace

QByteArray audioHash(const QString& path) {
    const QString kind = FileKind(path);
    if (kind == QLatin1String("ogg") || kind == QLatin1String("flac") || kind == QLatin1String("mp4") ||
        kind == QLatin1String("wma")) {
        // These containers do not keep their tags at the head or tail of the file, so the decoded
        // audio stream is hashed instead of the bytes.
        const auto r = testutil::run(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                      path, QStringLiteral("-map"), QStringLiteral("0:a"),
                                      QStringLiteral("-f"), QStringLiteral("md5"), QStringLiteral("-")});
        // On failure it returns a message with ffmpeg's stderr rather than a hash.
        return r.exitCode == 0 ? r.out.trimmed() : QByteArray("ffmpeg failed: ") + r.err;
    }
    const QByteArray data = testutil::readFile(path);
    qint64 start = 0, end = data.size();
    if (data.startsWith("ID3") && data.size() >= 10) {
        // The ID3v2 size is syncsafe, seven bits per byte, and excludes the 10-byte header; bytes
        // 00 00 02 01 give 257, so start is 267.
        start = 10 + (qint64(data[6] & 0x7F) << 21 | qint64(data[7] & 0x7F) << 14 |
                      qint64(data[8] & 0x7F) << 7 | qint64(data[9] & 0x7F));
        // Header flag 0x10 marks a 10-byte footer after the tag.
        if (quint8(data[5]) & 0x10) start += 10;
    }
    // The ID3v1 tag is cut first because an APE tag sits before it when both are present.
    if (end - start >= 128 && data.mid(end - 128, 3) == "TAG") end -= 128;
    if (end - start >= 32 && data.mid(end - 32, 8) == "APETAGEX") {
        const quint32 size = le32(data, int(end - 32 + 12));
        const quint32 flags = le32(data, int(end - 32 + 20));
        // The APE size counts the items and the footer; flag bit 31 means a 32-byte header comes
        // before them as well.
        end -= size + ((flags & 0x80000000u) ? 32 : 0);
    }
    if (end < start) return "bad range";
    return testutil::sha256(data.mid(start, end - start));
}

QJsonObject mutagenTags(const QString& path, const QString& container) {
    const auto r = testutil::python(QString::fromLatin1(kMutagenScript), {path, container});
    // A failed run yields an "error" key, like the script's own exception case.
    if (r.exitCode != 0) return QJsonObject{{QStringLiteral("error"), QString::fromUtf8(r.err)}};
    return QJsonDocument::fromJson(r.out).object();
}

ScopedReadMode::ScopedReadMode(int mode) : fOld(ReadMode()) {
    SetReadMode(mode);
}
ScopedReadMode::~ScopedReadMode() {
    SetReadMode(fOld);
}

} // namespace servicetest
