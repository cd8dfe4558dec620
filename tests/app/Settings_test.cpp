/*
 * Tests TSettings against its table of keys. It separates the defaults used without a file from
 * those of an existing file that lacks keys, checks each key's own validation and fallback, and
 * round-trips values through TIniDocument files. It also checks that unknown keys survive a save,
 * that history sections stop at fifteen lines, and that the proxy password is kept in a secret
 * store only. Further tests cover TColumnLayout's text form and its repair of damaged input, and
 * TWindowPlacement's mapping to the wd_* keys and its fitting of a stored rectangle onto the
 * screens at hand.
 */
#include "app/SecretStore.h"
#include "app/Settings.h"
#include "app/WindowPlacement.h"

#include "common/TestUtil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Parses text into a document without touching the disk.
TIniDocument docFrom(const QByteArray& text) {
    TIniDocument doc;
    doc.parse(text);
    return doc;
}

// Passing true makes the settings report fileExisted, as the existing-file test below relies on.
TSettings loaded(const QByteArray& text) {
    TSettings s;
    s.loadFromDocument(docFrom(text), true);
    return s;
}

// A value of the key's type that differs from its default and fits its checks.
QString otherValue(const TSettingKey& key) {
    // With false, defaultText gives the table default that an existing file falls back to; the
    // existing-file test checks every key against it.
    const QString def = TSettings::defaultText(key.section, key.key, false);
    switch (key.type) {
    case TSettingType::Bool:
        return def == "1" ? "0" : "1";
    case TSettingType::Int: {
        // An Int with no range (both bounds 0) gets its default plus 7. A ranged Int gets the
        // first value in range other than the default, or the default itself when the range holds
        // no other value.
        if (key.minimum == 0 && key.maximum == 0) return QString::number(def.toInt() + 7);
        for (int v = key.minimum; v <= key.maximum; ++v)
            if (v != def.toInt()) return QString::number(v);
        return def;
    }
    case TSettingType::String:
        // choices is a '|'-separated list; the first choice that differs from the default is used.
        if (key.choices) {
            for (const QString& c : QString::fromUtf8(key.choices).split('|'))
                if (c != def) return c;
        }
        // ListColumnOrder must parse as a layout, so the fresh layout is used; it differs from the
        // existing-file default.
        if (QString(key.key) == "ListColumnOrder") return TColumnLayout::FreshLayout();
        // Other strings get a suffix with a non-ASCII character, so the round trip also checks how
        // text is encoded.
        return def + QString::fromUtf8(" \xC3\xA9 changed");
    }
    return def;
}
} // namespace

TEST(Settings, FreshDefaultsWithoutAFile) {
    testutil::ScratchDir dir;
    TSettings s;
    s.load(dir.path("Vellum.ini"));
    // With no file, the fresh defaults apply. For some keys they differ from the table defaults,
    // for example ID3v2_unicode 2 instead of 0 and RenameSupportExt with *.txt added.
    EXPECT_FALSE(s.fileExisted());
    // Lookup service Discogs, "Existing values" Overwrite, unicode choice 2, both support masks.
    EXPECT_EQ(s.intValue("Freedb", "Service"), 3);
    EXPECT_EQ(s.intValue("Settings", "ExistTags"), 1);
    // The one-argument getters read the Settings section, as setInt on Settings followed by
    // intValue on tag_wr shows below.
    EXPECT_EQ(s.intValue("ID3v2_unicode"), 2);
    EXPECT_EQ(s.stringValue("RenameSupportExt"), "*.cdg;*.txt");
    EXPECT_EQ(s.stringValue("ListColumnOrder"), TColumnLayout::FreshLayout());
    EXPECT_TRUE(s.stringValue("Freedb", "Server").endsWith("/~cddb/cddb.cgi"));
    EXPECT_EQ(s.intValue("AnsiCodePage"), 1252);
    EXPECT_EQ(s.stringValue("Export", "Format"), "html - simple");
    EXPECT_EQ(s.intValue("Generator", "Action"), 3);
}

TEST(Settings, AnExistingFileWithoutKeysTakesTheTableDefaults) {
    const TSettings s = loaded("[Settings]\n");
    EXPECT_TRUE(s.fileExisted());
    EXPECT_EQ(s.intValue("ID3v2_unicode"), 0);
    EXPECT_EQ(s.stringValue("RenameSupportExt"), "*.cdg");
    EXPECT_EQ(s.stringValue("ListColumnOrder"), TColumnLayout::MissingKeyLayout());
    // MissingKeyLayout is a fixed text of 200 characters.
    EXPECT_EQ(TColumnLayout::MissingKeyLayout().size(), 200);
    // Every key, not just those named above, must equal its existing-file default when the file
    // lacks it.
    for (const TSettingKey& key : TSettings::Keys()) {
        const QString def = TSettings::defaultText(key.section, key.key, false);
        if (key.type == TSettingType::Bool)
            EXPECT_EQ(s.boolValue(key.section, key.key), def == "1") << key.key;
        else if (key.type == TSettingType::Int)
            EXPECT_EQ(s.intValue(key.section, key.key), def.toInt()) << key.key;
        else
            EXPECT_EQ(s.stringValue(key.section, key.key), def) << key.key;
    }
}

TEST(Settings, EveryKeyRoundTripsThroughTheFile) {
    testutil::ScratchDir dir;
    const QString path = dir.path("Vellum.ini");
    TSettings s;
    // Every key is set to a value other than its default, saved, and read into a new object, so
    // each key's writer and reader must agree.
    for (const TSettingKey& key : TSettings::Keys()) {
        const QString v = otherValue(key);
        bool ok = false;
        if (key.type == TSettingType::Bool) ok = s.setBool(key.section, key.key, v == "1");
        if (key.type == TSettingType::Int) ok = s.setInt(key.section, key.key, v.toInt());
        if (key.type == TSettingType::String) ok = s.setString(key.section, key.key, v);
        // ASSERT stops at the first refused value, because everything after it would fail for the
        // same reason.
        ASSERT_TRUE(ok) << key.key;
    }
    QString error;
    ASSERT_TRUE(s.save(path, &error)) << error.toStdString();

    TSettings back;
    back.load(path);
    ASSERT_TRUE(back.fileExisted());
    for (const TSettingKey& key : TSettings::Keys())
        EXPECT_EQ(back.stringValue(key.section, key.key), otherValue(key)) << key.key;

    // Booleans as 0/1 and integers in decimal, in the file itself.
    const QByteArray text = testutil::readFile(path);
    // The leading newline in the pattern makes sure the whole key name matches, not the end of a
    // longer one.
    EXPECT_TRUE(text.contains("\nRecurse=0\n"));
    EXPECT_TRUE(text.contains("\nPlaybackVolume=0\n"));
    EXPECT_TRUE(text.startsWith("[Settings]\n"));
}

TEST(Settings, KeysThisProgramDoesNotKnowSurviveASave) {
    testutil::ScratchDir dir;
    const QString path = dir.path("Vellum.ini");
    // An unknown key in a known section and a whole unknown section must both survive a load and a
    // save.
    ASSERT_TRUE(testutil::writeFile(path, "[Settings]\nFuture=42\n[Plugin]\nx=y\n"));
    TSettings s;
    s.load(path);
    ASSERT_TRUE(s.save(path));
    TIniDocument doc;
    ASSERT_TRUE(doc.loadFromFile(path));
    EXPECT_EQ(doc.value("Settings", "Future"), "42");
    EXPECT_EQ(doc.value("Plugin", "x"), "y");
}

struct FallbackCase {
    const char* section;
    const char* key;
    const char* text;
    const char* expected;
};

// The cases show the rules. Booleans take any integer, trimmed, with non-zero meaning true. Ints
// that are out of range, only partly numeric, overflowing or hex take their default, and some
// ranges allow negatives. Format strings with %n or %s fall back. Choice keys match
// case-insensitively and store the table's spelling. A Language value with a path part falls back
// to English, and AnsiCodePage 0 falls back to 1252.
TEST(Settings, UnfitValuesFallBackKeyByKey) {
    const FallbackCase cases[] = {
        {"Settings", "Recurse", "yes", "1"},
        {"Settings", "Recurse", "", "1"},
        {"Settings", "KeepDate", "2", "1"}, // any non-zero integer is true
        {"Settings", "KeepDate", " 0 ", "0"},
        {"Settings", "PlaybackVolume", "loud", "80"},
        {"Settings", "PlaybackVolume", "101", "80"},
        {"Settings", "PlaybackVolume", "12abc", "80"},
        {"Settings", "PlaybackVolume", "99999999999999999999", "80"},
        {"Settings", "PlaybackVolume", "55", "55"},
        {"Settings", "tag_wr", "0", "7"},
        {"Settings", "tag_wr", "8", "7"},
        {"Settings", "tag_rd", "3", "3"},
        {"Settings", "ListSortOrder", "-1", "-1"},
        {"Settings", "ListSortOrder", "-2", "1"},
        {"Settings", "wd_x", "-40", "-40"},
        {"Settings", "wd_w", "-5", "0"},
        {"Settings", "CoverQuality", "0x40", "70"},
        {"Settings", "TrackFormat", "", "%.2d"},
        {"Settings", "TrackFormat", "%s%s%s%n", "%.2d"},
        {"Settings", "TrackFormat", "%.3d", "%.3d"},
        {"Settings", "DiscFormat", "", "%d"},
        {"Settings", "VorbisBand", "album artist", "ALBUM ARTIST"},
        {"Settings", "VorbisBand", "PERFORMER", "ALBUMARTIST"},
        {"Settings", "Language", "../../etc/passwd", "English"},
        {"Settings", "Language", "Deutsch", "Deutsch"},
        {"Settings", "AnsiCodePage", "0", "1252"},
        {"Settings", "AnsiCodePage", "1251", "1251"},
        {"Freedb", "Service", "6", "3"},
        {"Freedb", "Amazon_place", "co.uk", "CO.UK"},
        {"Freedb", "Amazon_place", "example.com", "COM"},
        {"Generator", "Action", "x", "3"},
        {"Settings", "LastFolder", "/music/", "/music/"},
    };
    for (const FallbackCase& c : cases) {
        // A garbage line before the section and a line without '=' after it make the parser skip
        // both before reaching the key.
        QByteArray text = "garbage line\n[";
        text += c.section;
        text += "]\nnonsense\n";
        text += c.key;
        text += "=";
        text += c.text;
        text += "\n";
        const TSettings s = loaded(text);
        EXPECT_EQ(s.stringValue(c.section, c.key), QString(c.expected)) << c.key << "=" << c.text;
        // A bad value of one key leaves every other key at its default.
        EXPECT_EQ(s.intValue("Settings", "CoverMode"), 0);
    }
}

TEST(Settings, SettersRefuseWhatTheFileWouldRefuse) {
    TSettings s;
    // Setters apply the same checks as loading: they return false and leave the value unchanged.
    EXPECT_FALSE(s.setInt("Settings", "tag_wr", 9));
    EXPECT_EQ(s.intValue("tag_wr"), 7);
    EXPECT_FALSE(s.setString("Settings", "TrackFormat", "%n"));
    EXPECT_FALSE(s.setBool("Settings", "PlaybackVolume", true)); // wrong type
    EXPECT_FALSE(s.setString("Settings", "NoSuchKey", "x"));
    // Section and key names match regardless of case.
    EXPECT_TRUE(s.setString("settings", "trackformat", "%d"));
    EXPECT_EQ(s.stringValue("TrackFormat"), "%d");
}

TEST(Settings, HistoryListsWriteAtMostFifteenEntries) {
    testutil::ScratchDir dir;
    const QString path = dir.path("Vellum.ini");
    TSettings s;
    QStringList twenty;
    for (int i = 0; i < 20; ++i) twenty << QString("/music/folder %1").arg(i);
    // Each history section gets twenty entries; only Line0 to Line14 and a Lines count of 15 are
    // written.
    for (const QString& section : TSettings::HistorySections()) s.setHistory(section, twenty);
    // Generator also holds a history, so this checks that writing the list keeps the other keys of
    // the section.
    s.setInt("Generator", "Action", 1);
    ASSERT_TRUE(s.save(path));

    TIniDocument doc;
    ASSERT_TRUE(doc.loadFromFile(path));
    for (const QString& section : TSettings::HistorySections()) {
        EXPECT_EQ(doc.value(section, "Lines"), "15") << section.toStdString();
        EXPECT_EQ(doc.value(section, "Line0"), "/music/folder 0");
        EXPECT_EQ(doc.value(section, "Line14"), "/music/folder 14");
        EXPECT_FALSE(doc.hasKey(section, "Line15"));
    }
    // The generator's history shares its section with the generator mode.
    EXPECT_EQ(doc.value("Generator", "Action"), "1");

    TSettings back;
    back.load(path);
    // Reading back gives the first fifteen entries in their order.
    EXPECT_EQ(back.history("Paths"), twenty.mid(0, 15));

    // Saving a shorter list removes the old entries beyond it.
    back.setHistory("Paths", {"/a"});
    ASSERT_TRUE(back.save(path));
    ASSERT_TRUE(doc.loadFromFile(path));
    EXPECT_EQ(doc.value("Paths", "Lines"), "1");
    EXPECT_FALSE(doc.hasKey("Paths", "Line1"));
}

TEST(Settings, DamagedHistoryListsReadWhatIsThere) {
    // Entries are taken in index order whatever their order in the file. An empty Line1 and a
    // non-numeric LineX are skipped, Lines caps what is read, a non-numeric Lines gives an empty
    // list, and so does a missing section.
    const TSettings s = loaded("[Paths]\nLines=1000000000\nLine0=/a\nLine2=/c\nLine1=\nLineX=/x\nLine3=/d\n"
                               "[Renamer]\nLines=2\nLine0=one\nLine1=two\nLine2=beyond the count\n"
                               "[Generator2]\nLines=lots\nLine0=x\n");
    EXPECT_EQ(s.history("Paths"), QStringList({"/a", "/c", "/d"}));
    EXPECT_EQ(s.history("Renamer"), QStringList({"one", "two"}));
    EXPECT_TRUE(s.history("Generator2").isEmpty());
    EXPECT_TRUE(s.history("UserGenres").isEmpty());
}

TEST(Settings, AddToHistoryPutsTheEntryFirstOnce) {
    TSettings s;
    s.setHistory("Paths", {"/a", "/b", "/c"});
    // An entry already present moves to the front instead of being repeated.
    s.addToHistory("Paths", "/c");
    // An empty entry is ignored.
    s.addToHistory("Paths", "");
    EXPECT_EQ(s.history("Paths"), QStringList({"/c", "/a", "/b"}));
}

TEST(Settings, ProxyPasswordGoesToTheSecretStoreOnly) {
    testutil::ScratchDir dir;
    const QString path = dir.path("Vellum.ini");
    const QString secret = QString::fromUtf8("s3cr\xC3\xA9t-Pa55");
    // An old file that still carries a password: it is never written back.
    ASSERT_TRUE(testutil::writeFile(path, "[Freedb]\nProxyPass=old-scrambled\nProxyUser=bob\n"));
    TSessionSecretStore store;
    {
        // The settings object keeps the store pointer; the proxy password is read from and written
        // to that store.
        TSettings s(&store);
        s.load(path);
        // A password still in the file is not read into proxyPass.
        EXPECT_TRUE(s.proxyPass().isEmpty());
        s.setProxyPass(secret);
        // Saving puts the password in the store under ProxyPassKey and writes the file without it,
        // dropping the old ProxyPass key as well.
        ASSERT_TRUE(s.save(path));
    }
    EXPECT_EQ(store.read(TSettings::ProxyPassKey()), secret);
    const QByteArray text = testutil::readFile(path);
    EXPECT_FALSE(text.contains("ProxyPass"));
    EXPECT_FALSE(text.contains("old-scrambled"));
    // Both UTF-8 and Latin-1 bytes are checked, so the secret is absent whichever encoding the
    // writer might use.
    EXPECT_FALSE(text.contains(secret.toUtf8()));
    EXPECT_FALSE(text.contains(secret.toLatin1()));
    EXPECT_TRUE(text.contains("ProxyUser=bob"));

    // A new settings object that shares the store gets the password back from it, not from the
    // file.
    TSettings again(&store);
    again.load(path);
    EXPECT_EQ(again.proxyPass(), secret);
    // Clearing the password clears the stored secret.
    again.setProxyPass("");
    ASSERT_TRUE(again.save(path));
    EXPECT_TRUE(store.read(TSettings::ProxyPassKey()).isEmpty());
}

TEST(Settings, ColumnLayoutAppliesAndRebuilds) {
    TSettings s;
    // A new TSettings gives the fresh layout: column 2 in second place, column 1 400 wide, column
    // 10 hidden and column 18 at position 32.
    TColumnLayout fresh = s.columnLayout();
    ASSERT_EQ(fresh.positions().size(), TColumnLayout::kColumnCount);
    EXPECT_EQ(fresh.build(), TColumnLayout::FreshLayout());
    EXPECT_EQ(fresh.positions()[1].column, 2);
    EXPECT_EQ(fresh.column(1).width, 400);
    EXPECT_FALSE(fresh.column(10).visible);
    EXPECT_EQ(fresh.positionOf(18), 32);

    TColumnLayout layout = fresh;
    QList<TColumnState> positions = layout.positions();
    positions.move(0, 5);
    positions[0].visible = false;
    // The reordered positions, with the first one hidden, must come back unchanged through the
    // settings.
    layout.setPositions(positions);
    s.setColumnLayout(layout);
    EXPECT_EQ(s.columnLayout().positions(), positions);
}

TEST(ColumnLayout, TheCutShortBuiltInLayoutKeepsTheTreeOrderAfterIt) {
    TColumnLayout layout;
    layout.apply(TColumnLayout::MissingKeyLayout());
    // MissingKeyLayout names these 18 columns in this order, and its last entry is cut off after
    // the width.
    const QList<int> given = {0, 2, 3, 4, 5, 17, 6, 7, 20, 8, 25, 28, 29, 19, 26, 30, 27, 21};
    for (int p = 0; p < given.size(); ++p) EXPECT_EQ(layout.positions()[p].column, given[p]) << p;
    // The last entry ends inside it: width read, visibility text missing, so it shows.
    EXPECT_EQ(layout.column(21).width, 50);
    EXPECT_TRUE(layout.column(21).visible);
    EXPECT_EQ(layout.column(0).width, 253);
    // The rest in the tree's own order.
    const QList<int> rest = {1, 9, 10, 11, 12, 13, 14, 15, 16, 18, 22, 23, 24, 31, 32};
    for (int i = 0; i < rest.size(); ++i) EXPECT_EQ(layout.positions()[given.size() + i].column, rest[i]);
}

TEST(ColumnLayout, MalformedTextNeverBreaksTheLayout) {
    const char* texts[] = {"",
                           ",,,,",
                           "garbage",
                           "i99:w10:vt,i-1:w10:vt,ix:w10:vt,",
                           "i3:wide:vf,i3:w10:vt,",
                           "i5:w999999999:vt,",
                           "i0:w10:vt,i0:w20:vf,i1",
                           "::::,i:w:v,",
                           "i2:w-7:vf"};
    // Whatever the text, the layout must hold each column exactly once, with widths from 0 to
    // kMaxWidth; indexes out of range or not numeric are left out.
    for (const char* text : texts) {
        TColumnLayout layout;
        layout.apply(QString::fromLatin1(text));
        QList<bool> seen(TColumnLayout::kColumnCount, false);
        for (const TColumnState& state : layout.positions()) {
            ASSERT_GE(state.column, 0);
            ASSERT_LT(state.column, TColumnLayout::kColumnCount);
            EXPECT_FALSE(seen[state.column]) << text;
            seen[state.column] = true;
            EXPECT_GE(state.width, 0);
            EXPECT_LE(state.width, TColumnLayout::kMaxWidth);
        }
        EXPECT_EQ(layout.positions().size(), TColumnLayout::kColumnCount);
    }
    TColumnLayout layout;
    layout.apply("i3:wide:vf,i3:w10:vt,i2:w-7:vx");
    // A repeated column keeps its first entry, including that entry's width and visibility.
    EXPECT_EQ(layout.positions()[0].column, 3);
    EXPECT_EQ(layout.column(3).width, 0); // a non-number width reads as 0
    EXPECT_FALSE(layout.column(3).visible);
    EXPECT_EQ(layout.positions()[1].column, 2);
    EXPECT_TRUE(layout.column(2).visible); // anything but "vf" shows
    // Not a permutation: refused.
    QList<TColumnState> bad = layout.positions();
    // Column 3 now appears twice, so setPositions refuses the list and the previous order stays.
    bad[1] = bad[0];
    layout.setPositions(bad);
    EXPECT_EQ(layout.positions()[1].column, 2);
}

TEST(WindowPlacement, TopGoesToWdXAndLeftToWdY) {
    TSettings s;
    TWindowPlacement p;
    p.normal = QRect(100, 40, 800, 600); // left 100, top 40
    p.maximized = true;
    // The wd keys swap the axes: wd_x holds the top and wd_y the left, and FromSettings swaps them
    // back.
    p.toSettings(s);
    EXPECT_EQ(s.intValue("wd_x"), 40);
    EXPECT_EQ(s.intValue("wd_y"), 100);
    EXPECT_EQ(s.intValue("wd_w"), 800);
    EXPECT_EQ(s.intValue("wd_h"), 600);
    EXPECT_TRUE(s.boolValue("wd_max"));
    const TWindowPlacement back = TWindowPlacement::FromSettings(s);
    EXPECT_EQ(back.normal, p.normal);
    EXPECT_TRUE(back.maximized);
}

TEST(WindowPlacement, RestoredRectangleStaysReachable) {
    const QRect screen(0, 0, 1920, 1080);
    TWindowPlacement p;
    // With nothing stored, the given default size is placed at the screen's origin; a null default
    // size gives a null rectangle.
    EXPECT_EQ(p.placeOn(screen, QSize(900, 600)), QRect(0, 0, 900, 600));
    EXPECT_TRUE(p.placeOn(screen, QSize()).isNull());
    p.normal = QRect(5000, -300, 800, 600);
    // An off-screen rectangle is moved back while keeping its size: x 5000 becomes 1920 − 800 =
    // 1120 and y −300 becomes 0.
    EXPECT_EQ(p.placeOn(screen, QSize(900, 600)), QRect(1120, 0, 800, 600));
    p.normal = QRect(10, 10, 4000, 3000);
    // A rectangle larger than the screen is cut down to the screen; one that fits is left as it
    // is.
    EXPECT_EQ(p.placeOn(screen, QSize()), QRect(0, 0, 1920, 1080));
    p.normal = QRect(100, 50, 800, 600);
    EXPECT_EQ(p.placeOn(screen, QSize()), p.normal);
}

TEST(WindowPlacement, FirstStartCentresAndAStoredPlaceStaysOnAScreenThatExists) {
    // A screen left of the primary one, which sits at the origin.
    const QRect left(-1280, 200, 1280, 1024), primary(0, 0, 1920, 1050);
    const QList<QRect> screens = {left, primary};
    const QMargins frame(2, 30, 2, 2);
    const struct {
        const char* what;
        QRect stored;
        TWindowGeometry expected;
    } cases[] = {
        // 80% of the primary screen, frame included, centred on it.
        {"nothing stored", {}, {{192, 105}, {1532, 808}}},
        {"on the other screen", {-1000, 300, 800, 600}, {{-1000, 300}, {800, 600}}},
        {"on a screen that is gone", {3000, 100, 800, 600}, {{558, 209}, {800, 600}}},
        {"mostly on the primary screen", {-100, 100, 1000, 600}, {{0, 100}, {1000, 600}}},
        {"larger than the screen", {10, 10, 4000, 3000}, {{0, 0}, {1916, 1018}}},
        {"title bar above the screen", {100, -20, 800, 600}, {{100, 0}, {800, 600}}},
        {"below the screen's end", {300, 900, 800, 600}, {{300, 418}, {800, 600}}},
    };
    for (const auto& c : cases) {
        TWindowPlacement p;
        p.normal = c.stored;
        const TWindowGeometry got = p.place(screens, 1, frame);
        EXPECT_EQ(got.FramePos, c.expected.FramePos) << c.what;
        EXPECT_EQ(got.ClientSize, c.expected.ClientSize) << c.what;
        // The whole frame is on one of the screens.
        const QRect frameRect(got.FramePos, got.ClientSize + QSize(4, 32));
        EXPECT_TRUE(left.contains(frameRect) || primary.contains(frameRect)) << c.what;
    }
    // A primary index that names no screen takes the first; no screens keeps what is stored.
    TWindowPlacement fresh;
    // Index 5 names no screen, so the first is used; with no frame the client is 80% of 1920 ×
    // 1050.
    EXPECT_EQ(fresh.place({primary}, 5, {}).ClientSize, QSize(1536, 840));
    TWindowPlacement stored;
    stored.normal = QRect(5, 6, 700, 500);
    // With no screens, the stored rectangle is returned unchanged.
    EXPECT_EQ(stored.place({}, 0, frame), (TWindowGeometry{{5, 6}, {700, 500}}));
    // A window that cannot be as small as stored is centred at its own least size, and
    // shrinks no further than the screen.
    stored.normal = QRect(3000, 100, 300, 200);
    // The least width of 700 replaces the stored 300, while the height of 200 stays. The window is
    // centred on the primary screen at ((1920 − 700)/2, (1050 − 200)/2) = (610, 425).
    EXPECT_EQ(stored.place(screens, 1, {}, QSize(700, 100)), (TWindowGeometry{{610, 425}, {700, 200}}));
    // A least width larger than the screen is cut to the screen's 1920.
    EXPECT_EQ(stored.place(screens, 1, {}, QSize(5000, 100)).ClientSize, QSize(1920, 200));
}
