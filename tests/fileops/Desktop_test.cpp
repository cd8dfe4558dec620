// The desktop's side of the file commands: file URLs that keep raw bytes, opening with the
// default application, showing a file in the file manager over D-Bus (and the folder where
// no file manager answers), and the launcher's progress signal. D-Bus runs on a private
// bus of the test's own; opening goes to a URL handler of the test.

#include "FileopsSupport.h"
#include "common/PrivateBus.h"

#include "fileops/Desktop.h"
#include "fileops/Operation.h"
#include "model/NativeName.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace fileopstest;

namespace {

// Takes what QDesktopServices::openUrl is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// A file manager that only notes what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

// Records the launcher entry's Update signals.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString app;
        double progress;
        bool visible;
    };
    QList<Update> updates;
public slots:
    void update(const QString& app, const QVariantMap& properties) {
        updates.append(
            {app, properties.value("progress").toDouble(), properties.value("progress-visible").toBool()});
    }
};

using testutil::PrivateBus;

} // namespace

TEST(Desktop, FileUrlsKeepRawBytes) {
    EXPECT_EQ(FileUrl("/music/a b#1.mp3").toEncoded(), "file:///music/a%20b%231.mp3");
    EXPECT_EQ(FileUrl("/music/a b#1.mp3").toLocalFile(), "/music/a b#1.mp3");
    const QString raw = NameFromNative("/music/caf\xE9.mp3");
    EXPECT_EQ(FileUrl(raw).toEncoded(), "file:///music/caf%E9.mp3");
    EXPECT_EQ(FileUrl(QString::fromUtf8("/music/caf\xC3\xA9.mp3")).toEncoded(),
              "file:///music/caf%C3%A9.mp3");
}

TEST(Desktop, OpenAndShowWithoutABus) {
    ensureApp();
    UrlRecorder recorder;
    EXPECT_TRUE(OpenWithDefaultApp("/music/Album/01.mp3"));
    // No bus (or nobody on it): the folder opens instead, and that is no error.
    bool byFileManager = true;
    QString error = "unset";
    ShowInFileManager("/music/Album/01.mp3", QDBusConnection(QStringLiteral("no such bus")),
                      [&](bool fm, const QString& e) {
                          byFileManager = fm;
                          error = e;
                      });
    EXPECT_FALSE(byFileManager);
    EXPECT_EQ(error, "");
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_EQ(recorder.urls[0].toEncoded(), "file:///music/Album/01.mp3");
    EXPECT_EQ(recorder.urls[1].toEncoded(), "file:///music/Album");
}

// Without any session bus in the environment there is no bus, and progress goes nowhere
// without a complaint.
TEST(Desktop, NoSessionBusNoError) {
    ensureApp();
    testutil::ScratchDir dir;
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    const QDBusConnection bus = DesktopBus();
    EXPECT_FALSE(bus.isConnected());
    TOperation op;
    TLauncherProgress launcher(op, bus);
    ASSERT_TRUE(op.Start("Moving", 2));
    op.Advance(2);
    op.Finish();
    QCoreApplication::processEvents();
    if (!address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!runtime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

TEST(Desktop, ShowItemsThroughTheFileManager) {
    ensureApp();
    PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = bus.connect("file-manager");
    QDBusConnection client = bus.connect("client");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(client.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(
        service.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
    UrlRecorder recorder;

    const QString raw = NameFromNative("/music/Album/caf\xE9 1.mp3");
    int answers = 0;
    bool byFileManager = false;
    ShowInFileManager(raw, client, [&](bool fm, const QString&) {
        byFileManager = fm;
        ++answers;
    });
    ASSERT_TRUE(waitFor([&] { return answers == 1; }));
    EXPECT_TRUE(byFileManager);
    EXPECT_EQ(manager.shown, QStringList{"file:///music/Album/caf%E9%201.mp3"});
    EXPECT_TRUE(recorder.urls.isEmpty());

    // The file manager gone: the folder opens instead.
    ASSERT_TRUE(service.unregisterService("org.freedesktop.FileManager1"));
    ShowInFileManager(raw, client, [&](bool fm, const QString&) {
        byFileManager = fm;
        ++answers;
    });
    ASSERT_TRUE(waitFor([&] { return answers == 2; }));
    EXPECT_FALSE(byFileManager);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0].toEncoded(), "file:///music/Album");
}

TEST(Desktop, LauncherProgressSignals) {
    ensureApp();
    PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection dock = bus.connect("dock");
    QDBusConnection program = bus.connect("program");
    LauncherListener listener;
    ASSERT_TRUE(dock.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", &listener,
                             SLOT(update(QString, QVariantMap))));
    // The match rule reaches the bus before the first signal.
    ASSERT_TRUE(dock.interface()->isServiceRegistered(program.baseService()));

    TOperation op;
    TLauncherProgress launcher(op, program);
    ASSERT_TRUE(op.Start("Moving", 4));
    for (int i = 0; i < 4; ++i) op.Advance();
    op.Finish();
    // An operation without a total shows nothing on the launcher.
    ASSERT_TRUE(op.Start("Reading"));
    op.SetProgress(5);
    op.Finish();
    ASSERT_TRUE(waitFor([&] { return listener.updates.size() >= 6; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(listener.updates.size(), 6);
    const double expected[] = {0, 0.25, 0.5, 0.75, 1.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(listener.updates[i].app, "application://vellumtone.desktop");
        EXPECT_DOUBLE_EQ(listener.updates[i].progress, expected[i]) << i;
        EXPECT_TRUE(listener.updates[i].visible) << i;
    }
    EXPECT_FALSE(listener.updates[5].visible);
}

#include "Desktop_test.moc"
