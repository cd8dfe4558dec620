// The generator page and the transform editor, driven through their widgets on fixture copies.

#include "GuiSupport.h"

#include "app/Settings.h"
#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/GeneratorPage.h"
#include "gui/MainWindow.h"
#include "gui/PlaceholderPicker.h"
#include "gui/TransformEditor.h"
#include "gui/TransformQuickPanel.h"
#include "processing/TransformStore.h"
#include "renamer/UndoJournal.h"
#include "service/ReadMetaData.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace guitest;

namespace {
// Returns an empty string when the row is past the end, so a short tree fails the comparison that
// follows instead of dereferencing a null item.
QString cell(QTreeWidget* tree, int row, int column) {
    return tree->topLevelItem(row) ? tree->topLevelItem(row)->text(column) : QString();
}

// Renders the widget as it currently looks into a PNG in the artifact folder; a failed save is
// reported with its path but the test carries on.
void shoot(QWidget& w, const char* name) {
    const QString png = artifactPath(QString::fromLatin1(name));
    EXPECT_TRUE(w.grab().save(png)) << png.toStdString();
}
} // namespace

// The pattern splits names such as "The Band - 03 - First Song" on " - " into artist, track and
// title; previewing writes nothing, a first generate in the keep-existing mode writes nothing, and
// only the second generate writes both files.
TEST(GeneratorPage, PreviewThenGenerateFromFileNames) {
    application();
    testutil::ScratchDir dir;
    // Clears the process-wide active transforms so scripts left by another test cannot alter the
    // values generated here.
    SetActiveTransforms(TTransformSet());
    const QString a = dir.copy(testutil::fixturePath("mp3_id3v24.mp3"), "The Band - 03 - First Song.mp3");
    const QString b = dir.copy(testutil::fixturePath("flac.flac"), "Other Band - 4 - Second.flac");
    // A byte snapshot taken before any action, so later comparisons prove that preview and the
    // first generate left the file untouched.
    const QByteArray before = testutil::readFile(a);
    TOperation operation;
    TGeneratorPage page(operation);
    page.setUndoFolder(dir.path("undo"));
    page.resize(1100, 600);
    page.show();
    page.setFiles({a, b});
    // Three placeholders give three preview rows in pattern order, so row 0 is the artist and row
    // 2 the title of the first file.
    page.patternBox()->setEditText("%artist% - %track% - %title%");
    // The live preview shows what the pattern takes out of the focused (first) file.
    ASSERT_EQ(page.livePreview()->topLevelItemCount(), 3);
    EXPECT_EQ(cell(page.livePreview(), 0, 1), "The Band");
    EXPECT_EQ(cell(page.livePreview(), 2, 1), "First Song");

    page.previewButton()->click();
    ASSERT_EQ(page.resultsList()->topLevelItemCount(), 2);
    EXPECT_EQ(cell(page.resultsList(), 0, 3), "First Song");
    // The second name carries track "4", yet the result shows "04", so the track value is padded
    // to two digits before anything is written.
    EXPECT_EQ(cell(page.resultsList(), 1, 4), "04");
    // The title cell of the first row is expected in this exact foreground colour.
    EXPECT_EQ(page.resultsList()->topLevelItem(0)->foreground(3).color(), QColor(127, 0, 255));
    EXPECT_EQ(testutil::readFile(a), before);
    // The preview adds nothing to the undo journal either.
    EXPECT_EQ(TUndoJournal(dir.path("undo")).Content(), TUndoJournal::TContent::Empty);

    QStringList written;
    // The lambda holds a reference to the local list; it only runs while the page exists, which
    // ends with the test.
    QObject::connect(&page, &TGeneratorPage::filesWritten,
                     [&](const QStringList& files) { written = files; });
    page.existingBox()->setCurrentIndex(0); // Leave: every field found has a value already
    page.generateButton()->click();
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(testutil::readFile(a), before);
    // Both tags read back with the fixture's own values, so this mode really kept them.
    EXPECT_EQ(ReadMetaData(a).GetField("TITLE"), "Test Tone ✓ Ünicode");
    EXPECT_EQ(ReadMetaData(a).GetField("ARTIST"), "Test Artist");
    // Index 1 lets the found values replace existing ones: both files are written, ALBUM is not in
    // the pattern and keeps its fixture value, and the journal gains one entry per written file.
    page.existingBox()->setCurrentIndex(1);
    page.generateButton()->click();
    EXPECT_EQ(written.size(), 2);
    EXPECT_EQ(ReadMetaData(a).GetField("TITLE"), "First Song");
    EXPECT_EQ(ReadMetaData(b).GetField("TRACK"), "04");
    EXPECT_EQ(ReadMetaData(b).GetField("ALBUM"), "Test Album");
    EXPECT_EQ(TUndoJournal(dir.path("undo")).Entries().size(), 2);
    EXPECT_TRUE(page.summaryLabel()->text().startsWith("2 file(s), 2 written, 0 failed"));
    shoot(page, "generator_file_names.png");
    // The pattern went into the box's history.
    EXPECT_EQ(page.patternBox()->itemText(0), "%artist% - %track% - %title%");
}

// Text-file mode fills tags line by line from a semicolon list; the run is cancelled after one
// file, and then a CUE sheet fills the same files track by track.
TEST(GeneratorPage, TextFileCancelAndCueImport) {
    application();
    testutil::ScratchDir dir;
    SetActiveTransforms(TTransformSet());
    QStringList files;
    // Three copies of the same fixture, so each file starts with the title "Test Tone" and any
    // change is visible.
    for (int i = 0; i < 3; ++i)
        files << dir.copy(testutil::fixturePath("vorbis.ogg"), QStringLiteral("%1.ogg").arg(i));
    TOperation operation;
    TGeneratorPage page(operation);
    page.setUndoFolder(dir.path("undo"));
    page.resize(1100, 600);
    page.show();
    page.setFiles(files);
    page.setMode(TGeneratorMode::TextFile);

    // A binary file: a clear message and nothing run.
    page.textFileEdit()->setText(testutil::fixturePath("cover.jpg"));
    // A binary file is refused before anything runs: run returns false and the reason is kept in
    // problem().
    EXPECT_FALSE(page.run(false));
    EXPECT_TRUE(page.problem().contains("not a text file")) << page.problem().toStdString();

    ASSERT_TRUE(testutil::writeFile(dir.path("list.txt"), "skip me\n1;A;Alb;One\n2;B;Alb;Two\n"));
    // The chooser replaces the file dialog; clicking the "…" button puts its result into the path
    // edit.
    page.setTextFileChooser([&](const QString&) { return dir.path("list.txt"); });
    for (QToolButton* b : page.findChildren<QToolButton*>())
        if (b->text() == QStringLiteral("…")) b->click();
    EXPECT_EQ(page.textFileEdit()->text(), dir.path("list.txt"));
    // Skips the first line, so "skip me" is not used as data and "1;A;Alb;One" goes to the first
    // file.
    page.skipBox()->setValue(1);
    // Cancel once the first file is done.
    QObject::connect(&operation, &TOperation::ProgressChanged, [&](int done, int) {
        if (done == 1) operation.Cancel();
    });
    ASSERT_TRUE(page.run(true));
    EXPECT_TRUE(page.lastReport().Cancelled);
    EXPECT_EQ(page.lastReport().Rows.size(), 1);
    EXPECT_EQ(ReadMetaData(files[0]).GetField("TITLE"), "One");
    EXPECT_EQ(ReadMetaData(files[1]).GetField("TITLE"), "Test Tone");
    EXPECT_TRUE(page.summaryLabel()->text().contains("cancelled after 1 of 3"));
    // Removes the handler so it cannot cancel the CUE import, which runs on the same operation.
    QObject::disconnect(&operation, &TOperation::ProgressChanged, nullptr, nullptr);

    // Two tracks with an album-level REM DATE: each file takes the matching track in order, and
    // the date becomes YEAR on every written file.
    ASSERT_TRUE(testutil::writeFile(dir.path("a.cue"), "PERFORMER \"Band\"\nTITLE \"Album\"\nREM DATE 2001\n"
                                                       "TRACK 01 AUDIO\n PERFORMER \"P1\"\n TITLE \"T1\"\n"
                                                       "TRACK 02 AUDIO\n PERFORMER \"P2\"\n TITLE \"T2\"\n"));
    ASSERT_TRUE(page.importCue(dir.path("a.cue"), true));
    EXPECT_EQ(page.lastReport().Written, 2);
    EXPECT_EQ(ReadMetaData(files[1]).GetField("TITLE"), "T2");
    EXPECT_EQ(ReadMetaData(files[1]).GetField("YEAR"), "2001");
    EXPECT_EQ(ReadMetaData(files[2]).GetField("TITLE"), "Test Tone"); // no third track
    EXPECT_EQ(page.resultsList()->topLevelItemCount(), 2);
    shoot(page, "generator_cue_import.png");
    // A binary file is refused by the import as well, and the reason shows in the summary label.
    EXPECT_FALSE(page.importCue(testutil::fixturePath("cover.jpg"), true));
    EXPECT_TRUE(page.summaryLabel()->text().contains("not a text file"));
}

// Every change is made through the editor's own widgets, and the editor writes it back into its
// script set at once, with no save step before the checks.
TEST(TransformEditor, EditsScriptsThroughItsControls) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    TTransformEditor editor;
    editor.applyLanguage(session.app.language());
    // After the language is applied, the third case mode shows its translated name.
    EXPECT_EQ(editor.caseModeBox()->itemText(2), "Every Word Capitalised");
    editor.resize(1000, 520);
    editor.show();
    // The shipped scripts come from the data folder; at least five are needed for the index
    // arithmetic below.
    editor.setScripts(LoadTransformScripts(QStringLiteral(VELLUM_DATA_DIR "/scripts")).Set);
    const int shipped = int(editor.scripts().Scripts().size());
    ASSERT_GE(shipped, 5);
    EXPECT_EQ(editor.scriptList()->topLevelItemCount(), shipped);

    // The new script lands at index 1 in a list of five or more scripts, not at its end, and
    // becomes the current one.
    editor.button("newScript")->click();
    const int created = editor.currentScript();
    ASSERT_EQ(created, 1);
    EXPECT_EQ(editor.scripts().Scripts()[created].Name, "New transform");
    QTreeWidgetItem* item = editor.scriptList()->topLevelItem(created);
    item->setText(0, "Ampersands");
    item->setCheckState(0, Qt::Checked);
    editor.replaceBox()->setChecked(true);
    editor.targetBox()->setCurrentText("TITLE");
    editor.button("newRule")->click();
    ASSERT_EQ(editor.ruleTable()->rowCount(), 1);
    editor.ruleTable()->item(0, 0)->setText("and");
    editor.ruleTable()->item(0, 1)->setText("&");
    // The checkbox in column 3 of the rule table sets WholeWords on the rule.
    editor.ruleTable()->item(0, 3)->setCheckState(Qt::Checked);
    const TTransformScript& s = editor.scripts().Scripts()[created];
    EXPECT_EQ(s.Name, "Ampersands");
    EXPECT_TRUE(s.Enabled);
    EXPECT_EQ(s.Target, "TITLE");
    EXPECT_EQ(editor.scriptList()->topLevelItem(created)->text(1), "TITLE");
    ASSERT_EQ(s.Rules.size(), 1);
    EXPECT_TRUE(s.Rules[0].WholeWords);
    // With whole words on, the single rule maps "Rock and Roll" to "Rock & Roll" for TITLE.
    EXPECT_EQ(editor.scripts().Apply("Rock and Roll", "TITLE"), "Rock & Roll");
    // An emptied name keeps the old one.
    item->setText(0, "  ");
    EXPECT_EQ(editor.scripts().Scripts()[created].Name, "Ampersands");

    // The copy goes right after its source, gets a " copy" suffix and starts switched off.
    editor.button("copyScript")->click();
    EXPECT_EQ(editor.scripts().Scripts()[created + 1].Name, "Ampersands copy");
    EXPECT_FALSE(editor.scripts().Scripts()[created + 1].Enabled);
    // Moving the copy up swaps it with its source, and the current script follows it to index
    // created.
    editor.button("scriptUp")->click();
    EXPECT_EQ(editor.currentScript(), created);
    EXPECT_EQ(editor.scripts().Scripts()[created].Name, "Ampersands copy");
    // Deleting the copy leaves one script more than were shipped, with the switched-on original
    // back at index created and ticked in the list.
    editor.button("deleteScript")->click();
    EXPECT_EQ(int(editor.scripts().Scripts().size()), shipped + 1);
    EXPECT_TRUE(editor.scripts().Scripts()[created].Enabled);
    EXPECT_EQ(editor.scriptList()->topLevelItem(created)->checkState(0), Qt::Checked);
    shoot(editor, "transform_editor.png");

    // What the editor holds goes to disk and back unchanged.
    TTransformSet edited = editor.scripts();
    edited.KnownFiles().clear();
    // Stored into a fresh folder and loaded back, the set has the same number of scripts and the
    // same rules for the edited one.
    ASSERT_TRUE(StoreTransformScripts(edited, dir.path("scripts")));
    const TTransformLoad back = LoadTransformScripts(dir.path("scripts"));
    ASSERT_EQ(back.Set.Scripts().size(), edited.Scripts().size());
    EXPECT_EQ(back.Set.Find("Ampersands")->Rules, s.Rules);
}

// The window reads the scripts folder when it is built, lists the batch commands under one menu,
// and lets the quick panel switch scripts off both in the store and at once.
TEST(GeneratorPage, WindowOffersTheCommandsAndActivatesTheScripts) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    // A switched-on script in the session's scripts folder is active once the window is up.
    TTransformScript upper;
    upper.Name = "Upper titles";
    upper.Target = "TITLE";
    upper.Enabled = true;
    upper.CaseOn = true;
    upper.CaseMode = TCaseMode::Upper;
    TTransformSet set({upper});
    // Stored before the window is constructed, so the window picks the script up while starting.
    ASSERT_TRUE(StoreTransformScripts(set, session.app.folders().scriptsFolder));
    TRecordList list;
    TMainWindow window(session.app, list);
    EXPECT_EQ(ApplyTransforms("abc", "TITLE"), "ABC");
    QStringList commands;
    // Collects the entry texts of the "Batch tag processing" menu in their menu order.
    for (QAction* menu : window.menuBar()->actions())
        if (menu->text() == "Batch tag processing")
            for (QAction* a : menu->menu()->actions()) commands << a->text();
    EXPECT_EQ(commands, QStringList({"File name to tags", "Import a CUE sheet...", "Transforming",
                                     "Transform scripts"}));

    // The strip of scripts: shown by its menu entry; a switch there is stored and active at once.
    window.show();
    TTransformQuickPanel* panel = window.transformPanel();
    // The panel stays hidden until its action is checked.
    EXPECT_FALSE(panel->isVisible());
    window.transformPanelAction()->setChecked(true);
    EXPECT_TRUE(panel->isVisible());
    const QList<QListWidgetItem*> items = panel->list()->findItems("Upper titles", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // File names are listed before the toggle, so the check at the end proves the script was
    // rewritten in its own file, not added under a new name.
    const QStringList filesBefore = QDir(session.app.folders().scriptsFolder).entryList({"*.tst"});
    // Unticking switches the script off for ApplyTransforms at once and stores Enabled as false in
    // its file.
    items[0]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(ApplyTransforms("abc", "TITLE"), "abc");
    const TTransformLoad stored = LoadTransformScripts(session.app.folders().scriptsFolder);
    ASSERT_NE(stored.Set.Find("Upper titles"), nullptr);
    EXPECT_FALSE(stored.Set.Find("Upper titles")->Enabled);
    window.resize(1000, 500);
    shoot(window, "window_transform_panel.png");
    // Every script keeps its file.
    EXPECT_EQ(QDir(session.app.folders().scriptsFolder).entryList({"*.tst"}), filesBefore);
    // Resets the active transforms so later tests in the same process do not inherit the
    // switched-off set.
    SetActiveTransforms(TTransformSet());
}

// A fresh session supplies default patterns; mode, patterns and the existing-tag choice then go
// into the settings and come back on a new page.
TEST(GeneratorPage, PatternsAndHistoriesLiveInTheSettings) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    TSettings& settings = session.app.settings();
    TOperation operation;
    {
        TGeneratorPage page(operation);
        page.applyLanguage(session.app.language());
        EXPECT_EQ(page.generateButton()->text(), "Fill tags");
        // Defaults from a fresh session: pattern "%artist% - %title%" and the existing-tag choice
        // at index 1.
        page.loadSettings(settings);
        EXPECT_EQ(page.patternBox()->currentText(), "%artist% - %title%");
        EXPECT_EQ(page.existingBox()->currentIndex(), 1);
        // The generate button's text follows the mode: "Fill tags" before, "Write tags" in Mixer
        // mode.
        page.setMode(TGeneratorMode::Mixer);
        EXPECT_EQ(page.generateButton()->text(), "Write tags");
        page.mixSourceBox()->setEditText("%album%");
        // The picker writes into the box that had the focus last (the first one until then).
        page.picker()->insert("%year%");
        // The placeholder is appended to the end of the text: "%artist% - %title%" plus "%year%".
        EXPECT_EQ(page.patternBox()->currentText(), "%artist% - %title%%year%");
        page.existingBox()->setCurrentIndex(0);
        page.setFiles({dir.copy(testutil::fixturePath("mp3_cbr.mp3"))});
        page.run(false); // remembers the patterns in their histories
        page.storeSettings(settings);
    }
    // The stored action 1 reloads below as Mixer mode.
    EXPECT_EQ(settings.intValue("Generator", "Action"), 1);
    // The Mixer source pattern sits first in the "Generator2" history.
    EXPECT_EQ(settings.history("Generator2").value(0), "%album%");
    TGeneratorPage again(operation);
    again.loadSettings(settings);
    EXPECT_EQ(again.mode(), TGeneratorMode::Mixer);
    EXPECT_EQ(again.mixSourceBox()->currentText(), "%album%");
    EXPECT_EQ(again.existingBox()->currentIndex(), 0);
}
