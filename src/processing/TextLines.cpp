#include "processing/TextLines.h"

#include "model/CodePages.h"
#include "model/NativeName.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>

namespace {
QStringList SplitLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    // A final line end does not start another line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool DecodeStrict(QStringConverter::Encoding encoding, const QByteArray& bytes, QString& out) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

TTextLines DecodeTextLines(const QByteArray& bytes) {
    TTextLines result;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        DecodeStrict(QStringConverter::Utf8, bytes.mid(3), text);
        result.Encoding = QStringLiteral("UTF-8 with BOM");
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        DecodeStrict(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, bytes.mid(2), text);
        result.Encoding = little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
    } else if (bytes.contains('\0')) {
        result.Problem = QStringLiteral("not a text file (it holds NUL bytes)");
        return result;
    } else if (DecodeStrict(QStringConverter::Utf8, bytes, text)) {
        result.Encoding = QStringLiteral("UTF-8");
    } else {
        text = DecodeAnsi(bytes);
        result.Encoding = CodePageName(AnsiCodePage());
    }
    if (text.contains(QChar(0))) {
        result.Problem = QStringLiteral("not a text file (it holds NUL characters)");
        return result;
    }
    result.Lines = SplitLines(text);
    return result;
}

TTextLines ReadTextLines(const QString& path, qint64 maxBytes) {
    TTextLines result;
    QFile file;
    if (!OpenNative(file, path, QIODevice::ReadOnly)) {
        result.Problem = QStringLiteral("cannot open: %1").arg(SystemErrorText(errno));
        return result;
    }
    if (file.size() > maxBytes) {
        result.Problem =
            QStringLiteral("too large (%1 bytes; at most %2 are read)").arg(file.size()).arg(maxBytes);
        return result;
    }
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        result.Problem = QStringLiteral("too large (at most %1 bytes are read)").arg(maxBytes);
        return result;
    }
    return DecodeTextLines(bytes);
}
