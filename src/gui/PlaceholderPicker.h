#pragma once
// The panel of clickable placeholders beside a pattern box: a click inserts the placeholder at
// the caret of the box (of the boxes it serves, the one that had the focus last). Seven pages
// of up to fifteen (templates/PlaceholderPages.h), chosen with the numbered buttons on top or
// the mouse wheel. Every page with a pattern box makes its own; the slots are made once and
// only change their texts between pages.

#include <QHash>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;

class QToolButton;
class TLanguage;

class TPlaceholderPicker : public QWidget {
    Q_OBJECT
public:
    explicit TPlaceholderPicker(QWidget* parent = nullptr);

    // A box the picker inserts into (a combo box's line edit too). The first one added is
    // the target until another one takes the focus.
    void addTarget(QLineEdit* box);
    QLineEdit* target() const { return fTarget; }

    // The caption above the pages and the captions of the groups ("Tag fields", ...) as the
    // language gives them; empty keeps the built-in ones.
    void setTitle(const QString& title);
    void setGroupCaption(const QString& group, const QString& caption);
    // The title and the captions the language file has.
    void applyLanguage(const TLanguage& lang);

    int pageCount() const;
    int page() const { return fPage; }
    void setPage(int page);

    // The caption of the group the page shown belongs to.
    QString groupText() const;
    // The button of a placeholder on the page shown; null when it is not there.
    QAbstractButton* button(const QString& placeholder) const;
    QAbstractButton* pageButton(int page) const;
    // Inserts at the caret of the target, as a click does.
    void insert(const QString& placeholder);

signals:
    void inserted(const QString& placeholder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void showPage();
    QString groupCaption(int page) const;

    QLabel* fTitle = nullptr;
    QLabel* fGroup = nullptr; // the caption of the page's group
    QButtonGroup* fPages = nullptr;
    QList<QToolButton*> fSlots;
    QList<QPointer<QLineEdit>> fTargets;
    QPointer<QLineEdit> fTarget;
    QHash<QString, QString> fCaptions;
    int fPage = 0;
    int fWheel = 0; // wheel angle not yet turned into a page step
};
