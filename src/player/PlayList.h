#pragma once
// The files the player steps through: the record list in the order the window shows it.
// The player reads it only when it starts a file, so the list may change in between.

#include <QByteArray>
#include <QString>

class TRecordList;

// What the player and the desktop's media controls show of a file.
struct TPlayTrack {
    QString Path;
    QString Title;
    QString Artist;
    QString Album;
    qint64 LengthMs = 0;
    // The first embedded picture's bytes (empty when the record holds none).
    QByteArray Picture;
};

class TPlayList {
public:
    virtual ~TPlayList() = default;
    virtual int count() const = 0;
    virtual QString path(int index) const = 0;
    virtual TPlayTrack track(int index) const = 0;
};

class TRecordPlayList : public TPlayList {
public:
    explicit TRecordPlayList(const TRecordList& list) : fList(list) {}
    int count() const override;
    QString path(int index) const override;
    TPlayTrack track(int index) const override;

private:
    const TRecordList& fList;
};
