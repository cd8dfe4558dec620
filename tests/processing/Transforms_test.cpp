// Transform scripts: targets, rules, case modes and code page repair.

#include "model/CodePages.h"
#include "processing/TransformScript.h"

#include <gtest/gtest.h>

namespace {
// An enabled script that applies its rules to one target.
TTransformScript replaceScript(const QString& target, QList<TTransformRule> rules) {
    TTransformScript s;
    s.Name = QStringLiteral("rules");
    s.Target = target;
    s.Enabled = true;
    s.ReplaceOn = true;
    s.Rules = std::move(rules);
    return s;
}

TTransformScript caseScript(const QString& target, TCaseMode mode) {
    TTransformScript s;
    s.Name = QStringLiteral("case");
    s.Target = target;
    s.Enabled = true;
    s.CaseOn = true;
    s.CaseMode = mode;
    return s;
}

// Picks the list index whose code page matches; a page not in the list leaves CodePageIndex at its
// default. "--TAG" makes the script act on any tag field.
TTransformScript codePageScript(int codePage) {
    TTransformScript s;
    s.Name = QStringLiteral("repair");
    s.Target = QStringLiteral("--TAG");
    s.Enabled = true;
    s.CodePageOn = true;
    const auto& pages = TransformCodePages();
    for (int i = 0; i < pages.size(); ++i)
        if (pages[i].CodePage == codePage) s.CodePageIndex = i;
    return s;
}

// The text a reader shows when bytes of codePage are decoded as Windows-1252.
QString misread(const QString& text, int codePage) {
    // Encodes text with codePage and decodes the bytes as 1252, producing the garbled text the
    // repair must undo.
    return DecodeCodePage(EncodeCodePage(text, codePage), 1252);
}
} // namespace

TEST(Transforms, TargetsDecideWhereAScriptActs) {
    const TTransformRule feat{QStringLiteral("feat."), QStringLiteral("ft."), false, false};
    struct Case {
        QString scriptTarget;
        QString callerTarget;
        bool acts;
    };
    // An exact field target matches the caller's field in any case. "--TAG" covers tag fields but
    // not the file name, the extension or sourcestring. "--ALL" in any case covers everything, and
    // "--FILENAME" covers only the file name.
    const QList<Case> cases = {
        {"TITLE", "TITLE", true},
        {"TITLE", "title", true},
        {"TITLE", "ARTIST", false},
        {"--TAG", "ARTIST", true},
        {"--TAG", "--filename", false},
        {"--TAG", "--fileext", false},
        {"--TAG", "sourcestring", false},
        {"--ALL", "--filename", true},
        {"--ALL", "sourcestring", true},
        {"--all", "COMMENT", true},
        {"--FILENAME", "--filename", true},
        {"--FILENAME", "TITLE", false},
        {"sourcestring", "sourcestring", true},
    };
    for (const Case& c : cases) {
        const TTransformSet set({replaceScript(c.scriptTarget, {feat})});
        EXPECT_EQ(set.Apply("Song feat. X", c.callerTarget), c.acts ? "Song ft. X" : "Song feat. X")
            << c.scriptTarget.toStdString() << " / " << c.callerTarget.toStdString();
    }
}

TEST(Transforms, RulesHonourCaseAndWholeWords) {
    struct Case {
        TTransformRule rule;
        QString in;
        QString out;
    };
    // Matching ignores case unless the flag is set, including for non-Latin letters ("Ä" finds
    // "ä"). Whole words skips "featuring" inside "Defeaturing". An empty Find replaces the whole
    // value, and every occurrence is replaced.
    const QList<Case> cases = {
        {{"feat.", "ft.", false, false}, "Song FEAT. X", "Song ft. X"},
        {{"feat.", "ft.", true, false}, "Song FEAT. X", "Song FEAT. X"},
        {{"feat.", "ft.", true, false}, "Song feat. X", "Song ft. X"},
        {{"featuring", "ft.", false, true}, "A featuring B", "A ft. B"},
        {{"featuring", "ft.", false, true}, "Defeaturing", "Defeaturing"},
        {{"featuring", "ft.", false, false}, "Defeaturing", "Deft."},
        {{"Ä", "Ae", false, false}, "äpfel Äpfel", "Aepfel Aepfel"},
        {{"", "Unknown", false, false}, "Anything at all", "Unknown"},
        {{"_", " ", false, false}, "a_b__c", "a b  c"},
    };
    for (const Case& c : cases) {
        const TTransformSet set({replaceScript("--ALL", {c.rule})});
        EXPECT_EQ(set.Apply(c.in, "TITLE"), c.out)
            << c.in.toStdString() << " / " << c.rule.Find.toStdString();
    }
}

TEST(Transforms, RulesRunInOrderAndOnlySwitchedOnScriptsAct) {
    // Rules run in order on the running result, "a" to "b" to "c", and then the second script
    // turns "c" into "d".
    TTransformScript first = replaceScript("--ALL", {{"a", "b", true, false}, {"b", "c", true, false}});
    TTransformScript second = replaceScript("--ALL", {{"c", "d", true, false}});
    TTransformSet set({first, second});
    EXPECT_EQ(set.Apply("a", "TITLE"), "d");
    set.Scripts()[1].Enabled = false;
    EXPECT_EQ(set.Apply("a", "TITLE"), "c");
    set.Scripts()[0].ReplaceOn = false; // the rules stay, switched off
    EXPECT_EQ(set.Apply("a", "TITLE"), "a");
}

TEST(Transforms, CaseModesIncludingNonLatinText) {
    struct Case {
        TCaseMode mode;
        QString target;
        QString in;
        QString out;
    };
    // Words capitalises after a space, a hyphen or a parenthesis, but not after an apostrophe.
    // Sentence capitalises only the first letter. Upper uses full mappings ("ß" to "SS"). For an
    // extension, Words and Sentence give lower case.
    const QList<Case> cases = {
        {TCaseMode::Words, "TITLE", "hello-world (live)", "Hello-World (Live)"},
        {TCaseMode::Words, "TITLE", "don't STOP", "Don't Stop"},
        {TCaseMode::Words, "TITLE", "a--b c", "A--B C"},
        {TCaseMode::Words, "TITLE", "привет, мир", "Привет, Мир"},
        {TCaseMode::Words, "TITLE", "ΚΑΛΗΜΈΡΑ κόσμε", "Καλημέρα Κόσμε"},
        {TCaseMode::Sentence, "TITLE", "ÉCOLE DE PARIS", "École de paris"},
        {TCaseMode::Upper, "TITLE", "straße ǆ", "STRASSE Ǆ"},
        {TCaseMode::Lower, "TITLE", "ΑΒΓ ЖЗИ", "αβγ жзи"},
        {TCaseMode::Upper, "TITLE", "日本語", "日本語"},
        {TCaseMode::Words, "--FILEEXT", ".MP3", ".mp3"},
        {TCaseMode::Sentence, "--FILEEXT", ".Flac", ".flac"},
        {TCaseMode::Upper, "--FILEEXT", ".mp3", ".MP3"},
    };
    for (const Case& c : cases) {
        const TTransformSet set({caseScript("--ALL", c.mode)});
        EXPECT_EQ(set.Apply(c.in, c.target), c.out) << c.in.toStdString();
    }
}

// The upper bound is 4096 characters: a value that long is changed, one of 5000 passes through,
// and an empty value stays empty.
TEST(Transforms, ValuesOutsideTheLengthBoundPassUnchanged) {
    const TTransformSet set({caseScript("--ALL", TCaseMode::Upper)});
    const QString long5000(5000, QLatin1Char('a'));
    EXPECT_EQ(set.Apply(long5000, "TITLE"), long5000);
    const QString long4096(4096, QLatin1Char('a'));
    EXPECT_EQ(set.Apply(long4096, "TITLE"), QString(4096, QLatin1Char('A')));
    EXPECT_EQ(set.Apply(QString(), "TITLE"), QString());
}

TEST(Transforms, CodePageRepairTurnsMisreadTextBack) {
    // Sets the ANSI code page to 1252, the same page misread decodes with.
    SetAnsiCodePage(1252);
    struct Case {
        int codePage;
        QString text;
    };
    const QList<Case> cases = {
        {1251, QStringLiteral("Кино — Группа крови")},  {1253, QStringLiteral("Καλημέρα κόσμε")},
        {932, QStringLiteral("こんにちは、世界ー")},    {936, QStringLiteral("中文歌曲")},
        {1250, QStringLiteral("Příliš žluťoučký kůň")},
    };
    for (const Case& c : cases) {
        const QString wrong = misread(c.text, c.codePage);
        // Guards that the misreading changed the text, or a repair returning its input would pass.
        ASSERT_NE(wrong, c.text) << c.codePage;
        EXPECT_EQ(RepairCodePage(wrong, c.codePage), c.text) << c.codePage << " " << wrong.toStdString();
        const TTransformSet set({codePageScript(c.codePage)});
        // The same repair through a script, on ARTIST, which "--TAG" covers.
        EXPECT_EQ(set.Apply(wrong, "ARTIST"), c.text) << c.codePage;
    }
}

TEST(Transforms, CodePageRepairLeavesTextThatIsNoMisreading) {
    SetAnsiCodePage(1252);
    // Already Cyrillic: the ANSI code page has no such characters.
    EXPECT_EQ(RepairCodePage(QStringLiteral("Кино"), 1251), QStringLiteral("Кино"));
    // Plain ASCII reads the same in every one of these code pages.
    EXPECT_EQ(RepairCodePage(QStringLiteral("Plain text"), 932), QStringLiteral("Plain text"));
    // Bytes that are no valid Shift_JIS ("\xE9" alone at the end) are kept as they were.
    EXPECT_EQ(RepairCodePage(QStringLiteral("café"), 932), QStringLiteral("café"));
}

TEST(Transforms, ActiveSetIsWhatApplyTransformsUses) {
    // SetActiveTransforms replaces the global set that ApplyTransforms uses. The empty set at the
    // end keeps later tests free of this script.
    SetActiveTransforms(TTransformSet({caseScript("TITLE", TCaseMode::Upper)}));
    EXPECT_EQ(ApplyTransforms("abc", "TITLE"), "ABC");
    EXPECT_EQ(ApplyTransforms("abc", "ARTIST"), "abc");
    SetActiveTransforms(TTransformSet());
    EXPECT_EQ(ApplyTransforms("abc", "TITLE"), "abc");
}

TEST(Transforms, EditorListsHoldTheirEntries) {
    // There are 14 code pages, and index 4 is 1251, the index new scripts and out-of-range values
    // get.
    EXPECT_EQ(TransformCodePages().size(), 14);
    EXPECT_EQ(TransformCodePages()[4].CodePage, 1251);
    EXPECT_EQ(CaseModeCaptions().size(), 4);
    const QStringList& targets = TransformTargets();
    // Four special targets come first, then 72 sorted field names.
    ASSERT_EQ(targets.size(), 4 + 72);
    EXPECT_EQ(targets.mid(0, 4), QStringList({"--ALL", "--TAG", "--FILENAME", "--FILEEXT"}));
    EXPECT_TRUE(std::is_sorted(targets.begin() + 4, targets.end()));
    EXPECT_TRUE(IsFileTarget("sourcestring"));
    EXPECT_TRUE(IsFileTarget("--fileext"));
    EXPECT_FALSE(IsFileTarget("TITLE"));
}

// AddScript(-1) appends and returns the new index. CopyScript appends "copy" to the name, starts
// off, and has no FileName, so it gets its own file. MoveScript returns the new index and stops at
// 0. RemoveScript returns the index left selected, or -1 when the list ends up empty or was empty
// already.
TEST(Transforms, EditorCommandsOnTheList) {
    TTransformSet set;
    EXPECT_EQ(AddScript(set, -1), 0);
    EXPECT_EQ(set.Scripts()[0].Name, "New transform");
    EXPECT_EQ(set.Scripts()[0].Target, "--ALL");
    EXPECT_EQ(set.Scripts()[0].CodePageIndex, 4);
    EXPECT_FALSE(set.Scripts()[0].Enabled);
    set.Scripts()[0].Enabled = true;
    set.Scripts()[0].FileName = "New transform.tst";
    EXPECT_EQ(AddRule(set.Scripts()[0], -1), 0);
    EXPECT_EQ(CopyScript(set, 0), 1);
    const TTransformScript& copy = set.Scripts()[1];
    EXPECT_EQ(copy.Name, "New transform copy");
    EXPECT_FALSE(copy.Enabled);
    EXPECT_TRUE(copy.FileName.isEmpty());
    EXPECT_EQ(copy.Rules, set.Scripts()[0].Rules);
    EXPECT_EQ(MoveScript(set, 1, -1), 0);
    EXPECT_EQ(set.Scripts()[0].Name, "New transform copy");
    EXPECT_EQ(MoveScript(set, 0, -1), 0); // already first
    EXPECT_EQ(RemoveScript(set, 1), 0);
    EXPECT_EQ(RemoveScript(set, 0), -1);
    EXPECT_EQ(RemoveScript(set, 0), -1);

    // AddRule(s, 0) inserts after rule 0 with Find "old value". MoveRule(2, -2) moves the rule to
    // the front. RemoveRule with an index out of range returns -1 and keeps the rules.
    TTransformScript s;
    AddRule(s, -1);
    s.Rules[0].Find = "a";
    EXPECT_EQ(CopyRule(s, 0), 1);
    s.Rules[1].Find = "b";
    EXPECT_EQ(AddRule(s, 0), 1); // after the first
    EXPECT_EQ(s.Rules[1].Find, "old value");
    EXPECT_EQ(MoveRule(s, 2, -2), 0);
    EXPECT_EQ(s.Rules[0].Find, "b");
    EXPECT_EQ(RemoveRule(s, 5), -1);
    EXPECT_EQ(s.Rules.size(), 3);
}
