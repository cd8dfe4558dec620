/*
 * A dialog for exporting tag records with a chosen export script, plus a helper that saves records
 * as a playlist. fChoice holds the script list, the current script and its settings; the tree, the
 * structure list and the setting widgets mirror it. Widget edits flow back into fChoice through
 * settingsEdited, guarded by fFilling. The export runs through fOperation: startExport hands
 * copies of the script, settings, records and options to a background task, and finishExport
 * reports the TExportResult it leaves in fResult. The records and work folder come from callbacks
 * given to setSource, called afresh at each preview and export.
 */
#include "gui/ExportPage.h"

#include "app/Language.h"
#include "export/Playlist.h"
#include "fileops/Desktop.h"
#include "fileops/Operation.h"
#include "gui/OperationStatus.h"
#include "model/NativeName.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// The language's text for the key, or the fallback when the language gives an empty string for it.
QString textOr(const TLanguage& lang, const char* key, const QString& fallback) {
    const QString text = lang.text(QLatin1String(key));
    return text.isEmpty() ? fallback : text;
}

} // namespace

// Every widget is parented to the dialog. The operation's Started and Finished signals refresh the
// buttons, so Export is disabled while any run of the shared operation is going on.
TExportPage::TExportPage(TOperation& operation, QWidget* parent) : QDialog(parent), fOperation(operation) {
    setWindowTitle(tr("Export"));
    auto* layout = new QVBoxLayout(this);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    fScriptsLabel = new QLabel(tr("Export scripts"), this);
    fScripts = new QTreeWidget(this);
    fScripts->setColumnCount(2);
    fScripts->setRootIsDecorated(false);
    fScripts->setHeaderLabels({tr("Name"), tr("Notes")});
    fScripts->setWordWrap(true);
    fScripts->setAlternatingRowColors(true);
    fScripts->setMinimumWidth(300);
    fEdit = new QPushButton(tr("Edit"), this);
    left->addWidget(fScriptsLabel);
    left->addWidget(fScripts, 1);
    auto* editRow = new QHBoxLayout;
    editRow->addStretch();
    editRow->addWidget(fEdit);
    left->addLayout(editRow);
    auto* right = new QVBoxLayout;
    fStructureLabel = new QLabel(tr("Structure"), this);
    fStructure = new QListWidget(this);
    fStructure->setSelectionMode(QAbstractItemView::NoSelection);
    fError = new QLabel(this);
    fError->setWordWrap(true);
    fError->setStyleSheet(QStringLiteral("color: #b00020;"));
    fError->hide();
    right->addWidget(fStructureLabel);
    right->addWidget(fStructure, 1);
    right->addWidget(fError);
    lists->addLayout(left, 3);
    lists->addLayout(right, 2);
    layout->addLayout(lists, 1);

    auto* output = new QFormLayout;
    fEncodingLabel = new QLabel(tr("Encoding"), this);
    fEncoding = new QComboBox(this);
    fEncoding->addItem(QStringLiteral("UTF-8"), int(TExportEncoding::Utf8));
    fEncoding->addItem(QStringLiteral("UTF-16"), int(TExportEncoding::Utf16));
    fEncoding->addItem(QStringLiteral("ANSI"), int(TExportEncoding::Ansi));
    auto* checks = new QHBoxLayout;
    fBom = new QCheckBox(tr("Write Unicode signature (BOM)"), this);
    fRelative = new QCheckBox(tr("Use relative paths"), this);
    fHtml = new QCheckBox(tr("HTML compatible"), this);
    checks->addWidget(fEncoding);
    checks->addWidget(fBom);
    checks->addWidget(fRelative);
    checks->addWidget(fHtml);
    checks->addStretch();
    output->addRow(fEncodingLabel, checks);
    fFileNameLabel = new QLabel(tr("Output file"), this);
    fFileName = new QLineEdit(this);
    output->addRow(fFileNameLabel, fFileName);
    // Where the export will write, links followed, before anything is written.
    fOutputPreview = new QLabel(this);
    fOutputPreview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    output->addRow(QString(), fOutputPreview);
    layout->addLayout(output);

    auto* bottom = new QHBoxLayout;
    fStatus = new TOperationStatus(operation, this);
    fResultLabel = new QLabel(this);
    fResultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fOpen = new QPushButton(tr("Open the result"), this);
    fOpen->setEnabled(false);
    fExport = new QPushButton(tr("Export"), this);
    fExport->setDefault(true);
    bottom->addWidget(fStatus);
    bottom->addWidget(fResultLabel, 1);
    bottom->addWidget(fOpen);
    bottom->addWidget(fExport);
    layout->addLayout(bottom);
    fNoFileText = tr("No file is selected.");
    fDoneText = tr("Done.");

    // This signal also fires while fillScripts clears and reselects rows; scriptRowChanged ignores
    // it then through fFilling.
    connect(fScripts, &QTreeWidget::currentItemChanged, this, &TExportPage::scriptRowChanged);
    connect(fEncoding, &QComboBox::currentIndexChanged, this, &TExportPage::settingsEdited);
    for (QCheckBox* box : {fBom, fRelative, fHtml})
        connect(box, &QCheckBox::toggled, this, &TExportPage::settingsEdited);
    connect(fFileName, &QLineEdit::textEdited, this, &TExportPage::settingsEdited);
    connect(fExport, &QPushButton::clicked, this, &TExportPage::startExport);
    connect(fOpen, &QPushButton::clicked, this, &TExportPage::openResult);
    connect(fEdit, &QPushButton::clicked, this, &TExportPage::editScript);
    connect(&fOperation, &TOperation::Started, this, &TExportPage::updateButtons);
    connect(&fOperation, &TOperation::Finished, this, &TExportPage::updateButtons);
    resize(760, 520);
}

// While an export runs, the finishing callback still holds this page, so the destructor cancels
// the operation and calls WaitForWork before the members are destroyed.
TExportPage::~TExportPage() {
    if (!fRunning) return;
    fOperation.Cancel();
    fOperation.WaitForWork();
}

// Loads the scripts of the folder into fChoice, then rebuilds the tree and the settings view from
// it.
void TExportPage::setScriptsFolder(const QString& folder) {
    fChoice.Load(folder);
    fillScripts();
}

// Either callback may be empty; then the records count as none and the work folder as an empty
// string.
void TExportPage::setSource(std::function<std::vector<TMetaData>()> records,
                            std::function<QString()> workFolder) {
    fRecords = std::move(records);
    fWorkFolder = std::move(workFolder);
}

// Each text falls back to the built-in translation. The two stored messages are shown later by
// startExport and finishExport.
void TExportPage::applyLanguage(const TLanguage& lang) {
    setWindowTitle(textOr(lang, "dlg_plist_exp_title", tr("Export")));
    fScriptsLabel->setText(textOr(lang, "dlg_plist_lbl_templ", tr("Export scripts")));
    fStructureLabel->setText(textOr(lang, "dlg_plist_tab_struct_c", tr("Structure")));
    fEncodingLabel->setText(textOr(lang, "dlg_plist_lbl_enc", tr("Encoding")));
    fBom->setText(textOr(lang, "dlg_plist_lbl_writebom", tr("Write Unicode signature (BOM)")));
    fRelative->setText(textOr(lang, "dlg_plist_lbl_relpaths", tr("Use relative paths")));
    fHtml->setText(textOr(lang, "dlg_plist_lbl_ishtml", tr("HTML compatible")));
    fFileNameLabel->setText(textOr(lang, "dlg_plist_lbl_output", tr("Output file")));
    fExport->setText(textOr(lang, "dlg_plist_but_exp_c", tr("Export")));
    fExport->setToolTip(textOr(lang, "dlg_plist_but_exp_h", tr("Write the list with the chosen script")));
    fEdit->setText(textOr(lang, "str_item_edit", tr("Edit")));
    fNoFileText = textOr(lang, "msg_nofile", tr("No file is selected."));
    fDoneText = textOr(lang, "str_donemsg", tr("Done."));
}

// The index found in fChoice's list is also the tree row, since fillScripts adds one row per
// script in the same order. Setting the row goes through scriptRowChanged, which updates fChoice.
// An unknown name returns false and leaves the selection as it was.
bool TExportPage::selectScript(const QString& name) {
    const int index = FindExportScript(fChoice.Scripts(), name);
    if (index < 0) return false;
    fScripts->setCurrentItem(fScripts->topLevelItem(index));
    return true;
}

// fFilling stays set while rows are rebuilt: clearing makes the current item null, and
// scriptRowChanged would then select index -1 in fChoice, losing the selection that is restored
// below.
void TExportPage::fillScripts() {
    fFilling = true;
    fScripts->clear();
    for (const TExportScript& script : fChoice.Scripts()) {
        auto* item = new QTreeWidgetItem(fScripts, {script.Name, script.Settings.Notes});
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        // Invalid scripts are still listed, in red, with their error in place of the notes.
        if (!script.IsValid()) {
            item->setForeground(0, QColor(0xb0, 0x00, 0x20));
            item->setText(1, script.Error);
        }
        item->setToolTip(0, DisplayName(script.Path));
        // The tooltip repeats the second column, because long notes or errors are cut off there.
        item->setToolTip(1, item->text(1));
    }
    fScripts->resizeColumnToContents(0);
    // A Selected() of -1 leaves no row current.
    fScripts->setCurrentItem(fChoice.Selected() >= 0 ? fScripts->topLevelItem(fChoice.Selected()) : nullptr);
    fFilling = false;
    showSettings();
}

// With no current item, indexOfTopLevelItem gives -1, so fChoice ends up with no script.
void TExportPage::scriptRowChanged() {
    if (fFilling) return;
    fChoice.SelectIndex(fScripts->indexOfTopLevelItem(fScripts->currentItem()));
    showSettings();
    emit scriptChosen(fChoice.CurrentName());
}

// Setting the widgets emits currentIndexChanged and toggled; fFilling keeps settingsEdited from
// writing those values back into fChoice halfway through. With no script, the setting widgets are
// disabled and the structure list stays empty.
void TExportPage::showSettings() {
    fFilling = true;
    fStructure->clear();
    const TExportScript* script = fChoice.Current();
    const TExportSettings s = fChoice.Settings();
    if (script) fStructure->addItems(script->Structure());
    fError->setVisible(script && !script->IsValid());
    if (script && !script->IsValid()) fError->setText(script->Error);
    // findData gives -1 for an encoding absent from the combo, which leaves the combo with nothing
    // selected.
    fEncoding->setCurrentIndex(fEncoding->findData(int(s.Encoding)));
    fBom->setChecked(s.WriteBom);
    fRelative->setChecked(s.RelativePaths);
    fHtml->setChecked(s.Html);
    fFileName->setText(s.FileName);
    for (QWidget* w : std::initializer_list<QWidget*>{fEncoding, fBom, fRelative, fHtml, fFileName})
        w->setEnabled(script != nullptr);
    fFilling = false;
    updateButtons();
    updateOutputPreview();
}

// The records callback runs on each call, so the preview follows the current records and the
// settings just edited.
void TExportPage::updateOutputPreview() {
    const std::vector<TMetaData> records = fRecords ? fRecords() : std::vector<TMetaData>{};
    TExportOptions options = fChoice.Options(fWorkFolder ? fWorkFolder() : QString(), fNatural);
    options.TransformFileName = fTransform;
    fOutputPreview->setText(fChoice.OutputPreview(records, options));
}

// Copies every setting widget into the current script's settings at once, whichever one changed.
void TExportPage::settingsEdited() {
    if (fFilling || !fChoice.Current()) return;
    TExportSettings s = fChoice.Settings();
    s.Encoding = TExportEncoding(fEncoding->currentData().toInt());
    s.WriteBom = fBom->isChecked();
    s.RelativePaths = fRelative->isChecked();
    s.Html = fHtml->isChecked();
    s.FileName = fFileName->text();
    fChoice.SetSettings(s);
    updateOutputPreview();
}

// Open needs at least one written file from the last run; Edit only needs a current script.
void TExportPage::updateButtons() {
    const bool idle = !fOperation.IsRunning();
    fExport->setEnabled(idle && fChoice.CanExport());
    fEdit->setEnabled(fChoice.Current() != nullptr);
    fOpen->setEnabled(idle && !fResult.Files.isEmpty());
}

// Returns false without starting when no export is possible, an operation is already running,
// there are no records, or the operation refuses to start. The script is copied into a shared
// pointer, so the background task does not see later changes to fChoice.
bool TExportPage::startExport() {
    if (!fChoice.CanExport() || fOperation.IsRunning()) return false;
    std::vector<TMetaData> records = fRecords ? fRecords() : std::vector<TMetaData>{};
    if (records.empty()) {
        fResultLabel->setText(fNoFileText);
        return false;
    }
    const auto script = std::make_shared<TExportScript>(*fChoice.Current());
    const TExportSettings settings = fChoice.Settings();
    TExportOptions options = fChoice.Options(fWorkFolder ? fWorkFolder() : QString(), fNatural);
    options.TransformFileName = fTransform;
    TOperation* operation = &fOperation;
    // Reports progress to the operation and returns false once it is cancelled.
    options.Progress = [operation](int done, int total) {
        operation->SetProgress(done, total);
        return !operation->IsCancelled();
    };
    if (!fOperation.Start(windowTitle(), int(records.size()))) return false;
    // The old result is cleared first, so updateButtons keeps Open disabled until this run's files
    // are known. fRunning tells the destructor that work is outstanding.
    fResult = {};
    fResultLabel->clear();
    fRunning = true;
    auto result = std::make_shared<TExportResult>();
    auto input = std::make_shared<std::vector<TMetaData>>(std::move(records));
    // The first task writes only into the shared result; the second copies it into fResult and
    // builds the report.
    fOperation.RunInBackground([=] { *result = RunExport(*script, settings, *input, options); },
                               [this, result] {
                                   fResult = *result;
                                   finishExport();
                               });
    return true;
}

// The message is the error when there is one, else the cancellation note, else the done text with
// the file's name or, for example with three files, "Done. 3 files written". Warnings follow, one
// per line, and the tooltip lists every written file.
void TExportPage::finishExport() {
    fRunning = false;
    QString text;
    if (!fResult.Error.isEmpty())
        text = fResult.Error;
    else if (fResult.Cancelled)
        text = tr("Cancelled; the files written before stay.");
    else
        text = fDoneText + QLatin1Char(' ') +
               (fResult.Files.size() == 1 ? DisplayName(fResult.Files.first())
                                          : tr("%1 files written").arg(fResult.Files.size()));
    if (!fResult.Warnings.isEmpty()) text += QLatin1Char('\n') + fResult.Warnings.join(QLatin1Char('\n'));
    fResultLabel->setText(text);
    fResultLabel->setToolTip(fResult.Files.join(QLatin1Char('\n')));
    fOperation.Finish(text);
    // The result stays beside the buttons; the operation's own line would repeat it.
    fStatus->label()->hide();
    updateButtons();
    emit exportFinished();
}

// Only the first written file is opened.
void TExportPage::openResult() {
    if (!fResult.Files.isEmpty()) OpenWithDefaultApp(fResult.Files.first());
}

// Does nothing when there is no current script or it has no path.
void TExportPage::editScript() {
    if (const TExportScript* script = fChoice.Current(); script && !script->Path.isEmpty())
        OpenWithDefaultApp(script->Path);
}

// Returns the text to report: the save error, an empty string when the dialog is cancelled, or a
// summary such as "12 files in list.m3u" for 12 records. A failed save also shows a warning box,
// and save warnings an information box.
QString SavePlaylistWithDialog(QWidget* parent, const std::vector<TMetaData>& records,
                               const QString& folder) {
    if (records.empty()) return QObject::tr("No file is selected.");
    const QString m3u8 = QObject::tr("M3U8 Playlist (*.m3u8)");
    const QString m3u = QObject::tr("M3U Playlist (*.m3u)");
    const QString pls = QObject::tr("PLS Playlist (*.pls)");
    QString filter = m3u8;
    const QString chosen =
        QFileDialog::getSaveFileName(parent, QObject::tr("Save playlist"), folder,
                                     m3u8 + QStringLiteral(";;") + m3u + QStringLiteral(";;") + pls, &filter);
    if (chosen.isEmpty()) return {};
    // The chosen filter is compared with the translated filter strings; any other filter yields
    // M3U8.
    const TPlaylistFormat format = filter == pls   ? TPlaylistFormat::Pls
                                   : filter == m3u ? TPlaylistFormat::M3u
                                                   : TPlaylistFormat::M3u8;
    const QString path = WithPlaylistExtension(chosen, format);
    std::vector<TPlaylistEntry> entries;
    entries.reserve(records.size());
    for (const TMetaData& record : records) entries.push_back(PlaylistEntryOf(record));
    const TPlaylistSave saved = SavePlaylist(path, entries, format);
    if (!saved.Error.isEmpty()) {
        QMessageBox::warning(parent, QObject::tr("Save playlist"), saved.Error);
        return saved.Error;
    }
    if (!saved.Warnings.isEmpty())
        QMessageBox::information(parent, QObject::tr("Save playlist"),
                                 saved.Warnings.join(QLatin1Char('\n')));
    return QObject::tr("%1 files in %2").arg(entries.size()).arg(DisplayName(path));
}
