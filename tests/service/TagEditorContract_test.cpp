// What people trust a tagger with: a save from the editor changes the boxes the user edited
// and nothing else. Over every kind of fixture, every tag item mutagen sees before and after
// (ID3v2 frames as stored, APE items, Vorbis comments, MP4 atoms, ASF attributes, pictures
// by hash) must be equal except the items that now hold the edited value, and the audio must
// be unchanged. Then one save over a selection of every kind at once, editing ALBUM only.

#include "ServiceSupport.h"

#include "common/TestUtil.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include "service/TagEditor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QStringList kFixtures = {
    "mp3_id3v22.mp3", "mp3_id3v23.mp3", "mp3_id3v24.mp3", "mp3_apev2.mp3", "mp3_id3v1.mp3", "vorbis.ogg",
    "opus.opus",      "speex.spx",      "flac.flac",      "aac.m4a",       "alac.m4a",      "wma.wma",
    "monkey.ape",     "musepack.mpc",   "wavpack.wv",     "tta.tta",       "optimfrog.ofr"};

// Every tag item mutagen finds, as "container:key" -> text (binary values by hash).
QJsonObject allItems(const QString& path) {
    const auto r = testutil::python(R"(
import sys, json, hashlib, mutagen
from mutagen.apev2 import APEv2
from mutagen.id3 import ID3
out = {}
def text(v):
    data = getattr(v, 'data', None) if not isinstance(v, (bytes, bytearray)) else v
    if isinstance(data, (bytes, bytearray)) and not hasattr(v, 'text'):
        return 'hash:' + hashlib.sha1(bytes(data)).hexdigest()
    if isinstance(v, list):
        return json.dumps([text(x) for x in v])
    if hasattr(v, 'FrameID') and v.FrameID == 'APIC':
        return 'APIC:%s:%d:%s:%s' % (v.mime, v.type, v.desc, hashlib.sha1(v.data).hexdigest())
    return str(v)
path = sys.argv[1]
f = mutagen.File(path)
if f is not None and f.tags is not None:
    for k, v in f.tags.items():
        out['tags:' + str(k)] = text(v)
for p in (getattr(f, 'pictures', None) or []):
    out['picture:%d' % p.type] = hashlib.sha1(p.data).hexdigest()
for name, cls in (('id3', ID3), ('ape', APEv2)):
    try:
        t = cls(path)
        for k, v in t.items():
            out[name + ':' + str(k)] = text(v)
    except Exception:
        pass
print(json.dumps(out, sort_keys=True))
)",
                                    {path});
    return QJsonDocument::fromJson(r.out).object();
}

// The items that differ between two views; those holding marker are expected to, and so may
// an item that held the edited field's old value go (a second key of the same field, such
// as a lower-case "title" attribute beside WMA's own Title, gives way to the field's key).
QStringList unexpectedChanges(const QJsonObject& before, const QJsonObject& after, const QString& marker,
                              bool* markerSeen, const QString& oldValue = {}) {
    QStringList changed;
    QStringList keys = before.keys() + after.keys();
    keys.removeDuplicates();
    *markerSeen = false;
    for (const QString& key : keys) {
        const QString b = before.value(key).toString(), a = after.value(key).toString();
        if (a.contains(marker)) *markerSeen = true;
        if (a == b || a.contains(marker)) continue;
        if (a.isEmpty() && !oldValue.isEmpty() && b.contains(oldValue)) continue;
        changed << QStringLiteral("%1: '%2' -> '%3'").arg(key, b.left(80), a.left(80));
    }
    return changed;
}

} // namespace

TEST(TagEditorContract, EditingOneBoxChangesOnlyThatField) {
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    for (const QString& name : kFixtures) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.copy(testutil::fixturePath(name));
        const QJsonObject before = allItems(path);
        const QByteArray audio = servicetest::audioHash(path);
        const TMetaData file = ReadMetaData(path, true);

        TEditorState editor;
        editor.Load(MergeSelection({file}));
        editor.SetText(QStringLiteral("TITLE"), QStringLiteral("Edited title"));
        TMetaData record = editor.BuildRecord(file, QStringLiteral("%.2d"), QStringLiteral("%d"));
        QString error;
        ASSERT_TRUE(SaveMetaData(path, kSaveNormal, record, false, false, &error)) << error.toStdString();

        bool seen = false;
        const QStringList changed = unexpectedChanges(before, allItems(path), QStringLiteral("Edited title"),
                                                      &seen, file.GetField(QStringLiteral("TITLE")));
        EXPECT_TRUE(changed.isEmpty()) << changed.join('\n').toStdString();
        EXPECT_TRUE(seen) << "mutagen does not see the new title";
        EXPECT_EQ(servicetest::audioHash(path), audio);
        EXPECT_EQ(ReadMetaData(path).GetField(QStringLiteral("TITLE")), "Edited title");
    }
}

TEST(TagEditorContract, OneSaveOverEveryKindKeepsEachFilesOwnFields) {
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    QStringList paths;
    QList<TMetaData> selection;
    QList<QJsonObject> before;
    for (const QString& name : kFixtures) {
        paths << dir.copy(testutil::fixturePath(name));
        selection << ReadMetaData(paths.last());
        before << allItems(paths.last());
    }
    TEditorState editor;
    editor.Load(MergeSelection(selection));
    EXPECT_EQ(editor.Text(QStringLiteral("TITLE")), std::nullopt); // the titles differ
    editor.SetText(QStringLiteral("ALBUM"), QStringLiteral("Shared album"));
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        TMetaData record = editor.BuildRecord(ReadMetaData(paths[i], true), "%.2d", "%d");
        QString error;
        ASSERT_TRUE(SaveMetaData(paths[i], kSaveNormal, record, false, false, &error)) << error.toStdString();
        bool seen = false;
        const QStringList changed =
            unexpectedChanges(before[i], allItems(paths[i]), QStringLiteral("Shared album"), &seen);
        EXPECT_TRUE(changed.isEmpty()) << changed.join('\n').toStdString();
        EXPECT_TRUE(seen);
    }
}
