// The placeholder picker beside pattern boxes, and the live preview under one: clicks insert
// at the caret of the box that had the focus last, pages switch by button and wheel, and the
// preview expands the box for the focused file.

#include "GuiSupport.h"

#include "gui/PatternPreview.h"
#include "gui/PlaceholderPicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace guitest;

namespace {

void clickButton(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    click(button, button->rect().center());
}

void turnWheel(QWidget* widget, int notches) {
    const QPointF at = QPointF(widget->rect().center());
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// A page with two pattern boxes, the picker beside them and a preview under the first.
struct Page {
    QWidget host;
    QLineEdit* first = new QLineEdit(&host);
    QLineEdit* second = new QLineEdit(&host);
    TPlaceholderPicker* picker = new TPlaceholderPicker(&host);
    TPatternPreview* preview = new TPatternPreview(first, &host);
    Page() {
        auto* layout = new QVBoxLayout(&host);
        layout->addWidget(first);
        layout->addWidget(preview);
        layout->addWidget(second);
        layout->addWidget(picker);
        picker->addTarget(first);
        picker->addTarget(second);
        host.resize(520, 300);
        host.show();
        QApplication::setActiveWindow(&host);
        QApplication::processEvents();
    }
};

} // namespace

TEST(PlaceholderPicker, InsertsAtTheCaretOfTheLastFocusedBox) {
    application();
    Page page;
    page.first->setText("A - B");
    page.first->setCursorPosition(4);
    page.first->setFocus();
    QApplication::processEvents();
    clickButton(page.picker->button("%album%"));
    EXPECT_EQ(page.first->text(), "A - %album%B");
    EXPECT_EQ(page.first->cursorPosition(), 11);
    // The caret stayed in the box: typing goes on behind the placeholder.
    EXPECT_TRUE(page.first->hasFocus());

    // A selection is replaced, as typing would.
    page.first->setSelection(0, 1);
    clickButton(page.picker->button("%artist%"));
    EXPECT_EQ(page.first->text(), "%artist% - %album%B");

    // The second box takes the focus and with it the clicks.
    page.second->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(page.picker->target(), page.second);
    clickButton(page.picker->button("%title%"));
    EXPECT_EQ(page.second->text(), "%title%");
    EXPECT_EQ(page.first->text(), "%artist% - %album%B");

    // A read-only box takes nothing.
    page.second->setReadOnly(true);
    clickButton(page.picker->button("%year%"));
    EXPECT_EQ(page.second->text(), "%title%");
}

TEST(PlaceholderPicker, PagesByButtonAndWheel) {
    application();
    Page page;
    EXPECT_EQ(page.picker->pageCount(), 7);
    EXPECT_EQ(page.picker->page(), 0);
    EXPECT_NE(page.picker->button("%album%"), nullptr);
    EXPECT_EQ(page.picker->button("%_bitrate%"), nullptr);

    clickButton(page.picker->pageButton(5));
    EXPECT_EQ(page.picker->page(), 5);
    EXPECT_EQ(page.picker->button("%album%"), nullptr);
    EXPECT_TRUE(page.picker->pageButton(5)->isChecked());
    EXPECT_EQ(page.picker->pageButton(5)->toolTip(), "File properties");
    EXPECT_EQ(page.picker->groupText(), "File properties");
    page.first->setFocus();
    QApplication::processEvents();
    clickButton(page.picker->button("%_bitrate%"));
    EXPECT_EQ(page.first->text(), "%_bitrate%");

    // Down one notch: the next page; up past the first: the first.
    turnWheel(page.picker, -1);
    EXPECT_EQ(page.picker->page(), 6);
    EXPECT_NE(page.picker->button("%workpath%"), nullptr);
    turnWheel(page.picker, -3);
    EXPECT_EQ(page.picker->page(), 6);
    turnWheel(page.picker, 9);
    EXPECT_EQ(page.picker->page(), 0);

    EXPECT_EQ(page.picker->groupText(), "Tag fields");
    page.picker->setGroupCaption("File properties", "Eigenschaften");
    EXPECT_EQ(page.picker->pageButton(5)->toolTip(), "Eigenschaften");
}

TEST(PlaceholderPicker, PreviewFollowsTheBoxAndTheFocusedFile) {
    application();
    Page page;
    TMetaData song;
    song.Name = "/music/Solo/Album/07 Intro.mp3";
    song.SetField("ARTIST", "Solo");
    song.SetField("TITLE", "Intro");
    song.SetField("TRACK", "7");
    const TMetaData* focused = nullptr;
    page.preview->setRecordSource([&] { return focused; });
    page.first->setText("%artist% - ");
    EXPECT_EQ(page.preview->preview(), ""); // no focused file

    focused = &song;
    page.preview->refresh();
    EXPECT_EQ(page.preview->preview(), "Solo - ");
    page.first->setFocus();
    page.first->end(false);
    QApplication::processEvents();
    clickButton(page.picker->button("%track%"));
    EXPECT_EQ(page.preview->preview(), "Solo - 07");
    TTemplateOptions options;
    options.TrackFormat = "%d";
    page.preview->setOptions(options);
    EXPECT_EQ(page.preview->preview(), "Solo - 7");
    page.first->setText("[%album% - ]%title%%_nl%%foldername%");
    EXPECT_EQ(page.preview->preview(), "Intro\r\nAlbum");
    EXPECT_FALSE(page.preview->text().contains('\n'));
    // A page with its own idea of the result.
    page.preview->setExpander([](const TTemplate& t, const TMetaData& r, const TTemplateOptions& o) {
        return t.Expand(r, o).toUpper();
    });
    EXPECT_EQ(page.preview->preview(), "INTRO\r\nALBUM");

    page.first->setText("%artist% - %title%");
    page.preview->setExpander({});
    page.host.resize(560, 260);
    QApplication::processEvents();
    const QImage shot = page.host.grab().toImage();
    const QString png = artifactPath("placeholder_picker.png");
    EXPECT_TRUE(shot.save(png)) << png.toStdString();
    std::printf("screenshot: %s\n", qPrintable(png));
}
