/*
 * Test doubles for the player that play no sound. FakeEngine appends one line of text per command
 * to calls, such as "load /music/0.flac 80" or "seek 17.5", so tests can compare whole call lists.
 * It answers position and length from the two fields the test sets, and its report methods emit
 * the engine's signals as if audio had begun, the file had ended, playing had failed or a seek had
 * landed. FakePlayList serves tracks from a vector that tests edit, reorder or shorten between
 * calls.
 */
#pragma once
// An engine that plays nothing: it notes each call and lets the test say what the engine
// would report (audio began, the file ended, it failed, where it is).

#include "player/PlayList.h"
#include "player/PlaybackEngine.h"

#include <QStringList>
#include <vector>

class FakeEngine : public TPlaybackEngine {
public:
    QStringList calls;
    double fakePosition = 0;
    double fakeLength = 0;

    void load(const QString& path, int volume) override {
        calls << QStringLiteral("load %1 %2").arg(path).arg(volume);
    }
    void setPaused(bool paused) override {
        calls << (paused ? QStringLiteral("pause") : QStringLiteral("resume"));
    }
    void stop() override { calls << QStringLiteral("stop"); }
    void seek(double seconds) override { calls << QStringLiteral("seek %1").arg(seconds); }
    void setVolume(int percent) override { calls << QStringLiteral("volume %1").arg(percent); }
    double position() const override { return fakePosition; }
    double length() const override { return fakeLength; }

    void reportStarted() { emit started(); }
    void reportEnded() { emit ended(); }
    void reportFailed(const QString& reason) { emit failed(reason); }
    void reportSeeked() { emit seeked(); }
};

class FakePlayList : public TPlayList {
public:
    // The index accessors below do no bounds check, so callers must keep an index in [0, count()).
    std::vector<TPlayTrack> tracks;
    explicit FakePlayList(int count = 0) {
        for (int i = 0; i < count; ++i) add(QStringLiteral("/music/%1.flac").arg(i));
    }
    void add(const QString& path, const QString& title = {}, const QString& artist = {}) {
        // Each track gets a length of 180000 ms, which the player falls back on while the engine
        // reports a length of 0.
        tracks.push_back({path, title, artist, QString(), 180000, QByteArray()});
    }
    int count() const override { return int(tracks.size()); }
    QString path(int index) const override { return tracks[size_t(index)].Path; }
    TPlayTrack track(int index) const override { return tracks[size_t(index)]; }
};
