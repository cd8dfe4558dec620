// The desktop's media controls over a private session bus: playerctl (and a listener of our
// own) talk to the player as a desktop would.

#include "FakeEngine.h"
#include "PlayerTestSupport.h"
#include "common/PrivateBus.h"
#include "common/TestUtil.h"
#include "player/MprisService.h"
#include "player/Player.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>

using playertest::spinUntil;

namespace {

// Runs a program while this thread goes on answering the bus.
QString runAnswering(const QString& program, const QStringList& arguments, const QString& busAddress) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) return QStringLiteral("<not started>");
    // The service answers on this thread's event loop, so a blocking waitForFinished would leave
    // the program's bus calls unanswered until the timeout. A program still running after 15 s
    // yields whatever output it had written by then.
    spinUntil([&] { return process.state() == QProcess::NotRunning; }, 15000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Collects the property maps of PropertiesChanged signals. Only changes to the Player interface
// are kept, and the list of invalidated names is ignored.
class PropertiesListener : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
public slots:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
        if (interface == QLatin1String("org.mpris.MediaPlayer2.Player")) changes.append(properties);
    }
};

// Member order matters: bus, engine and list are built before the player and service that use
// them. The service is destroyed first, before the player it holds. The service stays null when
// the bus did not start, so each test must check bus.ok() before touching it.
struct MprisRig {
    testutil::PrivateBus bus;
    FakeEngine engine;
    FakePlayList list;
    TPlayer player{&engine, nullptr};
    std::unique_ptr<TMprisService> service;
    QString playerctl;

    MprisRig() {
        testutil::ensureCoreApp();
        // There are three tracks: only the first has an album, and the third has neither title nor
        // artist.
        list.add("/music/One.flac", "First", "Band");
        list.tracks.back().Album = "Record";
        list.add("/music/Two.flac", "Second", "Band");
        list.add("/music/Three.flac");
        player.setPlayList(&list);
        // This is empty when playerctl is not installed. Tests turn that into a skip, or a failure
        // under CI=true.
        playerctl = QStandardPaths::findExecutable(QStringLiteral("playerctl"));
        if (bus.ok())
            service = std::make_unique<TMprisService>(player, bus.connect(QStringLiteral("player")));
    }
    QString ctl(const QStringList& arguments) {
        // The name vellumtone keeps playerctl on this player's service and off any other player on
        // the bus.
        return runAnswering(playerctl, QStringList{"--player=vellumtone"} + arguments, bus.address());
    }
};

} // namespace

TEST(Mpris, PlayerctlDrivesThePlayer) {
    MprisRig rig;
    // The requirements come before any use of service, which is null without a bus.
    PLAYER_REQUIRE(rig.bus.ok(), "dbus-daemon");
    PLAYER_REQUIRE(!rig.playerctl.isEmpty(), "playerctl");
    ASSERT_TRUE(rig.service->isRegistered());
    EXPECT_EQ(rig.service->serviceName(), "org.mpris.MediaPlayer2.vellumtone");
    EXPECT_EQ(rig.ctl({"status"}), "Stopped");

    struct Step {
        const char* command;
        const char* status;
        int index;
    };
    // Next wraps from the last track (2) to 0, previous wraps from 0 back to 2, and stop keeps the
    // play index.
    const Step steps[] = {
        {"play", "Playing", 0},     {"play-pause", "Paused", 0}, {"play-pause", "Playing", 0},
        {"next", "Playing", 1},     {"next", "Playing", 2},      {"next", "Playing", 0},
        {"previous", "Playing", 2}, {"pause", "Paused", 2},      {"stop", "Stopped", 2},
    };
    for (const Step& step : steps) {
        // The command's own output is ignored; the status is read by a second call.
        rig.ctl({step.command});
        EXPECT_EQ(rig.ctl({"status"}), step.status) << step.command;
        EXPECT_EQ(rig.player.playIndex(), step.index) << step.command;
    }
}

TEST(Mpris, MetadataVolumeAndPosition) {
    MprisRig rig;
    PLAYER_REQUIRE(rig.bus.ok(), "dbus-daemon");
    PLAYER_REQUIRE(!rig.playerctl.isEmpty(), "playerctl");
    testutil::ScratchDir folder;
    const QByteArray jpeg = testutil::readFile(testutil::fixturePath("cover.jpg"));
    rig.list.tracks[0].Picture = jpeg;
    rig.player.playIndexOf(0);
    rig.engine.fakeLength = 200;
    rig.engine.fakePosition = 12.5;

    const QString metadata =
        rig.ctl({"metadata", "--format",
                 "{{title}}|{{artist}}|{{album}}|{{mpris:length}}|{{xesam:url}}|{{mpris:artUrl}}"});
    const QStringList parts = metadata.split('|');
    ASSERT_EQ(parts.size(), 6) << metadata.toStdString();
    EXPECT_EQ(parts[0], "First");
    EXPECT_EQ(parts[1], "Band");
    EXPECT_EQ(parts[2], "Record");
    // MPRIS lengths are in microseconds: 200 s × 1 000 000 = 200000000.
    EXPECT_EQ(parts[3], "200000000");
    EXPECT_EQ(parts[4], "file:///music/One.flac");
    // The embedded picture is handed over as a file.
    ASSERT_TRUE(parts[5].startsWith("file:///")) << parts[5].toStdString();
    // The art file must hold exactly the embedded JPEG bytes.
    EXPECT_EQ(testutil::readFile(rig.service->artPath()), jpeg);

    // playerctl adds the time since it asked, as the file plays on.
    EXPECT_NEAR(rig.ctl({"position"}).toDouble(), 12.5, 0.1);
    // The engine's fake position stays at 12.5, so the relative seek "5+" lands at 12.5 + 5 =
    // 17.5.
    rig.ctl({"position", "30"}); // SetPosition on the current track
    rig.ctl({"position", "5+"}); // Seek by an offset
    EXPECT_EQ(rig.engine.calls.filter("seek"), (QStringList{"seek 30", "seek 17.5"}));

    // The bus volume is a fraction: 0.3 becomes 30 percent, and playerctl prints it back with six
    // decimals.
    rig.ctl({"volume", "0.3"});
    EXPECT_EQ(rig.player.volume(), 30);
    EXPECT_EQ(rig.ctl({"volume"}), "0.300000");

    // Past the end, Seek acts as the next file.
    rig.ctl({"position", "500+"});
    // 12.5 + 500 s lies beyond the 200 s length, so the player moves from track 0 to track 1.
    EXPECT_EQ(rig.player.playIndex(), 1);
    const QString title = rig.ctl({"metadata", "title"});
    EXPECT_EQ(title, "Second");
    // A file without a picture of its own or beside it has no art.
    EXPECT_EQ(rig.service->artPath(), "");
}

TEST(Mpris, ChangesAreAnnounced) {
    MprisRig rig;
    PLAYER_REQUIRE(rig.bus.ok(), "dbus-daemon");
    PropertiesListener listener;
    // A second connection on the same private bus watches the service the way a desktop would.
    QDBusConnection watcher = rig.bus.connect(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connect(rig.service->serviceName(), TMprisService::ObjectPath(),
                                "org.freedesktop.DBus.Properties", "PropertiesChanged", &listener,
                                SLOT(changed(QString, QVariantMap, QStringList))));
    rig.player.playIndexOf(1);
    rig.player.pause();
    rig.player.setVolume(25);
    // Playing a track, pausing and setting the volume must yield at least four change signals.
    // Merging in arrival order lets later values win.
    ASSERT_TRUE(spinUntil([&] { return listener.changes.size() >= 4; }, 5000)) << listener.changes.size();
    QVariantMap merged;
    QStringList statuses;
    for (const QVariantMap& change : listener.changes) {
        for (auto it = change.begin(); it != change.end(); ++it) merged.insert(it.key(), it.value());
        if (change.contains("PlaybackStatus")) statuses << change.value("PlaybackStatus").toString();
    }
    EXPECT_EQ(statuses, (QStringList{"Playing", "Paused"}));
    // A volume of 25 percent is announced as 0.25.
    EXPECT_DOUBLE_EQ(merged.value("Volume").toDouble(), 0.25);
    ASSERT_TRUE(merged.contains("Metadata"));
}

TEST(Mpris, ASecondCopyTakesItsOwnName) {
    MprisRig rig;
    PLAYER_REQUIRE(rig.bus.ok(), "dbus-daemon");
    TPlayer other(nullptr, nullptr);
    // The rig's service already holds the plain name, so this second service on the same bus must
    // register under a name with an instance suffix.
    TMprisService second(other, rig.bus.connect(QStringLiteral("second")));
    ASSERT_TRUE(second.isRegistered());
    EXPECT_TRUE(second.serviceName().startsWith("org.mpris.MediaPlayer2.vellumtone.instance"));
}

TEST(Mpris, WithoutABusThePlayerStillPlays) {
    testutil::ensureCoreApp();
    FakeEngine engine;
    FakePlayList list(2);
    TPlayer player(&engine, nullptr);
    player.setPlayList(&list);
    // A connection by a name that was never opened is not connected, so registration fails while
    // the player keeps working.
    TMprisService service(player, QDBusConnection(QStringLiteral("no such bus")));
    EXPECT_FALSE(service.isRegistered());
    player.play();
    player.next();
    EXPECT_EQ(player.state(), TPlayState::Playing);
    EXPECT_EQ(player.playIndex(), 1);
}

#include "MprisService_test.moc"
