// The player in the window: its controls, the playing row, the media keys, the stop before
// the playing file leaves, and the message for a file that cannot be played. Sound goes to
// mpv's null output.

#include "GuiSupport.h"
#include "app/Settings.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListFileCommands.h"
#include "gui/MainWindow.h"
#include "gui/PlayerBar.h"
#include "gui/PlayerControls.h"
#include "player/Player.h"

#include <QAction>
#include <QDir>
#include <QFont>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using guitest::waitFor;

namespace {

// A key as the keyboard sends it (shortcuts included); these keys have no text.
void mediaKey(QWidget* widget, Qt::Key key) {
    QTest::sendKeyEvent(QTest::Press, widget, key, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, widget, key, QString(), Qt::NoModifier);
}

// Set before the window makes its engine.
struct SoundOnNullOutput {
    testutil::ScopedEnv noSound{"VELLUMTONE_NOSOUND", QString()};
    testutil::ScopedEnv output{"VELLUMTONE_AUDIO_OUTPUT", QStringLiteral("null")};
};

struct PlayerWindow : SoundOnNullOutput, guitest::MusicWindow {
    PlayerWindow() : MusicWindow({"flac.flac", "mp3_cbr.mp3", "optimfrog.ofr", "vorbis.ogg"}) {}
    TPlayerControls& controls() { return *window->playerControls(); }
    TPlayer& player() { return controls().player(); }
    TFileListModel& model() { return *window->fileModel(); }
    int recordOf(const QString& name) { return list.IndexOfName(dir.path("music/" + name)); }
    bool rowIsBold(const QString& name) {
        const QVariant font = model().data(model().indexOfRecord(recordOf(name), 2), Qt::FontRole);
        return font.isValid() && font.value<QFont>().bold();
    }
    void playFile(const QString& name) {
        select({dir.path("music/" + name)});
        controls().playAction()->trigger();
    }
};

} // namespace

TEST(PlayerWindow, PlaysTheFocusedFileAndMarksItsRow) {
    PlayerWindow w;
    ASSERT_TRUE(w.player().hasSound()) << "libmpv did not start";
    TPlayerBar* bar = w.controls().bar();
    EXPECT_FALSE(bar->playButton()->isHidden());
    EXPECT_TRUE(bar->pauseButton()->isHidden());

    w.playFile("vorbis.ogg");
    EXPECT_EQ(w.player().state(), TPlayState::Playing);
    EXPECT_EQ(w.player().playIndex(), w.recordOf("vorbis.ogg"));
    EXPECT_TRUE(w.rowIsBold("vorbis.ogg"));
    EXPECT_FALSE(w.rowIsBold("flac.flac"));
    // The pause button takes the play button's place; the time runs.
    EXPECT_TRUE(bar->playButton()->isHidden());
    EXPECT_FALSE(bar->pauseButton()->isHidden());
    ASSERT_TRUE(waitFor([&] { return w.player().positionMs() > 100; }, 10000));
    EXPECT_TRUE(bar->timeLabel()->text().endsWith(" / 00:01")) << bar->timeLabel()->text().toStdString();

    // The volume bar: a click sets the volume at once and it is kept in the settings.
    TClickBar* volume = bar->volumeBar();
    guitest::click(volume, QPoint((volume->width() - 2) / 4, 3));
    EXPECT_EQ(w.player().volume(), TPlayer::VolumeAtBar((volume->width() - 2) / 4, volume->width()));
    EXPECT_EQ(w.session.app.settings().intValue("PlaybackVolume"), w.player().volume());
    EXPECT_EQ(volume->value(), w.player().volume());

    bar->stopButton()->click();
    EXPECT_EQ(w.player().state(), TPlayState::Stopped);
    EXPECT_FALSE(w.rowIsBold("vorbis.ogg"));
    EXPECT_EQ(bar->timeLabel()->text(), "00:00");
    EXPECT_EQ(bar->positionBar()->value(), 0);
}

TEST(PlayerWindow, MediaKeysWhileTheWindowHasTheFocus) {
    PlayerWindow w;
    ASSERT_TRUE(w.player().hasSound());
    w.select({w.dir.path("music/flac.flac")});
    QApplication::setActiveWindow(w.window.get());
    w.window->fileList()->setFocus();
    mediaKey(w.window->fileList(), Qt::Key_MediaTogglePlayPause);
    EXPECT_EQ(w.player().state(), TPlayState::Playing);
    mediaKey(w.window->fileList(), Qt::Key_MediaNext);
    EXPECT_EQ(w.player().playIndex(), 1);
    mediaKey(w.window->fileList(), Qt::Key_MediaTogglePlayPause);
    EXPECT_EQ(w.player().state(), TPlayState::Paused);
    mediaKey(w.window->fileList(), Qt::Key_MediaStop);
    EXPECT_EQ(w.player().state(), TPlayState::Stopped);
}

// Remove and Move stop the playing file before they touch the list or the file.
TEST(PlayerWindow, ThePlayingFileStopsBeforeItLeaves) {
    PlayerWindow w;
    ASSERT_TRUE(w.player().hasSound());
    TListFileCommands& commands = *w.window->fileCommands();
    QList<TPlayState> statesWhenLeaving;
    // Connected after the window's own hook, so it sees what that hook left.
    QObject::connect(&commands, &TListFileCommands::filesLeaving,
                     [&](const QStringList&) { statesWhenLeaving << w.player().state(); });

    w.playFile("flac.flac");
    commands.removeFromList();
    EXPECT_EQ(statesWhenLeaving, QList<TPlayState>{TPlayState::Stopped});
    EXPECT_EQ(w.recordOf("flac.flac"), -1);

    QDir().mkpath(w.dir.path("moved"));
    w.playFile("mp3_cbr.mp3");
    EXPECT_EQ(w.player().state(), TPlayState::Playing);
    commands.moveTo(w.dir.path("moved"));
    EXPECT_EQ(statesWhenLeaving.size(), 2);
    EXPECT_EQ(statesWhenLeaving.value(1), TPlayState::Stopped);
    ASSERT_TRUE(waitFor([&] { return w.idle(); }));
    EXPECT_TRUE(QFile::exists(w.dir.path("moved/mp3_cbr.mp3")));

    // Another file leaving does not stop the one that plays.
    w.playFile("vorbis.ogg");
    w.select({w.dir.path("music/optimfrog.ofr")});
    commands.removeFromList();
    EXPECT_EQ(w.player().state(), TPlayState::Playing);
}

TEST(PlayerWindow, AFileThatCannotPlaySaysSo) {
    PlayerWindow w;
    ASSERT_TRUE(w.player().hasSound());
    w.playFile("optimfrog.ofr");
    ASSERT_TRUE(waitFor([&] { return w.player().state() == TPlayState::Stopped; }, 10000));
    EXPECT_TRUE(w.window->statusBar()->currentMessage().startsWith("Cannot play optimfrog.ofr: "))
        << w.window->statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(w.controls().bar()->playButton()->isHidden());
    EXPECT_FALSE(w.rowIsBold("optimfrog.ofr"));
}

TEST(PlayerWindow, WithoutSoundTheControlsRest) {
    testutil::ScopedEnv noSound("VELLUMTONE_NOSOUND", QStringLiteral("1"));
    guitest::MusicWindow w({"flac.flac"});
    TPlayerControls& controls = *w.window->playerControls();
    EXPECT_FALSE(controls.player().hasSound());
    EXPECT_FALSE(controls.playAction()->isEnabled());
    EXPECT_FALSE(controls.bar()->playButton()->isEnabled());
    w.select(w.files);
    controls.playFocused();
    EXPECT_EQ(controls.player().state(), TPlayState::Stopped);
}
