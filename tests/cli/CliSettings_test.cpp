// vellumtone-cli reads the window's settings file; its flags override it for one run.

#include "common/TestUtil.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using testutil::cliPath;
using testutil::fixturePath;

namespace {

// A settings folder (VELLUMTONE_HOME) holding the given Vellum.ini text; none when null.
class SettingsHome {
public:
    explicit SettingsHome(const char* ini) : fEnv("VELLUMTONE_HOME", fDir.path("home")) {
        QDir().mkpath(fDir.path("home"));
        if (ini) {
            EXPECT_TRUE(testutil::writeFile(fDir.path("home/Vellum.ini"), QByteArray(ini)));
        }
    }
    QString copy(const char* fixture) const { return fDir.copy(fixturePath(fixture)); }

private:
    testutil::ScratchDir fDir;
    testutil::ScopedEnv fEnv;
};

testutil::ProcessResult cli(const QStringList& args) {
    const auto r = testutil::run(cliPath(), args);
    EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
    return r;
}

// What mutagen sees of the ID3v2 title frame: "<encoding> <version>", or "none" without an
// ID3v2 tag or title.
QString mutagenTitleFrame(const QString& path) {
    const auto m = testutil::python(
        "import sys\nfrom mutagen.id3 import ID3, ID3NoHeaderError\n"
        "try:\n  t = ID3(sys.argv[1], load_v1=False)\nexcept ID3NoHeaderError:\n  print('none'); sys.exit()\n"
        "f = t.get('TIT2')\nprint('none' if f is None else '%d 2.%d' % (int(f.encoding), t.version[1]))",
        {path});
    EXPECT_EQ(m.exitCode, 0) << m.err.toStdString();
    return QString::fromUtf8(m.out.trimmed());
}

QString readTitle(const QStringList& extra, const QString& path) {
    const auto r = cli(QStringList{"read", "--json"} + extra + QStringList{path});
    return QJsonDocument::fromJson(r.out.trimmed()).object()["fields"].toObject()["TITLE"].toString();
}

} // namespace

// The text encoding of the ID3v2 frames the CLI writes follows the settings file's choice,
// with the window's defaults where the file or the key is missing.
TEST(CliSettings, Id3v2EncodingFollowsTheSettingsFile) {
    NEED_ORACLE(testutil::haveMutagen());
    struct Case {
        const char* ini;
        const char* fixture;
        const char* frame; // mutagen's encoding (0 Latin-1, 1 UTF-16, 3 UTF-8) and tag version
    } const cases[] = {
        // No settings file: the window's first-run choice, Unicode always.
        {nullptr, "mp3_notag_noxing.mp3", "1 2.3"},
        // A file without the key: 8-bit where the text fits.
        {"[Settings]\nLanguage=English\n", "mp3_notag_noxing.mp3", "0 2.3"},
        {"[Settings]\nID3v2_unicode=0\n", "mp3_notag_noxing.mp3", "0 2.3"},
        {"[Settings]\nID3v2_unicode=2\n", "mp3_notag_noxing.mp3", "1 2.3"},
        {"[Settings]\nID3v2_unicode=0\n", "mp3_id3v24.mp3", "0 2.4"},
        // As the tag had it: this 2.4 tag holds UTF-8.
        {"[Settings]\nID3v2_unicode=1\n", "mp3_id3v24.mp3", "3 2.4"},
        {"[Settings]\nID3v2_unicode=1\n", "mp3_notag_noxing.mp3", "0 2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ini ? c.ini : "(no settings file)") + " " + c.fixture);
        const SettingsHome home(c.ini);
        const QString mp3 = home.copy(c.fixture);
        cli({"write", "--write-mode", "id3v2", "--set", "TITLE=abc", mp3});
        EXPECT_EQ(mutagenTitleFrame(mp3), QString::fromLatin1(c.frame));
    }
}

// The write and read modes come from the settings file; the flags win for one run.
TEST(CliSettings, FlagsOverrideTheModesOfTheSettingsFile) {
    NEED_ORACLE(testutil::haveMutagen());
    // tag_wr 1 is ID3v1 only, tag_rd 1 reads ID3v1 first (both stored one above the mode).
    const SettingsHome home("[Settings]\ntag_wr=1\ntag_rd=1\n");
    const QString mp3 = home.copy("mp3_notag_noxing.mp3");

    cli({"write", "--set", "TITLE=one", mp3});
    EXPECT_EQ(mutagenTitleFrame(mp3), "none") << "the settings' ID3v1-only mode wrote an ID3v2 tag";
    EXPECT_EQ(readTitle({}, mp3), "one");

    cli({"write", "--write-mode", "id3v2", "--set", "TITLE=two", mp3});
    EXPECT_NE(mutagenTitleFrame(mp3), "none");
    EXPECT_EQ(readTitle({}, mp3), "one") << "the settings' read mode prefers ID3v1";
    EXPECT_EQ(readTitle({"--read-mode", "id3v2"}, mp3), "two");
}

// Without VELLUMTONE_HOME the settings live in $XDG_CONFIG_HOME/vellumtone/, as the window's.
TEST(CliSettings, ReadsTheSettingsFolderOfTheWindow) {
    NEED_ORACLE(testutil::haveMutagen());
    testutil::ScratchDir dir;
    const testutil::ScopedEnv home("VELLUMTONE_HOME", QString());
    const testutil::ScopedEnv config("XDG_CONFIG_HOME", dir.path("config"));
    QDir().mkpath(dir.path("config/vellumtone"));
    ASSERT_TRUE(
        testutil::writeFile(dir.path("config/vellumtone/Vellum.ini"), "[Settings]\nID3v2_unicode=2\n"));
    const QString mp3 = dir.copy(fixturePath("mp3_notag_noxing.mp3"));
    cli({"write", "--write-mode", "id3v2", "--set", "TITLE=abc", mp3});
    EXPECT_EQ(mutagenTitleFrame(mp3), "1 2.3");
    EXPECT_FALSE(QFileInfo::exists(dir.path("config/vellumtone/scripts")))
        << "the CLI only reads the settings folder";
}
