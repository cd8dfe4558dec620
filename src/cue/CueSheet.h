#pragma once
// CUE sheets as a source of tags: the album's performer, title, genre and date and each
// track's performer and title. Tracks go to files by order: the n-th selected file gets the
// n-th track, whatever the sheet's TRACK numbers and FILE names say.

#include "model/MetaData.h"
#include "processing/Generator.h"
#include "processing/TransformScript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>

struct TCueSheet {
    QString AlbumPerformer;
    QString AlbumTitle;
    QString Genre;
    QString Date;
    // Per track, in sheet order (one entry per TRACK line); empty where a track has no
    // PERFORMER or TITLE line of its own.
    QStringList TrackPerformers;
    QStringList TrackTitles;
    QString Encoding; // how the sheet's bytes were read

    // The number of tracks (TRACK lines; for a sheet without them, its track PERFORMER or
    // TITLE lines, whichever are more).
    int TrackCount() const { return int(std::max(TrackPerformers.size(), TrackTitles.size())); }
};

// Sheets larger than this are refused: real ones are a few kilobytes.
constexpr qint64 kMaxCueSheetBytes = 1 << 20;

// Gathers the values of a sheet's lines. PERFORMER and TITLE lines before the first TRACK line
// are the album's, those after a TRACK line that track's (a sheet without TRACK lines: the
// first ones are the album's, each later one the next track's); a line whose second word is
// GENRE or DATE (a REM line) gives the genre or date, the last one winning. A keyword's value
// is the rest of the line with every quotation mark removed.
TCueSheet ParseCueSheet(const QStringList& lines);

// Reads and parses a sheet file; false with a reason for a file that cannot be read, is too
// large or is not text. Without a byte-order mark each line is read as UTF-8 when it is valid
// UTF-8, else in the ANSI code page (sheets are often edited by hand in both).
bool ReadCueSheet(const QString& path, TCueSheet& sheet, QString* problem);

// The fields a sheet gives its n-th track (from 0), each value through the transform scripts
// of its field (lower-case targets "artist", "album", "title", "genre", "year"); a track
// without a performer of its own takes the album's; values the sheet lacks are left out.
// transforms null: the active scripts.
TMetaData CueTrackFields(const TCueSheet& sheet, int index, const TTransformSet* transforms = nullptr);

// Gives each file, in order, the fields of its track, for as many files as the sheet has
// tracks. Only those fields change; a file's other fields and pictures stay. A preview
// (write false) writes nothing. A failed write marks its row and is counted; hooks.Cancelled
// stops between files.
TGeneratorReport ImportCueSheet(const TCueSheet& sheet, const QStringList& files, bool write,
                                const TBatchHooks& hooks = {}, const TTransformSet* transforms = nullptr);
