// write and remove-tags through the built vellumtone-cli.

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testutil::cliPath;
using testutil::fixturePath;

namespace {
// The extra flags go between "--json" and the path. The output must be one JSON object. If it does
// not parse, an empty object comes back, so the later field checks fail instead of crashing.
QJsonObject readJson(const QString& path, const QStringList& extra = {}) {
    const auto r = testutil::run(cliPath(), QStringList{"read", "--json"} + extra + QStringList{path});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out.trimmed()).object();
}
} // namespace

// One command sets a Cyrillic title, sets a key given in lower case and removes COMMENT in six
// container kinds. The read back finds the key as "ALBUM", in upper case.
TEST(CliWrite, SetAndRemoveFieldsAcrossKinds) {
    testutil::ScratchDir dir;
    const QStringList names = {"mp3_id3v23.mp3", "flac.flac", "vorbis.ogg",
                               "aac.m4a",        "wma.wma",   "wavpack.wv"};
    QStringList paths;
    for (const QString& n : names) paths << dir.copy(fixturePath(n));
    // All options come first and every copied path follows, so a single run writes the six files.
    const auto r = testutil::run(cliPath(), QStringList{"write", "--set", "TITLE=Новое имя", "--set",
                                                        "album=Second", "--remove", "COMMENT"} +
                                                paths);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    for (const QString& p : paths) {
        // APE mode: WavPack keeps its fields in APEv2, which only that mode shows.
        const QJsonObject fields = readJson(p, {"--read-mode", "ape"})["fields"].toObject();
        EXPECT_EQ(fields["TITLE"].toString(), "Новое имя") << p.toStdString();
        EXPECT_EQ(fields["ALBUM"].toString(), "Second") << p.toStdString();
        EXPECT_FALSE(fields.contains("COMMENT")) << p.toStdString();
    }
    // The mutagen check is skipped when the library is missing. The script prints True only when
    // some tag value contains the new title. A tags object without values() prints False.
    if (testutil::haveMutagen()) {
        for (const QString& p : paths) {
            const auto m = testutil::python("import mutagen,sys\nf=mutagen.File(sys.argv[1])\n"
                                            "print(any('Новое имя' in str(v) for v in f.tags.values()) "
                                            "if hasattr(f.tags,'values') else False)",
                                            {p});
            EXPECT_EQ(m.out.trimmed(), "True") << p.toStdString() << m.err.toStdString();
        }
    }
}

// After the write exactly one picture is left. It is a PNG of type 3, and its size matches the
// byte count of the cover file given.
TEST(CliWrite, CoverReplacesPictures) {
    testutil::ScratchDir dir;
    const QString mp3 = dir.copy(fixturePath("mp3_cbr.mp3"));
    const auto r = testutil::run(cliPath(), {"write", "--cover", fixturePath("cover.png"), mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = readJson(mp3, {"--pictures"});
    const auto pictures = o["pictures"].toArray();
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0].toObject()["mime"].toString(), "image/png");
    EXPECT_EQ(pictures[0].toObject()["type"].toInt(), 3);
    EXPECT_EQ(pictures[0].toObject()["size"].toInteger(), QFileInfo(fixturePath("cover.png")).size());
}

// The missing file and the text file each get their own stderr line, and the good file after them
// is still written, so the run exits 1.
TEST(CliWrite, FailuresAreReportedAndOthersGoOn) {
    testutil::ScratchDir dir;
    const QString good = dir.copy(fixturePath("mp3_cbr.mp3"));
    const QString text = dir.path("notes.txt");
    ASSERT_TRUE(testutil::writeFile(text, "not music"));
    const QString missing = dir.path("gone.mp3");
    const auto r = testutil::run(cliPath(), {"write", "--set", "TITLE=x", missing, text, good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("gone.mp3: No such file")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("notes.txt: Not a supported music file")) << r.err.toStdString();
    EXPECT_EQ(readJson(good)["fields"].toObject()["TITLE"].toString(), "x");
    // The refused text file keeps its content.
    EXPECT_EQ(testutil::readFile(text), "not music");
    // These three usage errors exit 2: a write with nothing to change, a --set without "=", and an
    // unknown write mode.
    EXPECT_EQ(testutil::run(cliPath(), {"write", good}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--set", "novalue", good}).exitCode, 2);
    EXPECT_EQ(testutil::run(cliPath(), {"write", "--write-mode", "id3v7", "--set", "A=b", good}).exitCode, 2);
}

TEST(CliWrite, RemoveTagsUnderTheWriteMode) {
    testutil::ScratchDir dir;
    // Under the ID3v1 write mode only the ID3v1 tag is removed, and the read in APE mode still
    // reports "apev2".
    const QString mp3 = dir.copy(fixturePath("mp3_apev2.mp3")); // APEv2 + ID3v1
    // ID3v1 only: the APE tag stays.
    auto r = testutil::run(cliPath(), {"remove-tags", "--write-mode", "id3v1", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(readJson(mp3, {"--read-mode", "ape"})["tagver"].toString(), "apev2");
    // With --json, remove-tags prints what is left; in the "all" mode no fields remain.
    r = testutil::run(cliPath(), {"remove-tags", "--write-mode", "all", "--json", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.out.trimmed()).object();
    EXPECT_TRUE(o["fields"].toObject().isEmpty());
    // Once every tag is gone, the whole file from offset 0 hashes the same as mp3_cbr.mp3.
    EXPECT_EQ(testutil::sha256OfRange(mp3, 0), testutil::sha256OfRange(fixturePath("mp3_cbr.mp3"), 0));
}

// Every command refuses what is not music of its kind, says why, exits 1 and leaves the file
// exactly as it was; special files are refused without being opened (a FIFO would block).
TEST(CliWrite, BadInputsAreRefusedByEveryCommand) {
    testutil::ScratchDir dir;
    const QString fifo = dir.path("pipe.mp3");
    // The FIFO is named .mp3 so that its extension points at a supported kind and only its file
    // type can refuse it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.path("folder.mp3")));
    const QString empty = dir.path("empty.mp3");
    ASSERT_TRUE(testutil::writeFile(empty, ""));
    const QString text = dir.path("text.wv");
    ASSERT_TRUE(testutil::writeFile(text, "just some words, not a WavPack stream at all\n"));
    // 4096 bytes come from a fixed formula, so the content is the same on every run.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) % 251);
    const QString random = dir.path("noise.ape");
    ASSERT_TRUE(testutil::writeFile(random, noise));
    const QString readOnly = dir.copy(fixturePath("mp3_id3v23.mp3"), "read-only.mp3");
    // Only the read bits for owner and group are left; there is no write bit for anyone.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString fakeCover = dir.path("cover.jpg");
    ASSERT_TRUE(testutil::writeFile(fakeCover, "this is no picture"));
    const QString emptyCover = dir.path("empty.png");
    ASSERT_TRUE(testutil::writeFile(emptyCover, ""));

    struct Case {
        const char* what;
        QStringList args;
        QString file;
        const char* says;
    };
    // In each case the file is appended after the args. "says" must appear in stderr, ignoring
    // case.
    const QList<Case> cases = {
        {"read a FIFO", {"read"}, fifo, "not a regular file"},
        {"write a FIFO", {"write", "--set", "TITLE=x"}, fifo, "not a regular file"},
        {"remove from a FIFO", {"remove-tags"}, fifo, "not a regular file"},
        {"read a device", {"read"}, QStringLiteral("/dev/null"), "not a regular file"},
        {"write a device", {"write", "--set", "TITLE=x"}, QStringLiteral("/dev/null"), "not a regular file"},
        {"write a folder", {"write", "--set", "TITLE=x"}, dir.path("folder.mp3"), "is a folder"},
        {"read a folder", {"read"}, dir.path("folder.mp3"), "is a folder"},
        {"write an empty file", {"write", "--set", "TITLE=x"}, empty, "does not hold MP3 audio"},
        {"remove from an empty file", {"remove-tags"}, empty, "does not hold MP3 audio"},
        {"write text named .wv", {"write", "--set", "TITLE=x"}, text, "does not hold WV audio"},
        {"write noise named .ape", {"write", "--set", "TITLE=x"}, random, "does not hold APE audio"},
        {"cover from a text file",
         {"write", "--cover", fakeCover},
         dir.copy(fixturePath("mp3_cbr.mp3")),
         "picture"},
        {"cover that ID3v1 cannot hold",
         {"write", "--write-mode", "id3v1", "--cover", fixturePath("cover.png")},
         dir.copy(fixturePath("mp3_id3v1.mp3")),
         "ID3v1"},
        {"write a read-only file", {"write", "--set", "TITLE=x"}, readOnly, "read-only"},
        {"remove from a read-only file", {"remove-tags"}, readOnly, "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders, the FIFO and devices are neither read before nor compared after, since reading
        // the FIFO would block.
        const bool special = QFileInfo(c.file).isDir() || c.file == fifo || c.file.startsWith("/dev/");
        const QByteArray before = special ? QByteArray() : testutil::readFile(c.file);
        const auto r = testutil::run(cliPath(), c.args + QStringList{c.file}, 20000);
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString() << r.out.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QLatin1String(c.says), Qt::CaseInsensitive))
            << r.err.toStdString();
        if (!special) {
            // Every refused regular file must match its earlier bytes exactly.
            EXPECT_EQ(testutil::readFile(c.file), before);
        }
    }
    // Asked for, a read-only file is written and stays read-only.
    const auto forced =
        testutil::run(cliPath(), {"write", "--write-read-only", "--set", "TITLE=forced", readOnly});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_EQ(readJson(readOnly)["fields"].toObject()["TITLE"].toString(), "forced");
    EXPECT_EQ(QFileInfo(readOnly).permissions() &
                  (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // An empty cover is refused before any file is touched.
    const QString mp3 = dir.copy(fixturePath("mp3_cbr.mp3"));
    const QByteArray before = testutil::readFile(mp3);
    // Only a nonzero exit is required here, but the target's bytes must stay the same.
    EXPECT_NE(testutil::run(cliPath(), {"write", "--cover", emptyCover, mp3}).exitCode, 0);
    EXPECT_EQ(testutil::readFile(mp3), before);
}

// A key given twice keeps both values, in every container that has multiple values, and the
// JSON form shows them as an array.
TEST(CliWrite, RepeatedKeysWriteSeveralValues) {
    // Each file gets ARTIST twice. The JSON array keeps the order of the --set flags: "One", then
    // "Two".
    testutil::ScratchDir dir;
    for (const char* name : {"vorbis.ogg", "flac.flac", "mp3_id3v24.mp3"}) {
        SCOPED_TRACE(name);
        const QString path = dir.copy(fixturePath(name));
        const auto r =
            testutil::run(cliPath(), {"write", "--set", "ARTIST=One", "--set", "ARTIST=Two", path});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonArray artists = readJson(path)["fields"].toObject()["ARTIST"].toArray();
        EXPECT_EQ(artists, (QJsonArray{"One", "Two"}));
        if (testutil::haveMutagen()) {
            // ID3 files hold the artist in TPE1, and the other two kinds in "artist". The values
            // are joined with "|", so "One|Two" confirms both values and their order.
            const auto m = testutil::python("import mutagen,sys\nf=mutagen.File(sys.argv[1])\n"
                                            "t=f.tags\nprint('|'.join(t['TPE1'].text if 'TPE1' in t "
                                            "else t['artist']))",
                                            {path});
            EXPECT_EQ(m.out.trimmed(), "One|Two") << m.err.toStdString();
        }
    }
}

// Names that are not UTF-8 (a Latin-1 "é" is the byte E9) are taken from the command line as
// bytes: read, write, remove-tags and scan reach the file, text output shows the byte as
// "\xE9", and JSON writes it as "\udce9", which decodes back to the same bytes.
TEST(CliWrite, FileNamesThatAreNotUtf8) {
    testutil::ScratchDir dir;
    // Qt's own removal of the scratch folder cannot name these files.
    const auto cleanup = qScopeGuard([&] {
        // The guard also runs when an ASSERT returns early. The shell removes the entries inside
        // the folder by glob, so their byte names never pass through a QString.
        testutil::run(QStringLiteral("/bin/sh"), {"-c", R"(cd "$1" && rm -rf -- *)", "sh", dir.path()});
    });
    const QString source = fixturePath("mp3_id3v23.mp3");
    // The shell makes the byte names, so that no Qt conversion stands between them and the CLI.
    const QString script = QStringLiteral(R"(set -e
cd "$2"
f=$(printf 'caf\351 \377.mp3')
d=$(printf '\351t\351')
cp "$3" "$f"
mkdir "$d"
cp "$3" "$d/$f"
"$1" write --set TITLE=Written "$f"
"$1" read --json "$f"
"$1" remove-tags --write-mode id3v1 "$d/$f"
"$1" scan --recursive --json .
)");
    const auto r =
        testutil::run(QStringLiteral("/bin/sh"), {"-c", script, "sh", cliPath(), dir.path(), source});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // The write of the top file and the remove-tags of the nested copy each print the name with
    // "\xE9" and "\xFF" escapes, followed by ": done".
    EXPECT_TRUE(r.out.contains("caf\\xE9 \\xFF.mp3: done")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\\xE9t\\xE9/caf\\xE9 \\xFF.mp3: done")) << r.out.toStdString();

    // An independent reader takes the JSON names back to bytes and finds what was written.
    const auto check = testutil::python(
        R"(import json, os, sys, mutagen
lines = [json.loads(l) for l in sys.argv[1].splitlines() if l.startswith('{')]
names = sorted(os.path.relpath(os.fsencode(o['path']), os.fsencode(sys.argv[2])) for o in lines)
print(names)
for o in lines:
    assert os.path.exists(os.fsencode(o['path'])), o['path']
    assert o.get('size', -1) > 0, o
top = [o for o in lines if b'/\xe9t\xe9/' not in os.fsencode(o['path'])]
print(sorted(set(o['fields'].get('TITLE', '') for o in top)))
print(mutagen.File(os.fsencode(os.path.join(sys.argv[2], 'caf\udce9 \udcff.mp3')))['TIT2'])
)",
        {QString::fromUtf8(r.out), dir.path()});
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    const QStringList lines = QString::fromUtf8(check.out).split('\n');
    // The top file appears twice, once from read and once from scan, and the nested copy once.
    // lines.value gives an empty string for a missing line, so short output fails the comparison
    // rather than indexing past the end.
    EXPECT_EQ(lines.value(0), R"([b'caf\xe9 \xff.mp3', b'caf\xe9 \xff.mp3', b'\xe9t\xe9/caf\xe9 \xff.mp3'])")
        << check.out.toStdString();
    // The nested copy is left out of this check, since only its ID3v1 tag was removed.
    EXPECT_EQ(lines.value(1), "['Written']") << check.out.toStdString();
    EXPECT_EQ(lines.value(2), "Written") << check.out.toStdString();
}

// write and remove-tags keep what they change; undo puts it back, and undo again redoes it.
// An independent reader sees the same tags before the write and after the undo.
TEST(CliWrite, UndoTakesTheLastCommandBack) {
    testutil::ScratchDir dir;
    // The first undo exiting 1 for "nothing yet" relies on this run starting from the empty state
    // folder given here.
    const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
    const QString mp3 = dir.copy(fixturePath("mp3_id3v23.mp3"));
    const QString flac = dir.copy(fixturePath("flac.flac"));
    // mutagen gives an independent view when it is present; otherwise the CLI's own reader is
    // used. Both branches return the tags as a JSON object.
    const auto view = [&](const QString& p) {
        if (!testutil::haveMutagen()) return readJson(p)["fields"].toObject();
        const auto m = testutil::python("import mutagen,sys,json\nf=mutagen.File(sys.argv[1])\n"
                                        "print(json.dumps({k: str(v) for k, v in sorted(f.tags.items())}))",
                                        {p});
        return QJsonDocument::fromJson(m.out).object();
    };
    const QJsonObject mp3Before = view(mp3), flacBefore = view(flac);

    EXPECT_EQ(testutil::run(cliPath(), {"undo"}).exitCode, 1); // nothing yet
    ASSERT_EQ(testutil::run(cliPath(), {"write", "--set", "TITLE=Changed", "--remove", "ALBUM", mp3, flac})
                  .exitCode,
              0);
    const QJsonObject mp3After = view(mp3);
    ASSERT_NE(mp3After, mp3Before);

    // The dry run plans one entry per file. flac was written after mp3, since the paths are taken
    // in argument order, so it comes first.
    const auto dry = testutil::run(cliPath(), {"undo", "--dry-run", "--json"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    const QList<QJsonObject> planned = testutil::jsonLines(dry.out);
    ASSERT_EQ(planned.size(), 2);
    EXPECT_EQ(planned[0]["path"].toString(), flac); // newest first
    EXPECT_EQ(view(mp3), mp3After);                 // a dry run changes nothing

    const auto undo = testutil::run(cliPath(), {"undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err.toStdString();
    EXPECT_EQ(view(mp3), mp3Before);
    EXPECT_EQ(view(flac), flacBefore);
    // A second undo redoes the write, and mp3 returns to its changed state.
    EXPECT_EQ(testutil::run(cliPath(), {"undo"}).exitCode, 0);
    EXPECT_EQ(view(mp3), mp3After);
}

// The automatic mode edits the tags a file has, and adds the kind's usual tag when they cannot
// hold a value exactly: ID3v1 keeps only the ANSI code page and 30 bytes. mutagen reads what
// was written.
TEST(CliWrite, AutoModeAddsId3v2WhenId3v1CannotHoldTheValue) {
    VELLUM_REQUIRE_MUTAGEN();
    struct TCase {
        const char* title;
        bool id3v2; // whether the file then has an ID3v2 tag
    };
    // The Cyrillic and check-mark title cannot be held by ID3v1. The second title is 40 bytes,
    // over the limit of 30. "Fits in thirty bytes" is 20 bytes, so that file stays ID3v1 only.
    const TCase cases[] = {
        {"Заголовок ✓ 7", true},
        {"A title that is longer than thirty bytes", true},
        {"Fits in thirty bytes", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.title);
        testutil::ScratchDir dir;
        // Each case gets its own folder and state folder, so no case sees an earlier case's file
        // or undo state.
        const testutil::ScopedEnv state("XDG_STATE_HOME", dir.path("state"));
        const QString mp3 = dir.copy(testutil::fixturePath("mp3_id3v1.mp3"), "tone.mp3");
        const QString title = QString::fromUtf8(c.title);
        const auto r = testutil::run(testutil::cliPath(),
                                     {"write", "--write-mode", "auto", "--set", "TITLE=" + title, mp3});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // "v2" is true only when an ID3v2 tag exists and has at least one frame, so an empty ID3v2
        // header does not count. "title" is null without a TIT2 frame.
        const auto m =
            testutil::python("import mutagen.mp3,sys,json\nf=mutagen.mp3.MP3(sys.argv[1])\n"
                             "t=f.tags\nprint(json.dumps({'v2': t is not None and t.version[0] == 2"
                             " and len(t.keys()) > 0,"
                             "'title': str(t['TIT2']) if t is not None and 'TIT2' in t else None}))",
                             {mp3});
        ASSERT_EQ(m.exitCode, 0) << m.err.toStdString();
        const QJsonObject seen = QJsonDocument::fromJson(m.out).object();
        EXPECT_EQ(seen["v2"].toBool(), c.id3v2) << m.out.toStdString();
        // The title is compared only where an ID3v2 tag is expected, because mutagen is asked
        // about ID3v2 alone.
        if (c.id3v2) {
            EXPECT_EQ(seen["title"].toString(), title) << m.out.toStdString();
        }
        // Our own reader, preferring ID3v2 when there is one, sees the whole title.
        EXPECT_EQ(readJson(mp3)["fields"].toObject()["TITLE"].toString(), title);
    }
}
