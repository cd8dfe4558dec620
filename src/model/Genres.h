#pragma once
// The genre list shared by ID3v1 genre numbers, ID3v2 "(n)" genres and MP4 `gnre` items.

#include <QString>
#include <QStringList>

// The 148 genre names, index 0..147.
const QStringList& GenreList();
// Name of a genre number; empty when out of range.
QString GenreName(int index);
