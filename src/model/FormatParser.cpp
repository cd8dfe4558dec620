/*
 * Builds the common first line of info texts and gives the default refusal for formats without a
 * tag of their own.
 */
#include "model/FormatParser.h"

#include "model/DisplayFormat.h"

QString InfoHead(qint64 fileSize, qint64 lengthMs, const QString& tail) {
    // The length is capped to INT32_MAX for FormatDuration; the seconds count comes from integer
    // division, so 61999 ms shows "61 sec.".
    return FormatSize(fileSize) + QLatin1Char(' ') +
           FormatDuration(qint32(qMin<qint64>(lengthMs, INT32_MAX))) + QStringLiteral(" (") +
           QString::number(lengthMs / 1000) + QStringLiteral(" sec.)") + tail;
}

bool TFormatParser::WriteOwnTag(TFileRewrite&, qint64, qint64, QString* why) const {
    if (why) *why = QStringLiteral("This format has no tag of its own");
    return false;
}
