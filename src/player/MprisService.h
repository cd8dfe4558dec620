#pragma once
// The player on the desktop's media controls: the MPRIS interfaces org.mpris.MediaPlayer2
// and org.mpris.MediaPlayer2.Player at /org/mpris/MediaPlayer2 on the session bus, under
// the name org.mpris.MediaPlayer2.vellumtone (with ".instance<pid>" when another copy of the
// program holds it). Calls from the bus act on the player as the window's buttons do;
// changes of the player go out as PropertiesChanged. Without a session bus nothing is
// registered and the player works as before.

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

class QDBusConnection;
class TPlayer;

class TMprisService : public QObject {
    Q_OBJECT
public:
    static const QString& ObjectPath();
    static const QString& BaseServiceName();

    // Registers on the session bus; see isRegistered().
    explicit TMprisService(TPlayer& player, QObject* parent = nullptr);
    // The same on a given bus (tests).
    TMprisService(TPlayer& player, const QDBusConnection& bus, QObject* parent = nullptr);
    ~TMprisService() override;

    bool isRegistered() const { return !fServiceName.isEmpty(); }
    QString serviceName() const { return fServiceName; }

    // What the interfaces show, in their D-Bus types.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    double volume() const;
    qint64 positionUs() const;
    // Where the picture of the playing file is put for the desktop (empty when none).
    QString artPath() const { return fArtPath; }

signals:
    // The desktop asked to bring the window to the front.
    void raiseRequested();

private:
    friend class TMprisPlayerAdaptor;
    friend class TMprisRootAdaptor;
    void registerOn(const QDBusConnection& bus);
    void announce(const QVariantMap& changed);
    void trackChanged();
    QString trackObjectPath() const;
    void writeArt();

    TPlayer& fPlayer;
    std::unique_ptr<QDBusConnection> fBus;
    QString fServiceName;
    QObject* fExported = nullptr; // carries the two adaptors
    std::unique_ptr<QTemporaryDir> fArtFolder;
    QString fArtPath;
};
