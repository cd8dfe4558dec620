/*
 * Checks the language layer against the shipped English file and against small files the tests
 * write. It covers the fixed key list and the extra keys that must follow it without overlap, and
 * requires the English file to hold exactly those keys, once each. It then tests lookup through
 * TLanguage with fallback to English, the version label taken from lang_version, decoding in a
 * declared code page, and FormatText's own printf-like formatter. A TLanguage is filled either
 * from a folder with load or from raw bytes with loadFromBytes, whose second argument acts as the
 * English text behind the chosen one.
 */
#include "app/ColumnLayout.h"
#include "app/Language.h"
#include "app/LanguageKeys.h"

#include "AppTestSupport.h"
#include "common/TestUtil.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// The shipped English file; the truncation test copies it so that fallback texts are the real
// ones.
QString englishFile() {
    return shippedData("lang/English.lng");
}
} // namespace

// The count, the absence of repeats (a set of the same size) and the first and last keys together
// pin the list, so adding, dropping or moving a key at either end fails this test.
TEST(LanguageKeys, ThereAre324DistinctKeys) {
    const QStringList& keys = LanguageKeys();
    EXPECT_EQ(keys.size(), 324);
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
    EXPECT_EQ(keys.first(), "str_filescount");
    EXPECT_EQ(keys.last(), "str_export_time");
}

// The extra keys must be distinct and must not repeat a main key, because the English file test
// below joins both lists and expects each key exactly once.
TEST(LanguageKeys, TheWindowsOwnKeysFollowAndRepeatNone) {
    const QStringList& extra = ExtraLanguageKeys();
    const QStringList& keys = LanguageKeys();
    EXPECT_EQ(QSet<QString>(extra.begin(), extra.end()).size(), extra.size());
    for (const QString& key : extra) EXPECT_FALSE(keys.contains(key)) << key.toStdString();
}

// The check runs both ways: every known key has a non-blank text, and every key in the data
// section is known; the equal counts then leave no room for extras.
TEST(EnglishLanguageFile, HasEveryKeyWithATextAndNoOther) {
    TIniDocument doc;
    ASSERT_TRUE(doc.loadFromFile(englishFile()));
    const QStringList keys = LanguageKeys() + ExtraLanguageKeys();
    const QSet<QString> known(keys.begin(), keys.end());
    for (const QString& key : keys)
        EXPECT_FALSE(doc.value("data", key).trimmed().isEmpty()) << key.toStdString();
    for (const QString& key : doc.keys("data"))
        EXPECT_TRUE(known.contains(key)) << "unknown key " << key.toStdString();
    EXPECT_EQ(doc.keys("data").size(), keys.size());
    // No key is written twice (the reader would silently keep the first).
    const QByteArray text = testutil::readFile(englishFile());
    // The raw bytes are counted because a parsed document cannot show repeats; the pattern needs a
    // newline before the key, so each key line must follow some earlier line.
    for (const QString& key : keys) EXPECT_EQ(text.count("\n" + key.toUtf8() + "="), 1) << key.toStdString();
    EXPECT_EQ(doc.value("info", "lang_local"), "English");
}

TEST(EnglishLanguageFile, TextsTheProgramFormatsHaveTheirPlaceholders) {
    TLanguage lang;
    ASSERT_TRUE(lang.load(shippedData("lang"), "English"));
    // The English file is the reference, so its version label is empty.
    EXPECT_EQ(lang.versionLabel(), "");
    // Each case checks that the English text carries one placeholder for each argument the program
    // passes, in the same order.
    EXPECT_EQ(lang.format("str_filescount", {12}), "12 files");
    EXPECT_EQ(lang.format("str_selcount", {3, 12}), "3 of 12 files selected");
    EXPECT_EQ(lang.format("str_scan", {5, 42}), "Reading file 5 (42%)");
    EXPECT_EQ(lang.format("msg_update1", {"6.0"}), "Version 6.0 is available. Open the download page?");
    EXPECT_EQ(lang.format("str_webyesdata", {7}), "Found 7 entries");
    // Texts the window shows as they stand.
    EXPECT_EQ(lang.text("mnu_tagmode_elem04"), "Complete");
    EXPECT_EQ(lang.text("mnu_tagmode_elem02"), "Auto");
    EXPECT_EQ(lang.text("dlg_set01_lbl_scanlast"), "Open last active folder on startup");
    EXPECT_EQ(lang.text("dlg_procgen_mnu_tag02_c"), "Overwrite");
    // localLabel wraps the lang_local value of the info section in brackets and spaces.
    EXPECT_EQ(lang.localLabel(), "[ English ]");
}

TEST(Language, ListAndFallbackToEnglish) {
    testutil::ScratchDir dir;
    // An empty folder still lists English, so English is offered even when no file exists.
    EXPECT_EQ(TLanguage::Languages(dir.path()), QStringList({"English"}));
    ASSERT_TRUE(testutil::writeFile(dir.path("English.lng"), "[data]\nstr_Yes=Yes\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path("Deutsch.lng"), "[data]\nstr_Yes=Ja\n"));
    ASSERT_TRUE(testutil::writeFile(dir.path("notes.txt"), "x"));
    // Only .lng files count. They are listed without the extension and in sorted order, and
    // notes.txt is left out.
    EXPECT_EQ(TLanguage::Languages(dir.path()), QStringList({"Deutsch", "English"}));
    EXPECT_EQ(TLanguage::Resolve(dir.path(), "Deutsch"), "Deutsch");
    // An unknown name, an empty name, a name with a path part and a file that is not a .lng all
    // resolve to English, so a setting cannot select a file outside the folder.
    for (const char* name : {"Klingon", "", "../Deutsch", "notes"})
        EXPECT_EQ(TLanguage::Resolve(dir.path(), name), "English") << name;

    TLanguage lang;
    // Loading an unknown language still succeeds; the name it reports is the resolved one.
    ASSERT_TRUE(lang.load(dir.path(), "Klingon"));
    EXPECT_EQ(lang.name(), "English");
    EXPECT_EQ(lang.text("str_Yes"), "Yes");
    ASSERT_TRUE(lang.load(dir.path(), "Deutsch"));
    EXPECT_EQ(lang.text("str_Yes"), "Ja");
    // With no folder and so no English file, load reports failure.
    EXPECT_FALSE(TLanguage().load(dir.path("missing"), "English"));
}

TEST(Language, ATruncatedFileKeepsItsKeysAndTakesEnglishForTheRest) {
    testutil::ScratchDir dir;
    ASSERT_TRUE(QFile::copy(englishFile(), dir.path("English.lng")));
    // Cut in the middle of a line, inside a multi-byte character.
    const QByteArray full =
        "[info]\nlang_version=600\n[data]\nstr_Yes=Ja\nstr_No=Nein\nstr_update=Aktualisierung \xC3\xBC";
    ASSERT_TRUE(testutil::writeFile(dir.path("Deutsch.lng"), full.left(full.size() - 1)));
    TLanguage lang;
    ASSERT_TRUE(lang.load(dir.path(), "Deutsch"));
    EXPECT_EQ(lang.text("str_Yes"), "Ja");
    EXPECT_EQ(lang.text("str_No"), "Nein");
    // The cut character may be lost, so only the intact prefix is compared.
    EXPECT_TRUE(lang.text("str_update").startsWith("Aktualisierung"));
    // str_wait is not in the cut file, so its text comes from the copied English file.
    EXPECT_EQ(lang.text("str_wait"), "Please wait...");
    // A key in neither file yields an empty string, not the key itself.
    EXPECT_EQ(lang.text("no_such_key"), "");
    // The truncated file and English together must still cover every key.
    for (const QString& key : LanguageKeys()) EXPECT_FALSE(lang.text(key).isEmpty()) << key.toStdString();
}

// When the chosen file leaves the generator hint blank, its renamer hint is used before English; a
// file with neither gets the English generator hint.
TEST(Language, GeneratorHintTakesTheRenamerHintOfTheChosenFileFirst) {
    TLanguage lang;
    lang.loadFromBytes("[data]\ndlg_procgen_hint_format=\ndlg_ren_hint_format=Muster\n",
                       "[data]\ndlg_procgen_hint_format=English pattern\nstr_wait=Wait\n", "Deutsch");
    // A blank value counts as missing, so the empty generator hint in the chosen file does not
    // hide the renamer hint.
    EXPECT_EQ(lang.text("dlg_procgen_hint_format"), "Muster");
    EXPECT_EQ(lang.text("str_wait"), "Wait");
    lang.loadFromBytes("[data]\n", "[data]\ndlg_procgen_hint_format=English pattern\n", "Deutsch");
    EXPECT_EQ(lang.text("dlg_procgen_hint_format"), "English pattern");
}

TEST(Language, VersionLabel) {
    struct Case {
        const char* info;
        const char* label;
    } cases[] = {
        {"lang_version=520", "Outdated 5.0.520"},
        {"lang_version=beta", "Badly outdated < 5.0"},
        {"", "Badly outdated < 5.0"}, // missing: "499"
        {"lang_version=499", "Badly outdated < 5.0"},
        {"lang_version=500", "Outdated 5.0.500"},
        {"lang_version=550", ""},
        {"lang_version=625", ""},
    };
    // The cases bracket the thresholds: 499, a non-number and a missing key read as badly
    // outdated; 500 and 520 give "Outdated 5.0." plus the number; 550 and 625 give no label.
    for (const Case& c : cases) {
        TLanguage lang;
        lang.loadFromBytes(QByteArray("[info]\n") + c.info + "\n", {}, "X");
        EXPECT_EQ(lang.versionLabel(), QString(c.label)) << c.info;
    }
}

TEST(Language, EightBitFilesAreReadInTheirCodePage) {
    TLanguage lang;
    // "Да" in windows-1251.
    lang.loadFromBytes(
        "[info]\nlang_codepage=1251\nlang_local=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\n[data]\nstr_Yes=\xC4\xE0\n", {},
        "Russian");
    // lang_codepage chooses how the 8-bit bytes are decoded, and codePage reports the number that
    // was read.
    EXPECT_EQ(lang.codePage(), 1251);
    EXPECT_EQ(lang.text("str_Yes"), QString::fromUtf8("\xD0\x94\xD0\xB0"));
    EXPECT_EQ(lang.localLabel(),
              QString::fromUtf8("[ \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 ]"));
}

// FormatText formats on its own. It handles positional %1:d, width, precision and '-' flags,
// upper-case %x and %% for a percent sign. Missing arguments print as nothing, and unknown
// conversions such as %n and %p are copied as text. For example, "%.3d" applied to -5 pads the
// digits to three after the sign, giving "-005".
TEST(Language, FormatTextNeverTrustsTheFormat) {
    struct Case {
        const char* format;
        QVariantList args;
        const char* expected;
    } cases[] = {
        {"%d files", {12}, "12 files"},
        {"%d of %d", {3, 12}, "3 of 12"},
        {"%1:d then %0:d", {1, 2}, "2 then 1"},
        {"%.3d|%5d|%-4d|", {7, 42, 1}, "007|   42|1   |"},
        {"%s!", {"hi"}, "hi!"},
        {"%.2s", {"hello"}, "he"},
        {"%x", {255}, "FF"},
        {"%d%%", {50}, "50%"},
        {"%d %d %d", {1}, "1  "},     // missing arguments become nothing
        {"%s%s%s%s%n%p", {}, "%n%p"}, // nothing is handed to printf
        {"%99999999d", {1}, nullptr}, // absurd widths stay bounded
        {"trailing %", {}, "trailing %"},
        {"%-", {}, "%-"},
        {"%d", {-5}, "-5"},
        {"%.3d", {-5}, "-005"},
    };
    for (const Case& c : cases) {
        const QString out = TLanguage::FormatText(c.format, c.args);
        // A case with no expected text only bounds the output length; the absurd width is checked
        // that way.
        if (c.expected)
            EXPECT_EQ(out, QString(c.expected)) << c.format;
        else
            EXPECT_LT(out.size(), 100000) << c.format;
    }
}

TEST(EnglishLanguageFile, EveryFileListColumnHasACaption) {
    TLanguage lang;
    ASSERT_TRUE(lang.load(shippedData("lang"), "English"));
    const QStringList keys = LanguageKeys();
    // Every column index below kColumnCount has a caption key from the main list with a non-empty
    // English text.
    for (int c = 0; c < TColumnLayout::kColumnCount; ++c) {
        EXPECT_TRUE(keys.contains(FileListCaptionKey(c))) << c;
        EXPECT_FALSE(lang.text(FileListCaptionKey(c)).isEmpty()) << c;
    }
    EXPECT_EQ(lang.text(FileListCaptionKey(2)), "Artist");
    EXPECT_EQ(lang.text(FileListCaptionKey(28)), "Remixed by");
    // Index 33 is past the columns, so it has no caption key.
    EXPECT_TRUE(FileListCaptionKey(33).isEmpty());
}
