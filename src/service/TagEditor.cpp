/*
 * Turns a selection of records into editor boxes and back. MergeSelection folds the records into
 * one shared value per key, and TEditorState::Load shows those values and remembers them as
 * loaded. BuildRecord then applies to each file's own record only the boxes whose text differs
 * from what was loaded. Load, EditedKeys and BuildRecord all walk the one box list from
 * EditorBoxes, and FormatNumber and AutoNumbers supply the numbers a save writes.
 */
#include "service/TagEditor.h"

#include "model/FieldCatalogue.h"
#include "model/FieldKeys.h"

#include <QSet>
#include <algorithm>
#include <cstdlib>

namespace {
using namespace FieldKey;

// The least number of digits of a printf form "%d", "%.2d", "%02d", "%3d".
int digitsOf(const QString& format) {
    // The width is the text between '%' and 'd' with one leading '.' or '0' dropped: "%.2d" and
    // "%02d" give 2 and "%3d" gives 3. "%d", or a width that is not a number, gives 1, and large
    // widths are held to 20.
    if (format.size() < 3 || !format.startsWith(QLatin1Char('%')) || !format.endsWith(QLatin1Char('d')))
        return 1;
    QString width = format.mid(1, format.size() - 2);
    if (width.startsWith(QLatin1Char('.')) || width.startsWith(QLatin1Char('0'))) width = width.mid(1);
    bool ok = false;
    const int digits = width.toInt(&ok);
    return ok ? std::clamp(digits, 1, 20) : 1;
}
} // namespace

const QList<TEditorBox>& EditorBoxes() {
    static const QList<TEditorBox> boxes = [] {
        QList<TEditorBox> list;
        for (const TFieldRow* row : FieldCatalogue::EditorRows())
            list.append({QLatin1String(row->Key), QLatin1String(row->BoxCaption), row->MultiLine});
        return list;
    }();
    return boxes;
}

QString NumberFormatOf(const QString& key, const QString& trackFormat, const QString& discFormat) {
    if (key.compare(kTrack, Qt::CaseInsensitive) == 0 || key.compare(kTotalTracks, Qt::CaseInsensitive) == 0)
        return trackFormat;
    if (key.compare(kDisc, Qt::CaseInsensitive) == 0 || key.compare(kTotalDiscs, Qt::CaseInsensitive) == 0)
        return discFormat;
    return {};
}

QString FormatNumber(const QString& text, const QString& format) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    // Text that is not an integer, or is zero, comes back untouched and untrimmed. Otherwise the
    // sign is kept apart and the digits are zero-padded: with "%.2d", "3" gives "03", "-3" gives
    // "-03" and "123" stays "123".
    if (!ok || n == 0) return text;
    const QString digits = QString::number(std::abs(n));
    const int width = digitsOf(format);
    return (n < 0 ? QStringLiteral("-") : QString()) +
           (digits.size() < width ? QString(width - digits.size(), QLatin1Char('0')) : QString()) + digits;
}

QString BoxText(const TMetaData& record, const QString& key) {
    return FieldText(record, key);
}

std::optional<QString> TMergedFields::Value(const QString& key) const {
    // Keys are stored uppercased; a key no record has reads as empty text, not as the keep marker.
    const auto it = Values.constFind(key.toUpper());
    if (it == Values.constEnd()) return QString(); // no file has it
    return *it;
}

TMergedFields MergeSelection(const QList<TMetaData>& records) {
    TMergedFields merged;
    merged.Files = int(records.size());
    QSet<QString> seen;
    // Each record first adds its new keys, then every value still shared is compared with this
    // record's box text and becomes the keep marker on a mismatch. Example: A has ARTIST "x", and
    // B has ARTIST "x" and ALBUM "y", so ARTIST stays "x" and ALBUM is nullopt. With no records
    // there are no keys and Files is 0.
    for (int i = 0; i < records.size(); ++i) {
        const TMetaData& r = records[i];
        for (const QString& key : r.Keys()) {
            const QString upper = key.toUpper();
            if (seen.contains(upper)) continue;
            seen.insert(upper);
            merged.Keys << upper;
            // A key first seen after the first file: the files before lacked it.
            merged.Values.insert(upper, i == 0 ? std::optional<QString>(BoxText(r, key)) : std::nullopt);
        }
        for (auto it = merged.Values.begin(); it != merged.Values.end(); ++it)
            if (it->has_value() && **it != BoxText(r, it.key())) *it = std::nullopt;
    }
    return merged;
}

void TEditorState::Load(const TMergedFields& merged, bool countUpLockedTrack) {
    for (const TEditorBox& box : EditorBoxes()) {
        if (fLocked.contains(box.Key)) {
            // The box keeps its text; what the files hold decides whether it is written.
            fLoaded[box.Key] = merged.Value(box.Key);
            // Example: a locked TRACK box showing "5" becomes "6", while a keep marker or a
            // non-number is left as it is.
            if (countUpLockedTrack && box.Key == kTrack) {
                bool ok = false;
                const int n = fText.value(box.Key).value_or(QString()).trimmed().toInt(&ok);
                if (ok) fText[box.Key] = QString::number(n + 1);
            }
            continue;
        }
        // An unlocked box is shown with the value it was loaded with, so it counts as edited only
        // once the user changes it.
        fLoaded[box.Key] = merged.Value(box.Key);
        fText[box.Key] = fLoaded[box.Key];
    }
    fPicture.reset();
    fPictureEdited = false;
}

std::optional<QString> TEditorState::Text(const QString& key) const {
    return fText.value(key.toUpper(), QString());
}

void TEditorState::SetText(const QString& key, const std::optional<QString>& text) {
    fText[key.toUpper()] = text;
}

bool TEditorState::IsEdited(const QString& key) const {
    // Missing entries read as empty text, so a box that was never loaded or set is not edited. A
    // keep marker put over a shared value counts as edited, but BuildRecord skips it.
    const QString k = key.toUpper();
    // A locked box carries its text to files that were loaded without it: written when it
    // differs from what the selection holds.
    return fText.value(k, QString()) != fLoaded.value(k, QString());
}

QStringList TEditorState::EditedKeys() const {
    QStringList keys;
    for (const TEditorBox& box : EditorBoxes())
        if (IsEdited(box.Key)) keys << box.Key;
    return keys;
}

void TEditorState::SetLocked(const QString& key, bool locked) {
    if (locked)
        fLocked.insert(key.toUpper());
    else
        fLocked.remove(key.toUpper());
}

TMetaData TEditorState::BuildRecord(const TMetaData& file, const QString& trackFormat,
                                    const QString& discFormat, int number, int total) const {
    TMetaData out = file;
    // For each applied value, a number key takes its format and a non-empty result passes the
    // transform. COMPILATION is stored as "1" when non-empty, else emptied.
    const auto apply = [&](const QString& key, const QString& text) {
        const QString format = NumberFormatOf(key, trackFormat, discFormat);
        QString value = format.isEmpty() ? text : FormatNumber(text.trimmed(), format);
        if (fTransform && !value.isEmpty()) value = fTransform(value, key);
        if (key == kCompilation)
            out.SetField(key, value.isEmpty() ? QString() : QStringLiteral("1"));
        else
            out.SetField(key, value);
    };
    for (const TEditorBox& box : EditorBoxes()) {
        // With autonumbering the track boxes are ignored and replaced below by the given number
        // and total; a total of 0 empties TOTALTRACKS.
        if (number > 0 && (box.Key == kTrack || box.Key == kTotalTracks)) continue;
        if (!IsEdited(box.Key)) continue;
        const std::optional<QString> text = fText.value(box.Key, QString());
        if (!text) continue; // the keep marker: each file keeps its own
        apply(box.Key, box.Key == QLatin1String("GENRE") ? text->trimmed() : *text);
    }
    if (number > 0) {
        apply(kTrack, QString::number(number));
        apply(kTotalTracks, total > 0 ? QString::number(total) : QString());
    }
    // A number removed takes its total along.
    if (IsEdited(kTrack) && out.GetField(kTrack).isEmpty()) out.Delete(kTotalTracks);
    if (IsEdited(kDisc) && out.GetField(kDisc).isEmpty()) out.Delete(kTotalDiscs);
    // Only the first picture is touched: an absent or empty picture removes it, otherwise it is
    // replaced, or appended when the file has none.
    if (fPictureEdited) {
        if (!fPicture || fPicture->PData.isEmpty()) {
            if (!out.Pictures.isEmpty()) out.Pictures.removeFirst();
        } else if (out.Pictures.isEmpty()) {
            out.Pictures << *fPicture;
        } else {
            out.Pictures.first() = *fPicture;
        }
    }
    return out;
}

QList<QPair<int, int>> AutoNumbers(const QList<int>& groups, int start, bool perGroup) {
    QList<QPair<int, int>> numbers;
    numbers.reserve(groups.size());
    QHash<int, int> sizes;
    for (int g : groups) ++sizes[g];
    // Example: groups [1,1,2] with start 5 give (5,2), (6,2), (1,1) per group, else (5,3), (6,3),
    // (7,3). The count restarts whenever a group differs from the previous file's, while the total
    // counts that group over the whole list.
    int n = start - 1;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (perGroup && i > 0 && groups[i] != groups[i - 1]) n = 0;
        ++n;
        numbers << qMakePair(n, perGroup ? sizes.value(groups[i]) : int(groups.size()));
    }
    return numbers;
}
