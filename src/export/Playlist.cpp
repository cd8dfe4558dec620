/*
 * Turns file-list entries into M3U, M3U8 or PLS text and saves it, and reads playlists back into
 * lists of existing files. PlaylistText builds the whole text as one QString, then chooses its
 * bytes: M3U8 in UTF-8, the others in the ANSI code page, or UTF-8 when a name would be lost
 * there. SavePlaylist refuses music targets, drops the playlist's own path from the entries and
 * writes through TOutputFile. ReadPlaylist decodes the bytes, splits them with PlaylistLines and
 * resolves each entry against the playlist's folder. A second, byte-keeping reading of the same
 * lines gives each line number a fallback name.
 */
#include "export/Playlist.h"

#include "export/ExportText.h"
#include "export/OutputFile.h"
#include "model/CodePages.h"
#include "model/InputFile.h"
#include "model/NameCompare.h"
#include "model/NativeName.h"
#include "probe/FileKinds.h"
#include "probe/FileProbe.h"
#include "templates/PathNames.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <sys/stat.h>

namespace {

// C0 controls and DEL only; characters from U+0080 up are never counted here.
bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// A title on one line without control characters (a BEL or ESC in a tag), which no playlist
// holds: each becomes a space.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (isControl(c)) c = QLatin1Char(' ');
    return text;
}

// The path as the playlist writes it: relative when the file is in the playlist's folder,
// below it, or in a sibling folder; absolute otherwise. A name holding control characters
// is written as a file URL, where they are escaped, so that the list stays text.
QString writtenPath(const QString& file, const QString& folder) {
    // Percent-encoding the native bytes, with '/' left as is, turns each control character into
    // %XX, so the entry stays on one line and its exact bytes can be read back.
    if (std::any_of(file.cbegin(), file.cend(), isControl))
        return QStringLiteral("file://") + QString::fromLatin1(NativeName(file).toPercentEncoding("/"));
    const QString relative = RelativePath(file, folder);
    // An unchanged result means there is no relative form. Two leading "../" mean the file is
    // further away than a sibling folder (e.g. "../../x/a.mp3"), so the absolute path is written
    // instead.
    if (relative == file || relative.startsWith(QLatin1String("../../"))) return file;
    return relative;
}

bool existsAsFile(const QString& path) {
    struct stat st {};
    // stat follows links, so a link counts by its target. Anything found that is not a directory
    // counts as a file.
    return ::stat(NativeName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

QString resolve(const QString& entry, const QString& folder) {
    return AbsolutePath(entry.startsWith(QLatin1Char('/')) ? entry : folder + QLatin1Char('/') + entry);
}

} // namespace

bool ParsePlaylistFormat(const QString& text, TPlaylistFormat* format) {
    // Trimmed and lowercased, so " M3U8 " parses as M3u8.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("m3u"))
        *format = TPlaylistFormat::M3u;
    else if (t == QLatin1String("m3u8"))
        *format = TPlaylistFormat::M3u8;
    else if (t == QLatin1String("pls"))
        *format = TPlaylistFormat::Pls;
    else
        return false;
    return true;
}

QString PlaylistExtension(TPlaylistFormat format) {
    switch (format) {
    case TPlaylistFormat::M3u8:
        return QStringLiteral(".m3u8");
    case TPlaylistFormat::Pls:
        return QStringLiteral(".pls");
    case TPlaylistFormat::M3u:
        break;
    }
    return QStringLiteral(".m3u");
}

bool PlaylistFormatOfPath(const QString& path, TPlaylistFormat* format) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the last '/' starts an extension: "/music.d/list" has none.
    if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return false;
    return ParsePlaylistFormat(path.mid(dot + 1), format);
}

QString WithPlaylistExtension(const QString& path, TPlaylistFormat format) {
    const QString ext = PlaylistExtension(format);
    return path.endsWith(ext) ? path : path + ext;
}

TPlaylistEntry PlaylistEntryOf(const TMetaData& record) {
    TPlaylistEntry e;
    e.Path = AbsolutePath(record.Name);
    // Negative times are clamped, so the written length is never below 0.
    e.Milliseconds = std::max<qint64>(0, record.Time);
    e.Artist = record.GetField(QStringLiteral("ARTIST"));
    e.Title = record.GetField(QStringLiteral("TITLE"));
    return e;
}

TPlaylistText PlaylistText(const std::vector<TPlaylistEntry>& entries, TPlaylistFormat format,
                           const QString& playlistPath) {
    TPlaylistText out;
    // section(..., 0, -2) drops the last path element: "/m/lists/a.m3u" gives "/m/lists", then
    // "/m/lists/".
    const QString folder = AbsolutePath(playlistPath).section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
    QString text;
    const bool pls = format == TPlaylistFormat::Pls;
    text += pls ? QLatin1String("[playlist]\n") : QLatin1String("#EXTM3U\n");
    int n = 0;
    for (const TPlaylistEntry& e : entries) {
        // A line break would split the entry over lines, so the entry is skipped with a warning
        // and n, the PLS entry number, is not advanced.
        if (e.Path.contains(QLatin1Char('\n')) || e.Path.contains(QLatin1Char('\r'))) {
            out.Warnings << QStringLiteral(
                                "%1: a name with a line break cannot be written in a playlist; left out")
                                .arg(DisplayName(e.Path));
            continue;
        }
        ++n;
        // Whole seconds, truncated: 61999 ms is written as 61.
        const QString seconds = QString::number(e.Milliseconds / 1000);
        // Artist and title are always joined with " - ", even when one of them is empty.
        const QString title = oneLine(e.Artist) + QLatin1String(" - ") + oneLine(e.Title);
        const QString path = writtenPath(e.Path, folder);
        if (pls) {
            const QString k = QString::number(n);
            text += QLatin1String("File") + k + QLatin1Char('=') + path + QLatin1Char('\n');
            text += QLatin1String("Title") + k + QLatin1Char('=') + title + QLatin1Char('\n');
            text += QLatin1String("Length") + k + QLatin1Char('=') + seconds + QLatin1Char('\n');
        } else {
            text += QLatin1String("#EXTINF:") + seconds + QLatin1Char(',') + title + QLatin1Char('\n');
            text += path + QLatin1Char('\n');
        }
    }
    // n counts only the entries written, so NumberOfEntries matches the FileN lines.
    if (pls) text += QStringLiteral("NumberOfEntries=%1\nVersion=2\n").arg(n);
    if (format == TPlaylistFormat::M3u8) {
        // M3U8 is always UTF-8, made by the same conversion used for native file names.
        out.Bytes = NativeName(text);
        return out;
    }
    // A name flagged by HasRawBytes cannot go into the code page. Otherwise the encoded bytes are
    // decoded again and compared, so any character the code page drops or maps to another one
    // shows up as a difference.
    bool lost = HasRawBytes(text);
    if (!lost) {
        out.Bytes = EncodeAnsi(text);
        lost = DecodeAnsi(out.Bytes) != text;
    }
    if (lost) {
        // The fallback keeps the chosen format and the file's extension; only the bytes become
        // UTF-8.
        out.Bytes = NativeName(text);
        out.Warnings << QStringLiteral(
                            "Some names have no place in the code page %1; the playlist is written in UTF-8 "
                            "(the .m3u8 form) so that every entry still finds its file")
                            .arg(CodePageName(AnsiCodePage()));
    }
    return out;
}

TPlaylistSave SavePlaylist(const QString& path, const std::vector<TPlaylistEntry>& entries,
                           TPlaylistFormat format,
                           const std::function<bool(int done, int total)>& keepGoing) {
    TPlaylistSave result;
    const QString target = AbsolutePath(path);
    // A link is judged by what it points to: that file is the one written; music by its content.
    const QString lands = ResolvedPath(target);
    // The target and the file it resolves to are both checked by name, and the resolved file by
    // content, before anything is opened.
    if (KindOfPath(target) != nullptr || KindOfPath(lands) != nullptr || HoldsMusic(lands)) {
        result.Error = QStringLiteral("Refused: %1 would overwrite a music file").arg(DisplayName(target));
        return result;
    }
    std::vector<TPlaylistEntry> chosen;
    chosen.reserve(entries.size());
    for (const TPlaylistEntry& e : entries) {
        // done is the number of entries kept so far, not the number looked at. Cancelling returns
        // before any file is touched.
        if (keepGoing && !keepGoing(int(chosen.size()), int(entries.size()))) {
            result.Cancelled = true;
            return result;
        }
        // The playlist never lists itself; the match is exact on the absolute path.
        if (e.Path == target) continue;
        chosen.push_back(e);
    }
    TPlaylistText text = PlaylistText(chosen, format, target);
    result.Warnings = text.Warnings;
    TOutputFile out;
    // The first failing step stops the chain. That step has already aborted, so Error() describes
    // it, and a file created here is removed again.
    if (!out.Open(target) || !out.Write(text.Bytes) || !out.Commit()) result.Error = out.Error();
    return result;
}

std::vector<TPlaylistLine> PlaylistLines(const QString& text, bool isPls) {
    // "File" + digits + "=" (a regular expression would refuse lines holding raw name bytes).
    auto isFileLine = [](const QString& line) {
        if (!line.startsWith(QLatin1String("File"))) return false;
        qsizetype i = 4;
        while (i < line.size() && IsAsciiDigit(line[i])) ++i;
        // i > 4 demands at least one digit, and the last test demands an '=' right after the
        // digits: "File=" and "File12" are not entries, while "File12=" gives an empty one.
        return i > 4 && i < line.size() && line[i] == QLatin1Char('=');
    };
    std::vector<TPlaylistLine> out;
    // Lines are split on LF, and a trailing CR is chopped, so CRLF files read the same. Reported
    // line numbers start at 1.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        if (isFileLine(line)) {
            out.push_back({i + 1, line.mid(line.indexOf(QLatin1Char('=')) + 1)});
            continue;
        }
        // In a PLS file every other line is a title, a length or the trailer.
        if (isPls || line.startsWith(QLatin1Char('#'))) continue;
        // In M3U, a non-blank line not starting with '#' is an entry. A FileN= line counts as an
        // entry in either format.
        out.push_back({i + 1, line});
    }
    return out;
}

TPlaylistRead ReadPlaylist(const QString& path) {
    TPlaylistRead result;
    // 16 MiB, matching the message; a larger file comes back with EFBIG.
    constexpr qint64 kLargest = 16 << 20;
    const TInputFile input = ReadInputFile(path, kLargest);
    if (input.Error == EFBIG) {
        result.Error = QStringLiteral("%1 is not a playlist (larger than 16 MB)").arg(DisplayName(path));
        return result;
    }
    if (!input.Ok()) {
        result.Error = QStringLiteral("Cannot open %1: %2").arg(DisplayName(path), input.Problem);
        return result;
    }
    const QByteArray& bytes = input.Bytes;
    // Either UTF-16 mark allows NUL bytes, which UTF-16 text of ASCII characters is full of.
    // Without a mark, a NUL means binary data.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    if (!utf16 && bytes.contains('\0')) {
        result.Error = QStringLiteral("%1 is not a playlist (it holds binary data)").arg(DisplayName(path));
        return result;
    }
    TPlaylistFormat format = TPlaylistFormat::M3u;
    // The result is ignored: an unknown extension leaves M3u.
    PlaylistFormatOfPath(path, &format);
    QString text;
    // Without a mark, the lines are also read as UTF-8 that keeps bytes which are not UTF-8:
    // a name written that way (a file name that is not UTF-8) finds its file through it.
    QString asBytes;
    if (utf16 || bytes.startsWith("\xEF\xBB\xBF")) {
        text = DecodeTextFile(bytes);
    } else {
        asBytes = NameFromNative(bytes);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            // Mostly UTF-8 (some characters beyond ASCII decode), or the ANSI code page.
            const bool someUtf8 = std::any_of(asBytes.cbegin(), asBytes.cend(), [](QChar c) {
                // Characters U+DC80..U+DCFF are left out, so only other characters from U+0080 up
                // count as decoded UTF-8.
                return c.unicode() >= 0x80 && !(c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF);
            });
            // An .m3u8 path, or any such character, keeps the byte-keeping reading. Otherwise the
            // whole file is read in the ANSI code page.
            text = format == TPlaylistFormat::M3u8 || someUtf8 ? asBytes : DecodeAnsi(bytes);
        }
    }
    // Control characters other than line ends and tabs do not occur in any playlist.
    int controls = 0;
    // Checked after decoding, so the NULs of UTF-16 text are never counted. A single other C0
    // control rejects the whole file.
    for (const QChar c : text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t'))
            ++controls;
    if (controls > 0) {
        result.Error = QStringLiteral("%1 is not a playlist (it holds binary data)").arg(DisplayName(path));
        return result;
    }
    const bool isPls = format == TPlaylistFormat::Pls ||
                       text.trimmed().startsWith(QLatin1String("[playlist]"), Qt::CaseInsensitive);
    const QString folder = AbsolutePath(path).section(QLatin1Char('/'), 0, -2);
    QHash<int, QString> byteLines;
    // Filled only when the byte-keeping reading differs from text. It maps a line number to that
    // line's entry in the other reading.
    if (!asBytes.isEmpty() && asBytes != text)
        for (const TPlaylistLine& line : PlaylistLines(asBytes, isPls))
            byteLines.insert(line.Line, line.Text);
    for (const TPlaylistLine& line : PlaylistLines(text, isPls)) {
        QString entry = line.Text.trimmed();
        QString why;
        if (entry.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            const QUrl url = QUrl::fromEncoded(entry.toUtf8());
            if (!url.isValid() || (!url.host().isEmpty() && url.host() != QLatin1String("localhost")))
                why = QStringLiteral("not a file of this computer");
            else
                entry =
                    NameFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8()));
        } else if (entry.contains(QLatin1String("://"))) {
            why = QStringLiteral("not a local file");
        } else if (!entry.contains(QLatin1Char('/')) && entry.contains(QLatin1Char('\\'))) {
            // A path with '\' and no '/' uses the other separator. "C:\x" with a drive letter is
            // refused; "Music\a.mp3" becomes "Music/a.mp3".
            if (entry.size() > 1 && entry[1] == QLatin1Char(':'))
                why = QStringLiteral("a path of another system");
            else
                entry.replace(QLatin1Char('\\'), QLatin1Char('/'));
        }
        if (why.isEmpty()) {
            const QString absolute = resolve(entry, folder);
            if (existsAsFile(absolute)) {
                result.Files << absolute;
                continue;
            }
            // A second chance: the same line from the byte-keeping reading, resolved against the
            // same folder.
            const QString other = byteLines.value(line.Line);
            if (!other.isEmpty() && existsAsFile(resolve(other.trimmed(), folder))) {
                result.Files << resolve(other.trimmed(), folder);
                continue;
            }
            why = QStringLiteral("no such file");
        }
        // The entry is shown as written and trimmed, not as resolved or as converted from a URL.
        result.Missing
            << QStringLiteral("line %1: %2 (%3)").arg(line.Line).arg(DisplayName(line.Text.trimmed()), why);
    }
    return result;
}

int MoveStep(int count, int position, bool up, const std::function<bool(int, int)>& sameGroup) {
    // Both the position and its target must lie in 0..count-1: position 0 moving up, or count-1
    // moving down, gives -1. sameGroup is asked only once both are valid.
    if (position < 0 || position >= count) return -1;
    const int to = up ? position - 1 : position + 1;
    if (to < 0 || to >= count) return -1;
    if (sameGroup && !sameGroup(position, to)) return -1;
    return to;
}
