#pragma once
// Text and JSON forms of a record for the command line.

#include "model/MetaData.h"

#include <QString>

// One JSON object on one line; error is added when not empty.
QString RecordToJson(const TMetaData& record, const QString& error = {});
// A human-readable block of lines.
QString RecordToText(const TMetaData& record);
// A JSON string literal for a text.
QString JsonString(const QString& text);
