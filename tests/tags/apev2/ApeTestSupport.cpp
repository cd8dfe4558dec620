/*
 * Builds APE tag images and Lyrics3v2 blocks byte by byte, reads tags from memory or disk, and
 * splices a rendered tag into a file's tail. writeTag chains these: it renders the tag, reads the
 * file's current layout with the ID3v2 size as head end, and writes the rebuilt bytes back. The
 * mutagen helpers run one Python process for several files and parse its JSON lines into views
 * that without and mutagenValues then trim or query.
 */
#include "ApeTestSupport.h"

#include "common/TestUtil.h"
#include "model/ByteReader.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace apetest {

QByteArray buildTag(const QList<Item>& items, quint32 version, bool header, qint64 countOverride,
                    qint64 sizeDelta) {
    // Each item is the value length, the flags, the key, a zero byte and the value: key "Title"
    // with value "abc" takes 4 + 4 + 5 + 1 + 3 = 17 bytes.
    TByteWriter body;
    for (const Item& it : items) {
        body.u32le(quint32(it.value.size()));
        body.u32le(it.flags);
        body.bytes(it.key);
        body.u8(0);
        body.bytes(it.value);
    }
    // The size counts the items and the 32-byte footer but not the header, so that example gives
    // 17 + 32 = 49 before sizeDelta is added.
    const quint32 size = quint32(body.size() + 32 + sizeDelta);
    const quint32 count = countOverride >= 0 ? quint32(countOverride) : quint32(items.size());
    // Header and footer differ only in their flags word, so both carry the same size and count.
    auto block = [&](quint32 flags) {
        TByteWriter w;
        w.bytes("APETAGEX");
        w.u32le(version);
        w.u32le(size);
        w.u32le(count);
        w.u32le(flags);
        w.zeros(8);
        return w.data();
    };
    QByteArray out;
    if (header) out += block(0xA0000000u);
    out += body.data();
    out += block(header ? 0x80000000u : 0u);
    return out;
}

QByteArray lyrics3Block(const QByteArray& lyrics) {
    // Lyrics "hi" give the field "LYR00002hi" and a body of 11 + 8 + 2 + 10 = 31 bytes, so the
    // block ends in "000031LYRICS200".
    const QByteArray field = "LYR" + QByteArray::number(lyrics.size()).rightJustified(5, '0') + lyrics;
    const QByteArray body = "LYRICSBEGIN" + QByteArray("IND00002") + "11" + field;
    return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

TApeTag readBytes(const QByteArray& file, qint64 headEnd) {
    // QBuffer needs a non-const array, hence the local copy.
    QByteArray copy = file;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    TApeTag tag;
    tag.Read(buffer, headEnd);
    return tag;
}

qint64 id3v2Size(const QByteArray& file) {
    if (file.size() < 10 || !file.startsWith("ID3")) return 0;
    qint64 size = 0;
    // Bytes 6 to 9 give seven bits each, high byte first: 00 00 02 01 makes (2 << 7) | 1 = 257,
    // plus 10 gives 267; bit 0x10 of byte 5 adds 10 more.
    for (int i = 6; i < 10; ++i) size = (size << 7) | (quint8(file[i]) & 0x7F);
    return size + 10 + ((quint8(file[5]) & 0x10) ? 10 : 0);
}

TApeTag readPath(const QString& path, qint64 headEnd) {
    return readBytes(testutil::readFile(path), headEnd);
}

QByteArray withTag(const QByteArray& file, const TApeTag::TTailLayout& l, const QByteArray& tag) {
    // The new tag goes after the audio and before the Lyrics3v2 and ID3v1 parts, each copied from
    // its recorded offset in the original, whatever order they had there.
    QByteArray out = file.left(l.TailStart);
    // Whatever lay between the audio and the old tag (nothing, in the layouts we know) stays.
    if (l.Ape.IsPresent()) out += file.mid(l.TailStart, l.Ape.Start - l.TailStart);
    out += tag;
    if (l.Lyrics3.IsPresent()) out += file.mid(l.Lyrics3.Start, l.Lyrics3.Length);
    if (l.Id3v1.IsPresent()) out += file.mid(l.Id3v1.Start, l.Id3v1.Length);
    return out;
}

void writeTag(const QString& path, const TApeTag& tag) {
    const QByteArray file = testutil::readFile(path);
    QByteArray rendered;
    QString why;
    // ASSERT_TRUE leaves only this helper, so after a failed render the file is not written.
    ASSERT_TRUE(tag.Render(rendered, &why)) << why.toStdString();
    // A tag left without items goes, as the file writer does it.
    if (tag.Items().isEmpty()) rendered.clear();
    // The layout of the file as it is now: the tag may have been read from another copy.
    const TApeTag::TTailLayout l = readBytes(file, id3v2Size(file)).Layout();
    // A damaged APE tail stops here, before anything is written.
    ASSERT_FALSE(l.ApeDamaged);
    ASSERT_TRUE(testutil::writeFile(path, withTag(file, l, rendered)));
}

QList<QJsonObject> mutagenViews(const QStringList& paths) {
    static const QString script = QStringLiteral(R"(
import sys, json, hashlib
from mutagen.apev2 import APEv2, APENoHeaderError, APEBinaryValue
from mutagen.id3 import ParseID3v1
for path in sys.argv[1:]:
    out = {}
    try:
        t = APEv2(path)
        ape = {}
        for k, v in t.items():
            if isinstance(v, APEBinaryValue):
                ape[k] = {"binary": hashlib.sha256(v.value).hexdigest(), "len": len(v.value)}
            else:
                ape[k] = {"values": list(v), "kind": type(v).__name__}
        out["ape"] = ape
    except APENoHeaderError:
        out["ape"] = None
    data = open(path, "rb").read()
    v1 = ParseID3v1(data[-128:]) if len(data) >= 128 and data[-128:-125] == b"TAG" else None
    out["id3v1"] = None if v1 is None else {k: str(f) for k, f in v1.items()}
    print(json.dumps(out))
)");
    const testutil::ProcessResult r = testutil::python(script, paths);
    // EXPECT rather than ASSERT, so a failing script still returns whatever lines were parsed and
    // the count mismatch is reported too.
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QJsonObject> views = testutil::jsonLines(r.out);
    EXPECT_EQ(views.size(), paths.size());
    return views;
}

QJsonObject mutagenView(const QString& path) {
    return mutagenViews({path}).value(0);
}

QJsonObject without(QJsonObject view, const QStringList& apeKeys, const QStringList& id3v1Frames) {
    // No tag and a tag with nothing left look the same.
    if (view["ape"].isNull()) view["ape"] = QJsonObject();
    if (view["ape"].isObject()) {
        QJsonObject ape = view["ape"].toObject();
        // keys() returns a copy, so removing from ape inside the loop does not disturb it; ID3v1
        // frames, unlike APE keys, are removed by exact name.
        for (const QString& k : ape.keys())
            if (apeKeys.contains(k, Qt::CaseInsensitive)) ape.remove(k);
        view["ape"] = ape;
    }
    if (view["id3v1"].isObject()) {
        QJsonObject v1 = view["id3v1"].toObject();
        for (const QString& f : id3v1Frames) v1.remove(f);
        view["id3v1"] = v1;
    }
    return view;
}

QStringList mutagenValues(const QJsonObject& view, const QString& apeKey) {
    const QJsonObject ape = view["ape"].toObject();
    for (auto it = ape.begin(); it != ape.end(); ++it) {
        // The first key equal to apeKey in any case wins; a binary item has no "values" array, so
        // it gives an empty list.
        if (it.key().compare(apeKey, Qt::CaseInsensitive) != 0) continue;
        QStringList out;
        for (const QJsonValue& v : it.value().toObject()["values"].toArray()) out << v.toString();
        return out;
    }
    return {};
}

QStringList valuesOf(const TApeTag& tag, const QString& key) {
    QStringList out;
    // Unlike mutagenValues, ids must match exactly, case included, and every matching field adds
    // its value in order.
    for (const TTagField& f : tag.Fields())
        if (f.id == key) out << f.value;
    return out;
}

} // namespace apetest
