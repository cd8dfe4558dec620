#pragma once
// The field catalogue: one row per record key the program knows by name, saying everything
// the rest of the code attaches to that key - whether it is offered where a field is picked,
// the file-list column and the tag-editor box that show it, the total it pairs with, and the
// native key each tag container stores it under. The containers' key tables, the file list,
// the tag editor, the templates and the CLI's output take these facts from here, so a key
// reads and writes the same everywhere; and a key's text, wherever a person sees or edits it,
// comes from FieldText().

#include "model/MetaData.h"

#include <QAnyStringView>
#include <QList>
#include <QString>
#include <QStringList>

// Where each container keeps a key. Null: the container has no item of its own for the key
// and stores it the way it stores any key (an ID3v2 TXXX frame described by the key, an APE
// item, Vorbis comment, ASF attribute or iTunes free-form item of the key's own name).
struct TNativeKeys {
    const char* Id3v24 = nullptr; // frame ID in a version 2.4 tag
    const char* Id3v23 = nullptr; // ... 2.3
    const char* Id3v22 = nullptr; // ... 2.2
    const char* Ape = nullptr;    // item key written (read in any case)
    const char* Vorbis = nullptr; // comment name written (the album artist's is a setting)
    const char* Mp4 = nullptr;    // atom type, or "----:NAME" for an iTunes free-form item
    const char* Asf = nullptr;    // attribute or Content Description name
};

struct TFieldRow {
    const char* Key;
    // In the list of keys offered wherever a field is picked (FieldKeys()).
    bool Offered = false;
    // The file-list column that shows it (-1: none), and the column's caption.
    int ListColumn = -1;
    const char* ListCaption = nullptr;
    // The tag editor's box: its place among the boxes (1 first, 0 none), caption, lines.
    int EditorBox = 0;
    const char* BoxCaption = nullptr;
    bool MultiLine = false;
    // The key of the total this number is shown with ("3/12"): TOTALTRACKS for TRACK.
    const char* TotalKey = nullptr;
    TNativeKeys Native = {};
};

namespace FieldCatalogue {

// Every row: first the offered keys in the order they are offered, then the others.
const QList<TFieldRow>& Rows();
// The row of a key (any case); null for keys the catalogue does not name.
const TFieldRow* Find(QAnyStringView key);
// The offered keys, in order.
const QStringList& OfferedKeys();
// The row shown in a file-list column; null for columns that show no field.
const TFieldRow* ForColumn(int column);
// The rows with an editor box, in the order of the boxes.
QList<const TFieldRow*> EditorRows();
// The key whose total this key is (TRACK for TOTALTRACKS); empty when it is none.
QString NumberKeyOf(QAnyStringView totalKey);

} // namespace FieldCatalogue

// Keys compare without case (ASCII quickly, other text as Qt folds it).
bool SameFieldKey(QStringView a, QStringView b);

// A key's text as a person sees and edits it, in the list, the editor's boxes, templates and
// text output: all its values joined by "; " (one value as it is). Editing that text and
// leaving it unchanged must change nothing, so every place shows this same text.
QString FieldText(const TMetaData& record, QStringView key);
// FieldText with the key's total appended ("3/12") when the key pairs with one and the
// record has it.
QString FieldTextWithTotal(const TMetaData& record, QStringView key);
// The separator FieldText puts between values.
inline constexpr QLatin1String kValueSeparator{"; "};
