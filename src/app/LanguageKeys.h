#pragma once
// Every text key of a language file's "data" section, in the order the window loads them.

#include <QStringList>

const QStringList& LanguageKeys();
