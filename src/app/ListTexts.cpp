/*
 * Turns scan reports, counts, column lists and language details into the strings the window shows,
 * each by looking up a language key and filling its placeholders. Column captions come from the
 * language, with the built-in caption where a text is empty, and GroupTexts and FindScopeText
 * build on them. Folder paths lose their trailing slashes before they are shown. The About text is
 * HTML in which every language-supplied part is escaped.
 */
#include "app/ListTexts.h"

#include "app/ColumnLayout.h"
#include "app/Language.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"

#include <QDir>
#include <algorithm>

namespace {
QString lastSeparatorOff(const QString& folder) {
    QString f = folder;
    while (f.size() > 1 && f.endsWith(QLatin1Char('/'))) f.chop(1);
    return f;
}
} // namespace

QString FolderProblemText(const TLanguage& lang, const TScanReport& report, const QString& folder) {
    const QString shown = lastSeparatorOff(folder);
    switch (report.Problem) {
    case TScanReport::TProblem::None:
        return {};
    case TScanReport::TProblem::Missing:
        return lang.format(QStringLiteral("msg_folder_missing"), {shown});
    case TScanReport::TProblem::NotAFolder:
        return lang.format(QStringLiteral("msg_folder_notdir"), {shown});
    case TScanReport::TProblem::Unreadable:
        return lang.format(QStringLiteral("msg_folder_unreadable"), {shown});
    }
    // Reached only for a value outside the enum's listed cases.
    return {};
}

QString EmptyListText(const TLanguage& lang, const TScanReport& report, const QString& folder) {
    // A folder problem takes precedence over every count.
    if (report.Problem != TScanReport::TProblem::None) return FolderProblemText(lang, report, folder);
    // When music was found the list is not empty, so no text is needed even if files were skipped.
    if (report.Found > 0) return {};
    QString text = lang.text(QStringLiteral("str_nomusic"));
    const QString note = ScanNoteText(lang, report);
    if (!note.isEmpty()) text += QLatin1Char('\n') + note;
    return text;
}

QString ScanNoteText(const TLanguage& lang, const TScanReport& report) {
    QStringList parts;
    if (report.Skipped > 0) parts << lang.format(QStringLiteral("str_skipcount"), {report.Skipped});
    if (report.Unreadable > 0) parts << lang.format(QStringLiteral("str_unreadcount"), {report.Unreadable});
    return parts.join(QStringLiteral(", "));
}

QString LeftOutText(const TLanguage& lang, const TScanReport& report) {
    QStringList lines;
    if (report.Skipped > 0) {
        lines << lang.text(QStringLiteral("dlg_skipped_lbl"));
        lines << report.SkippedKindsText(lang.text(QStringLiteral("str_noext")));
        lines << QString();
        lines << report.SkippedNames;
        // Only a sample of names is stored. With 368 skipped and 100 names, the extra line reports
        // 268 more.
        if (report.Skipped > report.SkippedNames.size())
            lines << lang.format(QStringLiteral("str_more"), {report.Skipped - report.SkippedNames.size()});
    }
    if (report.Unreadable > 0) {
        if (!lines.isEmpty()) lines << QString();
        lines << lang.text(QStringLiteral("dlg_skipped_unread"));
        lines << report.UnreadableFolders;
        if (report.Unreadable > report.UnreadableFolders.size())
            lines << lang.format(QStringLiteral("str_more"),
                                 {report.Unreadable - report.UnreadableFolders.size()});
    }
    return lines.join(QLatin1Char('\n'));
}

QString FindCountText(const TLanguage& lang, int shown, int total) {
    return lang.format(QStringLiteral("str_findcount"), {shown, total});
}

QString FindScopeText(const TLanguage& lang, const QList<int>& columns) {
    const QStringList captions = ColumnCaptions(lang);
    QStringList names;
    for (int c : columns)
        if (c != lcFilename && c >= 0 && c < captions.size()) names << captions[c];
    return lang.format(QStringLiteral("str_findscope"), {names.join(QStringLiteral(", "))});
}

QString DuplicatesCountText(const TLanguage& lang, const TGroupCount& count) {
    return lang.format(QStringLiteral("str_dupcount"), {count.Groups, count.Files});
}

QStringList ColumnCaptions(const TLanguage& lang) {
    QStringList captions;
    // Captions are indexed by column number, so other code can look one up with
    // captions.value(column).
    for (int c = 0; c < kColumnCount; ++c) {
        const QString text = lang.text(FileListCaptionKey(c));
        captions << (text.isEmpty() ? ColumnCaption(c) : text);
    }
    return captions;
}

TGroupTexts GroupTexts(const TLanguage& lang) {
    TGroupTexts texts;
    const QStringList captions = ColumnCaptions(lang);
    for (int c = 0; c < kColumnCount; ++c) {
        // Album and path have dedicated texts. Every other column fills str_grp_empty with its
        // lowercased caption.
        if (c == lcAlbum)
            texts.EmptyLabels << lang.text(QStringLiteral("str_grp_noalbum"));
        else if (c == lcPath)
            texts.EmptyLabels << lang.text(QStringLiteral("str_grp_thisfolder"));
        else
            texts.EmptyLabels << lang.format(QStringLiteral("str_grp_empty"), {captions[c].toLower()});
    }
    texts.Various = lang.text(QStringLiteral("str_grp_various"));
    return texts;
}

QString WindowTitle(const QString& folder, const QString& homeFolder) {
    const QString name = QStringLiteral("Vellumtone");
    QString shown = lastSeparatorOff(folder);
    if (shown.isEmpty()) return name;
    const QString home = lastSeparatorOff(homeFolder);
    // A home of "/" is not shortened, since every path would match it. The '/' after the home
    // prefix stops "/home/ab" from matching a home of "/home/a". For example, home "/home/u" with
    // "/home/u/Music/" shows "~/Music".
    if (!home.isEmpty() && home != QLatin1String("/") &&
        (shown == home || shown.startsWith(home + QLatin1Char('/'))))
        shown = QLatin1Char('~') + shown.mid(home.size());
    return shown + QStringLiteral(" — ") + name;
}

QString AboutText(const TLanguage& lang, const QString& version) {
    QString text = QStringLiteral("<p><b>Vellumtone</b><br>") +
                   lang.format(QStringLiteral("dlg_about_version"), {version}).toHtmlEscaped() +
                   QStringLiteral("</p><p>") + lang.text(QStringLiteral("dlg_about_desc")).toHtmlEscaped() +
                   QStringLiteral("</p>");
    // English is the program's own text; a translation names who made it.
    if (lang.name() != TLanguage::FallbackName()) {
        QStringList credit;
        for (const QString& part : {lang.authorName(), lang.authorMail(), lang.authorWww()})
            if (!part.isEmpty()) credit << part;
        // The local label can be empty, which leaves a leading blank that the trim below removes.
        QString line = lang.localLabel();
        if (!credit.isEmpty())
            line += QLatin1Char(' ') +
                    lang.format(QStringLiteral("dlg_about_translation"), {credit.join(QStringLiteral(", "))});
        if (!lang.versionLabel().isEmpty()) line += QStringLiteral(" — ") + lang.versionLabel();
        // The paragraph is added only when some label, credit or age text exists.
        if (!line.trimmed().isEmpty())
            text += QStringLiteral("<p>") + line.trimmed().toHtmlEscaped() + QStringLiteral("</p>");
    }
    return text;
}
