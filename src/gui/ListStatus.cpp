/*
 * Builds the status line and info panel texts from records and language strings. SelectionTotals
 * adds up the selected records, and StatusText formats those sums with FormatSize and
 * FormatTotalTime.
 */
#include "gui/ListStatus.h"

#include "app/Language.h"
#include "model/DisplayFormat.h"

TSelectionTotals SelectionTotals(const TRecordList& list, const QList<int>& indices) {
    TSelectionTotals totals;
    for (int i : indices) {
        // An index outside the list is skipped, but an index given twice counts twice. Negative
        // sizes and times are taken as zero.
        if (i < 0 || i >= list.Count()) continue;
        const TMetaData& r = list.At(i);
        ++totals.Files;
        totals.Size += qMax<qint64>(r.Size, 0);
        totals.Time += qMax<qint64>(r.Time, 0);
    }
    return totals;
}

QString FormatTotalTime(qint64 milliseconds) {
    // Worked example: 3,725,000 ms is 3725 s, which is 1 h 2 min 5 s and prints "01:02:05";
    // 360,000,000 ms is 100 h and prints "100:00:00"; a negative value prints "00:00:00".
    const qint64 seconds = qMax<qint64>(milliseconds, 0) / 1000;
    const qint64 hours = seconds / 3600;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, hours >= 100 ? 3 : 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString StatusText(const TLanguage& lang, int listCount, const TSelectionTotals& selection) {
    // With no file selected the line shows only the list count.
    if (selection.Files <= 0) return lang.format(QStringLiteral("str_filescount"), {listCount});
    return lang.format(QStringLiteral("str_selcount"), {selection.Files, listCount}) + QStringLiteral(", ") +
           FormatSize(selection.Size) + QStringLiteral(" (") + FormatTotalTime(selection.Time) +
           QLatin1Char(')');
}

QString ScanProgressText(const TLanguage& lang, int done, int percent) {
    return lang.format(QStringLiteral("str_scan"), {done, percent});
}

QString InfoText(const TMetaData& record) {
    if (record.Placeholder) return QString();
    QString text = record.Info;
    // "\r\n" is replaced before the lone '\r', so a Windows line end becomes one newline rather
    // than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.trimmed();
}
