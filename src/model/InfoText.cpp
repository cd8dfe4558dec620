/*
 * Builds the two-line info text from the words a format supplies. InfoHead gives the first line
 * from size, duration and HeadTail, and '\r' separates it from the line with name, sample rate,
 * channels, bit rate and Tail.
 */
#include "model/InfoText.h"

QString InfoText(qint64 fileSize, const TAudioProperties& p, const TInfoWords& words) {
    return InfoHead(fileSize, p.LengthMs, words.HeadTail) + QLatin1Char('\r') + words.Name +
           QStringLiteral("  ") + QString::number(p.SampleRate) + QStringLiteral(" Hz  ") + words.Channels +
           QStringLiteral("  ") + QString::number(p.BitrateKbps) + QStringLiteral(" kbps") + words.Tail;
}

QString ChannelWords(int channels) {
    return QStringLiteral("Channels: ") + QString::number(channels);
}

QString RatioWords(double percent) {
    return QStringLiteral("  Ratio: ") + QString::asprintf("%.2f", percent) + QLatin1Char('%');
}
