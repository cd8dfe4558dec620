#pragma once
// Text and JSON forms of a record for the command line.

#include "model/MetaData.h"

#include <QString>
#include <QStringList>

// One JSON object on one line; error and notes are added when not empty. A field with one
// value is a string, one with several an array of strings.
QString RecordToJson(const TMetaData& record, const QString& error = {}, const QStringList& notes = {});
// The record's fields as one JSON object, in the record's order.
QString FieldsToJson(const TMetaData& record);
// A human-readable block of lines.
QString RecordToText(const TMetaData& record);
// A JSON string literal for a text.
QString JsonString(const QString& text);
