#pragma once
// A large file list made in memory for the sort benchmarks: 8,000 albums of 2,000 artists
// in 60 years and 40 genres, 50,000 distinct titles, one path per record.

#include "filelist/RecordList.h"

#include <QRandomGenerator>

// Record i of the list; g makes the same records in the same order every run.
inline TMetaData MakeBenchRecord(QRandomGenerator& g, int i) {
    const int album = g.bounded(8000);
    const int artist = album % 2000;
    TMetaData r;
    r.Name = QStringLiteral("/music/Artist %1/Album %2/%3 Track %4.mp3")
                 .arg(artist)
                 .arg(album)
                 .arg(i % 15 + 1, 2, 10, QLatin1Char('0'))
                 .arg(i);
    r.SetField(QStringLiteral("ARTIST"), QStringLiteral("Artist %1").arg(artist));
    r.SetField(QStringLiteral("ALBUM"), QStringLiteral("Album %1").arg(album));
    r.SetField(QStringLiteral("TITLE"), QStringLiteral("Title %1").arg(g.bounded(50000)));
    r.SetField(QStringLiteral("TRACK"), QString::number(i % 15 + 1));
    r.SetField(QStringLiteral("YEAR"), QString::number(1960 + album % 60));
    r.SetField(QStringLiteral("GENRE"), QStringLiteral("Genre %1").arg(album % 40));
    r.Time = g.bounded(30000, 900000);
    r.Bitrate = 96 + 32 * g.bounded(10);
    r.Size = r.Time * r.Bitrate / 8;
    r.Samplerate = g.bounded(2) ? 44100 : 48000;
    r.Codec = QStringLiteral("MPEG 1 Layer III");
    r.Date = 44000 + g.generateDouble() * 2000;
    r.Placeholder = false;
    return r;
}

inline TRecordList MakeBenchList(int n) {
    QRandomGenerator g(42);
    TRecordList list;
    list.Reserve(n);
    for (int i = 0; i < n; ++i) list.Append(MakeBenchRecord(g, i));
    return list;
}
