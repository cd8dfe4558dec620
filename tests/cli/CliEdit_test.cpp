// write --from-json, copy-tags and cover extract/insert on fixture copies: each changes what it
// names and nothing else, as an independent reader (mutagen) sees it.

#include "common/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

namespace {

// The tags as mutagen sees them (key -> text), or as our reader sees them without mutagen.
QJsonObject view(const QString& path) {
    if (!testutil::haveMutagen()) {
        const auto r = testutil::run(cliPath(), {"read", "--json", path});
        return testutil::jsonLines(r.out).value(0)["fields"].toObject();
    }
    const auto m = testutil::python("import mutagen,sys,json\nf=mutagen.File(sys.argv[1])\n"
                                    "out={}\nfor k,v in (f.tags.items() if f.tags else []):\n"
                                    "  out[k]=str(v) if not hasattr(v,'data') else 'bytes:%d'%len(v.data)\n"
                                    "print(json.dumps(out,sort_keys=True))",
                                    {path});
    return QJsonDocument::fromJson(m.out).object();
}

QJsonObject without(QJsonObject o, const QStringList& keys) {
    for (const QString& k : keys) o.remove(k);
    return o;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// JSON records change the fields they name (a text, a list of values, null to remove) and
// nothing else; `read --json | write --from-json -` round-trips; bad input changes nothing.
TEST(CliEdit, WriteFromJson) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString flac = dir.copy(fixturePath("flac.flac"));
    const QString mp3 = dir.copy(fixturePath("mp3_id3v24.mp3"));
    const QJsonObject flacBefore = view(flac), mp3Before = view(mp3);

    const QString records = dir.path("edits.json");
    const QByteArray lines =
        "{\"path\":" + QJsonDocument(QJsonArray{flac}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
        ",\"fields\":{\"TITLE\":\"New title\",\"ALBUM\":null,\"ARTIST\":[\"One\",\"Two\"]}}\n"
        "{\"path\":" +
        QJsonDocument(QJsonArray{mp3}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
        ",\"fields\":{\"GENRE\":\"Jazz\"}}\n";
    ASSERT_TRUE(testutil::writeFile(records, lines));
    const auto r = testutil::run(cliPath(), {"write", "--from-json", records});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject flacAfter = view(flac), mp3After = view(mp3);
    if (testutil::haveMutagen()) {
        EXPECT_EQ(flacAfter["title"].toString(), "['New title']");
        EXPECT_EQ(flacAfter["artist"].toString(), "['One', 'Two']");
        EXPECT_FALSE(flacAfter.contains("album"));
        EXPECT_EQ(without(flacAfter, {"title", "artist"}), without(flacBefore, {"title", "artist", "album"}));
        EXPECT_EQ(mp3After["TCON"].toString(), "Jazz");
        EXPECT_EQ(without(mp3After, {"TCON"}), without(mp3Before, {"TCON"}));
    }

    // Malformed input: refused before any file changes.
    const QByteArray before = contentOf(mp3);
    for (const QByteArray& bad :
         {QByteArray("{\"path\":\"x\""), QByteArray("{\"fields\":{}}"),
          QByteArray("[{\"path\":\"" + mp3.toUtf8() + "\",\"fields\":{\"TITLE\":5}}]")}) {
        ASSERT_TRUE(testutil::writeFile(records, bad));
        const auto refused = testutil::run(cliPath(), {"write", "--from-json", records});
        EXPECT_EQ(refused.exitCode, 2) << bad.toStdString();
        EXPECT_FALSE(refused.err.isEmpty());
    }
    EXPECT_EQ(contentOf(mp3), before);
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--from-json", records, mp3}).exitCode, 2);

    // What read --json prints goes back unchanged: nothing to change, the file stays byte for byte.
    const auto read = testutil::run(cliPath(), {"read", "--json", mp3});
    ASSERT_TRUE(testutil::writeFile(records, read.out));
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--from-json", records}).exitCode, 0);
    EXPECT_EQ(contentOf(mp3), before);
}

// copy-tags gives the targets the source's fields and pictures; undo takes it back.
TEST(CliEdit, CopyTags) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString from = dir.copy(fixturePath("mp3_id3v24.mp3"));
    const QString to = dir.copy(fixturePath("vorbis.ogg"));
    const auto read = [&](const QString& path) {
        return testutil::jsonLines(testutil::run(cliPath(), {"read", "--json", "--pictures", path}).out)
            .value(0);
    };
    const QJsonObject targetBefore = read(to);
    const auto r = testutil::run(cliPath(), {"copy-tags", from, to});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject source = read(from), target = read(to);
    for (const char* key : {"TITLE", "ARTIST", "ALBUM", "YEAR", "TRACK", "GENRE", "COMMENT"})
        EXPECT_EQ(target["fields"].toObject()[key], source["fields"].toObject()[key]) << key;
    EXPECT_EQ(target["pictures"].toArray().size(), 1);
    EXPECT_EQ(testutil::run(cliPath(), {"undo"}).exitCode, 0);
    EXPECT_EQ(read(to)["fields"], targetBefore["fields"]);
    EXPECT_EQ(read(to)["pictures"].toArray().size(), 0);
    EXPECT_EQ(testutil::run(cliPath(), {"copy-tags", from}).exitCode, 2);
}

// cover extract writes the first picture beside the file under the template's name (the
// picture's extension added); insert reads it back into a file without a cover, and leaves
// files that have one alone unless told to replace.
TEST(CliEdit, CoverExtractAndInsert) {
    testutil::ScratchDir dir;
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString flac = dir.copy(fixturePath("flac.flac"));
    const QString ogg = dir.copy(fixturePath("vorbis.ogg"));
    auto r =
        testutil::run(cliPath(), {"cover", "extract", "--json", "--template", "%album%/../x %artist%", flac});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject done = testutil::jsonLines(r.out).value(0);
    EXPECT_EQ(done["status"].toString(), "extracted");
    const QString picture = done["picture"].toString();
    // A tag value never climbs out of the file's folder.
    EXPECT_TRUE(picture.startsWith(dir.path())) << picture.toStdString();
    EXPECT_TRUE(picture.endsWith(".jpg")) << picture.toStdString();
    EXPECT_EQ(contentOf(picture), contentOf(fixturePath("cover.jpg")));
    r = testutil::run(cliPath(), {"cover", "extract", "--json", "--template", "%album%/../x %artist%", flac});
    EXPECT_EQ(testutil::jsonLines(r.out).value(0)["status"].toString(), "skipped");

    // Insert from "*.jpg" (the first JPEG of the folder): the ogg has no cover.
    QDir().mkpath(dir.path("pics"));
    ASSERT_TRUE(QFile::copy(fixturePath("cover.jpg"), dir.path("cover.jpg")));
    const QJsonObject oggBefore = view(ogg);
    r = testutil::run(cliPath(), {"cover", "insert", "--template", "cover", ogg});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto pictures = [&](const QString& path) {
        return testutil::jsonLines(testutil::run(cliPath(), {"read", "--json", "--pictures", path}).out)
            .value(0)["pictures"]
            .toArray();
    };
    EXPECT_EQ(pictures(ogg).size(), 1);
    if (testutil::haveMutagen()) {
        EXPECT_EQ(without(view(ogg), {"metadata_block_picture"}), oggBefore);
    }
    // The flac has a cover: left alone without --replace.
    const QByteArray flacBytes = contentOf(flac);
    ASSERT_TRUE(QFile::copy(fixturePath("cover.png"), dir.path("zz.png")));
    r = testutil::run(cliPath(), {"cover", "insert", "--json", "--template", "*.png", flac});
    EXPECT_EQ(testutil::jsonLines(r.out).value(0)["status"].toString(), "skipped");
    EXPECT_EQ(contentOf(flac), flacBytes);
    r = testutil::run(cliPath(), {"cover", "insert", "--replace", "--template", "*.png", flac});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray replaced = pictures(flac);
    ASSERT_FALSE(replaced.isEmpty());
    EXPECT_EQ(replaced.first().toObject()["mime"].toString(), "image/png");
    EXPECT_EQ(testutil::run(cliPath(), {"cover", "rotate", flac}).exitCode, 2);
}
