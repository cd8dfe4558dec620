#pragma once
// Small text forms that templates and the features built on them share.

#include <QString>

// The number of non-overlapping occurrences of sub in text (case-sensitive); 0 for an empty sub.
int CountOccurrences(const QString& sub, const QString& text);

// A date (days since 1899-12-30, fraction = time of day) as "Tue, 5 Jun 2012 14:03:09": English
// day and month names whatever the locale, no time zone. Touches no locale state, so any
// thread may call it. Empty for a date outside the calendar.
QString FormatRfcDate(double days);
