/*
 * Builds the renamer page: an editable pattern box with a history menu, a live preview of the
 * focused record, a placeholder picker, the rename options, the command buttons and a tree of
 * results. Preview and Rename only emit signals; the commands read options() and send the results
 * back through showResults(). load() and store() keep the pattern history under "Renamer" and the
 * other values in the "Settings" section. The live preview runs the same planning as a real run on
 * one record, so it shows the cleaned and trimmed name.
 */
#include "gui/RenamerPage.h"

#include "app/Settings.h"
#include "gui/ListMenu.h"
#include "gui/PatternPreview.h"
#include "gui/PlaceholderPicker.h"
#include "model/NativeName.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kSettings = QStringLiteral("Settings");
const QString kHistory = QStringLiteral("Renamer");
// Starting value of the trim length spin box.
constexpr int kDefaultTrim = 127;
} // namespace

const QStringList& DefaultRenamePatterns() {
    // Built on the first call and kept; load() uses these only for a settings file that did not
    // exist before.
    static const QStringList patterns = {
        QStringLiteral("%track%. %artist% - %title%"),
        QStringLiteral("%artist% - %title%"),
        QStringLiteral("%track% - %title% (%_length%)"),
        QStringLiteral("%track% - %title%"),
        QStringLiteral("Track_%track%"),
        QStringLiteral("%artist% - %album%\\%track% - %title%"),
        QStringLiteral("%artist% - %year% - %album%\\%track% - %title%"),
    };
    return patterns;
}

TRenamerPage::TRenamerPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* patternRow = new QHBoxLayout;
    fPattern = new QComboBox(this);
    fPattern->setEditable(true);
    // Typing never adds to the list; patterns join the history only through Keep this pattern.
    fPattern->setInsertPolicy(QComboBox::NoInsert);
    fPattern->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fPattern->setMinimumContentsLength(16);
    fPattern->setToolTip(tr("The new name made from the tags; \"\\\" or \"/\" make folders"));
    fHistory = new QToolButton(this);
    fHistory->setText(QStringLiteral("\u2026"));
    fHistory->setPopupMode(QToolButton::InstantPopup);
    auto* historyMenu = new QMenu(fHistory);
    // The numbers 0, 1 and 2 choose keep, remove and sort in historyCommand().
    historyMenu->addAction(tr("Keep this pattern"), this, [this] { historyCommand(0); });
    historyMenu->addAction(tr("Remove this pattern"), this, [this] { historyCommand(1); });
    historyMenu->addAction(tr("Sort the patterns"), this, [this] { historyCommand(2); });
    fHistory->setMenu(historyMenu);
    auto* patternLabel = new QLabel(tr("File name &pattern:"), this);
    patternLabel->setBuddy(fPattern);
    patternRow->addWidget(fPattern, 1);
    patternRow->addWidget(fHistory);
    layout->addWidget(patternLabel);
    layout->addLayout(patternRow);

    fLive = new TPatternPreview(fPattern->lineEdit(), this);
    // What the run would do to the name, cleaning included, not the bare expansion.
    fLive->setExpander([this](const TTemplate&, const TMetaData& record, const TTemplateOptions&) {
        TRenameOptions o = options();
        const TRenamePlan plan = PlanRename({record}, o);
        if (plan.Rows.isEmpty()) return QString();
        const TRenameRow& row = plan.Rows.first();
        return row.NewPath.isEmpty() ? StatusText(row.Status) : DisplayName(FileNameOf(row.NewPath));
    });
    layout->addWidget(fLive);

    fPicker = new TPlaceholderPicker(this);
    fPicker->addTarget(fPattern->lineEdit());
    layout->addWidget(fPicker);

    auto* form = new QFormLayout;
    fCompanions = new QCheckBox(tr("Rename support files with the same name"), this);
    fExtensions = new QLineEdit(this);
    fExtensions->setPlaceholderText(QStringLiteral("*.cdg;*.txt"));
    form->addRow(fCompanions);
    form->addRow(tr("Support extensions:"), fExtensions);
    fRestructure = new QCheckBox(tr("Restructure files on disk based on tag information"), this);
    form->addRow(fRestructure);
    auto* destinationRow = new QHBoxLayout;
    fDestination = new QLineEdit(this);
    fDestination->setPlaceholderText(tr("each file's own folder"));
    fBrowse = new QToolButton(this);
    fBrowse->setText(QStringLiteral("\u2026"));
    connect(fBrowse, &QToolButton::clicked, this, &TRenamerPage::chooseDestination);
    destinationRow->addWidget(fDestination, 1);
    destinationRow->addWidget(fBrowse);
    form->addRow(tr("Destination folder:"), destinationRow);
    fMoveAll = new QCheckBox(tr("Move entire source folder content"), this);
    fDeleteEmpty = new QCheckBox(tr("Delete emptied folders (to the trash)"), this);
    form->addRow(fMoveAll);
    form->addRow(fDeleteEmpty);
    auto* trimRow = new QHBoxLayout;
    fTrim = new QCheckBox(tr("Trim names to"), this);
    fTrimLength = new QSpinBox(this);
    // The spin box cannot go below 1, so a checked trim always gives a positive length, while an
    // unchecked one gives 0 in options().
    fTrimLength->setRange(1, kMaxNameBytes);
    fTrimLength->setValue(kDefaultTrim);
    fTrimLength->setSuffix(tr(" characters"));
    trimRow->addWidget(fTrim);
    trimRow->addWidget(fTrimLength);
    trimRow->addStretch(1);
    form->addRow(trimRow);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    fPreview = new QPushButton(tr("Pre&view"), this);
    fRename = new QPushButton(tr("&Rename"), this);
    fCopyResults = new QPushButton(tr("Copy results"), this);
    buttons->addWidget(fPreview);
    buttons->addWidget(fRename);
    buttons->addStretch(1);
    buttons->addWidget(fCopyResults);
    layout->addLayout(buttons);
    connect(fPreview, &QPushButton::clicked, this, &TRenamerPage::previewRequested);
    connect(fRename, &QPushButton::clicked, this, &TRenamerPage::renameRequested);
    connect(fCopyResults, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(ResultsText(fLines)); });

    fSummary = new QLabel(this);
    layout->addWidget(fSummary);
    fResults = new QTreeWidget(this);
    fResults->setColumnCount(3);
    fResults->setHeaderLabels({tr("Old name"), tr("Status"), tr("New name")});
    fResults->setRootIsDecorated(true);
    fResults->setUniformRowHeights(true);
    fResults->setAlternatingRowColors(true);
    fResults->header()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(fResults, 1);

    // Either box changes which destination controls can be used.
    for (QCheckBox* box : {fRestructure, fMoveAll})
        connect(box, &QCheckBox::toggled, this, &TRenamerPage::updateRestructureControls);
    // The length follows its checkbox; it starts disabled because the box starts unchecked.
    connect(fTrim, &QCheckBox::toggled, fTrimLength, &QWidget::setEnabled);
    // These controls change the name the preview computes, so the preview is worked out again
    // after each change.
    for (QCheckBox* box : {fCompanions, fRestructure, fTrim})
        connect(box, &QCheckBox::toggled, this, &TRenamerPage::refreshPreview);
    connect(fTrimLength, &QSpinBox::valueChanged, this, &TRenamerPage::refreshPreview);
    connect(fDestination, &QLineEdit::textChanged, this, &TRenamerPage::refreshPreview);
    fTrimLength->setEnabled(false);
    updateRestructureControls();
}

void TRenamerPage::load(const TSettings& settings) {
    QStringList history = settings.history(kHistory);
    // A user who emptied the history keeps it empty; the defaults fill it only when the settings
    // file had not existed.
    if (history.isEmpty() && !settings.fileExisted()) history = DefaultRenamePatterns();
    fPattern->clear();
    fPattern->addItems(history);
    // Set after the items are added, so the edit text is the stored pattern rather than the first
    // history entry.
    setPattern(settings.stringValue(kSettings, QStringLiteral("RenameMask")));
    fCompanions->setChecked(settings.boolValue(kSettings, QStringLiteral("AutorenameSupport")));
    fExtensions->setText(settings.stringValue(kSettings, QStringLiteral("RenameSupportExt")));
    fDestination->setText(settings.stringValue(kSettings, QStringLiteral("RestructRootFolder")));
    fMoveAll->setChecked(settings.boolValue(kSettings, QStringLiteral("RestructMoveAll")));
    fDeleteEmpty->setChecked(settings.boolValue(kSettings, QStringLiteral("RestructDelEmpty")));
    // Restructure itself is not loaded, and the setChecked calls emit toggled only when a value
    // changes, so the dependent controls are updated here in any case.
    updateRestructureControls();
}

void TRenamerPage::store(TSettings& settings) const {
    QStringList history;
    for (int i = 0; i < fPattern->count(); ++i) history << fPattern->itemText(i);
    settings.setHistory(kHistory, history);
    settings.setString(kSettings, QStringLiteral("RenameMask"), pattern());
    settings.setBool(kSettings, QStringLiteral("AutorenameSupport"), fCompanions->isChecked());
    settings.setString(kSettings, QStringLiteral("RenameSupportExt"), fExtensions->text());
    settings.setString(kSettings, QStringLiteral("RestructRootFolder"), fDestination->text());
    settings.setBool(kSettings, QStringLiteral("RestructMoveAll"), fMoveAll->isChecked());
    settings.setBool(kSettings, QStringLiteral("RestructDelEmpty"), fDeleteEmpty->isChecked());
}

TRenameOptions TRenamerPage::options() const {
    TRenameOptions o;
    o.Pattern = pattern();
    o.SupportExtensions = fExtensions->text();
    o.RenameCompanions = fCompanions->isChecked();
    o.Restructure = fRestructure->isChecked();
    // Each option needs the one before it: the destination and Move all only with Restructure,
    // Delete emptied only with Move all. With Restructure off and both boxes checked, MoveAll and
    // DeleteEmpty are both false.
    o.DestinationRoot = o.Restructure ? fDestination->text().trimmed() : QString();
    o.MoveAll = o.Restructure && fMoveAll->isChecked();
    o.DeleteEmpty = o.MoveAll && fDeleteEmpty->isChecked();
    // A length of 0 means no trimming.
    o.TrimLength = fTrim->isChecked() ? fTrimLength->value() : 0;
    return o;
}

QString TRenamerPage::pattern() const {
    // Trimmed, so spaces at either end never reach the plan or the settings.
    return fPattern->currentText().trimmed();
}

void TRenamerPage::setPattern(const QString& pattern) {
    fPattern->setEditText(pattern);
}

void TRenamerPage::setRestructure(bool on, const QString& destination) {
    fRestructure->setChecked(on);
    // A null destination leaves the field as it is, while an empty but non-null one clears it.
    if (!destination.isNull()) fDestination->setText(destination);
}

void TRenamerPage::setRecordSource(std::function<const TMetaData*()> source) {
    fLive->setRecordSource(std::move(source));
}

void TRenamerPage::refreshPreview() {
    fLive->refresh();
}

QString TRenamerPage::previewText() const {
    return fLive->preview();
}

void TRenamerPage::showResults(const QList<TResultLine>& lines) {
    // Kept for Copy results, which turns these lines into text.
    fLines = lines;
    fResults->clear();
    QList<QTreeWidgetItem*> top;
    QTreeWidgetItem* parent = nullptr;
    // Child lines use the palette's disabled text colour for their names.
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    for (const TResultLine& line : lines) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, DisplayName(line.OldName));
        item->setText(1, line.Status);
        item->setText(2, DisplayName(line.Folder + line.NewName));
        item->setToolTip(1, line.Status);
        QFont bold = item->font(1);
        bold.setBold(true);
        item->setFont(1, bold);
        item->setForeground(1, QColor(line.StatusColour));
        // A child line joins the last top-level item; a child line with no item before it becomes
        // a top-level item itself.
        if (line.Child && parent) {
            item->setForeground(0, grey);
            item->setForeground(2, grey);
            parent->addChild(item);
        } else {
            parent = item;
            top << item;
        }
    }
    fResults->addTopLevelItems(top);
    fResults->expandAll();
    for (int c = 0; c < 3; ++c) fResults->resizeColumnToContents(c);
    int files = 0;
    // Only top-level lines are counted, so child lines do not add to the row total.
    for (const TResultLine& line : lines) files += line.Child ? 0 : 1;
    fSummary->setText(tr("%n row(s)", nullptr, files));
}

void TRenamerPage::setCommandsEnabled(bool enabled) {
    fPreview->setEnabled(enabled);
    fRename->setEnabled(enabled);
}

void TRenamerPage::updateRestructureControls() {
    const bool on = fRestructure->isChecked();
    fDestination->setEnabled(on);
    fBrowse->setEnabled(on);
    fMoveAll->setEnabled(on);
    // Deleting emptied folders needs both Restructure and Move all.
    fDeleteEmpty->setEnabled(on && fMoveAll->isChecked());
}

void TRenamerPage::historyCommand(int command) {
    QStringList history;
    for (int i = 0; i < fPattern->count(); ++i) history << fPattern->itemText(i);
    const QString text = pattern();
    // The helpers report whether the list changed; the box is rebuilt only then, and the edit text
    // is put back because clear() empties it.
    const bool changed = command == 0   ? KeepPath(history, text)
                         : command == 1 ? RemovePath(history, text)
                                        : SortPaths(history);
    if (!changed) return;
    fPattern->clear();
    fPattern->addItems(history);
    fPattern->setEditText(text);
}

void TRenamerPage::chooseDestination() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Destination folder"), fDestination->text());
    // A cancelled dialog returns an empty string, and the field keeps its old text.
    if (!folder.isEmpty()) fDestination->setText(folder);
}
