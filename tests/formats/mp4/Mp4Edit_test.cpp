// Edits of one key at a time on real files: mutagen's view of the file before and after is
// the same except for the edited key, the media data is unchanged, and the new value reads
// back. Damaged structures refuse to be written.
#include "Mp4TestSupport.h"
#include "common/TestUtil.h"
#include "formats/mp4/Mp4File.h"
#include "formats/mp4/Mp4KeyTable.h"
#include "model/ByteReader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

using namespace testutil;
using mp4test::atom;
using mp4test::dataAtom;

namespace {

// mutagen's view without the given keys ("covr" drops the pictures).
QJsonObject viewWithout(const QJsonObject& read, const QStringList& keys) {
    // Starts from mutagen's tags and forms maps and drops each listed key from both, so the
    // comparison ignores only what the edit was meant to change.
    QJsonObject tags = read.value("tags").toObject();
    QJsonObject forms = read.value("forms").toObject();
    for (const QString& k : keys) {
        tags.remove(k);
        forms.remove(k);
    }
    QJsonObject out;
    out.insert("tags", tags);
    out.insert("forms", forms);
    // Pictures come in their own array rather than under tags, so dropping covr has to empty the
    // covers list; any other key leaves it as read.
    out.insert("covers", keys.contains("covr") ? QJsonArray() : read.value("covers").toArray());
    // Length and channels stay in the view, so an edit that disturbs the audio properties still
    // shows up as a difference.
    out.insert("length", read.value("length"));
    out.insert("ch", read.value("ch"));
    return out;
}

// Runs mutagen's MP4 class from a short Python script: the given code goes between loading and
// saving, so it can assign or delete keys on m. A nonzero exit records mutagen's error output as a
// test failure and returns false; the caller still decides whether to stop.
bool mutagenEdit(const QString& path, const QString& code) {
    const QString script = QStringLiteral("import sys\nfrom mutagen.mp4 import *\nm = MP4(sys.argv[1])\n") +
                           code + "\nm.save()\n";
    const ProcessResult r = python(script, {path});
    if (r.exitCode != 0) ADD_FAILURE() << r.err.constData();
    return r.exitCode == 0;
}

// One edit of the table: the key and values given to our tag, and the mutagen keys and values the
// edit should produce.
struct Edit {
    const char* name;
    const char* prepare; // mutagen code run on the copy first; empty for none
    const char* key;
    QStringList values;
    QStringList mutagenKeys; // what mutagen sees change
    // Values mutagen must read back under the first of mutagenKeys; an empty list skips that
    // check, as for the track number and the picture.
    QStringList mutagenValues;
};

// Built once on first use and shared by every file of the loop; each entry is applied to a fresh
// copy, so entries never see each other's changes.
const QList<Edit>& edits() {
    static const QList<Edit> list = {
        {"title", "", "TITLE", {"Edited title"}, {"\u00a9nam"}, {"Edited title"}},
        {"custom key added", "", "MOOD", {"calm"}, {"----:com.apple.iTunes:MOOD"}, {"calm"}},
        {"custom key removed",
         "m['----:com.apple.iTunes:MYKEY'] = [MP4FreeForm(b'gone')]",
         "MYKEY",
         {},
         {"----:com.apple.iTunes:MYKEY"},
         {}},
        {"two values", "", "COMMENT", {"first", "second"}, {"\u00a9cmt"}, {"first", "second"}},
        {"track", "", "TRACK", {"7"}, {"trkn"}, {}},
        {"picture", "", "@pictures", {}, {"covr"}, {}},
    };
    return list;
}

// Samples from the fixtures and from the corpus, resolved through sourceOf; every edit of the
// table runs on each of them.
const char* const kFiles[] = {"fixtures/aac.m4a",
                              "fixtures/alac.m4a",
                              "fixtures/aac_moov_first.m4a",
                              "corpus/has-tags.m4a",
                              "corpus/gnre.m4a",
                              "corpus/ilst-is-last.m4a",
                              "corpus/infloop.m4a",
                              "corpus/zero-length-mdat.m4a",
                              "corpus/no-tags.m4a",
                              "corpus/no-tags.3g2",
                              "corpus/covr-junk.m4a"};

QString sourceOf(const QString& name) {
    // Strips the folder prefix before calling the matching helper: "fixtures/" is 9 characters and
    // "corpus/" 7, so "corpus/gnre.m4a" becomes corpusPath("gnre.m4a"). A name with neither prefix
    // takes the corpus branch.
    return name.startsWith("fixtures/") ? fixturePath(name.mid(9)) : corpusPath(name.mid(7));
}

// Bytes of a file with one big-endian 32-bit word replaced.
QByteArray patched(QByteArray bytes, quint64 at, quint32 value) {
    // Writes the most significant byte first: value 0x10000 at offset at becomes the bytes 00 01
    // 00 00 at at to at+3. The four bytes must already lie inside the array, which keeps its size.
    for (int i = 0; i < 4; ++i) bytes[qsizetype(at) + i] = char((value >> (8 * (3 - i))) & 0xFF);
    return bytes;
}

// Walks the flat atom list in file order. Because && stops early, nth is only counted down on
// atoms of the wanted type, so nth = 1 gives the second atom of that type; no match returns
// nullptr.
const TMp4Atom* find(const TMp4File& info, const char* type, int nth = 0) {
    for (const TMp4Atom& a : info.Atoms())
        if (a.Type == type && nth-- == 0) return &a;
    return nullptr;
}

} // namespace

TEST(MP4Edit, OneKeyChangesOnlyThatKey) {
    // Skipped when mutagen is not available, since every check here compares against its view.
    NEED_ORACLE(haveMutagen());
    const TEmbeddedArt png = [] {
        TEmbeddedArt art;
        art.MIME = "image/png";
        art.PData = readFile(fixturePath("cover.png"));
        return art;
    }();
    // Every file meets every edit on its own scratch copy, and the trace names both when a check
    // fails.
    for (const char* file : kFiles) {
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(file) + ": " + e.name);
            ScratchDir dir;
            const QString path = dir.copy(sourceOf(file));
            // The prepare step puts in place what an edit needs to find, such as the item the
            // removal case takes away; it runs before the baseline is read, so it is not counted
            // as our change.
            if (QByteArray(e.prepare).size()) {
                ASSERT_TRUE(mutagenEdit(path, e.prepare));
            }
            // Baseline taken before our write: mutagen's view, a hash of the media data and a hash
            // of the decoded audio.
            const QJsonObject before = mp4test::mutagenRead(path);
            ASSERT_FALSE(before.contains("error"));
            const QByteArray media = mp4test::mdatHash(path);
            const QByteArray decoded = mp4test::decodedHash(path);

            TMp4File info;
            ASSERT_TRUE(info.ReadFile(path));
            // A file that reports a write problem would fail the write later for a different
            // reason, so such a file ends this case here.
            ASSERT_TRUE(info.WriteProblem().isEmpty()) << info.WriteProblem().toStdString();
            QList<QByteArray> typesBefore;
            // Item order before the edit, used below to check that an edited item keeps its
            // position.
            for (const TMp4Item& item : info.Tag().Items()) typesBefore << item.Type;
            QString why;
            // The @pictures entry replaces all pictures with the single PNG; every other entry
            // sets text values by key, and an empty list leaves no value under the key.
            const bool set = QByteArray(e.key) == "@pictures" ? info.Tag().SetPictures({png}, &why)
                                                              : info.Tag().SetValues(e.key, e.values, &why);
            ASSERT_TRUE(set) << why.toStdString();
            ASSERT_TRUE(mp4test::writeOwnTag(info, path, &why)) << why.toStdString();

            const QJsonObject after = mp4test::mutagenRead(path);
            ASSERT_FALSE(after.contains("error"));
            // Apart from the keys the edit names, mutagen must see exactly the same tags, data
            // forms, pictures, length and channels as before.
            EXPECT_EQ(viewWithout(after, e.mutagenKeys), viewWithout(before, e.mutagenKeys));
            if (!e.mutagenValues.isEmpty()) {
                EXPECT_EQ(mp4test::mutagenValues(after, e.mutagenKeys.first()), e.mutagenValues);
            }
            // The media data must hash the same after the write, whether or not the tag changed
            // size.
            EXPECT_EQ(mp4test::mdatHash(path), media);
            // An empty decoded hash from the baseline skips the decoded comparison for that file.
            if (!decoded.isEmpty()) {
                EXPECT_EQ(mp4test::decodedHash(path), decoded);
            }

            // Our own reader must also see the new value in the rewritten file, not only mutagen.
            TMp4File back;
            ASSERT_TRUE(back.ReadFile(path));
            if (QByteArray(e.key) == "@pictures") {
                ASSERT_EQ(back.Tag().Pictures().size(), 1);
                EXPECT_EQ(back.Tag().Pictures()[0].PData, png.PData);
                EXPECT_EQ(after.value("covers").toArray().at(0).toArray().at(0).toInt(), 14);
            } else {
                EXPECT_EQ(mp4test::values(back.Tag(), e.key), e.values);
            }
            // A changed item keeps its place.
            const QByteArray edited = QByteArray(e.key) == "TITLE"   ? "\251nam"
                                      : QByteArray(e.key) == "TRACK" ? "trkn"
                                                                     : "";
            // Only checked when the edited atom was already in the file: a new item has no earlier
            // position to keep.
            if (!edited.isEmpty() && typesBefore.contains(edited)) {
                QList<QByteArray> typesAfter;
                for (const TMp4Item& item : back.Tag().Items()) typesAfter << item.Type;
                EXPECT_EQ(typesAfter, typesBefore);
            }
            // Every item that was not edited is written back byte for byte.
            int untouched = 0;
            // Items with empty Raw are skipped; each item that carries raw bytes must reappear
            // byte for byte somewhere in the rewritten tag.
            for (const TMp4Item& item : info.Tag().Items()) {
                if (item.Raw.isEmpty()) continue;
                ++untouched;
                bool found = false;
                for (const TMp4Item& b : back.Tag().Items()) found = found || b.Raw == item.Raw;
                EXPECT_TRUE(found) << item.Type.toHex().constData();
            }
            // At most one item may lack raw bytes, which leaves room only for the one the edit
            // touched.
            EXPECT_GE(untouched, int(info.Tag().Items().size()) - 1);
        }
    }
}

// An item with two values keeps both through an edit of another key; a compilation flag of
// 0 stays 0; a changed free-form item keeps its data type.
TEST(MP4Edit, ItemsKeepTheirValuesAndForms) {
    // mutagen writes the starting items here, so the test cannot run without it.
    NEED_ORACLE(haveMutagen());
    ScratchDir dir;
    const QString path = dir.copy(fixturePath("aac.m4a"));
    // Sets up an artist with two values, a false compilation flag, a UTF-16 free-form NOTE and a
    // MOOD under a mean other than com.apple.iTunes.
    ASSERT_TRUE(mutagenEdit(path,
                            "m['\\xa9ART'] = ['One', 'Two']\n"
                            "m['cpil'] = False\n"
                            "m['----:com.apple.iTunes:NOTE'] = [MP4FreeForm('wide'.encode('utf-16-be'), "
                            "dataformat=AtomDataType.UTF16)]\n"
                            "m['----:org.example:MOOD'] = [MP4FreeForm(b'other mean')]"));
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    // Our reader must see what mutagen wrote before any edit, including the second artist value
    // and the 0 flag.
    EXPECT_EQ(mp4test::values(info.Tag(), "ARTIST"), QStringList({"One", "Two"}));
    EXPECT_EQ(mp4test::values(info.Tag(), "COMPILATION"), QStringList{"0"});
    EXPECT_EQ(mp4test::values(info.Tag(), "NOTE"), QStringList{"wide"});
    EXPECT_EQ(mp4test::values(info.Tag(), "MOOD"), QStringList{"other mean"});

    // TITLE is new and NOTE is changed; ARTIST, COMPILATION and MOOD are left alone and must
    // survive the write.
    ASSERT_TRUE(info.Tag().SetValues("TITLE", {"Edited"}, nullptr));
    ASSERT_TRUE(info.Tag().SetValues("NOTE", {"still wide"}, nullptr));
    ASSERT_TRUE(mp4test::writeOwnTag(info, path));
    const QJsonObject m = mp4test::mutagenRead(path);
    EXPECT_EQ(mp4test::mutagenValues(m, "\u00a9ART"), QStringList({"One", "Two"}));
    EXPECT_EQ(mp4test::mutagenValues(m, "cpil"), QStringList{"0"});
    // The data type mutagen reports for NOTE must still be the one the UTF-16 item was given
    // above, although its text changed.
    EXPECT_EQ(m.value("forms").toObject().value("----:com.apple.iTunes:NOTE").toArray().at(0).toInt(), 2);
    EXPECT_EQ(mp4test::mutagenValues(m, "----:org.example:MOOD"), QStringList{"other mean"});

    // A MOOD written now edits the item it was read from, under its own mean.
    TMp4File again;
    ASSERT_TRUE(again.ReadFile(path));
    EXPECT_EQ(mp4test::values(again.Tag(), "NOTE"), QStringList{"still wide"});
    ASSERT_TRUE(again.Tag().SetValues("MOOD", {"calm"}, nullptr));
    ASSERT_TRUE(mp4test::writeOwnTag(again, path));
    const QJsonObject m2 = mp4test::mutagenRead(path);
    EXPECT_EQ(mp4test::mutagenValues(m2, "----:org.example:MOOD"), QStringList{"calm"});
    // No com.apple.iTunes MOOD may appear: the edit went into the item that was read.
    EXPECT_FALSE(m2.value("tags").toObject().contains("----:com.apple.iTunes:MOOD"));

    // Beside an item of the key's own, the other application's item stays untouched.
    ASSERT_TRUE(mutagenEdit(path, "m['----:com.apple.iTunes:MOOD'] = [MP4FreeForm(b'own')]"));
    TMp4File both;
    ASSERT_TRUE(both.ReadFile(path));
    ASSERT_TRUE(both.Tag().SetValues("MOOD", {"new"}, nullptr));
    ASSERT_TRUE(mp4test::writeOwnTag(both, path));
    const QJsonObject m3 = mp4test::mutagenRead(path);
    // The org.example item keeps the value written earlier, while the com.apple.iTunes item takes
    // the new one.
    EXPECT_EQ(mp4test::mutagenValues(m3, "----:org.example:MOOD"), QStringList{"calm"});
    EXPECT_EQ(mp4test::mutagenValues(m3, "----:com.apple.iTunes:MOOD"), QStringList{"new"});
}

// gnre keeps its form for genres of the list; another genre becomes ©gen text in its place.
TEST(MP4Edit, NumberedGenre) {
    ScratchDir dir;
    const QString path = dir.copy(corpusPath("gnre.m4a"));
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    // The sample holds a single gnre item, so index 0 below is always that item.
    ASSERT_EQ(info.Tag().Items().size(), 1);
    const QString genre = mp4test::value(info.Tag(), "GENRE");
    EXPECT_FALSE(genre.isEmpty());
    bool number = false;
    // The genre must be read as a name, not as its number.
    genre.toInt(&number);
    EXPECT_FALSE(number) << genre.toStdString();

    ASSERT_TRUE(info.Tag().SetValues("GENRE", {"Jazz"}, nullptr));
    // Jazz is a listed genre, so the item keeps its gnre form.
    EXPECT_EQ(info.Tag().Items()[0].Type, "gnre");
    EXPECT_EQ(mp4test::value(info.Tag(), "GENRE"), "Jazz");
    ASSERT_TRUE(info.Tag().SetValues("GENRE", {"Not A Listed Genre"}, nullptr));
    // An unlisted genre replaces the gnre item with one ©gen text item in the same slot rather
    // than adding a second item.
    ASSERT_EQ(info.Tag().Items().size(), 1);
    EXPECT_EQ(info.Tag().Items()[0].Type, "\251gen");
    ASSERT_TRUE(mp4test::writeOwnTag(info, path));
    // The mutagen check is optional here; the reads above do not need it.
    if (haveMutagen()) {
        EXPECT_EQ(mp4test::mutagenValue(mp4test::mutagenRead(path), "\u00a9gen"), "Not A Listed Genre");
    }
}

// Small changes go into the padding beside the item list: the file keeps its size and the
// change can be made in place; without padding the file is rewritten.
TEST(MP4Edit, PaddingAndInPlaceEdits) {
    // Three corpus samples, each edited the same way; the last is exempt from the in-place
    // comparison below.
    for (const char* name : {"gnre.m4a", "has-tags.m4a", "ilst-is-last.m4a"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        const QString path = dir.copy(corpusPath(name));
        // Size and bytes before the edit, to show afterwards that the file kept its length and
        // changed in one region only.
        const qint64 size = QFileInfo(path).size();
        const QByteArray original = readFile(path);
        TMp4File info;
        ASSERT_TRUE(info.ReadFile(path));
        ASSERT_TRUE(info.Tag().SetValues("TITLE", {"Padded title"}, nullptr));
        // Taken before the write: an offset and the bytes that would go there. Applied to the
        // original bytes below, it must give exactly the written file.
        const auto inPlace = info.OwnTagInPlace();
        ASSERT_TRUE(mp4test::writeOwnTag(info, path));
        // The short title must fit without changing the file's length, for all three samples.
        EXPECT_EQ(QFileInfo(path).size(), size);
        if (QByteArray(name) != "ilst-is-last.m4a") {
            // The padding inside `meta` takes it: one region, overwritten in place.
            ASSERT_TRUE(inPlace.has_value());
            QByteArray overwritten = original;
            overwritten.replace(qsizetype(inPlace->Offset), inPlace->Bytes.size(), inPlace->Bytes);
            EXPECT_EQ(overwritten, readFile(path));
        }
        TMp4File back;
        ASSERT_TRUE(back.ReadFile(path));
        EXPECT_EQ(mp4test::value(back.Tag(), "TITLE"), "Padded title");
    }
}

// Each damaged structure refuses to be written, with a reason, and the file stays as it was.
TEST(MP4Edit, DamagedStructuresRefuse) {
    // The fixture with moov first gives the positions of known atoms; each case corrupts one size
    // or count in a copy of its bytes.
    const QString source = fixturePath("aac_moov_first.m4a");
    TMp4File good;
    ASSERT_TRUE(good.ReadFile(source));
    const QByteArray bytes = readFile(source);
    const TMp4Atom* moov = find(good, "moov");
    const TMp4Atom* udta = find(good, "udta");
    const TMp4Atom* trak = find(good, "trak");
    const TMp4Atom* stco = find(good, "stco");
    const TMp4Atom* ilst = find(good, "ilst");
    ASSERT_TRUE(moov && udta && trak && stco && ilst);
    // Each case pairs a trace name with damaged bytes. For example, trak set to the full moov size
    // overruns moov because trak starts after moov's header; a size of 4 is below the 8-byte
    // header; the stco word at BodyPos()+4 follows the version/flags word.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"udta longer than its moov", patched(bytes, udta->Pos, quint32(moov->End() - udta->Pos + 100))},
        {"moov child past moov", patched(bytes, trak->Pos, quint32(moov->Size))},
        {"atom size below its header", patched(bytes, trak->Pos, 4)},
        {"zero size inside moov", patched(bytes, udta->Pos, 0)},
        {"offset table longer than its atom", patched(bytes, stco->BodyPos() + 4, 0x10000)},
        {"item past the item list", patched(bytes, ilst->BodyPos(), quint32(ilst->BodySize() + 8))},
        {"no ftyp", bytes.mid(qsizetype(moov->Pos))},
        {"64-bit sample without ftyp", readFile(corpusPath("64bit.mp4"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const QString path = dir.path("damaged.m4a");
        ASSERT_TRUE(writeFile(path, c.bytes));
        TMp4File info;
        // Reading may fail outright; the result is not checked because a file that fails to read
        // must also refuse the write.
        info.ReadFile(path);
        // A file that reads as valid must still report a write problem, and gets a pending title
        // so that a write would have something to change.
        if (info.IsValid()) {
            EXPECT_FALSE(info.WriteProblem().isEmpty());
            info.Tag().SetValues("TITLE", {"never written"}, nullptr);
        }
        QString why;
        // The write must fail with a reason, offer no in-place plan, and leave the damaged bytes
        // on disk as they were.
        EXPECT_FALSE(mp4test::writeOwnTag(info, path, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(info.OwnTagInPlace().has_value());
        EXPECT_EQ(readFile(path), c.bytes);
    }
    // An item list whose item runs past it is damaged, but shows what it could read.
    TMp4File cut;
    {
        ScratchDir dir;
        const QString path = dir.path("cut.m4a");
        // The second item, ©ART, has its size word set to 200, more than remains in the list; the
        // first item, ©nam, is whole.
        const QByteArray ilstBody =
            atom("\251nam", dataAtom(1, "kept")) + patched(atom("\251ART", dataAtom(1, "x")), 0, 200);
        const QByteArray file =
            atom("ftyp", QByteArray("M4A \0\0\0\0", 8)) +
            atom("moov", atom("udta", atom("meta", QByteArray(4, '\0') + atom("ilst", ilstBody))));
        ASSERT_TRUE(writeFile(path, file));
        // Reading still succeeds: the damage marks the tag instead of rejecting the file.
        ASSERT_TRUE(cut.ReadFile(path));
    }
    EXPECT_TRUE(cut.Tag().IsDamaged());
    // Items before the bad one are still read.
    EXPECT_EQ(mp4test::value(cut.Tag(), "TITLE"), "kept");
}

// The key table both ways: each key written into an empty tag lands in its atom (or free-form
// name) and reads back under the same key.
TEST(MP4Edit, KeyTableBothWays) {
    // Each case gives a key, a value, the atom the item must use and, for ---- items, the
    // free-form name; an empty freeName means a plain atom. TRACK and TOTALTRACKS share trkn, DISC
    // and TOTALDISCS share disk, and some free-form names differ from the key, as PUBLISHER is
    // written as LABEL.
    const struct {
        const char* key;
        const char* value;
        const char* atom;
        const char* freeName;
    } cases[] = {
        {"TITLE", "t", "\251nam", ""},
        {"ARTIST", "a", "\251ART", ""},
        {"ALBUMARTIST", "aa", "aART", ""},
        {"ALBUM", "al", "\251alb", ""},
        {"YEAR", "2001", "\251day", ""},
        {"TRACK", "3", "trkn", ""},
        {"TOTALTRACKS", "12", "trkn", ""},
        {"DISC", "1", "disk", ""},
        {"TOTALDISCS", "2", "disk", ""},
        {"GENRE", "Rock", "\251gen", ""},
        {"COMPILATION", "0", "cpil", ""},
        {"BPM", "120", "tmpo", ""},
        {"MEDIATYPE", "Normal", "stik", ""},
        {"COMPOSER", "c", "\251wrt", ""},
        {"COMMENT", "cm", "\251cmt", ""},
        {"LYRICS", "ly", "\251lyr", ""},
        {"CONTENTGROUP", "g", "\251grp", ""},
        {"ENCODERSETTINGS", "Lavf", "\251too", ""},
        {"COPYRIGHT", "cp", "cprt", ""},
        {"TITLESORT", "ts", "sonm", ""},
        {"ALBUMSORT", "as", "soal", ""},
        {"ARTISTSORT", "ars", "soar", ""},
        {"ALBUMARTISTSORT", "aas", "soaa", ""},
        {"COMPOSERSORT", "cs", "soco", ""},
        {"SHOWSORT", "ss", "sosn", ""},
        {"TVSHOW", "tv", "tvsh", ""},
        {"TVNETWORK", "n", "tvnn", ""},
        {"TVEPISODE", "e1", "tven", ""},
        {"TVSEASON", "2", "tvsn", ""},
        {"TVEPISODENUM", "3", "tves", ""},
        {"PODCAST", "1", "pcst", ""},
        {"PODCASTDESC", "d", "desc", ""},
        {"PODCASTCATEGORY", "c", "catg", ""},
        {"PODCASTKEYWORD", "k", "keyw", ""},
        {"PODCASTURL", "u", "purl", ""},
        {"PODCASTID", "i", "egid", ""},
        {"PUBLISHER", "p", "----", "LABEL"},
        {"REMIXEDBY", "r", "----", "REMIXER"},
        {"MOOD", "m", "----", "MOOD"},
        {"INITIALKEY", "Am", "----", "INITIALKEY"},
        {"LANGUAGE", "eng", "----", "LANGUAGE"},
        {"ISRC", "X", "----", "ISRC"},
        {"rtng", "1", "rtng", ""},
        {"\u00a9mvn", "Largo", "\251mvn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh empty tag each time, so the single item and field come from this key alone.
        TMp4Tag tag;
        QString why;
        ASSERT_TRUE(tag.SetValues(QString::fromUtf8(c.key), {c.value}, &why)) << why.toStdString();
        ASSERT_EQ(tag.Items().size(), 1);
        EXPECT_EQ(tag.Items()[0].Type, QByteArray(c.atom));
        EXPECT_EQ(tag.Items()[0].Name, QByteArray(c.freeName));
        ASSERT_EQ(tag.Fields().size(), 1);
        EXPECT_EQ(tag.Fields()[0].id, QString::fromUtf8(c.key));
        EXPECT_EQ(tag.Fields()[0].value, QString::fromUtf8(c.value));
        // Read back from the rendered bytes, the item says the same.
        TMp4Tag back;
        // Reading the rendered item list body into another tag must give the same key back.
        back.Read(tag.RenderBody());
        ASSERT_EQ(back.Fields().size(), 1);
        EXPECT_EQ(back.Fields()[0].id, QString::fromUtf8(c.key));
        // For keys the table knows, lookup by the lower-case spelling finds an entry whose Key is
        // the upper-case spelling; keys not in the table skip this check.
        if (TMp4KeyTable::ForKey(c.key)) {
            EXPECT_EQ(QString::fromLatin1(TMp4KeyTable::ForKey(QString::fromUtf8(c.key).toLower())->Key),
                      QString::fromUtf8(c.key).toUpper());
        }
    }
}

// A movie atom with a 64-bit size keeps that form; its size and the item list grow together.
TEST(MP4Edit, SixtyFourBitMovieAtom) {
    // Builds ftyp, a moov whose size word is 1 so that the real size follows as 64 bits, and a
    // trailing free atom with a 16-byte body.
    const QByteArray ilst = atom("ilst", atom("\251nam", dataAtom(1, "Big")));
    const QByteArray body = atom("udta", atom("meta", QByteArray(4, '\0') + ilst));
    TByteWriter moov;
    moov.u32be(1);
    moov.bytes("moov");
    // The 64-bit size counts the 16-byte header, 4 bytes of size word, 4 of type and 8 of large
    // size, plus the body.
    moov.u64be(quint64(16 + body.size()));
    moov.bytes(body);
    const QByteArray file = atom("ftyp", QByteArray("M4A \0\0\0\0M4A mp42isom", 20)) + moov.data() +
                            atom("free", QByteArray(16, '\0'));
    ScratchDir dir;
    const QString path = dir.path("big.m4a");
    ASSERT_TRUE(writeFile(path, file));
    TMp4File info;
    ASSERT_TRUE(info.ReadFile(path));
    // A 100-character title is longer than "Big", so moov and the item list must grow.
    ASSERT_TRUE(info.Tag().SetValues("TITLE", {QString(100, u'b')}, nullptr));
    QString why;
    ASSERT_TRUE(mp4test::writeOwnTag(info, path, &why)) << why.toStdString();
    TMp4File back;
    ASSERT_TRUE(back.ReadFile(path));
    EXPECT_TRUE(back.WriteProblem().isEmpty());
    EXPECT_EQ(mp4test::value(back.Tag(), "TITLE"), QString(100, u'b'));
    const TMp4Atom* m = find(back, "moov");
    ASSERT_NE(m, nullptr);
    // The grown moov keeps the 64-bit size form.
    EXPECT_TRUE(m->LargeSize);
    // The free atom after moov is 8 header bytes plus 16 of body, so the file ends 24 bytes past
    // moov's end.
    EXPECT_EQ(QFileInfo(path).size(), qint64(m->End()) + 24);
    if (haveMutagen()) {
        EXPECT_EQ(mp4test::mutagenValue(mp4test::mutagenRead(path), "\u00a9nam"), QString(100, u'b'));
    }
}
