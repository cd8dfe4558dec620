/*
 * Tests how the application folders follow the environment variables and the program folder, how
 * the shipped scripts are seeded, and how a session loads the settings file, applies it to
 * process-wide services and saves it. Environment changes go through EnvGuard so they end with the
 * test; tests that change global state save it first and restore it at the end.
 */
#include "app/AppFolders.h"
#include "app/AppSession.h"
#include "app/SecretStore.h"
#include "service/CoverArt.h"
#include "service/ReadMetaData.h"
#include "service/ServiceOptions.h"

#include "AppTestSupport.h"
#include "common/TestUtil.h"
#include "model/CodePages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
// Names of the shipped script files matching the patterns, sorted by name, to compare with what
// seeding copies.
QStringList shippedScripts(const QStringList& patterns) {
    return QDir(shippedData("scripts")).entryList(patterns, QDir::Files, QDir::Name);
}
} // namespace

TEST(AppFolders, HomeVariableOverridesEverything) {
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("prog"));
    // Even a portable copy's settings file does not win over the variable.
    ASSERT_TRUE(testutil::writeFile(dir.path("prog/Vellum.ini"), "[Settings]\n"));
    // Resolve reads the variable, so the guard must be in place before the call.
    EnvGuard home("VELLUMTONE_HOME", dir.path("home"));
    const TAppFolders f = TAppFolders::Resolve(dir.path("prog"));
    EXPECT_EQ(f.settingsFolder, dir.path("home") + "/");
    EXPECT_EQ(f.scriptsFolder, dir.path("home") + "/scripts/");
    EXPECT_EQ(f.settingsFile(), dir.path("home") + "/Vellum.ini");
    EXPECT_FALSE(f.portable);
    EXPECT_EQ(f.programFolder, dir.path("prog") + "/");
}

TEST(AppFolders, PortableWhenTheProgramFolderHoldsTheSettingsFile) {
    testutil::ScratchDir dir;
    // A null value removes the home variable so the portable and XDG rules decide; XDG_CONFIG_HOME
    // points into the scratch folder so the real configuration is never touched.
    EnvGuard home("VELLUMTONE_HOME", QString());
    EnvGuard xdg("XDG_CONFIG_HOME", dir.path("config"));
    QDir().mkpath(dir.path("prog/lang"));
    QDir().mkpath(dir.path("prog/scripts"));

    // The same program folder is resolved before and after the settings file is written, to show
    // that the file alone switches to portable.
    TAppFolders installed = TAppFolders::Resolve(dir.path("prog"));
    EXPECT_FALSE(installed.portable);
    EXPECT_EQ(installed.settingsFolder, dir.path("config") + "/vellumtone/");
    // Shipped data beside the program comes first.
    EXPECT_EQ(installed.languageFolder, dir.path("prog/lang/"));
    EXPECT_EQ(installed.shippedScriptsFolder, dir.path("prog/scripts/"));

    ASSERT_TRUE(testutil::writeFile(dir.path("prog/Vellum.ini"), "[Settings]\n"));
    const TAppFolders portable = TAppFolders::Resolve(dir.path("prog"));
    EXPECT_TRUE(portable.portable);
    EXPECT_EQ(portable.settingsFolder, dir.path("prog") + "/");
    EXPECT_EQ(portable.scriptsFolder, dir.path("prog/scripts/"));
    // The scripts are already where the program keeps them: nothing is copied.
    ASSERT_TRUE(testutil::writeFile(dir.path("prog/scripts/a.tse"), "x"));
    EXPECT_TRUE(portable.seedScripts().isEmpty());
}

TEST(AppFolders, TheRecordCacheLivesInTheCacheFolder) {
    testutil::ScratchDir dir;
    struct TCase {
        const char* name;
        QString home, xdg;
        QString expected;
    };
    // Each case gives the home and cache-home variables and the expected cache folder; a relative
    // cache home is ignored like a missing one.
    const QList<TCase> cases = {
        {"settings home", dir.path("home"), dir.path("xdg"), dir.path("home") + "/cache/"},
        {"XDG cache home", QString(), dir.path("xdg"), dir.path("xdg") + "/vellumtone/"},
        {"relative XDG cache home", QString(), "relative", QDir::homePath() + "/.cache/vellumtone/"},
        {"none", QString(), QString(), QDir::homePath() + "/.cache/vellumtone/"},
    };
    for (const TCase& c : cases) {
        // Declared inside the loop, so each case sets its own values and the old ones come back
        // after it.
        EnvGuard home("VELLUMTONE_HOME", c.home);
        EnvGuard xdg("XDG_CACHE_HOME", c.xdg);
        const TAppFolders f = TAppFolders::Resolve(dir.path("prog"));
        EXPECT_EQ(f.cacheFolder, c.expected) << c.name;
        EXPECT_EQ(f.recordCacheFile(), c.expected + "records.sqlite") << c.name;
    }
}

TEST(AppFolders, ShippedDataFallsBackToTheInstalledThenTheSourceFolder) {
    testutil::ScratchDir dir;
    // With the program in usr/bin the language folder is found under usr/share; no scripts are
    // installed there, so the source tree's are used.
    QDir().mkpath(dir.path("usr/bin"));
    QDir().mkpath(dir.path("usr/share/vellumtone/lang"));
    const TAppFolders installed = TAppFolders::Resolve(dir.path("usr/bin"));
    EXPECT_EQ(installed.languageFolder, dir.path("usr/share/vellumtone/lang/"));
    // No scripts installed: the source tree's.
    EXPECT_EQ(QFileInfo(installed.shippedScriptsFolder).canonicalFilePath(),
              QFileInfo(shippedData("scripts")).canonicalFilePath());
}

TEST(AppFolders, FirstRunSeedsTheScriptsAndNeverOverwrites) {
    testutil::ScratchDir dir;
    EnvGuard home("VELLUMTONE_HOME", dir.path("fresh/settings"));
    // A program folder that does not exist, so nothing beside the program decides where the
    // shipped scripts come from.
    const TAppFolders f = TAppFolders::Resolve(dir.path("nowhere"));
    const QStringList expected = shippedScripts({"*.tse", "*.tst"});
    // The marker must be among the shipped scripts, and at least three .tst scripts must exist, or
    // the later steps would prove nothing.
    ASSERT_TRUE(expected.contains(TAppFolders::MarkerScript()));
    ASSERT_GE(shippedScripts({"*.tst"}).size(), 3);

    QStringList copied = f.seedScripts();
    copied.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(copied, sortedExpected);
    for (const QString& name : expected)
        EXPECT_EQ(testutil::readFile(f.scriptsFolder + name),
                  testutil::readFile(shippedData("scripts/") + name));

    // The user edits one script and deletes the marker: a later start refills the export
    // scripts but keeps the edit, and the user's transform scripts are not brought back.
    const QString edited = f.scriptsFolder + "html - simple.tse";
    ASSERT_TRUE(testutil::writeFile(edited, "$file_notes mine\n"));
    const QString tst = shippedScripts({"*.tst"}).first();
    ASSERT_TRUE(QFile::remove(f.scriptsFolder + tst));
    ASSERT_TRUE(QFile::remove(f.scriptsFolder + TAppFolders::MarkerScript()));
    EXPECT_EQ(f.seedScripts(), QStringList({TAppFolders::MarkerScript()}));
    EXPECT_EQ(testutil::readFile(edited), QByteArray("$file_notes mine\n"));
    EXPECT_FALSE(QFileInfo::exists(f.scriptsFolder + tst));

    // With the marker present nothing happens at all.
    EXPECT_TRUE(f.seedScripts().isEmpty());
}

TEST(AppFolders, AFileWhereTheSettingsFolderShouldBeIsLeftAlone) {
    testutil::ScratchDir dir;
    // A plain file occupies the path the home variable names, so no settings folder can be made
    // there.
    ASSERT_TRUE(testutil::writeFile(dir.path("taken"), "user data"));
    EnvGuard home("VELLUMTONE_HOME", dir.path("taken"));
    const TAppFolders f = TAppFolders::Resolve(dir.path("nowhere"));
    // Seeding copies nothing and finish() fails with an error text; the file's bytes are checked
    // afterwards to show neither step wrote over it.
    EXPECT_TRUE(f.seedScripts().isEmpty());
    EXPECT_EQ(testutil::readFile(dir.path("taken")), QByteArray("user data"));
    TAppSession session(f, std::make_unique<TSessionSecretStore>());
    session.start();
    QString error;
    EXPECT_FALSE(session.finish(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(testutil::readFile(dir.path("taken")), QByteArray("user data"));
}

namespace {
// Folders under a scratch home whose settings file holds the given text; the shipped
// language files are used.
TAppFolders foldersWithSettings(const testutil::ScratchDir& dir, const QByteArray& ini) {
    // The caller must have set the home variable, or the settings file would land in whatever
    // folder the real environment selects.
    TAppFolders f = TAppFolders::Resolve(dir.path("nowhere"));
    f.languageFolder = shippedData("lang/");
    QDir().mkpath(f.settingsFolder);
    EXPECT_TRUE(testutil::writeFile(f.settingsFile(), ini));
    return f;
}
} // namespace

TEST(AppSession, LoadsOnceAppliesCodePageAndLanguageSavesOnce) {
    testutil::ScratchDir dir;
    EnvGuard home("VELLUMTONE_HOME", dir.path("home"));
    const TAppFolders f = foldersWithSettings(
        dir, "[Settings]\nAnsiCodePage=1251\nLanguage=Klingon\nRecurse=0\n[Paths]\nLines=1\nLine0=/music/\n");
    // The code page is process-wide; it is saved here and restored once the session's scope has
    // ended.
    const int before = AnsiCodePage();
    {
        TAppSession session(f, std::make_unique<TSessionSecretStore>());
        session.start();
        EXPECT_EQ(AnsiCodePage(), 1251);
        // These bytes decode differently under the selected code page, so this checks that start()
        // applied the setting and did not just read it.
        EXPECT_EQ(DecodeAnsi("\xCF\xF0\xE8"), QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8"));
        // No such language file: English.
        EXPECT_EQ(session.settings().stringValue("Language"), "English");
        EXPECT_EQ(session.language().text("dlg_main_lbl_recurse"), "Search in subfolders");
        EXPECT_FALSE(session.settings().boolValue("Recurse"));
        EXPECT_EQ(session.settings().history("Paths"), QStringList({"/music/"}));
        session.settings().setBool("Settings", "Recurse", true);
        ASSERT_TRUE(session.finish());
        // Saving twice is harmless: only the first counts.
        session.settings().setBool("Settings", "Recurse", false);
        EXPECT_TRUE(session.finish());
    }
    SetAnsiCodePage(before);
    TIniDocument doc;
    ASSERT_TRUE(doc.loadFromFile(f.settingsFile()));
    // "1", not "0": the change made after the first finish() was never written.
    EXPECT_EQ(doc.value("Settings", "Recurse"), "1");
    EXPECT_EQ(doc.value("Settings", "Language"), "English");
    EXPECT_EQ(doc.value("Paths", "Line0"), "/music/");
}

TEST(AppSession, AnUnknownCodePageFallsBackToTheDefault) {
    testutil::ScratchDir dir;
    EnvGuard home("VELLUMTONE_HOME", dir.path("home"));
    const TAppFolders f = foldersWithSettings(dir, "[Settings]\nAnsiCodePage=12345\n");
    const int before = AnsiCodePage();
    TAppSession session(f, std::make_unique<TSessionSecretStore>());
    session.start();
    // 12345 is no known code page, so both the setting and the active page become 1252.
    EXPECT_EQ(session.settings().intValue("AnsiCodePage"), 1252);
    EXPECT_EQ(AnsiCodePage(), 1252);
    SetAnsiCodePage(before);
}

TEST(AppSession, StartFolderFromTheCommandLine) {
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("music"));
    ASSERT_TRUE(testutil::writeFile(dir.path("music/a.mp3"), "x"));
    // A folder gives itself and a file gives its folder, both with a trailing slash; an empty
    // argument gives empty.
    EXPECT_EQ(TAppSession::StartFolderFromArgument(dir.path("music")), dir.path("music/"));
    EXPECT_EQ(TAppSession::StartFolderFromArgument(dir.path("music/a.mp3")), dir.path("music/"));
    EXPECT_EQ(TAppSession::StartFolderFromArgument(""), "");
}

TEST(AppSession, HandsReadWriteAndCoverSettingsToTheServices) {
    testutil::ScratchDir dir;
    EnvGuard home("VELLUMTONE_HOME", dir.path("home"));
    const TAppFolders f = foldersWithSettings(
        dir, "[Settings]\ntag_rd=1\ntag_wr=4\nKeepDate=1\nID3v2_unicode=2\nVorbisBand=BAND\nVorbisCover=1\n"
             "RespectReadOnly=0\nCoverMode=5\nCoverWidth=abc\nCoverHeight=480\nCoverQuality=55\n");
    // Read mode, service options and cover options are global; all three are saved here and
    // restored at the end so later tests see the old values.
    const int readBefore = ReadMode();
    const TServiceOptions serviceBefore = ServiceOptions();
    const TCoverOptions coverBefore = CoverOptions();
    TAppSession session(f, std::make_unique<TSessionSecretStore>());
    session.start();
    EXPECT_EQ(ReadMode(), rmID3v1);
    const TServiceOptions o = ServiceOptions();
    EXPECT_EQ(o.WriteMode, wmID3v1v2);
    EXPECT_TRUE(o.KeepDate);
    EXPECT_EQ(o.ID3v2Unicode, 2);
    EXPECT_EQ(o.VorbisBand, "BAND");
    EXPECT_EQ(o.VorbisCover, 1);
    EXPECT_FALSE(o.RespectReadOnly);
    const TCoverOptions c = CoverOptions();
    EXPECT_EQ(c.mode, 5);
    // A width that is not a number does not stop the session: the size still comes out as 600 by
    // 480, keeping the file's height.
    EXPECT_EQ(CoverTargetSize(c), QSize(600, 480));
    EXPECT_EQ(c.quality, 55);
    SetReadMode(readBefore);
    SetServiceOptions(serviceBefore);
    SetCoverOptions(coverBefore);
}
