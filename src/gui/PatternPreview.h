#pragma once
// The live preview under a pattern box: what the box's template makes of the focused file,
// refreshed as the box changes and whenever the page says the focused file changed.

#include "templates/Template.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <functional>

class TPatternPreview : public QLabel {
    Q_OBJECT
public:
    // The focused file's record; null when there is none.
    using TRecordSource = std::function<const TMetaData*()>;
    // How the page turns its pattern into text for a record: by default the expansion.
    using TExpander = std::function<QString(const TTemplate&, const TMetaData&, const TTemplateOptions&)>;

    explicit TPatternPreview(QLineEdit* box, QWidget* parent = nullptr);

    void setRecordSource(TRecordSource source);
    void setOptions(const TTemplateOptions& options);
    void setExpander(TExpander expander);

    // The whole text of the preview (the label may show it shortened).
    QString preview() const { return fPreview; }

public slots:
    // Expands again: the focused file or the options changed.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void patternChanged();
    void showText();

    QPointer<QLineEdit> fBox;
    TTemplate fTemplate;
    TTemplateOptions fOptions;
    TRecordSource fSource;
    TExpander fExpander;
    QString fPreview;
};
