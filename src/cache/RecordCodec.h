#pragma once
// A record as bytes for the record cache: every member of TMetaData except the pictures,
// the path (the cache's key) and the placeholder flag (a stored record was read).
//
// Layout: a format byte, then the members in a fixed order. Numbers are little-endian,
// counts and string headers are variable-length. A string is 0 for a null string, else
// (length << 1 | wide) + 1 followed by its characters: one byte each when every one is
// below U+0100, else the UTF-16 code units as they are (lone surrogates, which keep the
// bytes of names that are not UTF-8, survive). The last eight bytes are a checksum of all
// before them: a record damaged on disk does not decode.

#include "model/MetaData.h"

#include <QByteArray>

// Bump when the layout changes: older bytes then no longer decode and are read again.
constexpr quint8 kRecordCodecFormat = 2;

QByteArray EncodeRecord(const TMetaData& record);
// Fills record (Name and Pictures are left as they are; Placeholder becomes false). False,
// with record unspecified, when the bytes are not a record of this format. shareTexts: the
// record gets the pooled copies of its short texts, as ShareRecordTexts gives them.
bool DecodeRecord(const QByteArray& bytes, TMetaData& record, bool shareTexts = false);
