/*
 * Turns the column set and the current sort state into sort menu entries, adds a direction arrow
 * to the entry that sorts the list now, and edits the folder history list in place. Each history
 * function returns whether the list changed, so the caller refreshes the path box only when
 * something happened.
 */
#include "gui/ListMenu.h"

#include "app/ColumnLayout.h"
#include "app/Language.h"
#include "filelist/ListColumns.h"

#include <algorithm>

QList<TSortMenuItem> SortMenuItems(const TLanguage& lang, const TSortState& state) {
    QList<TSortMenuItem> items;
    // A caption that the language leaves empty falls back to ColumnCaption, so no entry is ever
    // blank; Current marks the entry whose column equals state.Column.
    auto add = [&](int column, const QString& caption) {
        TSortMenuItem item;
        item.Column = column;
        item.Caption = caption.isEmpty() ? ColumnCaption(column) : caption;
        item.Current = column == state.Column;
        items << item;
    };
    for (int c = 0; c < kColumnCount; ++c) {
        if (c == lcName) continue;
        add(c, lang.text(FileListCaptionKey(c)));
    }
    add(kCoverColumn, lang.text(QStringLiteral("dlg_edit_tab04_title")));
    add(kShuffleColumn, ShuffleCaption());
    // The shuffle never becomes the sort column.
    items.last().Current = false;
    return items;
}

QString ShuffleCaption() {
    return QStringLiteral("Shuffle");
}

QString SortMenuText(const TSortMenuItem& item, int direction) {
    if (!item.Current) return item.Caption;
    // A negative direction gets the down triangle; zero or positive gets the up one, after two
    // spaces.
    return item.Caption + (direction < 0 ? QStringLiteral("  \u25BC") : QStringLiteral("  \u25B2"));
}

QString DuplicatesMarker() {
    return QStringLiteral("{duplicates}");
}

bool KeepPath(QStringList& history, const QString& text) {
    // The match is exact and case-sensitive, so "Music" and "music" can both be kept.
    if (text.isEmpty() || history.contains(text)) return false;
    history.prepend(text);
    return true;
}

bool RemovePath(QStringList& history, const QString& text) {
    // The last equal entry goes: with {"a", "b", "a"}, removing "a" drops index 2 and leaves {"a",
    // "b"}; an empty text changes nothing.
    const qsizetype at = history.lastIndexOf(text);
    if (text.isEmpty() || at < 0) return false;
    history.removeAt(at);
    return true;
}

bool SortPaths(QStringList& history) {
    const QStringList before = history;
    // Stable sort on lower-cased texts, so entries that differ only in case keep their order;
    // comparing with the copy returns false when the list was already in order.
    std::stable_sort(history.begin(), history.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    return history != before;
}
