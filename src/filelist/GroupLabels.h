#pragma once
// Making a record's group labels for a sort column: an initial, the folder, a field, or a
// class of length, bit rate or size with its explanation. Only filelist includes this.

#include "filelist/SortRules.h"
#include "model/MetaData.h"

#include <QString>

namespace listsort {

// Makes a record's group label and second label by the column's rule into group and sub
// (both cleared first). field: the field the column shows; currentFolder (with trailing
// separator) is taken off a folder label.
void MakeLabels(const TMetaData& r, const TColumnRule& rule, const QString& field,
                const QString& currentFolder, QString& group, QString& sub);

} // namespace listsort
