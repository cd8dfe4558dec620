/*
 * Builds a panel of placeholder buttons serving one or more line edits. It has a title, the
 * current group's caption, one numbered button per entry of PlaceholderPages(), and a grid of
 * kPlaceholderPageSize slots. showPage fills the slots from the chosen page, hides the unused ones
 * without letting them give up room, and updates the page buttons' checks and tooltips. A click on
 * a slot inserts its text into fTarget, which the event filter moves to whichever added box last
 * took focus. The page is changed by the numbered buttons, setPage and the mouse wheel.
 */
#include "gui/PlaceholderPicker.h"

#include "app/Language.h"
#include "templates/PlaceholderPages.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Slot s goes to row s / 3, column s % 3; for example, slot 7 lands in row 2, column 1.
constexpr int kColumns = 3;
} // namespace

TPlaceholderPicker::TPlaceholderPicker(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* top = new QHBoxLayout;
    top->setSpacing(1);
    fTitle = new QLabel(tr("Placeholders"), this);
    QFont bold = fTitle->font();
    bold.setBold(true);
    fTitle->setFont(bold);
    top->addWidget(fTitle);
    top->addSpacing(8);
    fGroup = new QLabel(this);
    fGroup->setForegroundRole(QPalette::PlaceholderText);
    top->addWidget(fGroup);
    top->addStretch(1);
    fPages = new QButtonGroup(this);
    // Each page button's id is its page index, which idClicked hands straight to setPage.
    for (int p = 0; p < pageCount(); ++p) {
        auto* button = new QToolButton(this);
        button->setText(QString::number(p + 1));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        fPages->addButton(button, p);
        top->addWidget(button);
    }
    connect(fPages, &QButtonGroup::idClicked, this, &TPlaceholderPicker::setPage);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(0);
    for (int s = 0; s < kPlaceholderPageSize; ++s) {
        auto* slot = new QToolButton(this);
        slot->setAutoRaise(true);
        // The caret stays in the pattern box.
        slot->setFocusPolicy(Qt::NoFocus);
        slot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        slot->setToolButtonStyle(Qt::ToolButtonTextOnly);
        slot->setCursor(Qt::PointingHandCursor);
        // The slot inserts whatever text it holds at click time, so one connection serves every
        // page.
        connect(slot, &QToolButton::clicked, this, [this, slot] { insert(slot->text()); });
        grid->addWidget(slot, s / kColumns, s % kColumns);
        fSlots << slot;
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    // Called last, once the slots, the page buttons and the group label all exist.
    showPage();
}

void TPlaceholderPicker::addTarget(QLineEdit* box) {
    // Null boxes and boxes already added are ignored, so the filter is installed once per box.
    if (!box || fTargets.contains(box)) return;
    fTargets << box;
    box->installEventFilter(this);
    if (!fTarget) fTarget = box;
}

void TPlaceholderPicker::setTitle(const QString& title) {
    // An empty title brings back the built-in "Placeholders".
    fTitle->setText(title.isEmpty() ? tr("Placeholders") : title);
}

void TPlaceholderPicker::setGroupCaption(const QString& group, const QString& caption) {
    // Keyed by the page's group name; redrawing makes the new caption show at once.
    fCaptions.insert(group, caption);
    showPage();
}

void TPlaceholderPicker::applyLanguage(const TLanguage& lang) {
    setTitle(lang.text(QStringLiteral("dlg_placehold_title")));
    setGroupCaption(QStringLiteral("Tag fields"), lang.text(QStringLiteral("dlg_placehold_ren01")));
    setGroupCaption(QStringLiteral("File properties"), lang.text(QStringLiteral("dlg_placehold_ren02")));
}

int TPlaceholderPicker::pageCount() const {
    return int(PlaceholderPages().size());
}

void TPlaceholderPicker::setPage(int page) {
    // Out-of-range pages are clamped: -1 becomes 0, and anything past the end becomes the last
    // page.
    fPage = std::clamp(page, 0, pageCount() - 1);
    showPage();
}

QAbstractButton* TPlaceholderPicker::button(const QString& placeholder) const {
    for (QToolButton* slot : fSlots)
        if (slot->isVisibleTo(this) && slot->text() == placeholder) return slot;
    return nullptr;
}

QAbstractButton* TPlaceholderPicker::pageButton(int page) const {
    return fPages->button(page);
}

void TPlaceholderPicker::insert(const QString& placeholder) {
    QLineEdit* box = fTarget;
    // A missing, disabled or read-only target takes nothing, and no inserted signal is sent.
    if (!box || !box->isEnabled() || box->isReadOnly()) return;
    // Over a selection, as typing would; the caret ends behind the placeholder.
    box->insert(placeholder);
    // Focus goes back to the box so that typing carries on after the placeholder.
    box->setFocus(Qt::OtherFocusReason);
    emit inserted(placeholder);
}

bool TPlaceholderPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        if (auto* box = qobject_cast<QLineEdit*>(watched); box && fTargets.contains(box)) fTarget = box;
    return QWidget::eventFilter(watched, event);
}

void TPlaceholderPicker::wheelEvent(QWheelEvent* event) {
    // One page per notch of the wheel (fine-grained wheels add up to a notch).
    fWheel += event->angleDelta().y();
    // Integer division truncates toward zero and the remainder is kept with its sign. Example:
    // -250 gives steps -2, leaving -10, and the page moves forward by two; +40 three times reaches
    // 120 and moves back one page.
    const int steps = fWheel / 120;
    if (steps != 0) {
        fWheel -= steps * 120;
        setPage(fPage - steps);
    }
    // Accepted so that the wheel does not also scroll a parent.
    event->accept();
}

QString TPlaceholderPicker::groupCaption(int page) const {
    const QString group = PlaceholderPages().at(page).Group;
    const QString caption = fCaptions.value(group);
    // Falls back to the group name itself when no caption was set for it.
    return caption.isEmpty() ? group : caption;
}

void TPlaceholderPicker::showPage() {
    // fPage indexes the page list directly; setPage keeps it in range.
    const TPlaceholderPage& page = PlaceholderPages().at(fPage);
    for (int s = 0; s < fSlots.size(); ++s) {
        QToolButton* slot = fSlots[s];
        const bool used = s < page.Placeholders.size();
        slot->setText(used ? page.Placeholders[s] : QString());
        slot->setToolTip(used ? page.Placeholders[s] : QString());
        // An empty slot keeps its room, so the panel does not jump between pages.
        QSizePolicy policy = slot->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        slot->setSizePolicy(policy);
        slot->setVisible(used);
    }
    for (int p = 0; p < pageCount(); ++p) {
        QAbstractButton* button = fPages->button(p);
        button->setChecked(p == fPage);
        button->setToolTip(groupCaption(p));
    }
    fGroup->setText(groupCaption(fPage));
}

QString TPlaceholderPicker::groupText() const {
    return fGroup->text();
}
