#pragma once
// What the player needs of an audio engine: open one file by path and play it, pause, stop,
// seek, set the volume, and say where it is. Every call returns at once; the engine answers
// through its signals on the thread that owns it (the window's), so the caller never waits
// for decoding or the sound device.

#include <QObject>
#include <QString>

class TPlaybackEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces whatever plays with the file and starts it at the given volume (0-100).
    virtual void load(const QString& path, int volume) = 0;
    virtual void setPaused(bool paused) = 0;
    // Ends the file; nothing plays afterwards and no signal of it follows.
    virtual void stop() = 0;
    virtual void seek(double seconds) = 0;
    virtual void setVolume(int percent) = 0;
    // The last position and length the engine reported, in seconds (0 when unknown).
    virtual double position() const = 0;
    virtual double length() const = 0;

signals:
    // The loaded file's audio has begun (after load; once per file).
    void started();
    // A seek has landed and audio goes on from the new position.
    void seeked();
    // The loaded file played to its end.
    void ended();
    // The loaded file could not be played; the reason is for people.
    void failed(const QString& reason);
};
