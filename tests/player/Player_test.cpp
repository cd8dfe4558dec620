// The player's logic against an engine that only notes its calls.

#include "FakeEngine.h"
#include "app/Settings.h"
#include "common/TestUtil.h"
#include "player/Player.h"

#include <gtest/gtest.h>

namespace {

// Settings is declared before the player that takes its address. Five tracks are named
// /music/0.flac to /music/4.flac.
struct Rig {
    FakeEngine engine;
    FakePlayList list{5};
    TSettings settings;
    TPlayer player{&engine, &settings};
    Rig() { player.setPlayList(&list); }
    // Scans the calls from the newest back and returns the path field of the last "load" line.
    // This works because the test paths contain no spaces.
    QString lastLoad() const {
        for (qsizetype i = engine.calls.size() - 1; i >= 0; --i)
            if (engine.calls[i].startsWith("load ")) return engine.calls[i].section(' ', 1, 1);
        return {};
    }
};

} // namespace

TEST(Player, PlayButtonStartsAtThePlayIndexAndResumes) {
    testutil::ensureCoreApp();
    Rig rig;
    // Nothing selected and nothing paused: the button does nothing.
    rig.player.play(false);
    EXPECT_TRUE(rig.engine.calls.isEmpty());
    EXPECT_EQ(rig.player.state(), TPlayState::Stopped);

    // With nothing paused, play(true) starts at index 0 using the default volume of 80.
    rig.player.play(true);
    EXPECT_EQ(rig.player.playIndex(), 0);
    EXPECT_EQ(rig.engine.calls, QStringList{"load /music/0.flac 80"});
    EXPECT_EQ(rig.player.state(), TPlayState::Playing);

    rig.player.pause();
    EXPECT_EQ(rig.player.state(), TPlayState::Paused);
    rig.engine.calls.clear();
    // Paused: the button resumes the same file, whatever is selected.
    rig.player.play(false);
    // Resuming first re-applies the volume, then unpauses.
    EXPECT_EQ(rig.engine.calls, (QStringList{"volume 80", "resume"}));
    EXPECT_EQ(rig.player.state(), TPlayState::Playing);
}

TEST(Player, EmptyListPlaysNothing) {
    testutil::ensureCoreApp();
    FakeEngine engine;
    FakePlayList list;
    TPlayer player(&engine, nullptr);
    player.setPlayList(&list);
    player.play();
    player.next();
    player.previous();
    // Even playIndexOf(0) makes no engine call when the list is empty.
    player.playIndexOf(0);
    EXPECT_TRUE(engine.calls.isEmpty());
    EXPECT_EQ(player.state(), TPlayState::Stopped);
}

TEST(Player, NextAndPreviousWrapRound) {
    testutil::ensureCoreApp();
    struct Case {
        int count, start, step, expected;
    };
    // Each case is count, start, step and expected index: stepping past either end wraps round,
    // and on a one-track list both directions stay at 0.
    const Case cases[] = {
        {5, 4, 1, 0}, {5, 0, -1, 4}, {5, 2, 1, 3}, {5, 2, -1, 1}, {1, 0, 1, 0}, {1, 0, -1, 0},
    };
    for (const Case& c : cases) {
        FakeEngine engine;
        FakePlayList list(c.count);
        TPlayer player(&engine, nullptr);
        player.setPlayList(&list);
        player.playIndexOf(c.start);
        engine.calls.clear();
        c.step > 0 ? player.next() : player.previous();
        EXPECT_EQ(player.playIndex(), c.expected) << c.count << " " << c.start << " " << c.step;
        // The file that played is stopped before the next one is loaded.
        EXPECT_EQ(engine.calls, (QStringList{"stop", QString("load /music/%1.flac 80").arg(c.expected)}));
    }
    // With all-zero inputs and a step of 1, StepIndex has no index to give and returns -1.
    EXPECT_EQ(TPlayer::StepIndex(0, 0, 1), -1);
}

TEST(Player, NextFollowsThePlayingFileAfterTheListChanged) {
    testutil::ensureCoreApp();
    Rig rig;
    rig.player.playIndexOf(1);
    // The list is sorted anew: the playing file is now the last one; next wraps to the first.
    std::swap(rig.list.tracks[1], rig.list.tracks[4]);
    rig.player.next();
    EXPECT_EQ(rig.lastLoad(), "/music/0.flac");
    EXPECT_EQ(rig.player.playIndex(), 0);
    // The playing file left the list (now 4 2 3 1): next counts from the first file.
    rig.list.tracks.erase(rig.list.tracks.begin());
    rig.player.next();
    EXPECT_EQ(rig.lastLoad(), "/music/2.flac");
}

TEST(Player, LeavingFilesStopThePlayingOneFirst) {
    testutil::ensureCoreApp();
    Rig rig;
    rig.player.playIndexOf(2);
    rig.engine.calls.clear();
    // The playing path is not among the leaving files, so nothing is stopped and false is
    // returned.
    EXPECT_FALSE(rig.player.stopIfPlayingAny({"/music/1.flac", "/music/3.flac"}));
    EXPECT_TRUE(rig.engine.calls.isEmpty());
    EXPECT_EQ(rig.player.state(), TPlayState::Playing);

    rig.player.pause();
    // A paused file counts as playing here and is stopped, which returns true.
    EXPECT_TRUE(rig.player.stopIfPlayingAny({"/music/2.flac"}));
    EXPECT_EQ(rig.engine.calls.last(), "stop");
    EXPECT_EQ(rig.player.state(), TPlayState::Stopped);
    EXPECT_EQ(rig.player.playingPath(), "");
    // Stopped: nothing more to stop.
    EXPECT_FALSE(rig.player.stopIfPlayingAny({"/music/2.flac"}));
}

TEST(Player, EndOfFilePlaysTheNextOne) {
    testutil::ensureCoreApp();
    Rig rig;
    rig.player.playIndexOf(4);
    // Reporting started before ended makes this a normal end of file, unlike an end with no start
    // in the next test.
    rig.engine.reportStarted();
    rig.engine.reportEnded();
    EXPECT_EQ(rig.player.playIndex(), 0);
    EXPECT_EQ(rig.lastLoad(), "/music/0.flac");
    EXPECT_EQ(rig.player.state(), TPlayState::Playing);
}

TEST(Player, AFileThatCannotPlayLeavesThePlayButton) {
    testutil::ensureCoreApp();
    struct Case {
        const char* name;
        bool startedFirst;
        bool fails; // else: ends without ever starting
    };
    // Both an outright failure and an end that came without any start count as a file that cannot
    // play.
    for (const Case& c : {Case{"fails", false, true}, Case{"ends at once", false, false}}) {
        Rig rig;
        QList<QStringList> failed;
        QObject::connect(&rig.player, &TPlayer::playFailed, [&](const QString& path, const QString& reason) {
            failed.append({path, reason});
        });
        rig.player.playIndexOf(3);
        const qsizetype loads = rig.engine.calls.size();
        if (c.fails)
            rig.engine.reportFailed("unrecognized file format");
        else
            rig.engine.reportEnded();
        EXPECT_EQ(rig.player.state(), TPlayState::Stopped) << c.name;
        // Exactly one playFailed is emitted, carrying the path and, for a failure, the engine's
        // reason.
        ASSERT_EQ(failed.size(), 1) << c.name;
        EXPECT_EQ(failed[0][0], "/music/3.flac");
        if (c.fails) {
            EXPECT_EQ(failed[0][1], "unrecognized file format");
        }
        // It does not go on to the next file.
        EXPECT_EQ(rig.engine.calls.size(), loads) << c.name;
    }
}

TEST(Player, BarArithmetic) {
    struct SeekCase {
        int x, width;
        double length, seconds;
    };
    // These cases agree with x / (width − 2) × length, clamped to [0, length]: 48 / 96 × 200 =
    // 100. A usable width of 0 (width 2) or a length of 0 gives 0.
    for (const SeekCase& c : {SeekCase{0, 98, 200, 0}, SeekCase{48, 98, 200, 100}, SeekCase{96, 98, 200, 200},
                              SeekCase{150, 98, 200, 200}, SeekCase{-5, 98, 200, 0}, SeekCase{10, 2, 200, 0},
                              SeekCase{10, 98, 0, 0}})
        EXPECT_DOUBLE_EQ(TPlayer::SeekSecondsAtBar(c.x, c.width, c.length), c.seconds)
            << c.x << "/" << c.width;
    struct VolumeCase {
        int x, width, volume;
    };
    // These agree with x / (width − 2) × 100, clamped to 0..100: 33 / 66 × 100 = 50, and 500 on
    // width 102 gives 100.
    for (const VolumeCase& c :
         {VolumeCase{-10, 102, 0}, VolumeCase{0, 102, 0}, VolumeCase{50, 102, 50}, VolumeCase{33, 68, 50},
          VolumeCase{100, 102, 100}, VolumeCase{500, 102, 100}, VolumeCase{1, 1, 0}})
        EXPECT_EQ(TPlayer::VolumeAtBar(c.x, c.width), c.volume) << c.x << "/" << c.width;
}

TEST(Player, SeekGoesToTheEngineWithinTheFile) {
    testutil::ensureCoreApp();
    Rig rig;
    rig.player.seekAtBar(10, 98); // stopped: nothing to seek
    EXPECT_TRUE(rig.engine.calls.isEmpty());
    rig.player.playIndexOf(0);
    rig.engine.fakeLength = 200;
    rig.engine.fakePosition = 150;
    rig.engine.calls.clear();
    // 24 / 96 × 200 = 50. seekBy(100) from 150 reaches 250, which is clamped to 200, and
    // seekTo(-3) is clamped to 0.
    rig.player.seekAtBar(24, 98);
    rig.player.seekBy(100); // past the end: to the end
    rig.player.seekTo(-3);
    EXPECT_EQ(rig.engine.calls, (QStringList{"seek 50", "seek 200", "seek 0"}));
}

TEST(Player, VolumeIsClampedAppliedAndKept) {
    testutil::ensureCoreApp();
    Rig rig;
    // The stored volume of 35 is read when the new player is built; the rig's own player was built
    // before it was stored.
    rig.settings.setInt("Settings", "PlaybackVolume", 35);
    TPlayer player(&rig.engine, &rig.settings);
    player.setPlayList(&rig.list);
    EXPECT_EQ(player.volume(), 35);
    player.setVolume(60); // stopped: kept for the next file, no engine call
    EXPECT_TRUE(rig.engine.calls.isEmpty());
    player.play();
    EXPECT_EQ(rig.engine.calls.last(), "load /music/0.flac 60");
    player.setVolumeAtBar(500, 102);
    EXPECT_EQ(player.volume(), 100);
    EXPECT_EQ(rig.engine.calls.last(), "volume 100");
    player.setVolume(-4);
    // The clamped volume of 0, not -4, is the one written back to the settings.
    EXPECT_EQ(rig.settings.intValue("PlaybackVolume"), 0);
}

TEST(Player, WithoutSoundNoEngineCallIsMade) {
    testutil::ensureCoreApp();
    FakePlayList list(3);
    // With no engine, every call below must return without effect and leave the player stopped.
    TPlayer player(nullptr, nullptr);
    player.setPlayList(&list);
    player.play();
    player.next();
    player.seekTo(3);
    player.setVolume(10);
    EXPECT_FALSE(player.hasSound());
    EXPECT_EQ(player.state(), TPlayState::Stopped);
    EXPECT_EQ(player.timeText(), "00:00");
}

TEST(Player, MediaKeys) {
    testutil::ensureCoreApp();
    Rig rig;
    struct Case {
        int key;
        TPlayState after;
        int index;
    };
    // From playing file 0, each key in turn.
    rig.player.playIndexOf(0);
    // Each key is applied to the state left by the one before. Forward and Back act like next and
    // previous.
    const Case cases[] = {
        {Qt::Key_MediaTogglePlayPause, TPlayState::Paused, 0},
        {Qt::Key_MediaTogglePlayPause, TPlayState::Playing, 0},
        {Qt::Key_MediaNext, TPlayState::Playing, 1},
        {Qt::Key_Forward, TPlayState::Playing, 2},
        {Qt::Key_MediaPrevious, TPlayState::Playing, 1},
        {Qt::Key_Back, TPlayState::Playing, 0},
        {Qt::Key_MediaPause, TPlayState::Paused, 0},
        {Qt::Key_MediaPlay, TPlayState::Playing, 0},
        {Qt::Key_MediaStop, TPlayState::Stopped, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(rig.player.handleMediaKey(c.key)) << c.key;
        EXPECT_EQ(rig.player.state(), c.after) << c.key;
        EXPECT_EQ(rig.player.playIndex(), c.index) << c.key;
    }
    rig.player.play();
    EXPECT_TRUE(rig.player.handleMediaKey(Qt::Key_Stop));
    EXPECT_EQ(rig.player.state(), TPlayState::Stopped);
    // Space is not a media key, so handleMediaKey returns false for it.
    EXPECT_FALSE(rig.player.handleMediaKey(Qt::Key_Space));
}

TEST(Player, TimeTextBarAndHint) {
    testutil::ensureCoreApp();
    Rig rig;
    rig.list.tracks[0].Artist = "Artist";
    rig.list.tracks[0].Title = "Title";
    EXPECT_EQ(rig.player.hintText(), "");
    rig.player.playIndexOf(0);
    rig.engine.fakeLength = 200.0;
    rig.engine.fakePosition = 65.4;
    // 65.4 s is shown as 01:05, truncated, and 200 s as 03:20.
    EXPECT_EQ(rig.player.timeText(), "01:05 / 03:20");
    EXPECT_EQ(rig.player.barValue(), 31); // 65.4 / 200 * 96 = 31.39
    EXPECT_EQ(rig.player.hintText(), " |> Artist - Title");
    rig.engine.fakeLength = 0; // not known yet: the record's length stands in
    // 180000 ms is the FakePlayList track's 3:00 length.
    EXPECT_EQ(rig.player.lengthMs(), 180000);
    rig.player.stop();
    EXPECT_EQ(rig.player.timeText(), "00:00");
    EXPECT_EQ(rig.player.barValue(), 0);
}
