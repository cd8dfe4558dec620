/*
 * Counts non-overlapping substrings and turns a fractional day count into a fixed English date
 * text. FormatRfcDate splits the count into whole days and milliseconds of the day, maps the days
 * onto QDate and builds the fields by hand from its own name tables.
 */
#include "templates/TextForms.h"

#include <QDate>
#include <cmath>

int CountOccurrences(const QString& sub, const QString& text) {
    if (sub.isEmpty()) return 0;
    int count = 0;
    // Each search resumes after the end of the last match, so "aa" in "aaaa" counts 2, not 3.
    for (qsizetype at = text.indexOf(sub); at >= 0; at = text.indexOf(sub, at + sub.size())) ++count;
    return count;
}

namespace {
constexpr const char* kDayNames[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr qint64 kMsPerDay = 86400000;

// Only for 0..99: hours, minutes and seconds of one day.
void AppendTwoDigits(QString& out, int value) {
    out += QLatin1Char(char('0' + value / 10));
    out += QLatin1Char(char('0' + value % 10));
}
} // namespace

QString FormatRfcDate(double days) {
    // About 270,000 years either way: far past any file date, well inside qint64 milliseconds.
    if (!std::isfinite(days) || std::fabs(days) > 1e8) return {};
    const qint64 ms = std::llround(days * double(kMsPerDay));
    // Whole days down, so that the time of day is never negative.
    const qint64 day = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    const qint64 msOfDay = ms - day * kMsPerDay;
    const QDate date = QDate(1899, 12, 30).addDays(day);
    if (!date.isValid()) return {};
    const int seconds = int(msOfDay / 1000);
    QString out;
    out.reserve(25);
    // QDate counts Monday as 1.
    out += QLatin1String(kDayNames[date.dayOfWeek() - 1]);
    out += QLatin1String(", ");
    out += QString::number(date.day());
    out += QLatin1Char(' ');
    out += QLatin1String(kMonthNames[date.month() - 1]);
    out += QLatin1Char(' ');
    const QString year = QString::number(date.year());
    if (date.year() > 0)
        for (qsizetype i = year.size(); i < 4; ++i) out += QLatin1Char('0');
    out += year;
    out += QLatin1Char(' ');
    AppendTwoDigits(out, seconds / 3600);
    out += QLatin1Char(':');
    AppendTwoDigits(out, seconds / 60 % 60);
    out += QLatin1Char(':');
    AppendTwoDigits(out, seconds % 60);
    return out;
}
