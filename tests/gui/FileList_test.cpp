// The main window's file list on real files: a copy of the fixtures is opened, read in the
// background, grouped, sorted by header clicks, filtered, and photographed.

#include "GuiSupport.h"

#include "app/AppSession.h"
#include "filelist/ListColumns.h"
#include "filelist/RecordList.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListStatus.h"
#include "gui/MainWindow.h"
#include "model/DisplayFormat.h"
#include "probe/FileKinds.h"

#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSet>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

// The fixtures folder with a subfolder and a few files that are not music.
QStringList makeLibrary(const testutil::ScratchDir& dir) {
    QDir().mkpath(dir.path("music/More"));
    QStringList music;
    for (const QFileInfo& info : QDir(QStringLiteral(VELLUM_FIXTURE_DIR)).entryInfoList(QDir::Files)) {
        const QString target = dir.copy(info.filePath(), QStringLiteral("music/") + info.fileName());
        if (!FileKind(target).isEmpty()) music << target;
    }
    music << dir.copy(testutil::fixturePath("mp3_id3v1.mp3"), "music/More/extra_id3v1.mp3");
    music << dir.copy(testutil::fixturePath("vorbis.ogg"), "music/More/extra.ogg");
    testutil::writeFile(dir.path("music/More/notes.txt"), "not music");
    return music;
}

// Group labels in display order, and the record indices under each.
QList<QPair<QString, QList<int>>> groups(const TFileListModel& model) {
    QList<QPair<QString, QList<int>>> result;
    for (const TListNode& node : model.tree()) {
        if (!node.IsGroup()) continue;
        QList<int> children;
        for (const TListNode& child : node.Children) children << child.Index;
        result.append({node.Grp, children});
    }
    return result;
}

QString cell(const TRecordList& list, int record, int column) {
    return CellText(list.At(record), column).trimmed();
}

void clickHeader(TMainWindow& window, int column) {
    QHeaderView* header = window.fileList()->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    ASSERT_GE(at.x(), 0) << "column " << column << " is not on screen";
    click(header->viewport(), at);
}

bool waitForScan(TMainWindow& window, bool& finished) {
    return waitFor([&] { return finished && !window.isScanning(); });
}

} // namespace

TEST(FileList, OpensSortsGroupsFiltersAndShowsTheFolder) {
    application();
    testutil::ScratchDir dir;
    const QStringList music = makeLibrary(dir);
    ASSERT_GE(music.size(), 25);

    Session session(dir);
    TSettings& settings = session.app.settings();
    settings.setInt("Settings", "ListSort", lcKind);
    settings.setInt("Settings", "ListSortOrder", 1);
    settings.setBool("Settings", "Groupping", true);
    settings.setBool("Settings", "Recurse", true);
    session.app.setStartFolder(TAppSession::StartFolderFromArgument(dir.path("music")));

    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.setGeometry(40, 40, 1280, 760);
    window.showAsSaved();
    ASSERT_TRUE(waitForScan(window, finished)) << "the scan did not end";
    TFileListModel& model = *window.fileModel();

    // Every music file once, subfolder included, each read from its file.
    ASSERT_EQ(list.Count(), music.size());
    QSet<QString> names;
    for (int i = 0; i < list.Count(); ++i) {
        names.insert(list.At(i).Name);
        EXPECT_FALSE(list.At(i).Placeholder) << list.At(i).Name.toStdString();
    }
    EXPECT_EQ(names, QSet<QString>(music.begin(), music.end()));
    EXPECT_EQ(model.shownFileCount(), music.size());
    EXPECT_EQ(window.currentFolder(), dir.path("music/"));
    EXPECT_FALSE(window.cancelButton()->isVisible());
    EXPECT_FALSE(window.progressBar()->isVisible());

    // Grouped by kind: one expanded header per codec, in ascending order, every file under
    // the header of its own codec, and each header spans the row.
    const auto byKind = groups(model);
    QSet<QString> codecs;
    for (int i = 0; i < list.Count(); ++i) codecs.insert(list.At(i).Codec.toUpper());
    EXPECT_EQ(byKind.size(), codecs.size());
    const QList<QModelIndex> headers = groupRows(model);
    EXPECT_EQ(headers.size(), byKind.size());
    EXPECT_EQ(model.rowCount(), byKind.size() + music.size());
    for (int g = 0; g < byKind.size(); ++g) {
        if (g > 0) {
            EXPECT_LT(byKind[g - 1].first.compare(byKind[g].first, Qt::CaseInsensitive), 0);
        }
        for (int record : byKind[g].second)
            EXPECT_EQ(list.At(record).Codec.compare(byKind[g].first, Qt::CaseInsensitive), 0);
        const QModelIndex header = headers.value(g);
        EXPECT_TRUE(model.isGroup(header));
        EXPECT_TRUE(model.isExpanded(header));
        EXPECT_TRUE(labelSpansRow(window.fileList(), header));
        EXPECT_EQ(model.childCount(header), byKind[g].second.size());
        // Its files follow it.
        for (int c = 0; c < byKind[g].second.size(); ++c)
            EXPECT_EQ(model.recordIndex(model.index(header.row() + 1 + c, 0)), byKind[g].second[c]);
    }

    // The first file is current and the info panel shows its stream description.
    const int current = model.recordIndex(window.fileList()->currentIndex());
    ASSERT_GE(current, 0);
    EXPECT_EQ(current, ShownIndices(model.tree()).first());
    EXPECT_FALSE(window.infoPanel()->toPlainText().isEmpty());
    EXPECT_EQ(window.infoPanel()->toPlainText(), InfoText(list.At(current)));
    EXPECT_FALSE(window.infoPanel()->toPlainText().contains('\r'));

    // Grouping off shows the same order without headers; on again brings them back.
    const QList<int> grouped = ShownIndices(model.tree());
    window.groupAction()->setChecked(false);
    EXPECT_EQ(model.groupCount(), 0);
    EXPECT_EQ(model.rowCount(), music.size());
    EXPECT_EQ(ShownIndices(model.tree()), grouped);
    window.groupAction()->setChecked(true);
    EXPECT_EQ(model.groupCount(), byKind.size());

    // A click on the Title header sorts by title: headers by first letter, ascending.
    clickHeader(window, lcTitle);
    EXPECT_EQ(model.sortState().Column, lcTitle);
    EXPECT_EQ(model.sortState().Direction, 1);
    EXPECT_EQ(window.fileList()->header()->sortIndicatorSection(), lcTitle);
    EXPECT_EQ(window.fileList()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
    const auto byTitle = groups(model);
    for (int g = 0; g < byTitle.size(); ++g) {
        if (g > 0) {
            EXPECT_LT(byTitle[g - 1].first.compare(byTitle[g].first, Qt::CaseInsensitive), 0);
        }
        for (int record : byTitle[g].second)
            EXPECT_EQ(cell(list, record, lcTitle).left(1).toUpper(), byTitle[g].first.left(1).toUpper());
    }
    // The second click reverses the headers.
    clickHeader(window, lcTitle);
    EXPECT_EQ(model.sortState().Direction, -1);
    EXPECT_EQ(window.fileList()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    const auto reversed = groups(model);
    ASSERT_EQ(reversed.size(), byTitle.size());
    for (int g = 0; g < reversed.size(); ++g)
        EXPECT_EQ(reversed[g].first, byTitle[byTitle.size() - 1 - g].first);

    // Sorted by file size without groups: sizes never fall inside a class and the class
    // labels ascend ("Small" only here: every fixture is under 1 MB).
    window.groupAction()->setChecked(false);
    clickHeader(window, lcFileSize);
    const QList<int> bySize = ShownIndices(model.tree());
    ASSERT_EQ(bySize.size(), music.size());
    for (int i = 1; i < bySize.size(); ++i) EXPECT_LE(list.At(bySize[i - 1]).Size, list.At(bySize[i]).Size);
    window.groupAction()->setChecked(true);

    // The find box filters on file names and field values, case-insensitively.
    window.findBox()->setText("FLAC");
    ASSERT_TRUE(waitFor([&] { return model.findText() == "FLAC"; }, 5000));
    QStringList shown;
    for (int record : ShownIndices(model.tree())) shown << cell(list, record, lcFilename);
    shown.sort();
    EXPECT_EQ(shown, QStringList({"flac.flac", "flac_plain.flac"}));
    window.findBox()->setText(QString::fromUtf8("тестовый"));
    ASSERT_TRUE(waitFor([&] { return model.findText() == QString::fromUtf8("тестовый"); }, 5000));
    ASSERT_EQ(model.shownFileCount(), 1);
    EXPECT_EQ(cell(list, ShownIndices(model.tree()).first(), lcFilename), "mp3_id3v23.mp3");
    EXPECT_EQ(model.groupCount(), 1);
    // Escape in the find box clears it and every file is back.
    pressKey(window.findBox(), Qt::Key_Escape);
    EXPECT_TRUE(window.findBox()->text().isEmpty());
    ASSERT_TRUE(waitFor([&] { return model.findText().isEmpty(); }, 5000));
    EXPECT_EQ(model.shownFileCount(), music.size());

    // A selection puts its count, total size and duration in the status line.
    const QList<int> order = ShownIndices(model.tree());
    QItemSelectionModel* selection = window.fileList()->selectionModel();
    selection->clearSelection();
    for (int k = 0; k < 3; ++k)
        selection->select(model.indexOfRecord(order[k]),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const TSelectionTotals totals = SelectionTotals(list, order.mid(0, 3));
    EXPECT_EQ(totals.Files, 3);
    EXPECT_EQ(window.statusLabel()->text(), QString("3 of %1 files selected, %2 (%3)")
                                                .arg(music.size())
                                                .arg(FormatSize(totals.Size), FormatTotalTime(totals.Time)));
    // Select all takes every file of every group (group rows add nothing).
    window.fileList()->selectAll();
    const TSelectionTotals all = SelectionTotals(list, order);
    EXPECT_EQ(window.statusLabel()->text(), QString("%1 of %1 files selected, %2 (%3)")
                                                .arg(music.size())
                                                .arg(FormatSize(all.Size), FormatTotalTime(all.Time)));
    EXPECT_EQ(model.recordsIn(selection->selection()).size(), music.size());
    EXPECT_EQ(selection->selection().size(), 1); // one range, however many groups
    selection->clearSelection();

    // A click on a group's arrow folds its files away, Right unfolds them; the count of
    // files stays.
    {
        TFileListView* view = window.fileList();
        const QModelIndex group = groupRows(model).value(0);
        const int files = model.childCount(group), rows = model.rowCount();
        ASSERT_GT(files, 0);
        const int treeColumn = view->header()->logicalIndex(0);
        const QPoint arrow(view->header()->sectionViewportPosition(treeColumn) + view->indentation() / 2,
                           view->visualRect(group).center().y());
        click(view->viewport(), arrow);
        EXPECT_FALSE(model.isExpanded(group));
        EXPECT_EQ(model.rowCount(), rows - files);
        EXPECT_EQ(model.shownFileCount(), music.size());
        view->setCurrentIndex(group);
        pressKey(view, Qt::Key_Right);
        EXPECT_TRUE(model.isExpanded(group));
        EXPECT_EQ(model.rowCount(), rows);
        selection->clearSelection();
    }
    EXPECT_EQ(window.statusLabel()->text(), QString("%1 files").arg(music.size()));

    // Check boxes sit in the leftmost column; checking a header checks its files, and the
    // marks survive a re-sort.
    const int checkColumn = window.fileList()->header()->logicalIndex(0);
    EXPECT_EQ(model.checkColumn(), checkColumn);
    const QModelIndex firstGroup = groupRows(model).value(0).siblingAtColumn(checkColumn);
    ASSERT_TRUE(model.isGroup(firstGroup));
    ASSERT_TRUE(model.setData(firstGroup, Qt::Checked, Qt::CheckStateRole));
    auto checkedNames = [&] {
        QStringList names;
        for (int record : model.checkedRecords()) names << list.At(record).Name;
        names.sort();
        return names;
    };
    const QStringList checked = checkedNames();
    EXPECT_EQ(checked.size(), model.childCount(firstGroup));
    EXPECT_EQ(model.data(firstGroup, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // One file less leaves its header partly checked.
    const QModelIndex firstChild = model.index(firstGroup.row() + 1, checkColumn);
    ASSERT_TRUE(model.setData(firstChild, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(firstGroup, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::PartiallyChecked);
    ASSERT_TRUE(model.setData(firstChild, Qt::Checked, Qt::CheckStateRole));
    clickHeader(window, lcFilename);
    EXPECT_EQ(checkedNames(), checked);
    model.setAllChecked(false);
    EXPECT_TRUE(model.checkedRecords().isEmpty());

    // Back to kind order for the picture; select a tagged file so the info panel is filled.
    clickHeader(window, lcKind);
    const int tagged = list.IndexOfName(dir.path("music/mp3_id3v24.mp3"));
    ASSERT_GE(tagged, 0);
    window.fileList()->setCurrentIndex(model.indexOfRecord(tagged));
    EXPECT_EQ(window.infoPanel()->toPlainText(), InfoText(list.At(tagged)));
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString png = artifactPath("filelist.png");
    EXPECT_TRUE(shot.save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));

    // The layout and the sort order go back into the settings.
    window.fileList()->header()->resizeSection(lcArtist, 222);
    window.close();
    EXPECT_EQ(settings.intValue("ListSort"), lcKind);
    EXPECT_EQ(settings.intValue("ListSortOrder"), 1);
    EXPECT_EQ(settings.columnLayout().column(lcArtist).width, 222);
}

TEST(FileList, EscapeDuringTheWalkStopsItAndTheFoundFilesAreRead) {
    application();
    testutil::ScratchDir dir;
    QDir().mkpath(dir.path("many"));
    const int total = 120;
    for (int i = 0; i < total; ++i)
        ASSERT_FALSE(
            dir.copy(testutil::fixturePath("mp3_cbr.mp3"), QString("many/%1.mp3").arg(i, 3, 10, QChar('0')))
                .isEmpty());

    Session session(dir);
    // The walk waits after 30 files until Escape has been pressed.
    testutil::Gate gate;
    TRecordList list;
    TMainWindow window(session.app, list);
    bool finished = false;
    QObject::connect(&window, &TMainWindow::scanFinished, [&] { finished = true; });
    window.show();
    window.scanHooks().AfterFound = [&](int found) {
        if (found == 30) gate.wait();
    };
    ASSERT_TRUE(window.openFolder(dir.path("many")));
    ASSERT_TRUE(waitFor([&] { return gate.reached(); }));
    pressKey(window.fileList(), Qt::Key_Escape);
    gate.release();
    ASSERT_TRUE(waitForScan(window, finished));

    EXPECT_EQ(list.Count(), 30);
    for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.At(i).Placeholder);
    EXPECT_EQ(window.fileModel()->shownFileCount(), list.Count());
    EXPECT_FALSE(window.cancelButton()->isEnabled());

    // Rescan reads the whole folder again.
    window.scanHooks() = {};
    finished = false;
    window.rescan();
    ASSERT_TRUE(waitForScan(window, finished));
    EXPECT_EQ(list.Count(), total);
    EXPECT_TRUE(window.statusLabel()->text().contains("of 120 files"))
        << window.statusLabel()->text().toStdString();
}

TEST(FileList, StatusTexts) {
    application();
    testutil::ScratchDir dir;
    Session session(dir);
    const TLanguage& lang = session.app.language();
    EXPECT_EQ(StatusText(lang, 7, {}), "7 files");
    EXPECT_EQ(StatusText(lang, 7, {2, 3'500'000, 3'723'000}),
              "2 of 7 files selected, " + FormatSize(3'500'000) + " (01:02:03)");

    const struct {
        qint64 ms;
        const char* text;
    } times[] = {{0, "00:00:00"},           {999, "00:00:00"},          {61'000, "00:01:01"},
                 {359'999'000, "99:59:59"}, {360'000'000, "100:00:00"}, {-5, "00:00:00"}};
    for (const auto& t : times) EXPECT_EQ(FormatTotalTime(t.ms), t.text) << t.ms;

    TRecordList list;
    list.AppendPlaceholder("/x/a.mp3");
    list.AppendPlaceholder("/x/b.mp3");
    list[0].Size = 100;
    list[0].Time = 2000;
    list[1].Size = 50;
    list[1].Time = 500;
    const TSelectionTotals totals = SelectionTotals(list, {0, 1, 7, -1});
    EXPECT_EQ(totals.Files, 2);
    EXPECT_EQ(totals.Size, 150);
    EXPECT_EQ(totals.Time, 2500);

    TMetaData record;
    record.Placeholder = false;
    record.Info = "MPEG 1 Layer III\r128 kbps\r\n44100 Hz";
    EXPECT_EQ(InfoText(record), "MPEG 1 Layer III\n128 kbps\n44100 Hz");
    record.Placeholder = true;
    EXPECT_EQ(InfoText(record), "");
}
