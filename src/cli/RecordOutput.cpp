/*
 * Turns a metadata record into the command line's two output forms: a single-line JSON object and
 * an indented block of text. JsonString quotes and escapes every string that goes into JSON,
 * FieldsToJson builds the object of tag fields, and RecordToJson joins a fixed list of members in
 * a fixed order. RecordToJson puts error and notes last and leaves each out when it is empty.
 * RecordToText writes display names and a dash for a missing kind, size or date.
 */
#include "cli/RecordOutput.h"

#include "model/DisplayFormat.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

// Only the quote, the backslash, control characters and lone surrogates are escaped; all other
// characters, non-ASCII included, are copied as they are and left to the output stream to encode.
QString JsonString(const QString& text) {
    QString out;
    // Room for the text and both quotes; escapes can grow it past this.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Half of a surrogate pair alone is how a file name keeps a byte that is not UTF-8;
        // written as an escape it stays valid JSON and decodes back to the same name.
        if (c.isSurrogate()) {
            // A valid pair is a high surrogate followed by a low one; a low surrogate first, or a
            // high one at the end of the text, counts as lone.
            const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
            if (pair) {
                out += c;
                // Both halves are copied and i moves past the low one, so the loop does not look
                // at it again.
                out += text.at(++i);
            } else {
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            }
            continue;
        }
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString FieldsToJson(const TMetaData& r) {
    // A key with several values (repeated comments, ID3v2.4 lists) gives an array of them.
    QStringList fields;
    for (const QString& key : r.Keys()) {
        const QStringList values = r.Values(key);
        QStringList texts;
        for (const QString& v : values) texts << JsonString(v);
        // Exactly one value gives a bare string; two values "a" and "b" give ["a","b"], and a key
        // with no values gives [] because the size is not 1.
        fields << JsonString(key) + QLatin1Char(':') +
                      (texts.size() == 1
                           ? texts.first()
                           : QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    // A record without fields gives {}.
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

namespace {
QString dateText(const TMetaData& r) {
    // The record's Date is a day count; when DaysToDateTime cannot make a valid date, the empty
    // result becomes null in JSON and "-" in text.
    const QDateTime dt = DaysToDateTime(r.Date);
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}
} // namespace

QString RecordToJson(const TMetaData& r, const QString& error, const QStringList& notes) {
    QStringList parts;
    // The key is quoted like any other string, while json must already be valid JSON text, since
    // it is added as it is.
    auto add = [&parts](const char* key, const QString& json) {
        parts << JsonString(QString::fromLatin1(key)) + QLatin1Char(':') + json;
    };
    add("path", JsonString(r.Name));
    // An empty Kind falls back to the kind derived from the file name.
    add("kind", JsonString(r.Kind.isEmpty() ? FileKind(r.Name) : r.Kind));
    // A failed record's size of -1 is written as the number -1.
    add("size", QString::number(r.Size));
    const QString date = dateText(r);
    add("date", date.isEmpty() ? QStringLiteral("null") : JsonString(date));
    add("tagver", JsonString(r.Tagver));
    // Always three strings, taken from TagList indexes 0 to 2.
    add("taglist", QStringLiteral("[%1,%2,%3]")
                       .arg(JsonString(r.TagList[0]), JsonString(r.TagList[1]), JsonString(r.TagList[2])));
    add("fields", FieldsToJson(r));
    QStringList pictures;
    for (const TEmbeddedArt& p : r.Pictures)
        pictures << QStringLiteral("{\"type\":%1,\"mime\":%2,\"description\":%3,\"size\":%4}")
                        .arg(QString::number(p.PType), JsonString(p.MIME), JsonString(p.Description),
                             QString::number(p.GetSize()));
    add("pictures", QLatin1Char('[') + pictures.join(QLatin1Char(',')) + QLatin1Char(']'));
    add("time_ms", QString::number(r.Time));
    add("bitrate", QString::number(r.Bitrate));
    // Any Vbr text that is not blank counts as true.
    add("vbr", r.Vbr.trimmed().isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
    add("samplerate", QString::number(r.Samplerate));
    add("mode", JsonString(r.Mode));
    add("codec", JsonString(r.Codec));
    add("profile", JsonString(r.Profile));
    add("info", JsonString(r.Info));
    if (!error.isEmpty()) add("error", JsonString(error));
    if (!notes.isEmpty()) {
        QStringList texts;
        for (const QString& n : notes) texts << JsonString(n);
        add("notes", QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    // The members are joined with commas and no spaces; with newlines escaped by JsonString, the
    // object stays on one line.
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString RecordToText(const TMetaData& r) {
    QStringList lines;
    lines << DisplayName(r.Name);
    const QString kind = r.Kind.isEmpty() ? FileKind(r.Name) : r.Kind;
    const QString date = dateText(r);
    lines << QStringLiteral("  kind: %1  size: %2  modified: %3")
                 .arg(kind.isEmpty() ? QStringLiteral("-") : kind,
                      r.Size < 0 ? QStringLiteral("-") : FormatSize(r.Size),
                      date.isEmpty() ? QStringLiteral("-") : date);
    lines << QStringLiteral("  tags: %1").arg(r.Tagver.isEmpty() ? QStringLiteral("none") : r.Tagver);
    // The audio line appears only when there is a duration or a sample rate; the Vbr text is
    // written directly in front of the bitrate number, with no space.
    if (r.Time > 0 || r.Samplerate > 0)
        lines << QStringLiteral("  audio: %1  %2%3 kbps  %4 Hz  %5  %6")
                     .arg(FormatDuration(qint32(r.Time)), r.Vbr, QString::number(r.Bitrate),
                          QString::number(r.Samplerate), r.Mode, r.Codec);
    if (!r.Profile.isEmpty()) lines << QStringLiteral("  profile: %1").arg(r.Profile);
    for (const TTagField& f : r.Fields) {
        QString value = f.value;
        // Carriage returns and line feeds in values are written as \r and \n, so each field stays
        // on a single line.
        value.replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        lines << QStringLiteral("  %1=%2").arg(f.id, value);
    }
    for (const TEmbeddedArt& p : r.Pictures)
        lines << QStringLiteral("  picture: %1, %2, %3 bytes, \"%4\"")
                     .arg(p.GetType(), p.MIME, QString::number(p.GetSize()), p.Description);
    return lines.join(QLatin1Char('\n'));
}
