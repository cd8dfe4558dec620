// The window's list commands: path history, playlists, find, columns, selection, details and
// the dialogs the list opens; the window's construction and scanning stay in MainWindow.cpp.
#include "app/AppSession.h"
#include "app/ColumnLayout.h"
#include "app/ColumnWidths.h"
#include "app/FileDetails.h"
#include "app/ListTexts.h"
#include "app/WindowPlacement.h"
#include "cache/RecordCache.h"
#include "export/Playlist.h"
#include "filelist/FolderScan.h"
#include "filelist/ListColumns.h"
#include "filelist/ScriptsWatcher.h"
#include "fileops/Operation.h"
#include "gui/ExportPage.h"
#include "gui/FileDetailsDialog.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/ListFileCommands.h"
#include "gui/ListMenu.h"
#include "gui/ListStatus.h"
#include "gui/MainWindow.h"
#include "gui/OperationStatus.h"
#include "gui/PlayerBar.h"
#include "gui/PlayerControls.h"
#include "gui/ProcessingDialogs.h"
#include "gui/RenameCommands.h"
#include "gui/RenamerPage.h"
#include "gui/TagEditorCommands.h"
#include "gui/TagEditorPage.h"
#include "gui/TransformQuickPanel.h"
#include "model/NativeName.h"
#include "player/MpvEngine.h"
#include "processing/TransformScript.h"
#include "processing/TransformStore.h"
#include "renamer/CellEdit.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// The settings section the chosen theme is written to (setTheme stores it under the key Theme).
const QString kSettings = QStringLiteral("Settings");
} // namespace

// Refused while busy. The find text is cleared both in the box and in the model, and the model is
// rebuilt only when the duplicate view is showing. A plain filter is lifted by setFindText alone.
void TMainWindow::showAllFiles() {
    if (fBusy) return;
    {
        // With the box's signals blocked, clearing it sends no text-changed signal. Stopping the
        // timer drops a delayed find that may already be pending for the old text.
        const QSignalBlocker block(fFindBox);
        fFindBox->clear();
        fFindTimer.stop();
    }
    fModel->setFindText(QString());
    if (fModel->isDuplicateView()) fModel->rebuild();
    // Reselects fCurrentFile if it is shown again, or else the first shown file.
    selectCurrentFile();
    updateListActions();
}

// The box's items in their current order. The text being edited counts only if it is also an item.
QStringList TMainWindow::pathHistory() const {
    QStringList history;
    for (int i = 0; i < fPathBox->count(); ++i) history << fPathBox->itemText(i);
    return history;
}

// clear() would also empty the edit text, so the text is saved first and put back.
// setCurrentIndex(-1) leaves no item selected, so no history entry replaces what the user typed.
void TMainWindow::setPathHistory(const QStringList& history) {
    // Refilling the box must not change the text being edited.
    const QString text = fPathBox->currentText();
    const QSignalBlocker block(fPathBox);
    fPathBox->clear();
    fPathBox->addItems(history);
    fPathBox->setCurrentIndex(-1);
    fPathBox->setEditText(text);
}

// The helpers work on a copy of the history, and the box is refilled only when the helper returns
// true. Keep and remove compare against the box's text with surrounding spaces trimmed.
void TMainWindow::keepPath() {
    QStringList history = pathHistory();
    if (KeepPath(history, fPathBox->currentText().trimmed())) setPathHistory(history);
}

void TMainWindow::removePath() {
    QStringList history = pathHistory();
    if (RemovePath(history, fPathBox->currentText().trimmed())) setPathHistory(history);
}

void TMainWindow::sortPaths() {
    QStringList history = pathHistory();
    if (SortPaths(history)) setPathHistory(history);
}

// The catalog is reloaded with the natural-order option. The export page is updated only if it has
// already been created. scriptsChanged is emitted last, so listeners read the new catalog.
void TMainWindow::reloadScripts() {
    fScripts.Reload(fSession.folders().scriptsFolder, fNaturalAction->isChecked());
    if (fExportPage) fExportPage->setScriptsFolder(fSession.folders().scriptsFolder);
    refreshTransforms();
    emit scriptsChanged();
}

// With selectedOnly, the rows come from the view's selection; with no selection model, the result
// is empty. Otherwise the rows span the first to the last top-level row of column 0, and an empty
// model gives an empty vector. recordsIn maps the rows to record indices, and each record is
// copied out of fList.
std::vector<TMetaData> TMainWindow::recordsInView(bool selectedOnly) const {
    QItemSelection rows;
    if (selectedOnly && fFileList->selectionModel())
        rows = fFileList->selectionModel()->selection();
    else if (!selectedOnly && fModel->rowCount() > 0)
        rows.select(fModel->index(0, 0), fModel->index(fModel->rowCount() - 1, 0));
    std::vector<TMetaData> records;
    for (int record : fModel->recordsIn(rows)) records.push_back(fList.At(record));
    return records;
}

// The page is created once and then reused. Its source lambdas read the selection and
// fCurrentFolder each time the page asks, not when it is created.
void TMainWindow::showExportPage() {
    if (!fExportPage) {
        fExportPage = new TExportPage(*fOperation, this);
        fExportPage->applyLanguage(fSession.language());
        fExportPage->setScriptsFolder(fSession.folders().scriptsFolder);
        // Output file names pass through the switched-on transform scripts.
        fExportPage->setFileNameTransform(
            [](const QString& name) { return ApplyTransforms(name, QStringLiteral("sourcestring")); });
        // With no export chosen yet, the page starts on "html - simple".
        fExportPage->selectScript(fScripts.SelectedExport().isEmpty() ? QStringLiteral("html - simple")
                                                                      : fScripts.SelectedExport());
        fExportPage->setSource([this] { return recordsInView(true); }, [this] { return fCurrentFolder; });
        // A chosen script is remembered both in the catalog and in the settings (Export, Format).
        connect(fExportPage, &TExportPage::scriptChosen, this, [this](const QString& name) {
            fScripts.SelectExport(name);
            fSession.settings().setString(QStringLiteral("Export"), QStringLiteral("Format"), name);
        });
    }
    // Set on every show, because the natural-order option may have changed since the page was
    // created.
    fExportPage->setNatural(fNaturalAction->isChecked());
    fExportPage->show();
    fExportPage->raise();
}

// Refused while a scan or another operation runs. A playlist that cannot be read starts nothing,
// and its error goes to *error only when a pointer is given. The files are read on a background
// thread, and the list is replaced afterwards by the completion lambda.
bool TMainWindow::openPlaylist(const QString& path, QString* error) {
    if (fBusy || fOperation->IsRunning()) return false;
    const TPlaylistRead read = ReadPlaylist(AbsolutePath(path));
    if (!read.Error.isEmpty()) {
        if (error) *error = read.Error;
        return false;
    }
    const QStringList files = read.Files;
    // If the operation refuses to start, the window is not marked busy and false is returned.
    if (!fOperation->Start(tr("Opening playlist"), int(files.size()))) return false;
    setBusy(true);
    // Shared by both lambdas, so the records read in the background are still alive when the
    // completion lambda moves them into the list.
    auto records = std::make_shared<std::vector<TMetaData>>();
    TOperation* operation = fOperation;
    operation->RunInBackground(
        [records, files, operation] {
            for (const QString& file : files) {
                // Cancellation is checked before each file, so a cancel leaves records holding
                // only the files read so far.
                if (operation->IsCancelled()) break;
                records->push_back(ReadMetaData(file));
                operation->Advance();
            }
        },
        [this, records, read, path] {
            // As after a scan, with the playlist's order kept (no sort this time).
            fModel->beginScan();
            fList.Clear();
            fList.Reserve(int(records->size()));
            for (TMetaData& record : *records) fList.Append(std::move(record));
            // The playlist's own folder, with a trailing separator, becomes the current folder, so
            // later dialogs and exports start there.
            fCurrentFolder = WithTrailingSeparator(QFileInfo(AbsolutePath(path)).absolutePath());
            fModel->setCurrentFolder(fCurrentFolder);
            fModel->setGrouping(fGroupAction->isChecked());
            // Direction 0 means regroup does not sort, so the rows keep the playlist's order.
            fModel->sortState().Direction = 0;
            fModel->regroup();
            setBusy(false);
            QString summary = tr("%1 files from %2").arg(fList.Count()).arg(DisplayName(path));
            // For example, with 12 files read and 2 missing entries, the summary reads "12 files
            // from <name>; 2 entries name no file". The tooltip then lists the 2 missing entries,
            // one per line.
            if (!read.Missing.isEmpty()) summary += tr("; %1 entries name no file").arg(read.Missing.size());
            fOperation->Finish(summary);
            fOperationStatus->label()->setToolTip(read.Missing.join(QLatin1Char('\n')));
            // The first record becomes current, or none when the list is empty, so
            // selectCurrentFile selects the top row.
            fCurrentFile = fList.IsEmpty() ? QString() : fList.At(0).Name;
            selectCurrentFile();
            updateListActions();
            updateStatus();
        });
    return true;
}

// Works only when exactly one record is selected and nothing is running. MoveStep picks the
// neighbour index and takes a rule for which pairs may swap. With grouping on, only records with
// the same group label may swap. A negative result means no move is possible.
bool TMainWindow::moveCurrentFile(bool up) {
    if (fBusy || fOperation->IsRunning() || !fFileList->selectionModel()) return false;
    const QList<int> selected = fModel->recordsIn(fFileList->selectionModel()->selection());
    if (selected.size() != 1) return false;
    const int from = selected.first();
    const int to = MoveStep(fList.Count(), from, up, [this](int a, int b) {
        return !fModel->grouping() || fList.GroupLabel(a) == fList.GroupLabel(b);
    });
    if (to < 0) return false;
    // The two records are swapped in place in the list's storage, so fCurrentFile is updated to
    // the moved record's name at its new index.
    std::vector<TMetaData>& records = fList.Records();
    std::swap(records[size_t(from)], records[size_t(to)]);
    // The list keeps this order: regrouped without sorting.
    fModel->sortState().Direction = 0;
    fModel->regroup();
    fCurrentFile = fList.At(to).Name;
    selectCurrentFile();
    return true;
}

// An empty result from the dialog leaves the status line untouched. Otherwise the returned text is
// shown in the operation label.
void TMainWindow::savePlaylist(bool selectedOnly) {
    if (fBusy) return;
    const QString result = SavePlaylistWithDialog(this, recordsInView(selectedOnly), fCurrentFolder);
    if (result.isEmpty()) return;
    fOperationStatus->label()->setText(result);
    fOperationStatus->label()->show();
}

// The sort menu is rebuilt first so its checked entry matches the model. A column outside
// 0..kColumnCount-1 clears the header's indicator by passing -1. A Direction below 0 shows
// descending order; 0 and above show ascending.
void TMainWindow::updateSortIndicator() {
    rebuildSortMenu();
    const TSortState& sort = fModel->sortState();
    QHeaderView* header = fFileList->header();
    if (sort.Column >= 0 && sort.Column < kColumnCount)
        header->setSortIndicator(sort.Column, sort.Direction < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        header->setSortIndicator(-1, Qt::AscendingOrder);
}

// The menu lives on the stack and exec blocks, so its actions and their connections go away when
// it closes. The lambda captures header and c by value for that reason.
void TMainWindow::showHeaderMenu(const QPoint& pos) {
    QHeaderView* header = fFileList->header();
    QMenu menu(this);
    for (int c = 0; c < kColumnCount; ++c) {
        // The full path column has no entry of its own.
        if (c == lcName) continue;
        QAction* action = menu.addAction(fModel->headerData(c, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(c));
        connect(action, &QAction::toggled, this, [this, header, c](bool on) {
            header->setSectionHidden(c, !on);
            // A column shown again at under 30 pixels gets its default width back, so it does not
            // reappear squeezed. updateCheckColumn then moves the check to the new first visible
            // column.
            if (on && header->sectionSize(c) < 30) header->resizeSection(c, defaultColumnWidth(c));
            updateCheckColumn();
        });
    }
    menu.exec(header->mapToGlobal(pos));
}

void TMainWindow::applyFind() {
    // The marker of the duplicate view is no filter.
    if (fBusy || (fModel->isDuplicateView() && fFindBox->text() == DuplicatesMarker())) return;
    fModel->setFindText(fFindBox->text());
    selectCurrentFile();
    updateFindInfo();
}

// While filtering, the label shows the shown-file count against the whole list, for example 7
// shown of 120. With no find text the label is hidden.
void TMainWindow::updateFindInfo() {
    // The duplicates say how many groups they found instead.
    if (fModel->isDuplicateView()) return;
    const bool filtering = !fModel->findText().isEmpty();
    if (filtering)
        fFindCount->setText(FindCountText(fSession.language(), fModel->shownFileCount(), fList.Count()));
    fFindCount->setVisible(filtering);
}

// The columns are gathered in visual order, and lcFilename is always left out. The tooltip appends
// a description of the searched columns to the box's hint.
void TMainWindow::updateFindColumns() {
    // The find box searches what the list shows.
    QList<int> shown;
    const QHeaderView* header = fFileList->header();
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        // While a column is being hidden, its size is 0 before it counts as hidden.
        if (!header->isSectionHidden(column) && header->sectionSize(column) > 0 && column != lcFilename)
            shown << column;
    }
    fModel->setFindColumns(shown);
    const QString scope = FindScopeText(fSession.language(), shown);
    fFindBox->setToolTip(fSession.language().text(QStringLiteral("dlg_main_tbut_find_h")) +
                         QLatin1Char('\n') + scope);
    // The set of searched columns changed, so the match count is refreshed, but only while a
    // filter is active.
    if (!fModel->findText().isEmpty()) updateFindInfo();
}

// resizeColumnToContents measures the content first. FitColumnWidth then bounds that width using
// the column's default width and the viewport width. Hidden columns keep their sizes.
void TMainWindow::fitColumns() {
    // Each column as wide as its widest text shown, but none wider than a share of the list.
    QHeaderView* header = fFileList->header();
    const int listWidth = fFileList->viewport()->width();
    for (int c = 0; c < kColumnCount; ++c) {
        if (header->isSectionHidden(c)) continue;
        fFileList->resizeColumnToContents(c);
        header->resizeSection(c, FitColumnWidth(header->sectionSize(c), defaultColumnWidth(c), listWidth));
    }
}

// Runs after each model rebuild to bring the find box, actions, header and status in line with the
// new view.
void TMainWindow::afterRebuild() {
    // Any other view than the duplicates takes the marker out of the find box.
    if (!fModel->isDuplicateView() && fFindBox->text() == DuplicatesMarker()) {
        const QSignalBlocker block(fFindBox);
        fFindBox->clear();
        fFindTimer.stop();
    }
    // updateListActions is skipped until the show-all button exists.
    if (fShowAllButton) updateListActions();
    // The duplicate groups follow no column.
    fFileList->header()->setSortIndicatorShown(!fModel->isDuplicateView());
    // Columns are refitted only when the autosize option is checked.
    if (fAutosizeAction->isChecked()) fitColumns();
    updateFindInfo();
    updateStatus();
}

void TMainWindow::selectCurrentFile() {
    // A name that is not in the list, or a record that is filtered out, gives an invalid index
    // here.
    QModelIndex index = fModel->indexOfRecord(fList.IndexOfName(fCurrentFile));
    if (!index.isValid()) {
        // The current file is filtered out: the first file shown takes its place.
        const QList<int> shown = ShownIndices(fModel->tree());
        if (!shown.isEmpty()) index = fModel->indexOfRecord(shown.first());
    }
    // Nothing is shown, so there is no row to select. The info panel is cleared and the status
    // line still updated.
    if (!index.isValid()) {
        fInfo->clear();
        updateStatus();
        return;
    }
    // ClearAndSelect with Rows leaves exactly this one row selected and makes it current.
    fFileList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
    fFileList->scrollTo(index);
}

// A row with no record gives a negative index and empties the info panel, and fCurrentFile keeps
// its old value. A pick made while busy is flagged in fPickedDuringScan.
void TMainWindow::currentRowChanged() {
    const int record = fModel->recordIndex(fFileList->currentIndex());
    if (record < 0) {
        fInfo->clear();
        return;
    }
    fCurrentFile = fList.At(record).Name;
    if (fBusy) fPickedDuringScan = true;
    fInfo->setPlainText(InfoText(fList.At(record)));
    fRenamerPage->refreshPreview();
}

void TMainWindow::selectionChanged() {
    // Skipped while busy. RereadSelection returns the records it actually read again, and each one
    // is reported to the model. The info panel is refreshed only for the current file.
    if (fBusy) return;
    const QList<int> records = fModel->recordsIn(fFileList->selectionModel()->selection());
    // A file left unread by a cancelled scan (or read under another mode) is read now.
    for (int record : RereadSelection(fList, records)) {
        fModel->recordChanged(record);
        if (fList.At(record).Name == fCurrentFile) fInfo->setPlainText(InfoText(fList.At(record)));
    }
    updateStatus();
    // The editor merges the selection only while it is shown (switching to it catches up).
    if (fSideTabs->currentWidget() == fTagEditorPage) fTagCommands->selectionChanged();
}

// Skipped while busy. Without a selection model the totals cover no records, and the file count
// still comes from the whole list.
void TMainWindow::updateStatus() {
    if (fBusy) return;
    QList<int> records;
    if (QItemSelectionModel* selection = fFileList->selectionModel())
        records = fModel->recordsIn(selection->selection());
    fStatus->setText(StatusText(fSession.language(), fList.Count(), SelectionTotals(fList, records)));
}

// The first visible column in visual order carries the check. If every column is hidden, the check
// column stays as it was.
void TMainWindow::updateCheckColumn() {
    const QHeaderView* header = fFileList->header();
    for (int v = 0; v < header->count(); ++v) {
        const int column = header->logicalIndex(v);
        if (!header->isSectionHidden(column)) {
            fModel->setCheckColumn(column);
            return;
        }
    }
}

// The version text comes from the VELLUM_VERSION macro.
void TMainWindow::showAbout() {
    const TLanguage& lang = fSession.language();
    QMessageBox::about(this, lang.text(QStringLiteral("dlg_set_mnu_root06")),
                       AboutText(lang, QStringLiteral(VELLUM_VERSION)));
}

// A row with no record opens nothing. The record is read again only when idle, because a running
// scan still fills the list.
void TMainWindow::showDetails(const QModelIndex& index) {
    const int record = fModel->recordIndex(index);
    if (record < 0) return;
    // A file not read yet is read now, as selecting it would.
    if (!fBusy) {
        for (int changed : RereadSelection(fList, {record})) fModel->recordChanged(changed);
    }
    const TLanguage& lang = fSession.language();
    // Only one details dialog is open at a time, so the previous one is closed first.
    // WA_DeleteOnClose deletes it, and the QPointer then becomes null.
    if (fDetails) fDetails->close();
    fDetails = new TFileDetailsDialog(lang.text(QStringLiteral("dlg_details_title")) + QStringLiteral(" — ") +
                                          FileNamePart(fList.At(record).Name),
                                      FileDetails(lang, fList.At(record)), this);
    fDetails->setAttribute(Qt::WA_DeleteOnClose);
    fDetails->show();
}

// Reopening closes the previous dialog, as in showDetails. The text comes from the last scan's
// report, and the Close button rejects, which closes and deletes the dialog.
void TMainWindow::showLeftOut() {
    const TLanguage& lang = fSession.language();
    if (fLeftOut) fLeftOut->close();
    fLeftOut = new QDialog(this);
    fLeftOut->setAttribute(Qt::WA_DeleteOnClose);
    fLeftOut->setWindowTitle(lang.text(QStringLiteral("dlg_skipped_title")));
    auto* layout = new QVBoxLayout(fLeftOut);
    auto* text = new QPlainTextEdit(fLeftOut);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setPlainText(LeftOutText(lang, fScan->Report()));
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, fLeftOut);
    connect(buttons, &QDialogButtonBox::rejected, fLeftOut, &QDialog::reject);
    layout->addWidget(buttons);
    fLeftOut->resize(640, 420);
    fLeftOut->show();
}

// QList::value returns null for an index with no action, so a theme without a menu entry gives
// null. The index follows the list's System, Light, Dark order.
QAction* TMainWindow::themeAction(TTheme theme) const {
    return fThemeActions.value(int(theme));
}

// The theme is applied at once, its menu entry is checked if one exists, and the setting is
// stored.
void TMainWindow::setTheme(TTheme theme) {
    ApplyTheme(theme);
    if (QAction* action = themeAction(theme)) action->setChecked(true);
    fSession.settings().setString(kSettings, QStringLiteral("Theme"), ThemeSetting(theme));
}

// Ignored while busy, while an operation runs, or for a record index out of range. A failed edit
// shows the error and changes nothing, and an edit that changes nothing returns quietly.
void TMainWindow::editCell(int record, int column, const QString& text) {
    if (fBusy || fOperation->IsRunning() || record < 0 || record >= fList.Count()) return;
    const QString path = fList.At(record).Name;
    const TCellEditResult result = ApplyCellEdit(path, column, text, fSession.folders().undoJournalFolder());
    if (!result.Ok) {
        QMessageBox::warning(this, tr("Warning"), DisplayName(result.Error));
        return;
    }
    if (!result.Changed) return;
    // The edit may give the file a new path, so the current file follows it. The record is then
    // read again from the new path.
    if (fCurrentFile == path) fCurrentFile = result.NewPath;
    fList[record] = ReadMetaData(result.NewPath);
    fModel->recordChanged(record);
    fRenameCommands->updateUndo();
    // Refreshes the info panel and the renamer preview for the edited row. The tag editor is
    // updated only while its tab is shown.
    currentRowChanged();
    if (fSideTabs->currentWidget() == fTagEditorPage) fTagCommands->selectionChanged();
}

// Collects the paths of the selected records. Files the generator writes are read again through
// reReadFiles, so the list shows their new contents. An empty cueSheet means no CUE import.
void TMainWindow::showGenerator(const QString& cueSheet) {
    QStringList paths;
    for (int record : fFileCommands->selectedRecords()) paths << fList.At(record).Name;
    ShowGeneratorDialog(
        this, *fOperation, fSession.settings(), fSession.language(), paths,
        [this](const QStringList& written) { reReadFiles(written); }, cueSheet);
}

// Does nothing without a selection. The file dialog starts in the current folder, and cancelling
// it gives an empty name, which opens nothing.
void TMainWindow::importCueSheet() {
    if (fFileCommands->selectedRecords().isEmpty()) return;
    const QString sheet = QFileDialog::getOpenFileName(this, fCueAction->text(), fCurrentFolder,
                                                       QStringLiteral("CUE-files (*.cue)"));
    if (!sheet.isEmpty()) showGenerator(sheet);
}

// A failed edit shows its error. The transforms are reloaded in either case.
void TMainWindow::editTransforms(int select, bool addNew) {
    QString error;
    if (!EditTransformScripts(this, fSession.folders().scriptsFolder, fSession.language(), &error, select,
                              addNew))
        QMessageBox::warning(this, fTransformAction->text(), error);
    refreshTransforms();
}

// Loads the switched-on transform scripts from the scripts folder. The panel gets them only if it
// exists.
void TMainWindow::refreshTransforms() {
    const TTransformSet set = LoadActiveTransforms(fSession.folders().scriptsFolder);
    if (fTransformPanel) fTransformPanel->setScripts(set);
}

// Paths that are not in the list are skipped. Each found record is read again and reported to the
// model.
void TMainWindow::reReadFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const int index = fList.IndexOfName(path);
        if (index < 0) continue;
        fList[index] = ReadMetaData(path);
        fModel->recordChanged(index);
    }
}
