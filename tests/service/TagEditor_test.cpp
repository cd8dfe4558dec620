// The tag editor's logic: the merge of a selection, the record a save builds per file (only
// what the user edited, numbers formatted), locks, and autonumbering.

#include "service/TagEditor.h"

#include "model/FieldKeys.h"

#include <gtest/gtest.h>

using namespace FieldKey;

namespace {
TMetaData record(const QList<QPair<QString, QString>>& fields) {
    TMetaData r;
    for (const auto& [key, value] : fields) {
        QStringList values = r.Values(key);
        values << value;
        r.SetValues(key, values);
    }
    return r;
}
} // namespace

// Two files with artists A and B and album X: the artist box keeps each file's own, the
// album box shows X; a save with the album changed writes Y to both and keeps A and B; a field
// of one file only is kept as it is; an untouched multi-value stays multi-valued.
TEST(TagEditor, MergeAndSaveChangeOnlyWhatWasEdited) {
    const TMetaData a =
        record({{"ARTIST", "A"}, {"ALBUM", "X"}, {"MOOD", "calm"}, {"GENRE", "Rock"}, {"GENRE", "Pop"}});
    const TMetaData b = record({{"ARTIST", "B"}, {"ALBUM", "X"}, {"GENRE", "Rock"}, {"GENRE", "Pop"}});
    const TMergedFields merged = MergeSelection({a, b});
    EXPECT_EQ(merged.Value(kArtist), std::nullopt);
    EXPECT_EQ(merged.Value(kAlbum), std::optional<QString>("X"));
    EXPECT_EQ(merged.Value("MOOD"), std::nullopt); // one file only
    EXPECT_EQ(merged.Value(kGenre), std::optional<QString>("Rock; Pop"));
    EXPECT_EQ(merged.Keys, (QStringList{"ARTIST", "ALBUM", "MOOD", "GENRE"}));

    TEditorState editor;
    editor.Load(merged);
    EXPECT_TRUE(editor.EditedKeys().isEmpty());
    editor.SetText(kAlbum, QStringLiteral("Y"));
    EXPECT_EQ(editor.EditedKeys(), QStringList{"ALBUM"});
    const TMetaData savedA = editor.BuildRecord(a, "%.2d", "%d");
    const TMetaData savedB = editor.BuildRecord(b, "%.2d", "%d");
    EXPECT_EQ(savedA.GetField(kArtist), "A");
    EXPECT_EQ(savedB.GetField(kArtist), "B");
    EXPECT_EQ(savedA.GetField(kAlbum), "Y");
    EXPECT_EQ(savedB.GetField(kAlbum), "Y");
    EXPECT_EQ(savedA.GetField("MOOD"), "calm");
    EXPECT_EQ(savedB.GetField("MOOD"), "");
    EXPECT_EQ(savedA.Values(kGenre), (QStringList{"Rock", "Pop"}));
}

// The track and disc boxes: a number takes its format, a text stays, an emptied number
// takes its total along.
TEST(TagEditor, NumberBoxes) {
    struct Case {
        QString key;
        QString text;
        QString expected;
        QString totalAfter; // of the matching total field
    };
    const TMetaData file =
        record({{"TRACK", "7"}, {"TOTALTRACKS", "12"}, {"DISC", "1"}, {"TOTALDISCS", "2"}});
    for (const Case& c :
         {Case{"TRACK", "3", "03", "12"}, Case{"TRACK", "A", "A", "12"}, Case{"TRACK", "", "", ""},
          Case{"DISC", "2", "2", "2"}, Case{"DISC", "", "", ""}, Case{"TRACK", "0", "0", "12"}}) {
        TEditorState editor;
        editor.Load(MergeSelection({file}));
        editor.SetText(c.key, c.text);
        const TMetaData saved = editor.BuildRecord(file, "%.2d", "%d");
        EXPECT_EQ(saved.GetField(c.key), c.expected) << c.key.toStdString() << " " << c.text.toStdString();
        const QString total = c.key == "TRACK" ? "TOTALTRACKS" : "TOTALDISCS";
        EXPECT_EQ(saved.GetField(total), c.totalAfter) << c.key.toStdString() << " " << c.text.toStdString();
    }
    EXPECT_EQ(FormatNumber("3", "%.3d"), "003");
    EXPECT_EQ(FormatNumber("12", "%d"), "12");
    EXPECT_EQ(FormatNumber("4/9", "%.2d"), "4/9");
}

// A locked box keeps its text from one selection to the next and is written where the files
// differ from it; a locked track box counts up one file after another.
TEST(TagEditor, LockedBoxes) {
    const TMetaData one = record({{"ARTIST", "A"}, {"TRACK", "1"}});
    const TMetaData two = record({{"ARTIST", "B"}, {"TRACK", "9"}});
    TEditorState editor;
    editor.Load(MergeSelection({one}));
    editor.SetText(kArtist, QStringLiteral("A"));
    editor.SetLocked(kArtist, true);
    editor.SetLocked(kTrack, true);
    editor.Load(MergeSelection({two}), true);
    EXPECT_EQ(editor.Text(kArtist), std::optional<QString>("A"));
    EXPECT_EQ(editor.Text(kTrack), std::optional<QString>("2"));
    const TMetaData saved = editor.BuildRecord(two, "%d", "%d");
    EXPECT_EQ(saved.GetField(kArtist), "A");
    EXPECT_EQ(saved.GetField(kTrack), "2");
    // Unlocked, the box follows the selection again.
    editor.SetLocked(kArtist, false);
    editor.Load(MergeSelection({two}));
    EXPECT_EQ(editor.Text(kArtist), std::optional<QString>("B"));
}

// Pictures: the first one replaced or removed only when the picture box was changed; the
// others stay.
TEST(TagEditor, PictureBox) {
    TMetaData file;
    TEmbeddedArt front, back;
    front.PData = QByteArray(100, 'f');
    back.PData = QByteArray(100, 'b');
    file.Pictures = {front, back};
    TEditorState editor;
    editor.Load(MergeSelection({file}));
    EXPECT_EQ(editor.BuildRecord(file, "%d", "%d").Pictures.size(), 2);
    TEmbeddedArt fresh;
    fresh.PData = QByteArray(100, 'n');
    editor.SetPicture(fresh);
    TMetaData saved = editor.BuildRecord(file, "%d", "%d");
    ASSERT_EQ(saved.Pictures.size(), 2);
    EXPECT_EQ(saved.Pictures[0].PData, fresh.PData);
    EXPECT_EQ(saved.Pictures[1].PData, back.PData);
    editor.SetPicture(std::nullopt);
    saved = editor.BuildRecord(file, "%d", "%d");
    ASSERT_EQ(saved.Pictures.size(), 1);
    EXPECT_EQ(saved.Pictures[0].PData, back.PData);
}

// Four files in two folders from 5: per folder 5, 6 of 2 then 1, 2 of 2; continuous 5..8 of 4.
TEST(TagEditor, AutoNumbers) {
    using N = QList<QPair<int, int>>;
    EXPECT_EQ(AutoNumbers({0, 0, 1, 1}, 5, true), (N{{5, 2}, {6, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(AutoNumbers({0, 0, 1, 1}, 5, false), (N{{5, 4}, {6, 4}, {7, 4}, {8, 4}}));
    TEditorState editor;
    const TMetaData file = record({{"TRACK", "1"}, {"TOTALTRACKS", "1"}});
    editor.Load(MergeSelection({file}));
    const TMetaData saved = editor.BuildRecord(file, "%.2d", "%d", 6, 8);
    EXPECT_EQ(saved.GetField(kTrack), "06");
    EXPECT_EQ(saved.GetField(kTotalTracks), "08");
}
