// The libmpv engine on real fixtures, with mpv's null audio output (real time, no device).

#include "PlayerTestSupport.h"
#include "common/TestUtil.h"
#include "player/MpvEngine.h"

#include <memory>

using playertest::spinUntil;

namespace {

// Counts each engine signal. The lambdas capture this, so a Recorder must outlive its connections,
// or they must be disconnected before it is destroyed.
struct Recorder {
    int started = 0, seeked = 0, ended = 0;
    QStringList failures;
    explicit Recorder(TPlaybackEngine& engine) {
        QObject::connect(&engine, &TPlaybackEngine::started, [this] { ++started; });
        QObject::connect(&engine, &TPlaybackEngine::seeked, [this] { ++seeked; });
        QObject::connect(&engine, &TPlaybackEngine::ended, [this] { ++ended; });
        QObject::connect(&engine, &TPlaybackEngine::failed,
                         [this](const QString& reason) { failures << reason; });
    }
};

// The engine may fail to initialise, for example without libmpv, so every test checks isReady()
// first.
std::unique_ptr<TMpvEngine> nullOutputEngine() {
    testutil::ensureCoreApp();
    TMpvOptions options;
    options.AudioOutput = QStringLiteral("null");
    return std::make_unique<TMpvEngine>(options);
}

} // namespace

TEST(MpvEngine, PlaysAdvancesSeeksAndEnds) {
    auto engine = nullOutputEngine();
    PLAYER_REQUIRE(engine->isReady(), "libmpv: " << engine->error().toStdString());
    Recorder events(*engine);
    engine->load(testutil::fixturePath("flac.flac"), 50);
    // The wait also ends on a failure, so a file that will not play fails at once instead of after
    // the full 10 s.
    ASSERT_TRUE(spinUntil([&] { return events.started == 1 || !events.failures.isEmpty(); }));
    ASSERT_TRUE(events.failures.isEmpty()) << events.failures.join(", ").toStdString();
    // The length may arrive after the started signal, so the test waits for it; the file lasts
    // about 1 s.
    ASSERT_TRUE(spinUntil([&] { return engine->length() > 0.9; }, 3000)) << engine->length();
    EXPECT_NEAR(engine->length(), 1.0, 0.05);
    // The position moves on while it plays.
    ASSERT_TRUE(spinUntil([&] { return engine->position() > 0.45; }, 3000)) << engine->position();

    // A seek back lands where it was asked to, and playing goes on from there.
    engine->seek(0.1);
    // After the seek to 0.1 s, the position must land in [0.08, 0.35) and must not have jumped to
    // the end.
    ASSERT_TRUE(spinUntil([&] { return events.seeked == 1; }));
    ASSERT_TRUE(spinUntil([&] { return engine->position() < 0.45; }, 1000)) << engine->position();
    EXPECT_GE(engine->position(), 0.1 - 0.02);
    EXPECT_LT(engine->position(), 0.35);
    EXPECT_EQ(events.ended, 0);

    engine->setPaused(true);
    const double paused = engine->position();
    // A condition that is never true makes this a 300 ms pause that still runs the event loop.
    spinUntil([] { return false; }, 300);
    EXPECT_NEAR(engine->position(), paused, 0.05);
    engine->setPaused(false);
    // After resuming, the rest of the file plays to its end within 5 s, with a single start and no
    // failure.
    ASSERT_TRUE(spinUntil([&] { return events.ended == 1; }, 5000));
    EXPECT_EQ(events.started, 1);
    EXPECT_TRUE(events.failures.isEmpty());
}

// Every kind of the list plays; OptimFROG has no decoder in mpv, and the engine says so.
TEST(MpvEngine, EveryFormatStartsOrSaysWhyNot) {
    auto engine = nullOutputEngine();
    PLAYER_REQUIRE(engine->isReady(), "libmpv: " << engine->error().toStdString());
    const char* playable[] = {"mp3_cbr.mp3",  "vorbis.ogg", "opus.opus", "speex.spx", "flac.flac",
                              "aac.m4a",      "alac.m4a",   "aac.aac",   "wma.wma",   "monkey.ape",
                              "musepack.mpc", "wavpack.wv", "tta.tta"};
    for (const char* name : playable) {
        Recorder events(*engine);
        engine->load(testutil::fixturePath(name), 0);
        EXPECT_TRUE(spinUntil([&] { return events.started == 1 || !events.failures.isEmpty(); })) << name;
        EXPECT_EQ(events.started, 1) << name << ": " << events.failures.join(", ").toStdString();
        engine->stop();
        // Each iteration's Recorder dies at the end of the loop body. Dropping every connection
        // first keeps its lambdas from running on a destroyed object.
        QObject::disconnect(engine.get(), nullptr, nullptr, nullptr);
    }
    Recorder events(*engine);
    engine->load(testutil::fixturePath("optimfrog.ofr"), 0);
    // The wait ends on either outcome, so an end without a failure still leaves the loop, and the
    // asserts then report it.
    ASSERT_TRUE(spinUntil([&] { return !events.failures.isEmpty() || events.ended > 0; }));
    EXPECT_EQ(events.started, 0);
    ASSERT_EQ(events.failures.size(), 1);
    EXPECT_FALSE(events.failures[0].isEmpty());
}

// Only the last load speaks: a file replaced or stopped before it began sends nothing.
TEST(MpvEngine, EventsOfAReplacedOrStoppedFileAreDropped) {
    auto engine = nullOutputEngine();
    PLAYER_REQUIRE(engine->isReady(), "libmpv: " << engine->error().toStdString());
    Recorder events(*engine);
    // The first load is replaced before it can fail, so only the second file's start and end may
    // reach the Recorder.
    engine->load(testutil::fixturePath("optimfrog.ofr"), 0); // would fail
    engine->load(testutil::fixturePath("alac.m4a"), 0);      // 0.3 s
    ASSERT_TRUE(spinUntil([&] { return events.ended == 1; }, 5000));
    EXPECT_EQ(events.started, 1);
    EXPECT_TRUE(events.failures.isEmpty()) << events.failures.join(", ").toStdString();

    engine->load(testutil::fixturePath("alac.m4a"), 0);
    engine->stop();
    // The 800 ms pause gives a stopped load time to send late events, which must not change any
    // count.
    spinUntil([] { return false; }, 800);
    EXPECT_EQ(events.started, 1);
    EXPECT_EQ(events.ended, 1);
    EXPECT_TRUE(events.failures.isEmpty());

    // Failures was still empty here, so the failure awaited must come from the missing file.
    engine->load(testutil::missingPath("gone.mp3"), 0);
    ASSERT_TRUE(spinUntil([&] { return !events.failures.isEmpty(); }));
}
