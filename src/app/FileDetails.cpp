/*
 * Builds what the details view of one record shows: up to three titled sections of label and value
 * rows, for the file, its tags and its audio. Labels come from the language's column captions, so
 * they match the list's headers, and the modified and audio values reuse the list's own cell text.
 * A placeholder record stops after the file section.
 */
#include "app/FileDetails.h"

#include "app/Language.h"
#include "app/ListTexts.h"
#include "filelist/ListColumns.h"
#include "model/DisplayFormat.h"
#include "model/FieldCatalogue.h"
#include "model/FieldKeys.h"

#include <QLocale>

namespace {
// The caption of the column that shows a field, else the field's key.
QString fieldLabel(const QString& key, const QStringList& captions) {
    const TFieldRow* row = FieldCatalogue::Find(key);
    // With no catalogue row, or a row with a negative list column, the raw key becomes the label.
    return row && row->ListColumn >= 0 ? captions.value(row->ListColumn) : key;
}
} // namespace

QList<TDetailSection> FileDetails(const TLanguage& lang, const TMetaData& r) {
    const QStringList captions = ColumnCaptions(lang);
    QList<TDetailSection> sections;

    TDetailSection file;
    file.Title = lang.text(QStringLiteral("dlg_details_file"));
    file.Rows << TDetailRow{captions.value(lcFilename), FileNamePart(r.Name)}
              << TDetailRow{captions.value(lcPath), FolderPart(r.Name)};
    if (!r.Placeholder) {
        // A negative size is left out. A known size shows FormatSize's text and then the exact
        // byte count, grouped by the default locale, for example " (1,536 B)".
        if (r.Size >= 0)
            file.Rows << TDetailRow{captions.value(lcFileSize), FormatSize(r.Size) + QStringLiteral(" (") +
                                                                    QLocale().toString(r.Size) +
                                                                    QStringLiteral(" B)")};
        file.Rows << TDetailRow{captions.value(lcModified), CellText(r, lcModified).trimmed()}
                  << TDetailRow{captions.value(lcTag), r.Tagver};
    }
    sections << file;
    // A placeholder has not been read, so there are no tags, pictures or audio to list.
    if (r.Placeholder) return sections;

    TDetailSection tags;
    tags.Title = lang.text(QStringLiteral("dlg_details_tags"));
    for (const QString& key : r.Keys()) {
        // The picture summary gets its own row below; totals go with their numbers.
        if (key == FieldKey::kCover || !FieldCatalogue::NumberKeyOf(key).isEmpty()) continue;
        // FieldTextWithTotal already carries the total, which is why total keys are skipped above.
        tags.Rows << TDetailRow{fieldLabel(key, captions), FieldTextWithTotal(r, key)};
    }
    for (const TEmbeddedArt& art : r.Pictures) {
        QString value = art.GetType() + QStringLiteral(", ") + art.MIME + QStringLiteral(", ") +
                        FormatSize(art.GetSize());
        if (!art.Description.isEmpty()) value += QStringLiteral(", ") + art.Description;
        tags.Rows << TDetailRow{lang.text(QStringLiteral("str_field_Picture")), value};
    }
    // The stored picture summary is shown only when no picture was decoded, so the same picture is
    // not listed twice.
    if (r.Pictures.isEmpty() && !r.PicParam.isEmpty())
        tags.Rows << TDetailRow{lang.text(QStringLiteral("str_field_Picture")), r.PicParam};
    sections << tags;

    TDetailSection audio;
    audio.Title = lang.text(QStringLiteral("dlg_details_audio"));
    for (int column : {int(lcKind), int(lcLength), int(lcBitRate), int(lcSamplerate), int(lcMode)})
        audio.Rows << TDetailRow{captions.value(column), CellText(r, column).trimmed()};
    QString info = r.Info;
    // CRLF is turned into LF before lone CRs are, so "\r\n" does not become two breaks. Empty
    // lines are then dropped, and each remaining line is an unlabelled row.
    info.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    info.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : info.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        audio.Rows << TDetailRow{QString(), line.trimmed()};
    sections << audio;
    return sections;
}
