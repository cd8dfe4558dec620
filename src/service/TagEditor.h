#pragma once
// The tag editor's logic without widgets: the boxes and the fields they edit, the merge of a
// selection (a value the files do not share shows the keep marker), the record a save writes
// into each file, autonumbering, and the tag clipboard's paste.
//
// What a save changes is exactly what the user changed: a box is applied only when its text
// differs from the text it was loaded with, and it is applied to each file's own record as
// read just before the save. Fields without a box (custom keys, ReplayGain, further pictures)
// and boxes nobody touched stay as each file has them; the writing service then writes only
// the keys whose values differ.

#include "model/MetaData.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One box of the editor and the field it edits.
struct TEditorBox {
    QString Key;
    QString Caption;
    bool MultiLine = false;
};
// In the order a save reads them: the text boxes, then COMPILATION (a check box), TRACK,
// TOTALTRACKS, DISC, TOTALDISCS.
const QList<TEditorBox>& EditorBoxes();
// The key whose values are written with the track format (TRACK, TOTALTRACKS) or the disc
// format (DISC, TOTALDISCS); empty for other keys.
QString NumberFormatOf(const QString& key, const QString& trackFormat, const QString& discFormat);

// A value as a box shows it: the key's values joined by "; ".
QString BoxText(const TMetaData& record, const QString& key);

// The merge of a selection: per key, the text every record shares, or nothing (the keep
// marker) when they differ; a key some records lack counts as empty for them.
struct TMergedFields {
    QStringList Keys; // every key of the selection, in the order first seen
    QHash<QString, std::optional<QString>> Values;
    int Files = 0;
    std::optional<QString> Value(const QString& key) const;
};
TMergedFields MergeSelection(const QList<TMetaData>& records);

// The editor's boxes: the text each was loaded with and the text it shows now. A box showing
// the keep marker holds no text (nullopt). Locked boxes keep their text across selections.
class TEditorState {
public:
    // Shows a selection: every unlocked box takes the merged value. With a locked track box,
    // countUpLockedTrack adds 1 to it (one file after another, as a counter).
    void Load(const TMergedFields& merged, bool countUpLockedTrack = false);

    std::optional<QString> Text(const QString& key) const;
    void SetText(const QString& key, const std::optional<QString>& text);
    // Whether the box will be written: its text differs from the loaded one.
    bool IsEdited(const QString& key) const;
    QStringList EditedKeys() const;

    void SetLocked(const QString& key, bool locked);
    bool IsLocked(const QString& key) const { return fLocked.contains(key); }

    // The first picture: set (or cleared, with an empty picture) by the picture box; not
    // touched unless set.
    void SetPicture(const std::optional<TEmbeddedArt>& picture) {
        fPicture = picture;
        fPictureEdited = true;
    }
    bool IsPictureEdited() const { return fPictureEdited; }

    // The transform a written value passes through (the switched-on transform scripts, with
    // the field's key as target); only the values the user edited pass it, so that fields
    // nobody touched stay as they are. None: values are written as typed.
    using TFieldTransform = std::function<QString(const QString& text, const QString& key)>;
    void SetTransform(TFieldTransform transform) { fTransform = std::move(transform); }

    // The record to save into one file whose current record (pictures included) is given:
    // the edited boxes applied to it. Numbers of the track and disc boxes that read as a
    // non-zero integer take their formats ("%.2d": 3 -> "03"); an emptied TRACK removes
    // TOTALTRACKS, an emptied DISC removes TOTALDISCS. number/total: autonumbering's track
    // and total for this file (0: none).
    TMetaData BuildRecord(const TMetaData& file, const QString& trackFormat, const QString& discFormat,
                          int number = 0, int total = 0) const;

private:
    QHash<QString, std::optional<QString>> fLoaded;
    QHash<QString, std::optional<QString>> fText;
    QSet<QString> fLocked;
    std::optional<TEmbeddedArt> fPicture;
    bool fPictureEdited = false;
    TFieldTransform fTransform;
};

// Autonumbering: for files in list order with the group each stands in, the track number and
// total of each. perGroup: each group counts from 1 (the first group from start), the total
// is the group's size; else one count from start over all, the total the number of files.
QList<QPair<int, int>> AutoNumbers(const QList<int>& groups, int start, bool perGroup);

// "Track format" numbers: the text formatted when it reads as a non-zero integer, else as it is.
QString FormatNumber(const QString& text, const QString& format);
