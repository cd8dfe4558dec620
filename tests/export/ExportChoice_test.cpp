/*
 * Exercises TExportChoice over a folder of export scripts. Load lists the .tse files and Select
 * picks one by name in any letter case. Each script keeps its own settings, and a later Load keeps
 * both those settings and the selection for as long as that script's file exists.
 */
#include "common/TestUtil.h"
#include "export/ExportChoice.h"
#include "export/PrintQt.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE needs a function returning void, so a failed open returns from this helper only; the
// test carries on and fails at its later checks.
void WriteScript(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(ExportChoice, ChoiceAndChangesSurviveAReload) {
    testutil::ScratchDir dir;
    WriteScript(dir.path("b list.tse"), "$file_name b.txt\n$document_open\nb\n");
    WriteScript(dir.path("A page.tse"), "$file_name a.html\n$file_ishtml 1\n$document_open\na\n");
    WriteScript(dir.path("broken.tse"), "$document_open\n$select %a%\n");
    WriteScript(dir.path("notes.txt"), "not a script");
    TExportChoice choice;
    choice.Load(dir.path());
    // notes.txt is not counted, but broken.tse is listed even though it cannot export.
    ASSERT_EQ(choice.Scripts().size(), 3u);
    // Scripts are named by their file name without the extension and ordered without regard to
    // letter case.
    EXPECT_EQ(choice.Scripts()[0].Name, "A page");
    // A fresh Load selects nothing, so nothing can be exported yet.
    EXPECT_FALSE(choice.CanExport());
    EXPECT_TRUE(choice.Select("B LIST"));
    EXPECT_TRUE(choice.CanExport());
    TExportSettings s = choice.Settings();
    EXPECT_EQ(s.FileName, "b.txt");
    s.FileName = "changed.txt";
    s.Encoding = TExportEncoding::Utf16;
    choice.SetSettings(s);
    // Another script keeps its own settings.
    choice.Select("a page");
    EXPECT_EQ(choice.Settings().FileName, "a.html");
    EXPECT_TRUE(choice.Settings().Html);
    choice.Select("b list");

    WriteScript(dir.path("0 first.tse"), "$document_open\nx\n");
    choice.Load(dir.path());
    // The new "0 first" script shifts the positions, yet the selection is kept by name together
    // with its changed settings.
    EXPECT_EQ(choice.CurrentName(), "b list");
    EXPECT_EQ(choice.Settings().FileName, "changed.txt");
    EXPECT_EQ(choice.Settings().Encoding, TExportEncoding::Utf16);

    EXPECT_TRUE(choice.Select("broken"));
    EXPECT_FALSE(choice.CanExport());
    EXPECT_FALSE(choice.Select("gone"));
    // A failed Select leaves no current script.
    EXPECT_EQ(choice.Current(), nullptr);
    QFile::remove(dir.path("b list.tse"));
    choice.Select("b list");
    choice.Load(dir.path());
    // Once the selected script's file is gone, a reload clears the selection.
    EXPECT_EQ(choice.Selected(), -1);
}

} // namespace
