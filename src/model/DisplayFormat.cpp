#include "model/DisplayFormat.h"

#include "model/MetaData.h"

#include <QDateTime>
#include <QLocale>

namespace {
// printf's "%.Nd": at least `digits` digits, the sign in front. Every record's info text
// holds a duration, and the printf machinery cost more than the rest of the text.
void AppendPadded(QString& out, qint32 value, int digits) {
    if (value < 0) out += QLatin1Char('-');
    const QString n = QString::number(value < 0 ? -qint64(value) : qint64(value));
    for (qsizetype i = n.size(); i < digits; ++i) out += QLatin1Char('0');
    out += n;
}
} // namespace

QString FormatDuration(qint32 milliseconds) {
    const qint32 minutes = (milliseconds % 216000000) / 60000;
    const qint32 seconds = ((milliseconds % 3600000) % 60000) / 1000;
    QString out;
    out.reserve(8);
    AppendPadded(out, minutes, minutes < 100 ? 2 : 3);
    out += QLatin1Char(':');
    AppendPadded(out, seconds, 2);
    return out;
}

QString FormatSize(qint64 bytes) {
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = 1048576;
    constexpr qint64 kGB = 1073741824;
    QLocale locale;
    // Sizes are shown without digit grouping, only with the locale's decimal separator.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (bytes / kGB > 0) return locale.toString(double(bytes) / double(kGB), 'f', 1) + QStringLiteral(" GB");
    if (bytes / kMB > 0) return locale.toString(double(bytes) / double(kMB), 'f', 2) + QStringLiteral(" MB");
    if (bytes / kKB > 0) return locale.toString(double(bytes) / double(kKB), 'f', 0) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

// Qt's long time format carries the time zone, which neither the list nor a file name has
// room for.
QString FormatFileDate(double days) {
    if (days == 0) return {};
    const QDateTime dt = DaysToDateTime(days);
    if (!dt.isValid()) return {};
    const QLocale locale;
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(dt, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormat);
}
