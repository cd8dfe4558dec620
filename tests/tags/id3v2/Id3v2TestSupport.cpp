/*
 * Builds ID3v2 tags byte by byte for the tests, and reads tags back two ways: through TId3v2Tag
 * from an in-memory buffer, and through a mutagen script run by the test Python. The builders
 * nest: latin1Text or utf16Text makes a frame's data, frame22, frame23 or frame24 wraps it in a
 * frame header, and tag() wraps the joined frames in a 10-byte header with zero padding.
 * renderInto puts a rendered tag in front of a file's audio, and mutagenView gives mutagen's
 * reading as JSON to compare with ours.
 */
#include "Id3v2TestSupport.h"

#include "common/TestUtil.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace id3test {

// Big-endian, most significant byte first; 290 gives 00 00 01 22.
QByteArray be32(quint32 v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

// Seven bits per byte with each top bit clear, so only the low 28 bits of v survive; 200 = 1*128 +
// 72 gives 00 00 01 48.
QByteArray synchsafe(quint32 v) {
    QByteArray b;
    for (int i = 3; i >= 0; --i) b.append(char((v >> (7 * i)) & 0x7F));
    return b;
}

// The size counts only the data, not the 10-byte header; the flags go high byte first.
QByteArray frame23(const char* id, const QByteArray& data, quint16 flags) {
    return QByteArray(id) + be32(quint32(data.size())) + char(flags >> 8) + char(flags & 0xFF) + data;
}

QByteArray frame24(const char* id, const QByteArray& data, quint16 flags) {
    return QByteArray(id) + synchsafe(quint32(data.size())) + char(flags >> 8) + char(flags & 0xFF) + data;
}

// A 2.2 frame header is six bytes: a three-byte ID and a three-byte big-endian size, with no
// flags.
QByteArray frame22(const char* id, const QByteArray& data) {
    const quint32 n = quint32(data.size());
    return QByteArray(id) + char((n >> 16) & 0xFF) + char((n >> 8) & 0xFF) + char(n & 0xFF) + data;
}

// The size field counts body plus padding but not the 10-byte header; the byte after the version
// is the revision, written as 0.
QByteArray tag(int version, quint8 flags, const QByteArray& body, int padding) {
    QByteArray t("ID3");
    t.append(char(version));
    t.append('\0');
    t.append(char(flags));
    t.append(synchsafe(quint32(body.size() + padding)));
    t.append(body);
    t.append(QByteArray(padding, '\0'));
    return t;
}

QByteArray latin1Text(const QByteArray& s) {
    return QByteArray(1, '\0') + s;
}

// Each QChar is one UTF-16 code unit, so a character outside the BMP comes out as its surrogate
// pair, low byte first.
QByteArray utf16Text(const QString& s) {
    QByteArray b("\x01\xFF\xFE", 3);
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// QBuffer needs a non-const array, hence the local copy, which lives until the read returns.
bool readBytes(TId3v2Tag& t, const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return t.ReadFromFile(buf);
}

QStringList values(const TId3v2Tag& t, const QString& key) {
    QStringList out;
    for (const TTagField& f : t.Fields())
        if (f.id == key) out << f.value;
    return out;
}

QString value(const TId3v2Tag& t, const QString& key) {
    const QStringList v = values(t, key);
    return v.isEmpty() ? QStringLiteral("<none>") : v.first();
}

bool renderInto(const TId3v2Tag& t, const QString& source, const QString& target) {
    QString why;
    // The tag's own size is the room, so the rendered tag takes exactly the old tag's place and
    // the source's bytes past that size follow unchanged; t must have been read from source for
    // the offsets to line up.
    const QByteArray tag = t.Render(t.Size(), &why);
    EXPECT_FALSE(tag.isEmpty()) << why.toStdString();
    if (tag.isEmpty()) return false;
    return testutil::writeFile(target, tag + testutil::readFile(source).mid(t.Size()));
}

QStringList mutagenTexts(const QJsonObject& view, const QString& key) {
    QStringList out;
    // A missing key or a value that is not an array, such as an APIC object or a CHAP repr string,
    // gives an empty list.
    for (const auto& v : view["frames"].toObject()[key].toArray()) out << v.toString();
    return out;
}

QJsonObject mutagenView(const QString& path, bool raw) {
    static const char* kScript = R"PY(
import sys, json, hashlib
from mutagen.id3 import ID3
try:
    t = ID3(sys.argv[1], translate=(sys.argv[2] == "0"), load_v1=False)
except Exception as e:
    print(json.dumps({"error": type(e).__name__ + ": " + str(e)}))
    sys.exit(0)
frames = {}
for key, f in t.items():
    if f.FrameID == "APIC":
        frames[key] = {"mime": f.mime, "type": int(f.type), "desc": f.desc,
                       "sha256": hashlib.sha256(f.data).hexdigest()}
    elif hasattr(f, "url"):
        frames[key] = [f.url]
    elif hasattr(f, "people"):
        frames[key] = [p[0] + ": " + p[1] for p in f.people]
    elif f.FrameID == "POPM":
        frames[key] = [f.email, f.rating]
    elif hasattr(f, "text"):
        frames[key] = [str(x) for x in (f.text if isinstance(f.text, list) else [f.text])]
    elif hasattr(f, "data"):
        frames[key] = {"sha256": hashlib.sha256(f.data).hexdigest()}
    else:
        frames[key] = repr(f)
print(json.dumps({"version": list(t.version), "size": t.size, "frames": frames}))
)PY";
    const testutil::ProcessResult r = testutil::python(
        QString::fromLatin1(kScript), {path, raw ? QStringLiteral("1") : QStringLiteral("0")});
    // A nonzero exit means Python itself failed; mutagen's parse errors come back as the script's
    // own error JSON with exit 0.
    if (r.exitCode != 0) return QJsonObject{{"error", QString::fromUtf8(r.err)}};
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace id3test
