#pragma once
// The file list: the process-wide, ordered list of records the window shows (index =
// position), with what the list's order gives each record: its group labels and shuffle
// index. A placeholder record (Placeholder set) holds only its path.

#include "model/MetaData.h"

#include <QSet>
#include <QString>
#include <iterator>
#include <memory>
#include <vector>

struct TSortCache;
struct TRecordListAccess;

// Records stay where they were added; the list's order is a separate table of positions,
// so sorting a large list moves integers instead of records.
//
// The sorter keeps values per record between sorts (see SortCache.h). Every non-const
// access to a record counts as a change: operator[] marks that record, the others the whole
// list, so a reference obtained through them must not be kept across a sort.
//
// The group labels and the shuffle index are kept per slot beside the records, the way the
// sorter keeps its values: they belong to the list's order, not to the file, so they stay
// with their record through edits, re-reads and moves, and go when it is removed.
class TRecordList {
public:
    TRecordList() = default;
    TRecordList(const TRecordList& other)
        : fRecords(other.fRecords), fOrder(other.fOrder), fLabels(other.fLabels) {}
    TRecordList& operator=(const TRecordList& other) {
        if (this != &other) {
            fRecords = other.fRecords;
            fOrder = other.fOrder;
            fLabels = other.fLabels;
            changedAll();
        }
        return *this;
    }
    TRecordList(TRecordList&&) = default;
    TRecordList& operator=(TRecordList&&) = default;

    int Count() const { return int(fRecords.size()); }
    bool IsEmpty() const { return fRecords.empty(); }
    const TMetaData& At(int index) const { return fRecords[slotOf(index)]; }
    TMetaData& operator[](int index) {
        const size_t slot = slotOf(index);
        if (slot < fStamps.size()) fStamps[slot] = ++fClock;
        return fRecords[slot];
    }
    const TMetaData& operator[](int index) const { return At(index); }

    // The labels the last grouping gave the record at a position (see ListSort.h): the group
    // it is shown under and the group's second label (empty for most columns). Empty until
    // a grouping, and after a shuffle.
    const QString& GroupLabel(int index) const { return labelsOf(slotOf(index)).Group; }
    const QString& SubLabel(int index) const { return labelsOf(slotOf(index)).Sub; }
    void SetGroupLabels(int index, QString group, QString sub) {
        TLabels& l = labelsAt(slotOf(index));
        l.Group = std::move(group);
        l.Sub = std::move(sub);
    }
    // The index the last shuffle gave the record at a position, 0..99; -1 before any.
    int ShuffleIndex(int index) const { return labelsOf(slotOf(index)).Shuffle; }

    // The records in list order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TMetaData;
        using difference_type = std::ptrdiff_t;
        using pointer = const TMetaData*;
        using reference = const TMetaData&;
        const_iterator(const TRecordList* list, int index) : fList(list), fIndex(index) {}
        reference operator*() const { return fList->At(fIndex); }
        pointer operator->() const { return &fList->At(fIndex); }
        const_iterator& operator++() {
            ++fIndex;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator old = *this;
            ++fIndex;
            return old;
        }
        bool operator==(const const_iterator& o) const { return fIndex == o.fIndex; }
        bool operator!=(const const_iterator& o) const { return fIndex != o.fIndex; }

    private:
        const TRecordList* fList;
        int fIndex;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, Count()}; }

    void Clear() {
        fRecords.clear();
        fOrder.clear();
        fLabels.clear();
        changedAll();
    }
    void Reserve(int count) {
        fRecords.reserve(size_t(count));
        fLabels.reserve(size_t(count));
    }
    // A new record comes without labels.
    void Append(TMetaData record) {
        if (!fOrder.empty()) fOrder.push_back(int(fRecords.size()));
        fRecords.push_back(std::move(record));
        fLabels.resize(fRecords.size());
        changedAll();
    }
    // Adds a placeholder for a path (only Name set).
    void AppendPlaceholder(const QString& path);
    void RemoveAt(int index) {
        putInOrder();
        std::vector<TLabels>& labels = slotLabels();
        fRecords.erase(fRecords.begin() + index);
        labels.erase(labels.begin() + index);
        changedAll();
    }
    // Removes the records at these positions (others are ignored); the rest keep their order.
    void RemoveAll(const QSet<int>& indices);

    // Position of the record with this exact Name; -1 when none.
    int IndexOfName(const QString& name) const;
    // How many records are still placeholders.
    int PlaceholderCount() const;

    // Direct access in list order for the scan readers, which fill distinct slots, and
    // other bulk edits that neither add nor remove records (the labels stay per slot).
    // Puts the stored records into list order first.
    std::vector<TMetaData>& Records() {
        putInOrder();
        changedAll();
        return fRecords;
    }

private:
    friend struct TRecordListAccess;
    struct TLabels {
        QString Group;
        QString Sub;
        qint32 Shuffle = -1;
    };

    size_t slotOf(int index) const { return fOrder.empty() ? size_t(index) : size_t(fOrder[size_t(index)]); }
    const TLabels& labelsOf(size_t slot) const {
        static const TLabels kNone;
        return slot < fLabels.size() ? fLabels[slot] : kNone;
    }
    // The labels of every slot, made when a bulk edit added records behind the list's back.
    std::vector<TLabels>& slotLabels() {
        if (fLabels.size() != fRecords.size()) fLabels.resize(fRecords.size());
        return fLabels;
    }
    TLabels& labelsAt(size_t slot) { return slotLabels()[slot]; }
    void changedAll() {
        ++fEpoch;
        fStamps.clear();
    }
    // Moves the stored records into list order, so positions and slots agree again.
    void putInOrder();

    std::vector<TMetaData> fRecords; // in the order they were added (or last put in order)
    std::vector<int> fOrder;         // position -> slot in fRecords; empty: the same
    std::vector<TLabels> fLabels;    // per slot, beside fRecords
    // Change marks the sorter's values are checked against, per slot: fEpoch counts changes
    // of the whole list, fStamps (empty until a sort sizes it) the last change of each record.
    quint64 fEpoch = 0;
    quint64 fClock = 0;
    std::vector<quint64> fStamps;
    std::shared_ptr<TSortCache> fSortCache;
};

// The list the window owns; other subsystems (export, playlists, playback) read it.
TRecordList& FileList();
