/*
 * Tests the settings file reader and writer: parsing with mixed line ends and malformed lines, a
 * round trip through toUtf8 that keeps each value on one line, and saving and loading files.
 */
#include "app/IniDocument.h"

#include "common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(IniDocument, ReadsSectionsKeysAndSkipsGarbage) {
    TIniDocument doc;
    // The input mixes CRLF, LF and lone CR line ends and starts with three bytes ahead of the
    // first line; lines before any section, without '=' or with an empty key are dropped.
    doc.parse("\xEF\xBB\xBF"
              "orphan=before any section\r\n"
              "[Settings]\r\n"
              "; a comment\n"
              "# another\n"
              "this line is garbage\n"
              "=no key\n"
              "  Recurse = 0  \n"
              "recurse=1\n"
              "Path=a=b\n"
              "[broken\n"
              "[ Other ]\r"
              "Key=\xD0\x9A\xD0\xB8\xD1\x80\r"
              "[settings]\n"
              "Late=yes");
    EXPECT_EQ(doc.sections(), QStringList({"Settings", "Other"}));
    EXPECT_FALSE(doc.hasKey("Settings", "orphan"));
    // First of two equal keys wins; names compare without regard to case.
    EXPECT_EQ(doc.value("SETTINGS", "RECURSE"), "0");
    // Only the first '=' splits the key from the value.
    EXPECT_EQ(doc.value("Settings", "Path"), "a=b");
    EXPECT_EQ(doc.value("Other", "Key"), QString::fromUtf8("\xD0\x9A\xD0\xB8\xD1\x80"));
    // A repeated section header continues the section; "[broken" is garbage.
    EXPECT_EQ(doc.value("Settings", "Late"), "yes");
    EXPECT_EQ(doc.value("Settings", "missing", "fallback"), "fallback");
    // Keys keep the spelling of their first occurrence and file order; the duplicate recurse and
    // the garbage lines add none.
    EXPECT_EQ(doc.keys("Settings"), QStringList({"Recurse", "Path", "Late"}));
}

TEST(IniDocument, WritesWhatItReadsAndKeepsValuesOnOneLine) {
    TIniDocument doc;
    doc.setValue("A", "k", "v");
    doc.setValue("B", "path", QString::fromUtf8("/music/\xC3\xA9t\xC3\xA9"));
    // A line break inside a value must not be able to add keys or sections.
    doc.setValue("A", "evil", "x\n[Settings]\nLanguage=../../x");
    const QByteArray bytes = doc.toUtf8();
    TIniDocument back;
    back.parse(bytes);
    EXPECT_EQ(back.sections(), QStringList({"A", "B"}));
    EXPECT_EQ(back.keys("A"), QStringList({"k", "evil"}));
    EXPECT_EQ(back.value("B", "path"), QString::fromUtf8("/music/\xC3\xA9t\xC3\xA9"));
    EXPECT_FALSE(back.hasSection("Settings"));

    // Blanks around a value and quotes around it survive a round trip.
    TIniDocument blanks;
    blanks.setValue("Q", "spaces", "  two  ");
    blanks.setValue("Q", "quotes", "\"quoted\"");
    blanks.setValue("Q", "inner", "a \"b\" c");
    TIniDocument blanksBack;
    blanksBack.parse(blanks.toUtf8());
    EXPECT_EQ(blanksBack.value("Q", "spaces"), "  two  ");
    EXPECT_EQ(blanksBack.value("Q", "quotes"), "\"quoted\"");
    EXPECT_EQ(blanksBack.value("Q", "inner"), "a \"b\" c");

    back.removeKey("A", "evil");
    back.removeSection("B");
    // Removing a key and a whole section leaves exactly this text, with LF endings and no blank
    // lines.
    EXPECT_EQ(back.toUtf8(), QByteArray("[A]\nk=v\n"));
}

TEST(IniDocument, SavesNewAndExistingFiles) {
    testutil::ScratchDir dir;
    const QString path = dir.path("x.ini");
    TIniDocument doc;
    doc.setValue("S", "k", "1");
    QString error;
    ASSERT_TRUE(doc.saveToFile(path, &error)) << error.toStdString();
    // This second save replaces a file that now exists, which the first did not.
    doc.setValue("S", "k", "2");
    ASSERT_TRUE(doc.saveToFile(path, &error)) << error.toStdString();
    TIniDocument back;
    ASSERT_TRUE(back.loadFromFile(path));
    EXPECT_EQ(back.value("S", "k"), "2");
    // Nothing left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"x.ini"}));
    EXPECT_FALSE(doc.saveToFile(dir.path("no/such/folder/x.ini"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A failed load leaves the document empty, even though it held data before.
    EXPECT_FALSE(back.loadFromFile(dir.path("missing.ini")));
    EXPECT_TRUE(back.sections().isEmpty());
}
