// The key table both ways: every record key of the table written into a new tag of each version
// lands in the frame the table names (or TXXX where the version has none), as mutagen reads
// it, and reads back under the same key; frames under either version's ID read as the key.

#include "Id3v2TestSupport.h"
#include "common/TestUtil.h"
#include "tags/id3v2/Id3v2KeyTable.h"
#include "tags/id3v2/Id3v2Tag.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace id3test;

namespace {

// Returns a value in the form the key's frame needs: 3 for numbers, 12 for totals, a year, a date
// for keys ending in TIME and for TRDA, 128 for the rating, 1 for flags, a "role: name" pair for
// people lists and a URL for WWW keys. Any other key gets text with a check mark, which is outside
// Latin-1. Values are read back through this same function, so a given key must always produce the
// same value.
QString sampleFor(const QString& key) {
    if (key == "TRACK" || key == "DISC") return "3";
    if (key == "TOTALTRACKS" || key == "TOTALDISCS") return "12";
    if (key == "YEAR" || key == "ORIGYEAR") return "2020";
    if (key.endsWith("TIME") || key == "TRDA") return "2020-01-02";
    if (key == "RATING") return "128";
    if (key == "PODCAST" || key == "COMPILATION") return "1";
    if (key == "INVOLVEDPEOPLE" || key == "MUSICIANCREDITS") return "mix: Bob";
    if (key.startsWith("WWW") || key == "PODCASTURL") return "http://example.com/" + key.toLower();
    return QString::fromUtf8("Sample ✓ ") + key.toLower();
}

// Keys of the table but the date parts, which belong to the year as soon as there is one.
QStringList tableKeys() {
    QStringList keys;
    // Keys come out in table order, and the order check in the first test relies on that order.
    for (const TId3v2KeyRow* row : TId3v2KeyTable::Rows())
        if (QByteArray(row->Key) != "TDAT" && QByteArray(row->Key) != "TIME") keys << QLatin1String(row->Key);
    return keys;
}

// Runs once for each minor version given in INSTANTIATE_TEST_SUITE_P below.
class ID3v2KeyTable : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(ID3v2KeyTable, EveryKeyIntoItsFrameAndBack) {
    const int version = GetParam();
    TId3v2Tag t;
    // The version is set before any value is added, so every key is written with this version's
    // frame choice.
    t.SetNewTagVersion(version);
    QStringList keys = tableKeys();
    // These keys are added to the table's keys. The last three are key-plus-description forms,
    // which are expected later as COMM:note, USLT:verse and WXXX:shop.
    keys << "CATALOGNUMBER"
         << "COMMENT note"
         << "LYRICS verse"
         << "WWW shop";
    for (const QString& key : keys) {
        QString why;
        // An assertion here stops at the first key SetValues refuses, and prints the reason it
        // reported.
        ASSERT_TRUE(t.SetValues(key, {sampleFor(key)}, &why))
            << key.toStdString() << ": " << why.toStdString();
    }
    // Each key once, with its value, in the order given (totals share the numbers' frames).
    QStringList shown;
    for (const TTagField& f : t.Fields()) {
        shown << f.id;
        EXPECT_EQ(f.value, sampleFor(f.id)) << f.id.toStdString();
    }
    QStringList expected = keys;
    // Track 3 and total 12 are stored in one frame as "3/12", so the total is listed right after
    // its number. The disc and its total work the same way.
    expected.move(expected.indexOf("TOTALTRACKS"), expected.indexOf("TRACK") + 1);
    expected.move(expected.indexOf("TOTALDISCS"), expected.indexOf("DISC") + 1);
    EXPECT_EQ(shown, expected);

    testutil::ScratchDir dir;
    const QString path = dir.path("keys.mp3");
    // Puts the tag in front of the untagged CBR fixture's audio and writes the result to the
    // scratch file, which is then read from disk.
    ASSERT_TRUE(renderInto(t, testutil::fixturePath("mp3_cbr.mp3"), path));
    TId3v2Tag r;
    ASSERT_TRUE(r.ReadFromFile(path));
    EXPECT_EQ(r.Version(), version);
    for (const QString& key : keys)
        EXPECT_EQ(values(r, key), QStringList{sampleFor(key)}) << key.toStdString();
    // And every key goes again, taking nothing else with it.
    TId3v2Tag gone = r;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QString why;
        ASSERT_TRUE(gone.SetValues(keys[i], {}, &why)) << keys[i].toStdString() << ": " << why.toStdString();
        EXPECT_TRUE(values(gone, keys[i]).isEmpty()) << keys[i].toStdString();
        if (i + 1 < keys.size()) {
            EXPECT_EQ(values(gone, keys[i + 1]), QStringList{sampleFor(keys[i + 1])})
                << keys[i].toStdString();
        }
    }
    EXPECT_TRUE(gone.Fields().isEmpty());

    // Everything from here on compares against mutagen's view of the written file, and runs only
    // when mutagen is available.
    NEED_ORACLE(testutil::haveMutagen());
    const QJsonObject m = mutagenView(path, true);
    ASSERT_FALSE(m.contains("error")) << m["error"].toString().toStdString();
    // The second element of mutagen's version array is the minor version, 3 or 4.
    EXPECT_EQ(m["version"].toArray()[1].toInt(), version);
    const QJsonObject frames = m["frames"].toObject();
    // mutagen keys a frame by its bare ID, or by ID, colon and description. So "TXXX" matches
    // "TXXX:CATALOGNUMBER" through the prefix test, but not "TXXXY".
    auto has = [&frames](const QString& hashKey) {
        for (auto it = frames.begin(); it != frames.end(); ++it)
            if (it.key() == hashKey || it.key().startsWith(hashKey + ':')) return true;
        return false;
    };
    for (const QString& key : keys) {
        const TId3v2KeyRow* row = TId3v2KeyTable::ByKey(key);
        // A key missing from the table, or a row with no ID for this version, is expected as a
        // TXXX frame described by the key itself.
        const QByteArray id = row ? TId3v2KeyTable::NativeId(*row, version) : QByteArray();
        QString hashKey = id.isEmpty() ? "TXXX:" + key : QString::fromLatin1(id);
        if (key == "COMMENT note") hashKey = "COMM:note";
        if (key == "LYRICS verse") hashKey = "USLT:verse";
        if (key == "WWW shop") hashKey = "WXXX:shop";
        EXPECT_TRUE(has(hashKey)) << key.toStdString() << " in " << hashKey.toStdString();
    }
    // The TRACK/TOTALTRACKS and DISC/TOTALDISCS samples (3 and 12) come out joined as "3/12" in
    // TRCK and TPOS.
    EXPECT_EQ(mutagenTexts(m, "TRCK"), QStringList{"3/12"});
    EXPECT_EQ(mutagenTexts(m, "TPOS"), QStringList{"3/12"});
    EXPECT_EQ(mutagenTexts(m, "TCMP"), QStringList{"1"});
}

// Names the instances V23 and V24.
INSTANTIATE_TEST_SUITE_P(Versions, ID3v2KeyTable, ::testing::Values(3, 4),
                         [](const auto& info) { return "V2" + std::to_string(info.param); });

// Builds a one-frame tag for each text-layout row, under both its 2.4 and its 2.3 ID and in both
// tag versions, and expects the row's key back. Totals and the TDAT/TIME date parts are skipped
// because they do not stand alone as keys.
TEST(ID3v2KeyTableRows, EitherVersionsIdReadsAsTheKey) {
    for (const TId3v2KeyRow* row : TId3v2KeyTable::Rows()) {
        const QString key = QLatin1String(row->Key);
        if (TId3v2FrameBody::LayoutOf(row->Id24) != TId3v2Layout::Text &&
            TId3v2FrameBody::LayoutOf(row->Id23) != TId3v2Layout::Text)
            continue;
        if (key.startsWith("TOTAL") || key == "TDAT" || key == "TIME") continue;
        for (const char* id : {row->Id24, row->Id23}) {
            // An empty ID means the row has no frame in that version.
            if (!*id) continue;
            for (int version : {3, 4}) {
                SCOPED_TRACE(key.toStdString() + " " + id + " in 2." + std::to_string(version));
                // People lists get a null-separated role/name pair, which reads as "mix: Bob".
                // Numbers and years get values their frames can hold. All other frames get plain
                // text.
                const QByteArray text = key == "INVOLVEDPEOPLE" || key == "MUSICIANCREDITS"
                                            ? QByteArray("mix\0Bob", 7)
                                        : key == "TRACK" || key == "DISC" ? QByteArray("3")
                                        : key.contains("YEAR")            ? QByteArray("2020")
                                                                          : QByteArray("some text");
                TId3v2Tag t;
                // The frame header layout follows the tag version, so an ID is tested even in a
                // version that does not name it.
                readBytes(t,
                          tag(version, 0,
                              version == 4 ? frame24(id, latin1Text(text)) : frame23(id, latin1Text(text))));
                ASSERT_EQ(t.Fields().size(), 1);
                EXPECT_EQ(t.Fields()[0].id, key);
                EXPECT_EQ(t.Fields()[0].value,
                          text.contains('\0') ? QString("mix: Bob") : QString::fromLatin1(text));
            }
        }
    }
    // Frames outside the table show under their own IDs, and a TXXX under its description.
    TId3v2Tag t;
    // TXYZ is not in the table. TXXX with description "Key" shows as "Key". TXXX with an empty
    // description shows under its bare ID.
    readBytes(t,
              tag(3, 0,
                  frame23("TXYZ", latin1Text("odd")) + frame23("TXXX", latin1Text(QByteArray("Key\0v", 5))) +
                      frame23("TXXX", latin1Text(QByteArray("\0w", 2)))));
    ASSERT_EQ(t.Fields().size(), 3);
    EXPECT_EQ(t.Fields()[0].id, "TXYZ");
    EXPECT_EQ(t.Fields()[1].id, "Key");
    EXPECT_EQ(t.Fields()[2].id, "TXXX");
    // Each of them writable and removable under that name.
    QString why;
    // Every name is written and then removed, which leaves no fields. An empty key is refused.
    for (const char* key : {"TXYZ", "Key", "TXXX"}) {
        ASSERT_TRUE(t.SetValues(key, {"new"}, &why)) << key;
        EXPECT_EQ(values(t, key), QStringList{"new"}) << key;
    }
    for (const char* key : {"TXYZ", "Key", "TXXX"}) ASSERT_TRUE(t.SetValues(key, {}, &why)) << key;
    EXPECT_TRUE(t.Fields().isEmpty());
    EXPECT_FALSE(t.SetValues("", {"x"}, &why));
}

// Keys the table names by frame IDs of the 2.2 tags.
TEST(ID3v2KeyTableRows, Version22Ids) {
    // Id23Of22 maps a three-letter 2.2 ID to its 2.3 ID, or to an empty string when there is none,
    // as for CRM. The loop checks that every row with a 2.2 ID agrees with that mapping.
    EXPECT_EQ(TId3v2KeyTable::Id23Of22("TT2"), "TIT2");
    EXPECT_EQ(TId3v2KeyTable::Id23Of22("TYE"), "TYER");
    EXPECT_EQ(TId3v2KeyTable::Id23Of22("PIC"), "APIC");
    EXPECT_EQ(TId3v2KeyTable::Id23Of22("TCP"), "TCMP");
    EXPECT_EQ(TId3v2KeyTable::Id23Of22("CRM"), "");
    for (const TId3v2KeyRow* row : TId3v2KeyTable::Rows()) {
        if (*row->Id22) {
            EXPECT_EQ(TId3v2KeyTable::Id23Of22(row->Id22), row->Id23) << row->Key;
        }
    }
}
