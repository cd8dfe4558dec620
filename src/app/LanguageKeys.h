#pragma once
// Every text key of a language file's "data" section, in the order the window loads them.

#include <QStringList>

const QStringList& LanguageKeys();

// Keys this program's window adds after those: messages of the scan, the find box, group
// and duplicate labels, the theme menu, the record cache, the About box and the details of
// a file. A language file without them takes English.lng's texts.
const QStringList& ExtraLanguageKeys();
