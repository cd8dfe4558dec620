/*
 * Reads a CUE sheet into album values (performer, title, genre, date) and per-track performers and
 * titles, then turns one track into tag fields for a file. Parsing makes two passes over the
 * lines: the first only checks whether any line starts with TRACK, and that answer decides how the
 * second pass assigns PERFORMER and TITLE lines. ImportCueSheet pairs the n-th file with the n-th
 * track. For each file it reads the record, overlays the fields from CueTrackFields, notes every
 * value that changed, and hands the row to AddRow together with the write flag.
 */
#include "cue/CueSheet.h"

#include "probe/FileProbe.h"
#include "processing/TextLines.h"
#include "service/ReadMetaData.h"

namespace {
// Only space and tab separate words; any other whitespace character counts as part of a word.
bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The line's first words (up to count) and where the text after each one starts.
struct TWord {
    QStringView Text;
    qsizetype End = 0;
};

// Stops early when the line runs out, so fewer than count words can come back. For example, `
// TITLE "Song"` with count 2 gives "TITLE" with End 7 and `"Song"` with End 14.
QList<TWord> FirstWords(const QString& line, int count) {
    QList<TWord> words;
    qsizetype i = 0;
    while (words.size() < count) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        if (i >= line.size()) break;
        const qsizetype start = i;
        while (i < line.size() && !IsBlank(line[i])) ++i;
        words.append({QStringView(line).mid(start, i - start), i});
    }
    return words;
}

// The rest of the line after a keyword that ends at end, quotation marks removed.
QString ValueAfter(const QString& line, qsizetype end) {
    // Every quotation mark is removed, not only the outer pair, and trimming happens after that:
    // `TITLE "A "B" C"` gives `A B C`.
    QString value = line.mid(end);
    value.remove(QLatin1Char('"'));
    return value.trimmed();
}

// Compares the whole word ignoring case, so "title" and "Title" both match "TITLE".
bool Is(QStringView word, const char* keyword) {
    return word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}
} // namespace

TCueSheet ParseCueSheet(const QStringList& lines) {
    TCueSheet sheet;
    // Album values are those before the first TRACK line; a sheet without TRACK lines takes the
    // first PERFORMER and TITLE as the album's.
    bool hasTracks = false;
    // First pass: it only finds out whether the sheet has any TRACK line at all.
    for (const QString& line : lines) {
        const QList<TWord> w = FirstWords(line, 1);
        if (!w.isEmpty() && Is(w[0].Text, "TRACK")) {
            hasTracks = true;
            break;
        }
    }
    bool inTracks = false;
    bool albumPerformer = false;
    bool albumTitle = false;
    for (const QString& line : lines) {
        const QList<TWord> w = FirstWords(line, 2);
        if (w.isEmpty()) continue;
        // Each TRACK line adds one empty slot to both lists, so the lists stay the same length and
        // index i is the i-th track.
        if (Is(w[0].Text, "TRACK")) {
            inTracks = true;
            sheet.TrackPerformers << QString();
            sheet.TrackTitles << QString();
            continue;
        }
        const bool performer = Is(w[0].Text, "PERFORMER");
        if (performer || Is(w[0].Text, "TITLE")) {
            const QString value = ValueAfter(line, w[0].End);
            bool& albumSeen = performer ? albumPerformer : albumTitle;
            QStringList& tracks = performer ? sheet.TrackPerformers : sheet.TrackTitles;
            // With TRACK lines, album values are taken only before the first TRACK. Without them,
            // the first line of each kind is the album's and each later one adds a track. For
            // example, PERFORMER A, TITLE X, TITLE Y, TITLE Z give AlbumTitle X and TrackTitles
            // [Y, Z], so TrackCount is 2. In both cases the first album line of a kind wins.
            if (hasTracks ? !inTracks : !albumSeen) {
                if (!albumSeen) (performer ? sheet.AlbumPerformer : sheet.AlbumTitle) = value;
                albumSeen = true;
            } else if (hasTracks) {
                // The track's first line of the kind counts.
                if (tracks.back().isEmpty()) tracks.back() = value;
            } else {
                tracks << value;
            }
            continue;
        }
        // GENRE or DATE must be the second word of the line, as in `REM GENRE Rock`; the value is
        // taken after that second word.
        if (w.size() < 2) continue;
        if (Is(w[1].Text, "GENRE"))
            sheet.Genre = ValueAfter(line, w[1].End);
        else if (Is(w[1].Text, "DATE"))
            sheet.Date = ValueAfter(line, w[1].End);
    }
    return sheet;
}

bool ReadCueSheet(const QString& path, TCueSheet& sheet, QString* problem) {
    // The size cap makes oversized files fail here, with the reason in text.Problem.
    const TTextLines text = ReadTextLines(path, kMaxCueSheetBytes, TLineDecoding::EachLine);
    if (!text.Ok()) {
        if (problem) *problem = text.Problem;
        return false;
    }
    sheet = ParseCueSheet(text.Lines);
    // The encoding is set after parsing because ParseCueSheet only sees the decoded lines.
    sheet.Encoding = text.Encoding;
    return true;
}

TMetaData CueTrackFields(const TCueSheet& sheet, int index, const TTransformSet* transforms) {
    // Uses the given transform set when there is one; otherwise ApplyTransforms applies the active
    // scripts.
    const auto apply = [&](const QString& value, const char* target) {
        const QString t = QString::fromLatin1(target);
        return transforms ? transforms->Apply(value, t) : ApplyTransforms(value, t);
    };
    TMetaData r;
    const auto set = [&](const char* key, const QString& value, const char* target) {
        // An empty sheet value is skipped. A value that the transform turns empty is also left
        // out, so it never clears a field.
        if (value.isEmpty()) return;
        const QString v = apply(value, target);
        if (!v.isEmpty()) r.SetField(QString::fromLatin1(key), v);
    };
    set("ALBUMARTIST", sheet.AlbumPerformer, "artist");
    // value(index) returns an empty string for an index past the list, so such a track falls back
    // to the album performer.
    const QString performer = sheet.TrackPerformers.value(index);
    set("ARTIST", performer.isEmpty() ? sheet.AlbumPerformer : performer, "artist");
    set("ALBUM", sheet.AlbumTitle, "album");
    set("TITLE", sheet.TrackTitles.value(index), "title");
    set("GENRE", sheet.Genre, "genre");
    set("YEAR", sheet.Date, "year");
    // TRACK and TOTALTRACKS are always set, zero-padded to two digits: index 0 of 12 tracks gives
    // "01" and "12". Counts of 100 or more keep all their digits.
    r.SetField(QStringLiteral("TRACK"), QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0')));
    r.SetField(QStringLiteral("TOTALTRACKS"),
               QStringLiteral("%1").arg(sheet.TrackCount(), 2, 10, QLatin1Char('0')));
    return r;
}

TGeneratorReport ImportCueSheet(const TCueSheet& sheet, const QStringList& files, bool write,
                                const TBatchHooks& hooks, const TTransformSet* transforms) {
    TGeneratorReport report;
    // Extra files or extra tracks are ignored: 12 files and a 10-track sheet give 10 rows.
    const qsizetype count = std::min(files.size(), qsizetype(sheet.TrackCount()));
    for (qsizetype i = 0; i < count; ++i) {
        // Cancellation is checked before each file, so a row is never left half built.
        if (hooks.Cancelled && hooks.Cancelled()) {
            report.Cancelled = true;
            break;
        }
        TGeneratorRow row;
        row.Number = int(i + 1);
        row.Path = files[i];
        row.Record = ReadMetaData(files[i]);
        row.Source = sheet.TrackTitles.value(i);
        // A negative size or an empty kind marks the file as unusable. The reason from
        // FileUseProblem comes first, then the read failure, then the unsupported kind.
        if (row.Record.Size < 0 || row.Record.Kind.isEmpty()) {
            row.Failed = true;
            const QString why = FileUseProblem(files[i]);
            row.Problem = !why.isEmpty()        ? why
                          : row.Record.Size < 0 ? QStringLiteral("cannot be read")
                                                : QStringLiteral("Not a supported music file");
        } else {
            const TMetaData fields = CueTrackFields(sheet, int(i), transforms);
            for (const TTagField& f : fields.Fields) {
                const QString old = row.Record.GetField(f.id);
                row.Record.SetField(f.id, f.value);
                // Only fields whose value actually differs are listed as changes; every field is
                // still set on the record.
                if (old != f.value) row.Changes.append({f.id, old, f.value});
            }
        }
        AddRow(report, std::move(row), write);
        // Progress is reported after each row, as i+1 of count.
        if (hooks.Progress) hooks.Progress(int(i + 1), int(count));
    }
    return report;
}
