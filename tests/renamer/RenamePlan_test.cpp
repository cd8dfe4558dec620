// The rename plan on fixture copies: new paths, companions, carried content, emptied folders and
// the status of each row; and over random tags and patterns, that no target leaves its root, no
// two targets meet and no name is longer than the file system allows.

#include "renamer/RenamePlan.h"

#include "common/TestUtil.h"
#include "model/NativeName.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <cstdio>
#include <gtest/gtest.h>

using testutil::fixturePath;

namespace {

// One file of a case. makeFiles writes every spec the test passes it, and recordsOf turns only the
// Batch ones into records. A spec with Batch false is only a file on disk, so it can stand as a
// name already taken, a companion or carried content.
struct TFileSpec {
    QString Path;                        // relative to the scratch folder
    QList<QPair<QString, QString>> Tags; // empty: no tags (and no record when not Batch)
    bool Batch = true;                   // whether the file is one of the records
};

// One expected plan row. The rows are compared in order with plan.Rows, so the list also fixes the
// order the plan must give: files, then companions, carried entries and emptied folders. An empty
// NewPath means the plan's NewPath must be empty too.
struct TExpectedRow {
    TRenameRowKind Kind;
    QString OldPath; // relative
    QString NewPath; // relative; "*" = any
    TRenameStatus Status;
};

// One named scenario. Name goes into SCOPED_TRACE. A relative DestinationRoot in Options is made
// absolute under the scratch folder before planning.
struct TCase {
    const char* Name;
    QList<TFileSpec> Files;
    TRenameOptions Options;
    QList<TExpectedRow> Rows;
};

// Base options for every case. SupportExtensions "*.cdg" makes a .cdg file with the same base name
// a companion. In the companion case Song.CDG follows Song.mp3, while Song.txt and Song2.cdg stay.
TRenameOptions pattern(const QString& p) {
    TRenameOptions o;
    o.Pattern = p;
    o.SupportExtensions = QStringLiteral("*.cdg");
    return o;
}

// Restructure options: targets go under DestinationRoot, with MoveAll and DeleteEmpty chosen per
// case.
TRenameOptions restructure(const QString& p, const QString& root, bool moveAll, bool deleteEmpty) {
    TRenameOptions o = pattern(p);
    o.Restructure = true;
    o.DestinationRoot = root;
    o.MoveAll = moveAll;
    o.DeleteEmpty = deleteEmpty;
    return o;
}

// With length 10, "ABCDEFGHIJKLM" becomes "ABCDEFGHIJ" in the expected row. Each folder and the
// base name are cut, but not the extension.
TRenameOptions trimmed(const QString& p, int length) {
    TRenameOptions o = pattern(p);
    o.TrimLength = length;
    return o;
}

using Tags = QList<QPair<QString, QString>>;
// A full tag set. "%track%" with TRACK "3" shows as "03" in the expected rows.
const Tags kSong = {{"ARTIST", "Art"}, {"ALBUM", "Alb"}, {"TRACK", "3"}, {"TITLE", "Song"}};

// Creates the files of a case (music files as copies of a fixture, others small text files).
void makeFiles(const testutil::ScratchDir& dir, const QList<TFileSpec>& files) {
    // Every spec is written, whatever its Batch flag. An .mp3 gets the fixture's bytes; any other
    // file gets "x".
    for (const TFileSpec& f : files) {
        const QString path = dir.path(f.Path);
        // The parent folder is made first. For a top-level name such as "Song.mp3" this is the
        // scratch folder itself.
        ASSERT_TRUE(MakeFolders(path.left(path.lastIndexOf('/'))));
        const bool music = f.Path.endsWith(".mp3");
        ASSERT_TRUE(testutil::writeFile(path, music ? testutil::readFile(fixturePath("mp3_cbr.mp3")) : "x"));
    }
}

// Records only for Batch specs, each named by its absolute path. A spec with empty Tags still
// gives a record with no fields, which is what the NoTags and Missing cases plan from.
QList<TMetaData> recordsOf(const testutil::ScratchDir& dir, const QList<TFileSpec>& files) {
    QList<TMetaData> records;
    for (const TFileSpec& f : files) {
        if (!f.Batch) continue;
        TMetaData r;
        r.Name = dir.path(f.Path);
        for (const auto& [key, value] : f.Tags) r.SetField(key, value);
        records << r;
    }
    return records;
}

} // namespace

TEST(RenamePlan, CasesOnFixtureCopies) {
    // 300 two-byte characters make 600 bytes. Under 255 bytes with ".mp3" taking 4, 251 bytes are
    // left. Whole characters fit 125 times (250 bytes), so the expected name is 125 'é' plus
    // ".mp3", which is 254 bytes.
    const QString longTitle(300, QChar(0xE9)); // 'é', two bytes each
    // The expected rows show how value characters map: '/' becomes ',', '?' becomes '!', '\\'
    // becomes '-', and a value of only ".." becomes '_'. Folders come only from separators in the
    // pattern itself.
    const QList<TCase> cases = {
        {"a pattern of only missing tags is refused",
         {{"Song.mp3", {}}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "Song.mp3", "*", TRenameStatus::NoTags}}},
        {"folders from the pattern under the file's folder",
         {{"in/x.mp3", kSong}},
         pattern("%artist% - %album%\\%track% - %title%"),
         {{TRenameRowKind::File, "in/x.mp3", "in/Art - Alb/03 - Song.mp3", TRenameStatus::Ok}}},
        {"'/', '?' and '\\' inside values make no folder",
         {{"x.mp3", {{"ARTIST", "Up/Down"}, {"TITLE", "Why? a\\b"}}}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "x.mp3", "Up,Down - Why! a-b.mp3", TRenameStatus::Ok}}},
        {"'..' and rooted values stay under the folder",
         {{"in/x.mp3", {{"ARTIST", ".."}, {"ALBUM", "/etc"}, {"TITLE", "../../passwd"}}}},
         pattern("%artist%/%album%/%title%"),
         {{TRenameRowKind::File, "in/x.mp3", "in/_/,etc/,..,passwd.mp3", TRenameStatus::Ok}}},
        {"trimming cuts every component before the extension",
         {{"x.mp3", {{"ARTIST", "ABCDEFGHIJKLM"}, {"TITLE", "0123456789XYZ"}}}},
         trimmed("%artist%/%title%", 10),
         {{TRenameRowKind::File, "x.mp3", "ABCDEFGHIJ/0123456789.mp3", TRenameStatus::Ok}}},
        {"a name longer than 255 bytes is cut between whole characters",
         {{"x.mp3", {{"TITLE", longTitle}}}},
         pattern("%title%"),
         {{TRenameRowKind::File, "x.mp3", QString(125, QChar(0xE9)) + ".mp3", TRenameStatus::Ok}}},
        {"a case-only rename is a change",
         {{"Song.mp3", {{"TITLE", "song"}}}},
         pattern("%title%"),
         {{TRenameRowKind::File, "Song.mp3", "song.mp3", TRenameStatus::Ok}}},
        {"the same name is no change",
         {{"Art - Song.mp3", kSong}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "Art - Song.mp3", "Art - Song.mp3", TRenameStatus::Unchanged}}},
        {"a name on disk is not taken",
         {{"x.mp3", kSong}, {"Art - Song.mp3", {}, false}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "x.mp3", "Art - Song.mp3", TRenameStatus::Exists}}},
        {"the second file of the batch to a name is refused",
         {{"a.mp3", kSong}, {"b.mp3", kSong}, {"c.mp3", {{"ARTIST", "art"}, {"TITLE", "SONG"}}}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "a.mp3", "Art - Song.mp3", TRenameStatus::Ok},
          {TRenameRowKind::File, "b.mp3", "Art - Song.mp3", TRenameStatus::Taken},
          {TRenameRowKind::File, "c.mp3", "art - SONG.mp3", TRenameStatus::Taken}}},
        {"a file where another file of the batch makes a folder is refused",
         {{"a.mp3", {{"ARTIST", "X.mp3"}, {"TITLE", "t"}}}, {"b.mp3", {{"TITLE", "X"}}}},
         pattern("[%artist%/]%title%"),
         {{TRenameRowKind::File, "a.mp3", "X.mp3/t.mp3", TRenameStatus::Ok},
          {TRenameRowKind::File, "b.mp3", "X.mp3", TRenameStatus::Taken}}},
        {"companion files follow, any letter case of the token",
         {{"Song.mp3", kSong}, {"Song.CDG", {}, false}, {"Song.txt", {}, false}, {"Song2.cdg", {}, false}},
         pattern("%artist% - %title%"),
         {{TRenameRowKind::File, "Song.mp3", "Art - Song.mp3", TRenameStatus::Ok},
          {TRenameRowKind::Companion, "Song.CDG", "Art - Song.CDG", TRenameStatus::Ok}}},
        {"restructure carries the folder's content and empties it",
         {{"src/a/x.mp3", kSong},
          {"src/a/cover.jpg", {}, false},
          {"src/a/x.cdg", {}, false},
          {"src/a/.hidden", {}, false},
          {"src/a/scans/back.png", {}, false},
          {"src/a/other.flac", {}, false}},
         restructure("%artist%/%album%/%title%", "dest", true, true),
         {{TRenameRowKind::File, "src/a/x.mp3", "dest/Art/Alb/Song.mp3", TRenameStatus::Ok},
          {TRenameRowKind::Companion, "src/a/x.cdg", "dest/Art/Alb/Song.cdg", TRenameStatus::Ok},
          {TRenameRowKind::Carried, "src/a/cover.jpg", "dest/Art/Alb/cover.jpg", TRenameStatus::Carried},
          {TRenameRowKind::Carried, "src/a/scans", "dest/Art/Alb/scans", TRenameStatus::Carried}}},
        {"a folder with only hidden files left is emptied; one with music left is not",
         {{"src/a/x.mp3", kSong},
          {"src/a/.hidden", {}, false},
          {"src/b/y.mp3", {{"TITLE", "Y"}}},
          {"src/b/z.mp3", {}, false}},
         restructure("%title%", "dest", true, true),
         {{TRenameRowKind::File, "src/a/x.mp3", "dest/Song.mp3", TRenameStatus::Ok},
          {TRenameRowKind::File, "src/b/y.mp3", "dest/Y.mp3", TRenameStatus::Ok},
          {TRenameRowKind::EmptiedFolder, "src/a", "", TRenameStatus::Emptied}}},
        {"a source folder that holds the destination is not carried into it",
         {{"a/x.mp3", kSong}, {"a/notes.txt", {}, false}, {"a/out/keep.txt", {}, false}},
         restructure("%title%", "a/out", true, true),
         {{TRenameRowKind::File, "a/x.mp3", "a/out/Song.mp3", TRenameStatus::Ok},
          {TRenameRowKind::Carried, "a/notes.txt", "a/out/notes.txt", TRenameStatus::Carried}}},
        {"a missing file",
         {{"gone.mp3", kSong}},
         pattern("%title%"),
         {{TRenameRowKind::File, "gone.mp3", "", TRenameStatus::Missing}}},
    };
    // Each case gets its own scratch folder, so names left by one case cannot take names in the
    // next.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testutil::ScratchDir dir;
        // "gone.mp3" is kept as a record but never written, which yields the Missing row with an
        // empty NewPath.
        QList<TFileSpec> onDisk;
        for (const TFileSpec& f : c.Files)
            if (f.Path != "gone.mp3") onDisk << f;
        makeFiles(dir, onDisk);
        TRenameOptions options = c.Options;
        // An empty DestinationRoot stays empty, so targets are planned under each file's own
        // folder.
        if (!options.DestinationRoot.isEmpty()) options.DestinationRoot = dir.path(options.DestinationRoot);
        const TRenamePlan plan = PlanRename(recordsOf(dir, c.Files), options);
        // ASSERT rather than EXPECT, so that a row count that differs stops the case before rows
        // are indexed out of range.
        ASSERT_EQ(plan.Rows.size(), c.Rows.size());
        for (qsizetype i = 0; i < c.Rows.size(); ++i) {
            const TRenameRow& got = plan.Rows[i];
            const TExpectedRow& want = c.Rows[i];
            SCOPED_TRACE(want.OldPath.toStdString());
            EXPECT_EQ(got.Kind, want.Kind);
            EXPECT_EQ(got.OldPath, dir.path(want.OldPath));
            if (want.NewPath.isEmpty()) {
                EXPECT_TRUE(got.NewPath.isEmpty());
            } else if (want.NewPath != "*") {
                // The comparison is exact, so letter case counts. The case-only rename "Song.mp3"
                // to "song.mp3" relies on this.
                EXPECT_EQ(got.NewPath.toStdString(), dir.path(want.NewPath).toStdString());
            }
            EXPECT_EQ(StatusName(got.Status), StatusName(want.Status));
        }
    }
}

// Planning changes nothing on disk.
TEST(RenamePlan, PreviewTouchesNoFile) {
    // The plan below has four rows: the file, its .cdg companion, the carried cover, and src/a
    // planned as emptied.
    testutil::ScratchDir dir;
    makeFiles(dir, {{"src/a/x.mp3", kSong}, {"src/a/x.cdg", {}}, {"src/a/cover.jpg", {}}});
    // A listing of the top level of the scratch folder, hidden entries included, taken before
    // planning so it can be compared after.
    const auto before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const TRenamePlan plan = PlanRename(recordsOf(dir, {{"src/a/x.mp3", kSong}}),
                                        restructure("%artist%/%title%", dir.path("dest"), true, true));
    EXPECT_EQ(plan.Rows.size(), 4);
    EXPECT_FALSE(QDir(dir.path("dest")).exists());
    EXPECT_TRUE(QFile::exists(dir.path("src/a/x.cdg")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST(RenamePlan, SupportTokensAndCutting) {
    // "*.cdg" gives ".cdg". Blanks around pieces are trimmed, while empty pieces and a bare "*"
    // give no token.
    EXPECT_EQ(SupportTokens("*.cdg"), QStringList({".cdg"}));
    EXPECT_EQ(SupportTokens(" *.cdg ; *.txt;;*"), QStringList({".cdg", ".txt"}));
    // One string of twelve starred pieces yields exactly 10 tokens.
    EXPECT_EQ(SupportTokens("*a*b*c*d*e*f*g*h*i*j*k*l").size(), 10);
    // A base letter with its combining accent is one character; an emoji is four bytes.
    const QString accented = QStringLiteral("e\u0301e\u0301e\u0301");
    // The second argument counts characters and the third counts bytes. Two accented letters are
    // kept, each a base letter plus a combining mark.
    EXPECT_EQ(CutName(accented, 2, 255), QStringLiteral("e\u0301e\u0301"));
    EXPECT_EQ(CutName(accented, 0, 4), QStringLiteral("e\u0301"));
    const QString emoji = QStringLiteral("\U0001F3B5\U0001F3B5");
    // Each emoji is 4 bytes. Seven bytes hold one, and the second is not split.
    EXPECT_EQ(CutName(emoji, 0, 7), QStringLiteral("\U0001F3B5"));
    // A byte kept from a name that is not UTF-8 counts as one byte.
    const QString raw = NameFromNative(QByteArray("ab\xE9\xE9", 4));
    // Each raw byte that NameFromNative kept counts as one byte. So 3 bytes keep "ab" and the
    // first raw byte, and NativeName gives those bytes back.
    EXPECT_EQ(NativeName(CutName(raw, 0, 3)), QByteArray("ab\xE9", 3));
}

// Random tags and patterns: whatever they hold, every target stays under its root, no two
// targets meet, and every name fits the file system.
TEST(RenamePlan, RandomTagsKeepTargetsSafe) {
    // A fixed seed, printed in the trace, so a failing round can be repeated.
    const quint32 seed = 20261213;
    QRandomGenerator random(seed);
    // Values meant to break targets: separators, dot names, rooted paths, control and reserved
    // characters, and names over 255 bytes. 200 × U+65E5 is 600 bytes in UTF-8. "Same" and "same"
    // differ only in case.
    const QStringList values = {"",
                                "..",
                                ".",
                                "/",
                                "a/b",
                                "\\",
                                "/etc/passwd",
                                "../..",
                                " . ",
                                "Ünïcødé",
                                "日本語の題名",
                                "Музыка",
                                "\U0001F3B5 notes",
                                "A?*:<>|\"",
                                "x\ty\nz",
                                QString(300, 'x'),
                                QString(200, QChar(0x65E5)),
                                QString(130, QChar(0xE9)) + "/" + QString(130, 'y'),
                                "Same",
                                "same"};
    const QStringList pieces = {"%artist%", "%title%", "%album%",   "/",       "\\",
                                " - ",      "..",      "[%album%]", "%track%", "x"};
    const QStringList keys = {"ARTIST", "TITLE", "ALBUM", "TRACK"};

    testutil::ScratchDir dir;
    // The same 30 files serve all rounds. Path i goes into src/sub when i % 3 == 0, otherwise into
    // src.
    ASSERT_TRUE(MakeFolders(dir.path("src/sub")));
    ASSERT_TRUE(MakeFolders(dir.path("dest")));
    for (int round = 0; round < 12; ++round) {
        QList<TMetaData> records;
        for (int i = 0; i < 30; ++i) {
            const QString path = dir.path(
                QStringLiteral("src/%1f%2.mp3").arg(i % 3 ? QString() : QStringLiteral("sub/")).arg(i));
            // Files are written only in round 0. Later rounds reuse them, since planning moves
            // nothing.
            if (round == 0) {
                ASSERT_TRUE(testutil::writeFile(path, "x"));
            }
            TMetaData r;
            r.Name = path;
            for (const QString& key : keys) r.SetField(key, values[random.bounded(int(values.size()))]);
            records << r;
        }
        TRenameOptions options;
        // bounded(6) gives 0 to 5, so a pattern has 1 to 6 pieces.
        const int length = 1 + random.bounded(6);
        for (int p = 0; p < length; ++p) options.Pattern += pieces[random.bounded(int(pieces.size()))];
        // Restructure is on half the time, and only half of those runs get a DestinationRoot. The
        // rest keep each target under its file's folder.
        options.Restructure = random.bounded(2) == 1;
        if (options.Restructure && random.bounded(2) == 1) options.DestinationRoot = dir.path("dest");
        // Trimming is on one round in three, with a length from 1 to 40.
        options.TrimLength = random.bounded(3) == 0 ? 1 + random.bounded(40) : 0;
        SCOPED_TRACE(QStringLiteral("seed %1 round %2 pattern %3")
                         .arg(seed)
                         .arg(round)
                         .arg(options.Pattern)
                         .toStdString());

        const TRenamePlan plan = PlanRename(records, options);
        QSet<QString> targets;
        for (const TRenameRow& row : plan.Rows) {
            // Only rows that move something are checked. Emptied folders have no target.
            if (!row.Moves() || row.Kind == TRenameRowKind::EmptiedFolder) continue;
            SCOPED_TRACE(row.NewPath.toStdString());
            // The root each target must stay under: DestinationRoot when set, else the old file's
            // folder.
            const QString root = options.DestinationRoot.isEmpty()
                                     ? row.OldPath.left(row.OldPath.lastIndexOf('/'))
                                     : options.DestinationRoot;
            ASSERT_TRUE(row.NewPath.startsWith(root + "/"));
            // The path below the root, split into components. Every component must be a real name,
            // not empty, "." or "..", and must fit kMaxNameBytes in native bytes.
            const QStringList parts = row.NewPath.mid(root.size() + 1).split('/');
            for (const QString& part : parts) {
                EXPECT_FALSE(part.isEmpty() || part == "." || part == "..");
                EXPECT_LE(NativeName(part).size(), kMaxNameBytes);
                // Every component but the last (the file name with its extension) is trimmed.
                // part.size() counts UTF-16 units, so the bound leaves two units for each kept
                // character.
                if (options.TrimLength > 0 && &part != &parts.last()) {
                    EXPECT_LE(part.size(), options.TrimLength * 2);
                }
            }
            // The whole path must fit kMaxPathBytes. It must also already be in the form
            // AbsolutePath gives, so a second pass changes nothing.
            EXPECT_LE(NativeName(row.NewPath).size(), kMaxPathBytes);
            EXPECT_EQ(AbsolutePath(row.NewPath), row.NewPath);
            // Targets are compared case-folded, so "Same" and "same" from different records must
            // not end on one name.
            EXPECT_FALSE(targets.contains(row.NewPath.toCaseFolded()));
            targets.insert(row.NewPath.toCaseFolded());
        }
    }
}

// A name from an old disk that is not UTF-8 keeps its bytes through the plan.
TEST(RenamePlan, NameBytesThatAreNotUtf8Stay) {
    testutil::ScratchDir dir;
    // The name is built from raw bytes that are not valid UTF-8. NameFromNative keeps them so that
    // NativeName can give them back.
    const QString oldPath = dir.path() + "/" + NameFromNative(QByteArray("\xE9t\xE9.mp3"));
    // The file is created through fopen on the native bytes, so the name on disk is exactly those
    // bytes.
    FILE* f = std::fopen(NativeName(oldPath).constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    TMetaData record;
    record.Name = oldPath;
    record.SetField("ARTIST", "Art");
    // %filename% carries the old base name into the new one.
    const TRenamePlan plan = PlanRename({record}, pattern("%artist% - %filename%"));
    ASSERT_EQ(plan.Rows.size(), 1);
    EXPECT_EQ(plan.Rows[0].Status, TRenameStatus::Ok);
    // The comparison is on native bytes: the three raw bytes must come through unchanged after
    // "Art - ".
    EXPECT_EQ(NativeName(plan.Rows[0].NewPath), NativeName(dir.path()) + QByteArray("/Art - \xE9t\xE9.mp3"));
}
