#pragma once
// A quick 64-bit hash of a few bytes, eight at a time, for tables of this process's own
// (paths, short texts). A table whose keys come from outside (file names) passes a seed
// picked at random, so that no set of names collides in every process.

#include <QtGlobal>
#include <cstring>

inline quint64 QuickHash(const char* bytes, size_t size, quint64 seed = 0) {
    quint64 h = (0x9E3779B97F4A7C15ull ^ seed) + size;
    for (; size >= 8; size -= 8, bytes += 8) {
        quint64 word;
        std::memcpy(&word, bytes, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (size) {
        quint64 word = 0;
        std::memcpy(&word, bytes, size);
        h = (h ^ word) * 0xC4CEB9FE1A85EC53ull;
    }
    return h ^ (h >> 29);
}
