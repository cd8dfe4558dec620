/*
 * Builds the shown file list from a TRecordList. Without grouping it is a flat list of nodes; with
 * grouping, each run of records sharing a group label becomes a header node holding those records
 * as children. Nodes refer to records by index, so ReindexFileList renumbers the tree in the same
 * step as it removes records from the list. The file also rereads outdated records and builds
 * duplicate groups of records sharing a title, length or size.
 */
#include "filelist/FileTree.h"

#include "filelist/ListColumns.h"
#include "model/DisplayFormat.h"
#include "service/ReadMetaData.h"

#include <QHash>
#include <algorithm>

bool MatchesFind(const TMetaData& r, const QString& upperFilter, const TFindScope& scope) {
    // An empty filter matches every record. The filter must already be upper case, since only the
    // record side is uppercased here.
    if (upperFilter.isEmpty()) return true;
    // The file name part always counts. With no columns chosen, any tag field's value counts;
    // otherwise only the chosen columns' cell text does.
    if (FileNamePart(r.Name).toUpper().contains(upperFilter)) return true;
    if (scope.Columns.isEmpty()) {
        for (const TTagField& f : r.Fields)
            if (f.value.toUpper().contains(upperFilter)) return true;
        return false;
    }
    for (int column : scope.Columns)
        if (CellText(r, column, scope.BaseFolder).toUpper().contains(upperFilter)) return true;
    return false;
}

namespace {
// Labels equal but for case. Equal labels share their text after a sort, so the plain
// comparison nearly always answers before the case-folding one is needed.
bool sameLabel(const QString& a, const QString& b) {
    return a == b || a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

TFileTree UpdateFileList(const TRecordList& list, const QString& findText, bool grouping,
                         const TFindScope& scope) {
    const QString filter = findText.toUpper();
    TFileTree tree;
    for (int i = 0; i < list.Count(); ++i) {
        const TMetaData& r = list.At(i);
        if (!MatchesFind(r, filter, scope)) continue;
        TListNode node;
        node.Index = i;
        if (!grouping) {
            tree.push_back(std::move(node));
            continue;
        }
        const QString& label = list.GroupLabel(i);
        // Headers follow runs, so a label that returns after another one opens a second header.
        // Grp2 is the first record's sub-label, and SubVaries turns on at the first one that
        // differs.
        if (tree.empty() || !sameLabel(tree.back().Grp, label)) {
            TListNode header;
            header.Grp = label;
            header.Grp2 = list.SubLabel(i);
            tree.push_back(std::move(header));
        } else if (!tree.back().SubVaries && !sameLabel(tree.back().Grp2, list.SubLabel(i))) {
            tree.back().SubVaries = true;
        }
        tree.back().Children.push_back(std::move(node));
    }
    return tree;
}

QString GroupHeaderText(const TListNode& group, int column, const TGroupTexts& texts) {
    QString text = group.Grp;
    // An empty label takes the column's text from EmptyLabels when the column is in range. A label
    // "X" with sub-label "Y" shows as "X  (Y)".
    if (text.isEmpty() && column >= 0 && column < texts.EmptyLabels.size()) text = texts.EmptyLabels[column];
    const QString sub = group.SubVaries ? texts.Various : group.Grp2;
    if (sub.isEmpty()) return text;
    return text + QStringLiteral("  (") + sub + QLatin1Char(')');
}

TGroupCount CountGroups(const TFileTree& tree) {
    TGroupCount count;
    // A set, since one record can sit in several duplicate groups (same title and same size);
    // Files counts distinct records.
    QSet<int> files;
    for (const TListNode& n : tree) {
        if (!n.IsGroup()) continue;
        ++count.Groups;
        for (const TListNode& child : n.Children) files.insert(child.Index);
    }
    count.Files = int(files.size());
    return count;
}

namespace {
void collectShown(const std::vector<TListNode>& nodes, QList<int>& out) {
    for (const TListNode& n : nodes) {
        // Headers add no index, but their children do, in tree order.
        if (!n.IsGroup()) out << n.Index;
        collectShown(n.Children, out);
    }
}
} // namespace

QList<int> ShownIndices(const TFileTree& tree) {
    QList<int> out;
    collectShown(tree, out);
    return out;
}

int ReindexFileList(TRecordList& list, TFileTree& tree, const QSet<int>& selected) {
    const int count = list.Count();
    // The record shown after the last removed one, found before anything moves.
    const QList<int> shown = ShownIndices(tree);
    int following = -1;
    // Scans back to the last selected record shown, then forward to the first unselected one after
    // it. Shown 3,5,7,9 with 5 and 7 selected gives 9; with nothing after, following stays -1.
    for (int pos = int(shown.size()) - 1; pos >= 0; --pos) {
        if (selected.contains(shown[pos])) {
            for (int next = pos + 1; next < shown.size(); ++next)
                if (!selected.contains(shown[next])) {
                    following = shown[next];
                    break;
                }
            break;
        }
    }

    // removedBefore[i]: removed slots below index i.
    std::vector<int> removedBefore(size_t(count) + 1, 0);
    for (int i = 0; i < count; ++i)
        removedBefore[size_t(i) + 1] = removedBefore[size_t(i)] + (selected.contains(i) ? 1 : 0);

    std::function<void(std::vector<TListNode>&, bool)> prune = [&](std::vector<TListNode>& nodes,
                                                                   bool topLevel) {
        std::vector<TListNode> kept;
        kept.reserve(nodes.size());
        for (TListNode& n : nodes) {
            if (!n.IsGroup()) {
                // Out-of-range and selected indices are dropped; kept ones move down by the
                // removals below them.
                if (n.Index < 0 || n.Index >= count || selected.contains(n.Index)) continue;
                n.Index -= removedBefore[size_t(n.Index)];
            }
            prune(n.Children, false);
            // A header whose children have all gone is dropped as well.
            if (n.IsGroup() && n.Children.empty()) continue;
            kept.push_back(std::move(n));
        }
        nodes.swap(kept);
        (void)topLevel;
    };
    prune(tree, true);

    // The tree was renumbered from the old indices, so this must use the same selected set.
    list.RemoveAll(selected);

    // The following record's new index, or -1 when nothing follows the removed records.
    return following < 0 ? -1 : following - removedBefore[size_t(following)];
}

QList<int> RereadSelection(TRecordList& list, const QList<int>& indices) {
    QList<int> reread;
    const int wanted = ReadMode();
    for (int i : indices) {
        if (i < 0 || i >= list.Count()) continue;
        TMetaData& r = list[i];
        // Only placeholders and records read in a mode other than the current ReadMode are read
        // again; the others keep their data.
        if (!r.Placeholder && r.ReadMode == wanted) continue;
        const QString name = r.Name;
        // The list's labels stay with the position: they belong to the list, not to the file.
        r = ReadMetaData(name);
        reread << i;
    }
    return reread;
}

TFileTree FindDuplicates(const TRecordList& list, const TDuplicateLabels& labels,
                         const std::atomic<bool>* stopped, const TDuplicateProgress& progress) {
    const int count = list.Count();
    TFileTree tree;
    // A pass maps each record to a value (empty: takes no part) and shows it as text.
    auto pass = [&](const QString& label, auto valueOf, auto textOf) {
        QHash<QString, std::vector<int>> members;
        std::vector<QString> firstSeen; // values in order of their first record
        for (int k = 0; k < count; ++k) {
            // A set stop flag ends this pass at once; groups from earlier passes stay in the
            // returned tree.
            if (stopped && stopped->load()) return false;
            const QString v = valueOf(list.At(k));
            if (!v.isEmpty()) {
                std::vector<int>& m = members[v];
                // firstSeen keeps groups in the order of each value's first record, since QHash
                // order is arbitrary.
                if (m.empty()) firstSeen.push_back(v);
                m.push_back(k);
            }
            if (progress) progress(k, count);
        }
        for (const QString& v : firstSeen) {
            const std::vector<int>& m = members[v];
            // A value held by a single record makes no group.
            if (m.size() < 2) continue;
            TListNode header;
            header.Grp = label;
            header.Grp2 = textOf(list.At(m.front()));
            for (int i : m) {
                TListNode child;
                child.Index = i;
                header.Children.push_back(std::move(child));
            }
            tree.push_back(std::move(header));
        }
        return true;
    };
    // Placeholders and unreadable files have no known length or size: they are no one's
    // duplicates.
    auto known = [](const TMetaData& r) { return !r.Placeholder && r.Size >= 0; };

    if (!pass(
            labels.Title, [](const TMetaData& r) { return r.GetField(QStringLiteral("TITLE")).toUpper(); },
            [](const TMetaData& r) { return r.GetField(QStringLiteral("TITLE")); }))
        return tree;
    if (!pass(
            labels.Length,
            [&](const TMetaData& r) { return known(r) ? QString::number(r.Time / 1000) : QString(); },
            [](const TMetaData& r) {
                // Capped at 2000000 seconds, so the value in milliseconds fits in qint32.
                return FormatDuration(qint32(std::min<qint64>(r.Time / 1000, 2000000) * 1000));
            }))
        return tree;
    pass(
        labels.Size, [&](const TMetaData& r) { return known(r) ? QString::number(r.Size) : QString(); },
        [](const TMetaData& r) { return FormatSize(r.Size); });
    return tree;
}
