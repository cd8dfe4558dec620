/*
 * Keeps a label showing the pattern box's template expanded for one record. The box's text is
 * parsed into fTemplate on each change, and refresh expands it for the record the source returns,
 * through the expander if one is set, else through TTemplate::Expand. Setting the source, options
 * or expander each refreshes at once. The full result is kept in fPreview and the tooltip, while
 * the label shows a one-line, middle-elided form that is redone on resize.
 */
#include "gui/PatternPreview.h"

#include <QLineEdit>
#include <QResizeEvent>

TPatternPreview::TPatternPreview(QLineEdit* box, QWidget* parent) : QLabel(parent), fBox(box) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setForegroundRole(QPalette::PlaceholderText);
    // A null box is allowed: the template is then empty and the preview stays blank.
    if (fBox) connect(fBox, &QLineEdit::textChanged, this, &TPatternPreview::patternChanged);
    patternChanged();
}

void TPatternPreview::setRecordSource(TRecordSource source) {
    fSource = std::move(source);
    refresh();
}

void TPatternPreview::setOptions(const TTemplateOptions& options) {
    fOptions = options;
    refresh();
}

void TPatternPreview::setExpander(TExpander expander) {
    fExpander = std::move(expander);
    refresh();
}

void TPatternPreview::patternChanged() {
    // Parsed once per change of the box, not per refresh.
    fTemplate = TTemplate(fBox ? fBox->text() : QString());
    refresh();
}

void TPatternPreview::refresh() {
    const TMetaData* record = fSource ? fSource() : nullptr;
    // With no source, no record or an empty template, the preview is emptied rather than expanded.
    if (!record || fTemplate.IsEmpty())
        fPreview.clear();
    else
        fPreview = fExpander ? fExpander(fTemplate, *record, fOptions) : fTemplate.Expand(*record, fOptions);
    showText();
}

void TPatternPreview::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showText();
}

void TPatternPreview::showText() {
    // One line: line breaks of %_nl% show as a symbol, other control characters as spaces.
    QString line = fPreview;
    // CRLF pairs are replaced first; the character pass below would otherwise turn them into two
    // spaces. Example: "A\r\nB" becomes "A ⏎ B", and a lone "\n" becomes a space.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" \u23CE "));
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    // At least 40 pixels, so a label not yet laid out still elides to something.
    setText(fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(width(), 40)));
    setToolTip(fPreview);
}
