#pragma once
// Which ASF attribute (or Content Description string) holds which record key. The table
// itself, with the conventions it follows, is in AsfKeyTable.cpp.

#include <QString>

struct TAsfKey {
    const char* Key;  // record key
    const char* Name; // attribute name
    quint16 Type;     // value type of a new attribute (0 text, 2 boolean, 3 DWORD, 4 QWORD)
};

class TAsfKeyTable {
public:
    // The entry that writes a record key (case-insensitive); null for keys that become an
    // attribute of their own name.
    static const TAsfKey* ForKey(const QString& key);
    // The entry of an attribute name (case-insensitive); null for names shown as they are.
    static const TAsfKey* ForName(const QString& name);
    // The Content Description string (0 Title .. 4 Rating) a record key goes to; -1 for others.
    static int DescriptionIndex(const QString& key);
    // The string an attribute of that name repeats (mutagen puts further values there); -1.
    static int DescriptionIndexOfName(const QString& name);
    static QString DescriptionKey(int index);
    static QString DescriptionName(int index);
    // The value type of a new attribute of a name outside the table.
    static quint16 TypeOfName(const QString& name);
};
