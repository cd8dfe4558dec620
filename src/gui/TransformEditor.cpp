/*
 * Edits a working copy of a TTransformSet: a script list on the left (name, target, enabled check)
 * and, for the current script, the option boxes and a table of find-and-replace rules. Every edit
 * writes straight into fSet and emits changed. Adding, copying, deleting and moving go through the
 * set's free functions; each returns the index to select, and the list is rebuilt around it. While
 * lists and boxes are filled by code, the fFilling flag makes the item-changed and option handlers
 * return without writing anything back.
 */
#include "gui/TransformEditor.h"

#include "app/Language.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
// The object name is how button() finds the button later; the rest of the file refers to buttons
// only by these names.
QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// A check-box cell with no ItemIsEditable flag, so its text cannot be edited, only its check
// state.
QTableWidgetItem* checkItem(bool on) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}
} // namespace

TTransformEditor::TTransformEditor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    fScriptList = new QTreeWidget(this);
    fScriptList->setColumnCount(2);
    fScriptList->setHeaderLabels({tr("Script"), tr("Target")});
    fScriptList->setRootIsDecorated(false);
    fScriptList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    left->addWidget(fScriptList);
    auto* scriptButtons = new QHBoxLayout;
    // These names must match the ones passed to button() in the connections, in showScript and in
    // applyLanguage.
    const QList<QPair<QString, QString>> scriptCommands = {{"newScript", tr("New")},
                                                           {"copyScript", tr("Copy")},
                                                           {"deleteScript", tr("Delete")},
                                                           {"scriptUp", tr("Up")},
                                                           {"scriptDown", tr("Down")}};
    for (const auto& [name, text] : scriptCommands) scriptButtons->addWidget(makeButton(this, name, text));
    left->addLayout(scriptButtons);
    layout->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    auto* options = new QGroupBox(tr("Actions"), this);
    auto* grid = new QGridLayout(options);
    fCodePageOn = new QCheckBox(tr("Convert codepage"), options);
    fCodePage = new QComboBox(options);
    // The combo's index order follows TransformCodePages, and that index is what the script stores
    // as CodePageIndex.
    for (const TTransformCodePage& page : TransformCodePages())
        fCodePage->addItem(QString::fromLatin1(page.Caption));
    fCaseOn = new QCheckBox(tr("Case change"), options);
    fCaseMode = new QComboBox(options);
    // The selected index is cast directly to TCaseMode, so the captions' order must match the
    // enum's.
    fCaseMode->addItems(CaseModeCaptions());
    fReplaceOn = new QCheckBox(tr("Text replacement"), options);
    fTarget = new QComboBox(options);
    fTarget->setEditable(true);
    // The user may type a target; NoInsert keeps typed text out of the list, and optionsEdited
    // reads it through currentText.
    fTarget->setInsertPolicy(QComboBox::NoInsert);
    fTarget->addItems(TransformTargets());
    grid->addWidget(fCodePageOn, 0, 0);
    grid->addWidget(fCodePage, 0, 1);
    grid->addWidget(fCaseOn, 1, 0);
    grid->addWidget(fCaseMode, 1, 1);
    grid->addWidget(fReplaceOn, 2, 0);
    grid->addWidget(new QLabel(tr("Target:"), options), 3, 0);
    grid->addWidget(fTarget, 3, 1);
    right->addWidget(options);

    // The four columns are the ones ruleItemChanged handles by number: find, replace, case
    // sensitive and whole words.
    fRuleTable = new QTableWidget(0, 4, this);
    fRuleTable->setHorizontalHeaderLabels(
        {tr("Old value"), tr("New value"), tr("Case sensetive"), tr("Whole words only")});
    fRuleTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    fRuleTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    fRuleTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    fRuleTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    fRuleTable->verticalHeader()->hide();
    fRuleTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fRuleTable->setSelectionMode(QAbstractItemView::SingleSelection);
    right->addWidget(fRuleTable);
    auto* ruleButtons = new QHBoxLayout;
    const QList<QPair<QString, QString>> ruleCommands = {{"newRule", tr("New rule")},
                                                         {"copyRule", tr("Copy")},
                                                         {"deleteRule", tr("Delete")},
                                                         {"ruleUp", tr("Up")},
                                                         {"ruleDown", tr("Down")}};
    for (const auto& [name, text] : ruleCommands) ruleButtons->addWidget(makeButton(this, name, text));
    right->addLayout(ruleButtons);
    layout->addLayout(right, 3);

    connect(button("newScript"), &QPushButton::clicked, this, &TTransformEditor::newScript);
    connect(button("copyScript"), &QPushButton::clicked, this, &TTransformEditor::copyScript);
    connect(button("deleteScript"), &QPushButton::clicked, this, &TTransformEditor::deleteScript);
    connect(button("scriptUp"), &QPushButton::clicked, this, [this] { moveScript(-1); });
    connect(button("scriptDown"), &QPushButton::clicked, this, [this] { moveScript(1); });
    connect(button("newRule"), &QPushButton::clicked, this, &TTransformEditor::newRule);
    connect(button("copyRule"), &QPushButton::clicked, this, &TTransformEditor::copyRule);
    connect(button("deleteRule"), &QPushButton::clicked, this, &TTransformEditor::deleteRule);
    connect(button("ruleUp"), &QPushButton::clicked, this, [this] { moveRule(-1); });
    connect(button("ruleDown"), &QPushButton::clicked, this, [this] { moveRule(1); });
    connect(fScriptList, &QTreeWidget::currentItemChanged, this, [this] { showScript(); });
    connect(fScriptList, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { scriptItemChanged(fScriptList->indexOfTopLevelItem(item)); });
    connect(fRuleTable, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { ruleItemChanged(item->row(), item->column()); });
    // Every option widget leads to optionsEdited, which rewrites all of the current script's
    // options at once.
    for (QCheckBox* box : {fReplaceOn, fCaseOn, fCodePageOn})
        connect(box, &QCheckBox::toggled, this, &TTransformEditor::optionsEdited);
    for (QComboBox* box : {fCaseMode, fCodePage})
        connect(box, &QComboBox::currentIndexChanged, this, &TTransformEditor::optionsEdited);
    connect(fTarget, &QComboBox::currentTextChanged, this, &TTransformEditor::optionsEdited);
    // With an empty set there is no current script, so this starts with the controls disabled.
    showScript();
}

void TTransformEditor::applyLanguage(const TLanguage& lang) {
    // A key the language lacks, or gives as empty, keeps the widget's current text.
    const auto text = [&](const char* key, const QString& fallback) {
        const QString t = lang.text(QString::fromLatin1(key));
        return t.isEmpty() ? fallback : t;
    };
    fReplaceOn->setText(text("dlg_set03_lbl_replace", fReplaceOn->text()));
    fCaseOn->setText(text("dlg_set03_lbl_case", fCaseOn->text()));
    fCodePageOn->setText(text("dlg_set03_lbl_codepage", fCodePageOn->text()));
    const char* const caseKeys[] = {"dlg_set03_mnu_case02", "dlg_set03_mnu_case03", "dlg_set03_mnu_case04",
                                    "dlg_set03_mnu_case05"};
    // Only the first four case modes have keys; any further items keep their captions.
    for (int i = 0; i < fCaseMode->count() && i < 4; ++i)
        fCaseMode->setItemText(i, text(caseKeys[i], fCaseMode->itemText(i)));
    const char* const ruleKeys[] = {"dlg_set03_grid01_Orig", "dlg_set03_grid01_Rep",
                                    "dlg_set03_grid01_usecase", "dlg_set03_grid01_Words"};
    for (int c = 0; c < 4; ++c)
        if (QTableWidgetItem* h = fRuleTable->horizontalHeaderItem(c))
            h->setText(text(ruleKeys[c], h->text()));
    fScriptList->headerItem()->setText(0, text("dlg_set03_lbl_script", fScriptList->headerItem()->text(0)));
    fScriptList->headerItem()->setText(1, text("dlg_set03_lbl_field", fScriptList->headerItem()->text(1)));
    // The empty fallback leaves the list without a tooltip when the key is missing.
    fScriptList->setToolTip(text("dlg_set03_hint_set", {}));
    // The script and rule buttons share the copy, delete, up and down keys. "newRule" is not
    // listed and keeps its own text.
    const QList<QPair<const char*, const char*>> buttons = {
        {"newScript", "dlg_set03_but_new_h"},    {"copyScript", "dlg_set03_but_cpy_h"},
        {"deleteScript", "dlg_set03_but_del_h"}, {"scriptUp", "dlg_set03_but_up_h"},
        {"scriptDown", "dlg_set03_but_down_h"},  {"copyRule", "dlg_set03_but_cpy_h"},
        {"deleteRule", "dlg_set03_but_del_h"},   {"ruleUp", "dlg_set03_but_up_h"},
        {"ruleDown", "dlg_set03_but_down_h"}};
    for (const auto& [name, key] : buttons)
        if (QPushButton* b = button(QString::fromLatin1(name))) b->setText(text(key, b->text()));
}

QPushButton* TTransformEditor::button(const QString& name) const {
    // findChild searches all descendants and returns null if no button has that name.
    return findChild<QPushButton*>(name);
}

void TTransformEditor::setScripts(const TTransformSet& scripts) {
    // Replaces the working copy and selects the first script, or nothing if the set is empty.
    fSet = scripts;
    fillScriptList(fSet.Scripts().isEmpty() ? -1 : 0);
}

int TTransformEditor::currentScript() const {
    // Returns -1 when the list has no current item.
    return fScriptList->currentItem() ? fScriptList->indexOfTopLevelItem(fScriptList->currentItem()) : -1;
}

int TTransformEditor::currentRule() const {
    return fRuleTable->currentRow();
}

TTransformScript* TTransformEditor::current() {
    const int i = currentScript();
    // Bounds-checked against the set; null when nothing is selected.
    return i >= 0 && i < fSet.Scripts().size() ? &fSet.Scripts()[i] : nullptr;
}

void TTransformEditor::selectScript(int index) {
    fScriptList->setCurrentItem(fScriptList->topLevelItem(index));
}

void TTransformEditor::fillScriptList(int select) {
    // std::exchange saves the previous flag value, so a nested fill restores it rather than
    // clearing a guard an outer fill still needs.
    const bool was = std::exchange(fFilling, true);
    fScriptList->clear();
    for (const TTransformScript& s : fSet.Scripts()) {
        auto* item = new QTreeWidgetItem(fScriptList, {s.Name, s.Target});
        // Making items checkable and editable is what lets scriptItemChanged pick up renames and
        // the enabled check.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(0, s.Enabled ? Qt::Checked : Qt::Unchecked);
    }
    fFilling = was;
    if (select >= 0) selectScript(select);
    // Called explicitly, so the right side is refreshed even when the current item did not change.
    showScript();
}

void TTransformEditor::fillRules(int select) {
    const bool was = std::exchange(fFilling, true);
    // Clearing the row count first removes every old rule item before the rows are rebuilt.
    fRuleTable->setRowCount(0);
    if (const TTransformScript* s = current()) {
        fRuleTable->setRowCount(int(s->Rules.size()));
        for (int r = 0; r < s->Rules.size(); ++r) {
            const TTransformRule& rule = s->Rules[r];
            fRuleTable->setItem(r, 0, new QTableWidgetItem(rule.Find));
            fRuleTable->setItem(r, 1, new QTableWidgetItem(rule.Replace));
            fRuleTable->setItem(r, 2, checkItem(rule.CaseSensitive));
            fRuleTable->setItem(r, 3, checkItem(rule.WholeWords));
        }
    }
    fFilling = was;
    // An out-of-range select, such as -1 or 0 in an empty table, leaves no rule current.
    if (select >= 0 && select < fRuleTable->rowCount()) fRuleTable->setCurrentCell(select, 0);
}

void TTransformEditor::showScript() {
    const TTransformScript* s = current();
    // Filling the list selects its first row, which shows that script while the list fills.
    const bool was = std::exchange(fFilling, true);
    // Without a script every option widget is disabled, and so are all script and rule buttons
    // except New script.
    for (QWidget* w : std::initializer_list<QWidget*>{fReplaceOn, fCaseOn, fCodePageOn, fCaseMode, fCodePage,
                                                      fTarget, fRuleTable})
        w->setEnabled(s != nullptr);
    for (const char* name : {"copyScript", "deleteScript", "scriptUp", "scriptDown", "newRule", "copyRule",
                             "deleteRule", "ruleUp", "ruleDown"})
        button(QString::fromLatin1(name))->setEnabled(s != nullptr);
    // Each setter below fires a handler. Without the flag, optionsEdited would write back a mix of
    // the new and old script's values before all boxes are set.
    if (s) {
        fReplaceOn->setChecked(s->ReplaceOn);
        fCaseOn->setChecked(s->CaseOn);
        fCodePageOn->setChecked(s->CodePageOn);
        fCaseMode->setCurrentIndex(int(s->CaseMode));
        fCodePage->setCurrentIndex(s->CodePageIndex);
        fTarget->setCurrentText(s->Target);
    }
    fFilling = was;
    fillRules(0);
}

void TTransformEditor::scriptItemChanged(int row) {
    // Rows set by code while filling are ignored, as are rows outside the set.
    if (fFilling || row < 0 || row >= fSet.Scripts().size()) return;
    QTreeWidgetItem* item = fScriptList->topLevelItem(row);
    TTransformScript& s = fSet.Scripts()[row];
    s.Enabled = item->checkState(0) == Qt::Checked;
    // Trimmed, so a name of only spaces counts as empty.
    const QString name = item->text(0).trimmed();
    // A script always has a name: an emptied one keeps the old.
    if (name.isEmpty()) {
        // The blocker stops the restored text from re-entering this handler.
        const QSignalBlocker blocker(fScriptList);
        item->setText(0, s.Name);
    } else {
        s.Name = name;
    }
    emit changed();
}

void TTransformEditor::ruleItemChanged(int row, int column) {
    TTransformScript* s = current();
    // Signals raised while the table is filled by code are ignored.
    if (fFilling || !s || row < 0 || row >= s->Rules.size()) return;
    TTransformRule& rule = s->Rules[row];
    QTableWidgetItem* item = fRuleTable->item(row, column);
    // Find and replace texts are stored untrimmed; columns 2 and 3 store their check state.
    switch (column) {
    case 0:
        rule.Find = item->text();
        break;
    case 1:
        rule.Replace = item->text();
        break;
    case 2:
        rule.CaseSensitive = item->checkState() == Qt::Checked;
        break;
    case 3:
        rule.WholeWords = item->checkState() == Qt::Checked;
        break;
    }
    emit changed();
}

void TTransformEditor::optionsEdited() {
    TTransformScript* s = current();
    if (fFilling || !s) return;
    s->ReplaceOn = fReplaceOn->isChecked();
    s->CaseOn = fCaseOn->isChecked();
    s->CodePageOn = fCodePageOn->isChecked();
    // An empty combo reports -1, which is stored as 0.
    s->CaseMode = TCaseMode(std::max(0, fCaseMode->currentIndex()));
    s->CodePageIndex = std::max(0, fCodePage->currentIndex());
    const QString target = fTarget->currentText().trimmed();
    // An empty target is stored as "--ALL".
    s->Target = target.isEmpty() ? QStringLiteral("--ALL") : target;
    if (QTreeWidgetItem* item = fScriptList->currentItem()) {
        // The list's Target column is updated with its signals blocked so scriptItemChanged does
        // not run for this change.
        const QSignalBlocker blocker(fScriptList);
        item->setText(1, s->Target);
    }
    emit changed();
}

void TTransformEditor::newScript() {
    // The index that AddScript returns is selected after the list is rebuilt.
    fillScriptList(AddScript(fSet, currentScript()));
    emit changed();
}

void TTransformEditor::copyScript() {
    // A negative index from CopyScript means nothing was copied, so neither the list nor the
    // signal changes.
    const int at = CopyScript(fSet, currentScript());
    if (at < 0) return;
    fillScriptList(at);
    emit changed();
}

void TTransformEditor::deleteScript() {
    if (currentScript() < 0) return;
    // RemoveScript's result is passed on as the row to select after the list is rebuilt.
    fillScriptList(RemoveScript(fSet, currentScript()));
    emit changed();
}

void TTransformEditor::moveScript(int delta) {
    // A delta of -1 moves the script up and +1 moves it down. A negative result means no move and
    // no signal.
    const int at = MoveScript(fSet, currentScript(), delta);
    if (at < 0) return;
    fillScriptList(at);
    emit changed();
}

void TTransformEditor::newRule() {
    if (TTransformScript* s = current()) {
        // currentRule may be -1 when no rule is current; AddRule receives it as it is.
        fillRules(AddRule(*s, currentRule()));
        emit changed();
    }
}

void TTransformEditor::copyRule() {
    if (TTransformScript* s = current()) {
        const int at = CopyRule(*s, currentRule());
        if (at < 0) return;
        fillRules(at);
        emit changed();
    }
}

void TTransformEditor::deleteRule() {
    if (TTransformScript* s = current()) {
        // Without a current rule, nothing is removed and no signal is sent.
        if (currentRule() < 0) return;
        fillRules(RemoveRule(*s, currentRule()));
        emit changed();
    }
}

void TTransformEditor::moveRule(int delta) {
    if (TTransformScript* s = current()) {
        // As with scripts, -1 moves up and +1 down. A negative result leaves the table and the set
        // untouched.
        const int at = MoveRule(*s, currentRule(), delta);
        if (at < 0) return;
        fillRules(at);
        emit changed();
    }
}
