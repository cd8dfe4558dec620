// Transform scripts in the scripts folder: the file form, round trips and the safe store.

#include "common/TestUtil.h"
#include "model/FileRewrite.h"
#include "processing/TransformStore.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Lists only regular *.tst files, sorted by name, so assertions can compare whole lists.
QStringList tstFiles(const QString& folder) {
    return QDir(folder).entryList({"*.tst"}, QDir::Files, QDir::Name);
}

// A TITLE script with replacement on and an empty FileName, so the store must choose its file.
TTransformScript script(const QString& name, QList<TTransformRule> rules = {}) {
    TTransformScript s;
    s.Name = name;
    s.Target = QStringLiteral("TITLE");
    s.ReplaceOn = true;
    s.Rules = std::move(rules);
    return s;
}

// Scripts as loaded, without the file each came from.
QList<TTransformScript> withoutFiles(QList<TTransformScript> scripts) {
    // Loading fills FileName with the file each script was read from, while the stored scripts may
    // not have had one, so comparing with it would fail.
    for (TTransformScript& s : scripts) s.FileName.clear();
    return scripts;
}
} // namespace

TEST(TransformStore, RoundTripKeepsAwkwardValues) {
    testutil::ScratchDir dir;
    TTransformSet set;
    // The values collide with the file's syntax: leading and trailing spaces, "=" and square
    // brackets, an empty Find, and non-Latin text.
    set.Scripts() << script("Spaces and signs", {{" - ", "-", false, false},
                                                 {"a=b", "[c]", true, true},
                                                 {" lead", "trail ", false, false},
                                                 {"[x]", "=", false, false},
                                                 {"", "Unknown", false, false},
                                                 {"Кино", "日本", true, false}});
    TTransformScript other = script("Всё сразу");
    other.Enabled = true;
    other.CaseOn = true;
    other.CaseMode = TCaseMode::Sentence;
    other.CodePageOn = true;
    other.CodePageIndex = 8;
    other.Target = QStringLiteral("--FILEEXT");
    set.Scripts() << other;
    QStringList errors;
    // errors gets one message per failure and is streamed if the store fails.
    ASSERT_TRUE(StoreTransformScripts(set, dir.path(), &errors)) << errors.join(", ").toStdString();
    EXPECT_EQ(tstFiles(dir.path()).size(), 2);
    // The " - " rule is stored with its spaces spelled out.
    const QByteArray first = testutil::readFile(dir.path("Spaces and signs.tst"));
    // Each space in a rule is written as "%%%", so " - " becomes "%%%-%%%" under key 1, the Find
    // key.
    EXPECT_TRUE(first.contains("1=%%%-%%%\n")) << first.toStdString();
    // A file starts with a comment line, then the script's [proc0] section with name first.
    EXPECT_TRUE(first.startsWith("# Vellumtone text tranform script\n[proc0]\nname=Spaces and signs\n"));

    const TTransformLoad load = LoadTransformScripts(dir.path());
    EXPECT_TRUE(load.Problems.isEmpty()) << load.Problems.join(", ").toStdString();
    // The loaded scripts equal the stored ones field by field once file names are dropped, so
    // every awkward value came back intact.
    EXPECT_EQ(withoutFiles(load.Set.Scripts()), withoutFiles(set.Scripts()));
}

TEST(TransformStore, ReadingFollowsSectionsOrderAndDefaults) {
    testutil::ScratchDir dir;
    // Two scripts in one file, a stray rule, a rule naming another script, a BOM, CR LF, and
    // missing keys that take their defaults; a second file whose order puts it first.
    ASSERT_TRUE(testutil::writeFile(dir.path("b.tst"),
                                    "\xEF\xBB\xBF# comment\r\n[func9]\r\n1=orphan\r\n4=proc1\r\n"
                                    "[proc1]\r\nname=Late\r\norder=20\r\nact1=1\r\n"
                                    "[func0]\r\n1=x%%%y\r\n2=z\r\n4=PROC1\r\n"
                                    "[func1]\r\n1=other\r\n4=proc7\r\n"
                                    "[proc2]\r\nname=Defaults\r\n"
                                    "[func2]\r\n1=d\r\n3=1\r\n5=1\r\n4=proc2\r\n"));
    // This file has order 1, so its script comes first although b.tst holds two scripts. Its s and
    // c values are out of range on purpose.
    ASSERT_TRUE(testutil::writeFile(dir.path("a.tst"), "[proc0]\nname=Early\nactive=1\nt=ARTIST\norder=1\n"
                                                       "s=9\nc=99\n"));
    const TTransformLoad load = LoadTransformScripts(dir.path());
    // Three scripts result: two proc sections from b.tst and one from a.tst. They are sorted by
    // order across files: Early (1), Defaults (10), Late (20).
    ASSERT_EQ(load.Set.Scripts().size(), 3);
    const auto& s = load.Set.Scripts();
    EXPECT_EQ(s[0].Name, "Early");
    EXPECT_TRUE(s[0].Enabled);
    EXPECT_EQ(s[0].Target, "ARTIST");
    // Values out of range fall back rather than fail: CaseMode becomes Lower and CodePageIndex 4.
    EXPECT_EQ(s[0].CaseMode, TCaseMode::Lower); // out of range
    EXPECT_EQ(s[0].CodePageIndex, 4);           // out of range
    EXPECT_EQ(s[1].Name, "Defaults");           // order 10 by default
    // Defaults has no t or active key, so it targets "--ALL" and is off. Its rule's 3=1 and 5=1
    // set both rule flags.
    EXPECT_EQ(s[1].Target, "--ALL");
    EXPECT_FALSE(s[1].Enabled);
    ASSERT_EQ(s[1].Rules.size(), 1);
    EXPECT_TRUE(s[1].Rules[0].CaseSensitive);
    EXPECT_TRUE(s[1].Rules[0].WholeWords);
    // Late keeps one rule, taken from func0 through "4=PROC1" in a different case. The rule in
    // func9 is not taken though it names proc1, and func1 names proc7, which has no section.
    EXPECT_EQ(s[2].Name, "Late");
    ASSERT_EQ(s[2].Rules.size(), 1);
    // "x%%%y" reads back as "x y", and with no 3 key the rule is not case sensitive.
    EXPECT_EQ(s[2].Rules[0].Find, "x y");
    EXPECT_FALSE(s[2].Rules[0].CaseSensitive);
    EXPECT_EQ(s[2].FileName, "b.tst");
}

// The binary file has a "[" to look like a section and still fails as not text. The prose file,
// with no section, is the second problem.
TEST(TransformStore, BadFilesAreReportedAndNeverRemoved) {
    testutil::ScratchDir dir;
    QByteArray binary(4096, '\0');
    binary[10] = '[';
    ASSERT_TRUE(testutil::writeFile(dir.path("binary.tst"), binary));
    ASSERT_TRUE(testutil::writeFile(dir.path("prose.tst"), "just some words\nno sections at all\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path("good.tst"), "[proc0]\nname=Good\n"));
    TTransformLoad load = LoadTransformScripts(dir.path());
    EXPECT_EQ(load.Set.Scripts().size(), 1);
    EXPECT_EQ(load.Problems.size(), 2);
    EXPECT_TRUE(load.Problems.join("\n").contains("binary.tst: not a text file"));
    // Storing (even with every script deleted) leaves the files it could not read.
    load.Set.Scripts().clear();
    ASSERT_TRUE(StoreTransformScripts(load.Set, dir.path()));
    EXPECT_EQ(tstFiles(dir.path()), QStringList({"binary.tst", "prose.tst"}));
    EXPECT_EQ(testutil::readFile(dir.path("binary.tst")), binary);
}

// The duplicate "Same" gets " (2)", "a/b" has its slash turned into "_", and ".." becomes
// "Script.tst".
TEST(TransformStore, StoreRemovesOnlyDeletedScriptsAndKeepsNamesApart) {
    testutil::ScratchDir dir;
    TTransformSet set;
    set.Scripts() << script("Same") << script("Same") << script("Gone") << script("a/b") << script("..");
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    EXPECT_EQ(tstFiles(dir.path()),
              QStringList({"Gone.tst", "Same (2).tst", "Same.tst", "Script.tst", "a_b.tst"}));
    // A file someone else puts there after loading is not the set's to remove or overwrite.
    ASSERT_TRUE(testutil::writeFile(dir.path("Foreign.tst"), "[proc0]\nname=Foreign\n"));

    TTransformLoad load = LoadTransformScripts(dir.path());
    // Six scripts: the five stored plus Foreign.tst, which loading makes the set's own.
    ASSERT_EQ(load.Set.Scripts().size(), 6);
    TTransformSet& loaded = load.Set;
    loaded.Scripts().removeIf(
        [](const TTransformScript& s) { return s.Name == "Gone" || s.Name == "Foreign"; });
    // Renaming moves the script to Renamed.tst and frees Same.tst, while "Same (2)" keeps its
    // file.
    loaded.Scripts()[0].Name = "Renamed"; // the first "Same"
    loaded.Scripts() << script("Foreign");
    // Foreign.tst was loaded, so it is the set's now: its script was deleted and a new one of
    // that name takes the file.
    ASSERT_TRUE(StoreTransformScripts(loaded, dir.path()));
    // Gone.tst and Same.tst are removed, and the new Foreign script has taken Foreign.tst.
    EXPECT_EQ(tstFiles(dir.path()),
              QStringList({"Foreign.tst", "Renamed.tst", "Same (2).tst", "Script.tst", "a_b.tst"}));
    const TTransformLoad again = LoadTransformScripts(dir.path());
    QStringList names;
    for (const auto& s : again.Set.Scripts()) names << s.Name;
    // The reload follows the set's order, not the file names' order, with the added Foreign script
    // last.
    EXPECT_EQ(names, QStringList({"Renamed", "Same", "a/b", "..", "Foreign"}));
}

// Mine.tst exists but was never loaded, so it is not overwritten. The script goes to "Mine
// (2).tst", and the store writes that name back into the set.
TEST(TransformStore, UnknownFileOfTheSameNameIsNotOverwritten) {
    testutil::ScratchDir dir;
    TTransformSet set;
    set.Scripts() << script("Mine");
    ASSERT_TRUE(testutil::writeFile(dir.path("Mine.tst"), "[proc0]\nname=Theirs\n"));
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    EXPECT_EQ(testutil::readFile(dir.path("Mine.tst")), "[proc0]\nname=Theirs\n");
    EXPECT_EQ(set.Scripts()[0].FileName, "Mine (2).tst");
}

// Storing after a change replaces One.tst. Listing with QDir::Hidden checks that no temporary
// file, hidden or not, is left behind.
TEST(TransformStore, RewriteReplacesTheFileAndLeavesNoTemporaryFiles) {
    testutil::ScratchDir dir;
    TTransformSet set;
    set.Scripts() << script("One", {{"a", "b", false, false}});
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    set.Scripts()[0].Rules[0].Replace = "c";
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"One.tst"}));
    // Key 2 holds the rule's replacement, now "c".
    EXPECT_TRUE(testutil::readFile(dir.path("One.tst")).contains("\n2=c\n"));
}

TEST(TransformStore, FailedWriteKeepsTheOldFile) {
    testutil::ScratchDir dir;
    TTransformSet set;
    set.Scripts() << script("Kept") << script("Other");
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    const QByteArray before = testutil::readFile(dir.path("Kept.tst"));
    set.Scripts()[0].Target = "ARTIST";
    set.Scripts().removeLast();
    // The hook makes TFileRewrite fail at its Write step. setFaultHook is static, so it stays set
    // for every later write until it is cleared below.
    TFileRewrite::setFaultHook([](TFileRewrite::TStep step) { return step == TFileRewrite::TStep::Write; });
    QStringList errors;
    // Rewriting Kept fails, and that failure is the single error.
    const bool stored = StoreTransformScripts(set, dir.path(), &errors);
    TFileRewrite::setFaultHook({});
    EXPECT_FALSE(stored);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(testutil::readFile(dir.path("Kept.tst")), before);
    // The deleted script's file goes all the same; the failed one stays known for the next store.
    EXPECT_EQ(tstFiles(dir.path()), QStringList({"Kept.tst"}));
    // The failed script is still known by its file, so the next store rewrites Kept.tst with the
    // new target.
    ASSERT_TRUE(StoreTransformScripts(set, dir.path()));
    EXPECT_TRUE(testutil::readFile(dir.path("Kept.tst")).contains("t=ARTIST\n"));
}

TEST(TransformStore, ShippedScriptsLoad) {
    // VELLUM_DATA_DIR comes from the build and points at the scripts shipped with the program.
    const TTransformLoad load = LoadTransformScripts(QStringLiteral(VELLUM_DATA_DIR "/scripts"));
    EXPECT_TRUE(load.Problems.isEmpty()) << load.Problems.join(", ").toStdString();
    ASSERT_GE(load.Set.Scripts().size(), 5);
    for (const TTransformScript& s : load.Set.Scripts()) EXPECT_FALSE(s.Enabled) << s.Name.toStdString();
    const TTransformScript* tidy = load.Set.Find("Tidy file names");
    ASSERT_NE(tidy, nullptr);
    TTransformScript on = *tidy;
    // ApplyScript runs one script directly on a value for a target, even though the shipped script
    // is off; this one collapses the spaces around the dash.
    EXPECT_EQ(ApplyScript(on, "A  -  B", "--filename"), "A - B");
}
