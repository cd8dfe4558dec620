#pragma once
// The file list: the process-wide, ordered list of records the window shows (index =
// position). A record whose _tag is 0 is a placeholder that holds only its path.

#include "model/MetaData.h"

#include <QString>
#include <memory>
#include <vector>

struct TSortCache;
struct TRecordListAccess;

// The sorter keeps values per record between sorts (see ListSort.cpp). Every non-const
// access counts as a change: operator[] marks that record, the others the whole list, so
// a reference obtained through them must not be kept across a sort.
class TRecordList {
public:
    TRecordList() = default;
    TRecordList(const TRecordList& other) : fRecords(other.fRecords) {}
    TRecordList& operator=(const TRecordList& other) {
        if (this != &other) {
            fRecords = other.fRecords;
            changedAll();
        }
        return *this;
    }
    TRecordList(TRecordList&&) = default;
    TRecordList& operator=(TRecordList&&) = default;

    int Count() const { return int(fRecords.size()); }
    bool IsEmpty() const { return fRecords.empty(); }
    const TMetaData& At(int index) const { return fRecords[size_t(index)]; }
    TMetaData& operator[](int index) {
        if (size_t(index) < fStamps.size()) fStamps[size_t(index)] = ++fClock;
        return fRecords[size_t(index)];
    }
    const TMetaData& operator[](int index) const { return fRecords[size_t(index)]; }

    void Clear() {
        fRecords.clear();
        changedAll();
    }
    void Reserve(int count) { fRecords.reserve(size_t(count)); }
    void Append(TMetaData record) {
        fRecords.push_back(std::move(record));
        changedAll();
    }
    // Adds a placeholder for a path (only Name set, _tag 0).
    void AppendPlaceholder(const QString& path);
    void RemoveAt(int index) {
        fRecords.erase(fRecords.begin() + index);
        changedAll();
    }

    // Position of the record with this exact Name; -1 when none.
    int IndexOfName(const QString& name) const;
    // How many records are still placeholders.
    int PlaceholderCount() const;

    // Direct access for the scan readers, which fill distinct slots, and other bulk edits.
    std::vector<TMetaData>& Records() {
        changedAll();
        return fRecords;
    }
    const std::vector<TMetaData>& Records() const { return fRecords; }

private:
    friend struct TRecordListAccess;
    void changedAll() {
        ++fEpoch;
        fStamps.clear();
    }

    std::vector<TMetaData> fRecords;
    // Change marks the sorter's values are checked against: fEpoch counts changes of the
    // whole list, fStamps (empty until a sort sizes it) the last change of each record.
    quint64 fEpoch = 0;
    quint64 fClock = 0;
    std::vector<quint64> fStamps;
    std::shared_ptr<TSortCache> fSortCache;
};

// The list the window owns; other subsystems (export, playlists, playback) read it.
TRecordList& FileList();
