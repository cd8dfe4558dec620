/*
 * Keeps the file list's columns in fPositions, a list of column states in display order, and
 * converts that list to and from the comma-separated settings text. apply() moves each named
 * column to the next position by taking it out and reinserting it, so columns the text does not
 * name slide behind the placed ones and keep their relative order. build() writes every position
 * back in the same form. setPositions() replaces the list only with a complete permutation.
 * positionOf() searches linearly and falls back to 0, so column() returns some state for any
 * number.
 */
#include "app/ColumnLayout.h"

#include <QStringList>

// Names each of the 33 columns exactly once, so apply() sets every position from it.
const QString& TColumnLayout::FreshLayout() {
    static const QString text = QStringLiteral(
        "i0:w233:vt,i2:w170:vt,i3:w186:vt,i4:w46:vt,i5:w181:vt,i17:w117:vt,i6:w41:vt,i7:w99:vt,i20:w120:vt,"
        "i8:w187:vf,i25:w120:vt,i28:w120:vf,i29:w120:vf,i19:w50:vt,i26:w120:vf,i30:w120:vf,i27:w120:vf,"
        "i21:w50:vt,i31:w120:vf,i22:w120:vf,i24:w120:vf,i32:w120:vf,i23:w120:vf,i1:w400:vt,i10:w920:vf,"
        "i11:w52:vt,i13:w67:vt,i12:w64:vt,i14:w70:vt,i15:w64:vt,i16:w97:vt,i9:w98:vt,i18:w115:vt,");
    return text;
}

// The last entry "i21:w50:" has an empty visibility part, which apply() reads as shown; columns
// not named here keep the order they had before.
const QString& TColumnLayout::MissingKeyLayout() {
    static const QString text = QStringLiteral(
        "i0:w253:vt,i2:w170:vt,i3:w186:vt,i4:w46:vt,i5:w181:vt,i17:w117:vt,i6:w41:vt,i7:w99:vt,i20:w120:vt,"
        "i8:w187:vt,i25:w120:vt,i28:w120:vt,i29:w120:vt,i19:w50:vt,i26:w120:vt,i30:w120:vt,i27:w120:vt,"
        "i21:w50:");
    return text;
}

QString FileListCaptionKey(int column) {
    static const char* const keys[TColumnLayout::kColumnCount] = {
        "str_field_Filename", "str_field_FullPath", "str_field_artist", "str_field_Title", "str_field_Track",
        "str_field_Album", "str_field_Year", "str_field_Genre", "str_field_Comment", "str_field_tag",
        // Column 10 holds the full name and has no menu item of its own.
        "str_field_FullPath", "str_field_Length", "str_field_Bitrate", "str_field_FileSize", "str_field_Mode",
        "str_field_Samplerate", "str_field_Kind", "str_field_AlbumArtist", "str_field_Modified",
        "str_field_BPM", "str_field_Composer", "str_field_Disc", "str_field_Publisher", "str_field_Enc",
        "str_field_cpy", "str_field_OrigArtist", "str_field_Grouping", "str_field_Lyricist",
        "str_field_Remix", "str_field_Conductor", "str_field_Subtitle", "str_field_ISRC", "str_field_url"};
    // Any number outside 0..32 gives an empty key rather than indexing past the table.
    if (column < 0 || column >= TColumnLayout::kColumnCount) return {};
    return QString::fromLatin1(keys[column]);
}

TColumnLayout::TColumnLayout() {
    // Each column starts at its own position, so column(c) before any apply() gives {c, 120,
    // true}.
    for (int c = 0; c < kColumnCount; ++c) fPositions.append(TColumnState{c, 120, true});
}

namespace {
// The number after a one-letter prefix ("i12" -> 12); ok is false for anything else.
int prefixedNumber(const QString& part, QChar prefix, bool* ok) {
    const QString trimmed = part.trimmed();
    if (!trimmed.startsWith(prefix)) {
        *ok = false;
        return 0;
    }
    // Because the text is trimmed first, " i12 " reads as 12, while "i" alone or "i1x" makes toInt
    // set ok to false.
    return trimmed.mid(1).toInt(ok);
}
} // namespace

void TColumnLayout::apply(const QString& text) {
    const QStringList entries = text.split(QLatin1Char(','));
    QList<bool> placed(kColumnCount, false);
    int position = 0;
    for (const QString& entry : entries) {
        // Once all 33 positions are filled, any further entries are ignored.
        if (position >= kColumnCount) break;
        // The text after the last comma is empty unless the layout was cut short.
        if (entry.trimmed().isEmpty()) continue;
        const QStringList parts = entry.split(QLatin1Char(':'));
        bool ok = false;
        const int column = prefixedNumber(parts.value(0), QLatin1Char('i'), &ok);
        // A repeated column keeps its first entry. Later copies are skipped without advancing
        // position, so "i3:..,i3:..,i5:.." places column 3 at 0 and column 5 at 1.
        if (!ok || column < 0 || column >= kColumnCount || placed[column]) continue;
        bool widthOk = false;
        int width = prefixedNumber(parts.value(1), QLatin1Char('w'), &widthOk);
        // A missing, bad or negative width becomes 0 instead of skipping the entry: "i4:wide:vt"
        // still places column 4 with width 0, and "w20000" is cut to 10000.
        if (!widthOk || width < 0) width = 0;
        width = qMin(width, kMaxWidth);
        const int from = positionOf(column);
        // from is never below position, because earlier positions hold only placed columns;
        // removing the column therefore does not shift the insertion point.
        TColumnState state = fPositions.takeAt(from);
        state.width = width;
        state.visible = parts.value(2).trimmed() != QLatin1String("vf");
        fPositions.insert(position, state);
        placed[column] = true;
        ++position;
    }
}

// Every entry, including the last, ends in a comma; apply() skips the empty text after it.
QString TColumnLayout::build() const {
    QString text;
    for (const TColumnState& state : fPositions)
        text += QStringLiteral("i%1:w%2:%3,")
                    .arg(state.column)
                    .arg(state.width)
                    .arg(state.visible ? QLatin1String("vt") : QLatin1String("vf"));
    return text;
}

const TColumnState& TColumnLayout::column(int column) const {
    return fPositions[positionOf(column)];
}

int TColumnLayout::positionOf(int column) const {
    for (int p = 0; p < fPositions.size(); ++p)
        if (fPositions[p].column == column) return p;
    // An unknown column yields position 0, not -1, so column() then returns the first position's
    // state.
    return 0;
}

void TColumnLayout::setPositions(const QList<TColumnState>& positions) {
    // Only a complete permutation of the columns is taken.
    if (positions.size() != kColumnCount) return;
    QList<bool> seen(kColumnCount, false);
    for (const TColumnState& state : positions) {
        // A number out of range, or one seen twice, rejects the whole list and keeps the current
        // order; widths and visibility are not checked.
        if (state.column < 0 || state.column >= kColumnCount || seen[state.column]) return;
        seen[state.column] = true;
    }
    fPositions = positions;
}
