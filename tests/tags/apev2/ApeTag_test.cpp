#include "tags/apev2/ApeTag.h"

#include "common/TestUtil.h"
#include "model/ByteReader.h"
#include "model/FileRewrite.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace testutil;

namespace {

// Reads the APE tag of a file with mutagen: null when it finds none, else an object of
// key -> {"text": value} or {"binary": sha256 of the data after the name, "len": n}.
QJsonValue mutagenApe(const QString& path) {
    static const QString script = QStringLiteral(R"(
import sys, json, hashlib
from mutagen.apev2 import APEv2, APENoHeaderError, APEBinaryValue
try:
    t = APEv2(sys.argv[1])
except APENoHeaderError:
    print("null"); sys.exit(0)
out = {}
for k, v in t.items():
    if isinstance(v, APEBinaryValue):
        data = v.value.split(b"\0", 1)[1] if b"\0" in v.value else v.value
        out[k] = {"binary": hashlib.sha256(data).hexdigest(), "len": len(v.value)}
    else:
        out[k] = {"text": str(v)}
print(json.dumps(out))
)");
    const ProcessResult r = python(script, {path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson("[" + r.out + "]").array().at(0);
}

TApeTag readTag(const QString& path) {
    TApeTag t;
    EXPECT_TRUE(t.ReadFromFile(path));
    return t;
}

QString valueOf(const TApeTag& t, const QString& key) {
    return t.FieldValue(t.GetIndexOf(key));
}

struct Item {
    QByteArray key;
    QByteArray value;
    quint32 flags = 0;
};

// A tag built byte by byte, for cases no tool writes.
QByteArray buildTag(const QList<Item>& items, quint32 version = 2000, bool header = true,
                    qint64 countOverride = -1, qint64 sizeDelta = 0) {
    TByteWriter body;
    for (const Item& it : items) {
        body.u32le(quint32(it.value.size()));
        body.u32le(it.flags);
        body.bytes(it.key);
        body.u8(0);
        body.bytes(it.value);
    }
    const quint32 size = quint32(body.size() + 32 + sizeDelta);
    const quint32 count = countOverride >= 0 ? quint32(countOverride) : quint32(items.size());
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

QByteArray audioBytes() {
    return readFile(fixturePath("mp3_cbr.mp3"));
}

QByteArray id3v1Of(const QString& path) {
    const QByteArray all = readFile(path);
    return all.right(128);
}

TApeTag loadBytes(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer b(&copy);
    b.open(QIODevice::ReadOnly);
    TApeTag t;
    t.LoadFromStream(b);
    return t;
}

} // namespace

TEST(APEtag, ReadsFixtureWithCoverInFrontOfID3v1) {
    const QString path = fixturePath("mp3_apev2.mp3");
    const TApeTag t = readTag(path);
    ASSERT_TRUE(t.FValid);
    EXPECT_EQ(t.FVersion, 2000);
    EXPECT_EQ(t.FTailShift, 128);
    EXPECT_FALSE(t.FGain);
    EXPECT_EQ(valueOf(t, "title"), "Test Tone");
    EXPECT_EQ(valueOf(t, "Artist"), "Test Artist");
    EXPECT_EQ(valueOf(t, "TRACK"), "3/12");
    ASSERT_EQ(t.Pictures.size(), 1);
    EXPECT_EQ(t.Pictures[0].MIME, "image/jpeg");
    EXPECT_EQ(t.Pictures[0].PType, 3);
    EXPECT_EQ(t.Pictures[0].PData, readFile(fixturePath("cover.jpg")));
    // The footer's size counts items and footer, not the header.
    const qint64 fileSize = QFileInfo(path).size();
    EXPECT_EQ(t.FTotalSize, t.FSize + 32);
    EXPECT_EQ(fileSize - 128 - t.FTotalSize, audioBytes().size());
    // Text items only; the cover is a picture.
    EXPECT_EQ(t.Count(), t.FComments.size());
    EXPECT_EQ(t.GetIndexOf("Cover Art (Front)"), -1);
}

TEST(APEtag, AgreesWithMutagenOnFixturesAndCorpus) {
    if (!haveMutagen()) GTEST_SKIP() << "mutagen missing";
    const QStringList files = {
        fixturePath("mp3_apev2.mp3"), fixturePath("musepack.mpc"), fixturePath("wavpack.wv"),
        corpusPath("ape.mp3"),        corpusPath("ape-id3v1.mp3"), corpusPath("ape-id3v2.mp3"),
        corpusPath("tagged.wv"),      corpusPath("click.mpc"),     corpusPath("mac-399-tagged.ape")};
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QJsonValue ref = mutagenApe(path);
        const TApeTag t = readTag(path);
        if (ref.isNull()) {
            EXPECT_FALSE(t.FValid);
            continue;
        }
        ASSERT_TRUE(t.FValid);
        const QJsonObject items = ref.toObject();
        int texts = 0;
        for (auto it = items.begin(); it != items.end(); ++it) {
            const QJsonObject v = it.value().toObject();
            if (v.contains("text")) {
                ++texts;
                QString expected = v["text"].toString().trimmed();
                expected.replace(QChar(0), '/');
                EXPECT_EQ(valueOf(t, it.key()), expected) << it.key().toStdString();
            }
        }
        EXPECT_EQ(t.Count(), texts);
    }
}

TEST(APEtag, EdgeCasesOfBuiltTags) {
    const QByteArray audio = audioBytes();
    // More items than an arbitrary cap: every one is read, so a rewrite loses none.
    {
        QList<Item> items;
        for (int i = 0; i < 80; ++i) items.append({QByteArray("KEY") + QByteArray::number(i), "v"});
        const TApeTag t = loadBytes(audio + buildTag(items));
        EXPECT_EQ(t.Count(), 80);
        EXPECT_EQ(t.FieldID(79), "KEY79");
    }
    // A long value is kept whole and the next item is still found.
    {
        const QByteArray lyrics(9000, 'x');
        const TApeTag t = loadBytes(audio + buildTag({{"Lyrics", lyrics}, {"Title", "after"}}));
        EXPECT_EQ(valueOf(t, "lyrics").size(), 9000);
        EXPECT_EQ(valueOf(t, "TITLE"), "after");
    }
    // Several values in one item; trimming of blanks and control characters.
    {
        const TApeTag t =
            loadBytes(audio + buildTag({{"Artist", QByteArray("One\0Two", 7), 0}, {"Album", " \tX \x01"}}));
        EXPECT_EQ(valueOf(t, "ARTIST"), "One/Two");
        EXPECT_EQ(valueOf(t, "ALBUM"), "X");
    }
    // APEv1: no header, 8-bit text in the ANSI code page.
    {
        const TApeTag t = loadBytes(audio + buildTag({{"Title", "Caf\xE9"}}, 1000, false));
        EXPECT_EQ(t.FVersion, 1000);
        EXPECT_EQ(valueOf(t, "Title"), QString::fromUtf8("Café"));
        EXPECT_EQ(t.FTotalSize, t.FSize);
    }
    // A footer announcing more items than there are bytes stops at the end of the tag.
    {
        const TApeTag t = loadBytes(audio + buildTag({{"Title", "a"}}, 2000, true, 1000000));
        EXPECT_TRUE(t.FValid);
        EXPECT_EQ(t.Count(), 1);
    }
    // A value size beyond the tag ends the item loop; what was read stays.
    {
        QByteArray tag = buildTag({{"Title", "a"}, {"Album", "b"}});
        TByteWriter w;
        w.u32le(0x7FFFFFF0u);
        tag.replace(32 + 8 + 6 + 1, 4, w.data());
        const TApeTag t = loadBytes(audio + tag);
        EXPECT_EQ(t.Count(), 1);
        EXPECT_EQ(valueOf(t, "title"), "a");
    }
    // A tag size reaching before the file start is not a tag.
    {
        const TApeTag t = loadBytes(QByteArray("abc") + buildTag({{"Title", "a"}}, 2000, false, -1, 1000));
        EXPECT_FALSE(t.FValid);
        EXPECT_EQ(t.FTotalSize, 0);
    }
    // Covers: front and back types; a tiny cover item has no picture.
    {
        const QByteArray png = readFile(fixturePath("cover.png"));
        const TApeTag t =
            loadBytes(audio + buildTag({{"Cover Art (Back)", QByteArray("b.png\0", 6) + png, 2},
                                        {"Cover Art (Front)", QByteArray("f.jpg\0tiny", 10), 2}}));
        ASSERT_EQ(t.Pictures.size(), 1);
        EXPECT_EQ(t.Pictures[0].PType, 4);
        EXPECT_EQ(t.Pictures[0].MIME, "image/png");
        EXPECT_EQ(t.Count(), 0);
        EXPECT_FALSE(t.FGain);
    }
}

TEST(APEtag, ReplayGainOnlyJudgement) {
    const QByteArray audio = audioBytes();
    struct Case {
        QList<Item> items;
        bool gain;
    };
    const QList<Case> cases = {
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"}, {"replaygain_track_peak", "0.9"}, {"MP3GAIN_MINMAX", "1,2"}},
         true},
        // A gain item appended after real fields (as gain tools do) does not hide them.
        {{{"Artist", "A"}, {"REPLAYGAIN_TRACK_GAIN", "-6 dB"}}, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"}, {"Artist", "A"}}, false},
        // A cover is more than gain values, with or without gain items beside it.
        {{{"Cover Art (Front)", QByteArray("c.jpg\0", 6) + QByteArray(20, 'j'), 2}}, false},
        {{{"REPLAYGAIN_TRACK_GAIN", "-6 dB"},
          {"Cover Art (Front)", QByteArray("c.jpg\0", 6) + QByteArray(20, 'j'), 2}},
         false},
    };
    for (const Case& c : cases) {
        const TApeTag t = loadBytes(audio + buildTag(c.items));
        EXPECT_TRUE(t.FValid);
        EXPECT_EQ(t.FGain, c.gain) << c.items.first().key.constData();
    }
}

TEST(APEtag, FieldOperations) {
    TApeTag t;
    t.SetField("ARTIST", "A");
    t.SetField("Title", "T");
    t.SetField("", "ignored");
    t.SetField("EMPTY", "");
    EXPECT_EQ(t.Count(), 2);
    EXPECT_EQ(t.GetIndexOf("artist"), 0);
    t.SetField("artist", "B");
    EXPECT_EQ(t.FieldID(0), "ARTIST");
    EXPECT_EQ(t.FieldValue(0), "B");
    EXPECT_EQ(t.FieldValueUTF8(0), "B");
    t.SetField("ARTIST", "");
    EXPECT_EQ(t.Count(), 1);
    t.DeleteI(5);
    t.DeleteI(-1);
    EXPECT_EQ(t.Count(), 1);
    t.Delete("title");
    EXPECT_EQ(t.Count(), 0);
    // A value may contain the separator itself.
    t.SetField("COMMENT", "50% off");
    EXPECT_EQ(t.FieldValue(0), "50% off");
}

TEST(APEtag, WriteRoundTripKeepsAudioAndID3v1) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("mp3_apev2.mp3"));
    const QByteArray original = readFile(path);
    const QByteArray audio = audioBytes();
    const QByteArray id3v1 = id3v1Of(path);

    TApeTag t = readTag(path);
    t.SetField("Title", QString::fromUtf8("Новое имя ✓"));
    t.SetField("Album", "");
    t.SetField("Comment", "line1\nline2");
    t.SetField("MyKey", "added");
    TEmbeddedArt back;
    back.MIME = "image/png";
    back.PType = 4;
    back.PData = readFile(fixturePath("cover.png"));
    t.Pictures.append(back);
    QString error;
    ASSERT_TRUE(t.SaveToFile(path, &error)) << error.toStdString();

    const QByteArray after = readFile(path);
    EXPECT_TRUE(after.startsWith(audio));
    EXPECT_EQ(after.right(128), id3v1);

    const TApeTag r = readTag(path);
    EXPECT_EQ(valueOf(r, "TITLE"), QString::fromUtf8("Новое имя ✓"));
    EXPECT_EQ(r.GetIndexOf("ALBUM"), -1);
    EXPECT_EQ(valueOf(r, "comment"), "line1\nline2");
    EXPECT_EQ(valueOf(r, "MYKEY"), "added");
    ASSERT_EQ(r.Pictures.size(), 2);
    EXPECT_EQ(r.Pictures[0].PType, 3);
    EXPECT_EQ(r.Pictures[0].PData, readFile(fixturePath("cover.jpg")));
    EXPECT_EQ(r.Pictures[1].PType, 4);
    EXPECT_EQ(r.Pictures[1].PData, back.PData);
    EXPECT_EQ(after.size(), audio.size() + r.FTotalSize + 128);

    if (haveMutagen()) {
        const QJsonObject m = mutagenApe(path).toObject();
        EXPECT_EQ(m["Title"].toObject()["text"].toString(), QString::fromUtf8("Новое имя ✓"));
        EXPECT_EQ(m["MyKey"].toObject()["text"].toString(), "added");
        EXPECT_FALSE(m.contains("Album"));
        EXPECT_EQ(m["Cover Art (Back)"].toObject()["binary"].toString().toLatin1(), sha256(back.PData));
        EXPECT_EQ(m["Cover Art (Front)"].toObject()["binary"].toString().toLatin1(),
                  sha256(readFile(fixturePath("cover.jpg"))));
    }

    // Removing leaves exactly the audio and the ID3v1 tag.
    TApeTag rm;
    ASSERT_TRUE(rm.RemoveFromFile(path, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), audio + id3v1);
    EXPECT_FALSE(readTag(path).FValid);
    if (haveMutagen()) {
        EXPECT_TRUE(mutagenApe(path).isNull());
    }
    // Removing again changes nothing.
    ASSERT_TRUE(rm.RemoveFromFile(path, &error));
    EXPECT_EQ(readFile(path), audio + id3v1);
    EXPECT_NE(original, readFile(path));
}

TEST(APEtag, WritesOnFilesWithoutTagAndOtherKinds) {
    if (!haveMutagen()) GTEST_SKIP() << "mutagen missing";
    ScratchDir dir;
    struct Case {
        QString fixture;
        bool id3v1;
    };
    const QList<Case> cases = {{"mp3_cbr.mp3", false},
                               {"mp3_id3v1.mp3", true},
                               {"musepack.mpc", false},
                               {"wavpack.wv", false},
                               {"wavpack_plain.wv", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString());
        const QString path = dir.copy(fixturePath(c.fixture));
        const QByteArray before = readFile(path);
        TApeTag t = readTag(path);
        const qint64 audioEnd = before.size() - t.FTailShift - t.FTotalSize;
        t.SetField("Title", "New title");
        t.SetField("REPLAYGAIN_TRACK_GAIN", "-3.00 dB");
        QString error;
        ASSERT_TRUE(t.SaveToFile(path, &error)) << error.toStdString();
        const QByteArray after = readFile(path);
        EXPECT_EQ(after.left(audioEnd), before.left(audioEnd));
        if (c.id3v1) {
            EXPECT_EQ(after.right(128), before.right(128));
        }
        const TApeTag r = readTag(path);
        EXPECT_EQ(valueOf(r, "title"), "New title");
        EXPECT_FALSE(r.FGain);
        const QJsonObject m = mutagenApe(path).toObject();
        EXPECT_EQ(m["Title"].toObject()["text"].toString(), "New title");
        EXPECT_EQ(m["REPLAYGAIN_TRACK_GAIN"].toObject()["text"].toString(), "-3.00 dB");
        EXPECT_EQ(m.size(), r.Count());
    }
}

TEST(APEtag, UnknownBinaryItemSurvivesRewrite) {
    ScratchDir dir;
    const QString path = dir.path("bin.mp3");
    QByteArray blob;
    for (int i = 0; i < 300; ++i) blob.append(char(i));
    ASSERT_TRUE(writeFile(path, audioBytes() + buildTag({{"Title", "t"}, {"Private Data", blob, 2}})));
    TApeTag t = readTag(path);
    EXPECT_EQ(t.Count(), 1);
    ASSERT_EQ(t.FBinaryItems.size(), 1);
    t.SetField("Title", "u");
    ASSERT_TRUE(t.SaveToFile(path));
    const TApeTag r = readTag(path);
    ASSERT_EQ(r.FBinaryItems.size(), 1);
    EXPECT_EQ(r.FBinaryItems[0].key, "Private Data");
    EXPECT_EQ(r.FBinaryItems[0].value, blob);
    EXPECT_EQ(r.FBinaryItems[0].flags, 2u);
    if (haveMutagen()) {
        EXPECT_EQ(mutagenApe(path).toObject()["Private Data"].toObject()["len"].toInt(), 300);
    }
}

TEST(APEtag, BadFooterIsNeverCut) {
    ScratchDir dir;
    const QByteArray audio = audioBytes();
    // Header flag set but no header in front of the items: only the real tag is cut.
    QByteArray tag = buildTag({{"Title", "t"}}, 2000, false);
    TByteWriter flags;
    flags.u32le(0x80000000u);
    tag.replace(tag.size() - 12, 4, flags.data());
    const QString p1 = dir.path("noheader.mp3");
    ASSERT_TRUE(writeFile(p1, audio + tag));
    TApeTag t;
    ASSERT_TRUE(t.RemoveFromFile(p1));
    EXPECT_EQ(readFile(p1), audio);
    // A size larger than the file: nothing is removed.
    const QString p2 = dir.path("huge.mp3");
    const QByteArray bad = audio.left(100) + buildTag({{"Title", "t"}}, 2000, false, -1, 1 << 20);
    ASSERT_TRUE(writeFile(p2, bad));
    ASSERT_TRUE(t.RemoveFromFile(p2));
    EXPECT_EQ(readFile(p2), bad);
    // Too short for any tag.
    const QString p3 = dir.path("short.mp3");
    ASSERT_TRUE(writeFile(p3, "tiny"));
    QString error;
    EXPECT_FALSE(t.SaveToFile(p3, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(p3), "tiny");
    EXPECT_FALSE(t.SaveToFile(dir.path("missing.mp3"), &error));
}

TEST(APEtag, FailedRewriteLeavesOriginal) {
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("mp3_apev2.mp3"));
    const QByteArray before = readFile(path);
    for (TFileRewrite::Step step : {TFileRewrite::Step::Create, TFileRewrite::Step::Write,
                                    TFileRewrite::Step::Flush, TFileRewrite::Step::Replace}) {
        TFileRewrite::setFaultHook([step](TFileRewrite::Step s) { return s == step; });
        TApeTag t = readTag(path);
        t.SetField("Title", "changed");
        QString error;
        EXPECT_FALSE(t.SaveToFile(path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(t.RemoveFromFile(path, &error));
        TFileRewrite::setFaultHook({});
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(APEtag, EveryCorpusFileReads) {
    for (const QString& path : corpusFiles()) {
        SCOPED_TRACE(path.toStdString());
        TApeTag t;
        t.ReadFromFile(path);
        if (t.FValid) {
            EXPECT_GE(t.FTotalSize, 32);
            EXPECT_LE(t.FTotalSize + t.FTailShift, QFileInfo(path).size());
        }
    }
}

TEST(APEtag, RegressionInputs) {
    const QDir dir(testDataPath("regress"));
    for (const QString& name : dir.entryList({"apev2_*"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        TApeTag t;
        t.ReadFromFile(dir.filePath(name));
        QByteArray built = t.BuildTag();
        EXPECT_TRUE(loadBytes(built).FValid);
    }
}
