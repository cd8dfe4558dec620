#pragma once
// The fast sort of the file list by a comparison chain. Only filelist includes this.

#include "filelist/RecordList.h"
#include "filelist/SortRules.h"

#include <QStringView>
#include <vector>

namespace listsort {

// The group labels of every record as ids into their distinct texts, made with the labels
// so the sort need not hash them again.
struct TLabelIds {
    std::vector<int> ids;           // per slot
    std::vector<QStringView> texts; // views of the list's shared label texts
};

// Orders the list by the chain; labels (may be null) must stay alive until it returns.
// Records are ordered one step of the chain at a time: the first step sorts the whole list,
// each later step only the runs the steps before it left tied, so most records never need
// their later (and dearer) keys. Each step turns its values into integers once: texts are
// ranked through collation keys of their distinct values, names under the natural
// comparison become token strings compared element by element.
void SortByChain(TRecordList& list, const TChain& chain, int direction, bool natural,
                 const TLabelIds* labels);

} // namespace listsort
