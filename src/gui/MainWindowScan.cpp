// The window opening a folder: the scan and its progress, sorting by a column, and the duplicate
// search; the window's construction stays in MainWindow.cpp.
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
// The settings section that openFolder writes the LastFolder entry into.
const QString kSettings = QStringLiteral("Settings");
} // namespace

// Does nothing while a scan or duplicate search runs. The dialog starts at the path box's text,
// and a cancelled dialog returns an empty string, which leaves the current folder as it is.
void TMainWindow::browse() {
    if (fBusy) return;
    const QString folder = QFileDialog::getExistingDirectory(
        this, fSession.language().text(QStringLiteral("str_dlgfolderroot")), fPathBox->currentText());
    if (folder.isEmpty()) return;
    openFolder(folder);
}

// Opens whatever the path box holds (trimmed), so a typed path or the current folder is read
// again; blank text does nothing.
void TMainWindow::rescan() {
    if (fBusy) return;
    const QString text = fPathBox->currentText().trimmed();
    if (text.isEmpty()) return;
    openFolder(text);
}

// Returns false when busy, for blank input, or when the scan cannot start. True means the scan is
// running and the window stays busy until scanDone.
bool TMainWindow::openFolder(const QString& folder) {
    if (fBusy || folder.trimmed().isEmpty()) return false;
    // A folder named relative to the working folder (the command line) is kept absolute: the
    // remembered last folder and the record cache's keys must not depend on where it started.
    fCurrentFolder = WithTrailingSeparator(QDir::cleanPath(QDir(folder.trimmed()).absolutePath()));
    // The rename commands, the remembered setting and the path box all receive the normalized
    // form, never the raw argument.
    fRenameCommands->setWorkFolder(fCurrentFolder);
    fSession.settings().setString(kSettings, QStringLiteral("LastFolder"), fCurrentFolder);
    fPathBox->setEditText(fCurrentFolder);
    updateTitle();

    {
        // With the find box's signals blocked, clearing it emits nothing. So the pending find
        // timer is stopped and the model's filter is emptied directly instead.
        const QSignalBlocker block(fFindBox);
        fFindBox->clear();
        fFindTimer.stop();
        fModel->setFindText(QString());
    }
    // Rows come as the scan finds files, in the order it finds them; sorting and grouping
    // wait for its end.
    fModel->setCurrentFolder(fCurrentFolder);
    fModel->beginScan();
    fFileList->setEmptyText(QString());
    fReport->hide();
    fInfo->clear();
    fCurrentFile.clear();
    // Untitled: the hint shows the scan's own progress text.
    fOperation->Start(QString(), 0, [this] {
        // Run when the operation is cancelled: it tells the scan to stop and raises fStopped.
        fScan->Cancel();
        fStopped.store(true);
    });
    // Reset here so that only a pick made during this scan keeps its file current in scanDone.
    fPickedDuringScan = false;
    // Set before the scan starts, so browse, rescan and the sort menu are disabled for its whole
    // run.
    setBusy(true);
    fHint->setText(fSession.language().text(QStringLiteral("str_searching")));
    fStatus->setText(fSession.language().format(QStringLiteral("str_filescount"), {0}));

    TScanOptions options;
    options.Recurse = fRecurseBox->isChecked();
    options.Hooks = fScanHooks;
    // The record cache is passed only when its action is checked; otherwise the options keep their
    // default cache.
    if (fUseCacheAction->isChecked()) options.Cache = recordCache();
    // If the scan cannot start, the busy state and the operation are undone so the status area and
    // the actions return to idle.
    if (!fScan->Start(fCurrentFolder, options)) {
        setBusy(false);
        fOperation->Finish();
        return false;
    }
    return true;
}

// The report of the latest scan, owned by fScan; it is read again in scanDone.
const TScanReport& TMainWindow::scanReport() const {
    return fScan->Report();
}

void TMainWindow::updateTitle() {
    setWindowTitle(
        WindowTitle(fCurrentFolder, QStandardPaths::writableLocation(QStandardPaths::HomeLocation)));
}

// Rows first to first+count-1 join the model as the scan delivers them.
void TMainWindow::rowsAdded(int first, int count) {
    fModel->appendScanRows(first, count);
    // The first row is current as soon as there is one, so the info panel and the keys work.
    if (first == 0 && count > 0 && !fFileList->currentIndex().isValid()) {
        // NoUpdate makes the row current without selecting it. Setting it can count as a pick, so
        // the flag is cleared again: the window made this choice, not the user.
        fFileList->selectionModel()->setCurrentIndex(fModel->indexOfRecord(0), QItemSelectionModel::NoUpdate);
        fPickedDuringScan = false;
    }
}

// The indices are searched with binary_search, so they must arrive in ascending order. Example: if
// the viewport shows rows 40 to 62, the model repaints only changed records within 40..62.
void TMainWindow::recordsRead(const QList<int>& indices) {
    // Only the rows on screen need drawing again.
    const QModelIndex top = fFileList->indexAt(QPoint(0, 0));
    // The last pixel line of the viewport. When the rows end above it, indexAt is invalid and the
    // model's last row is used instead.
    const QModelIndex bottom = fFileList->indexAt(QPoint(0, fFileList->viewport()->height() - 1));
    fModel->recordsChanged(indices, top.isValid() ? top.row() : 0,
                           bottom.isValid() ? bottom.row() : fModel->rowCount() - 1);
    const int current = fModel->recordIndex(fFileList->currentIndex());
    // The info panel is rebuilt only when the current record is among those just read.
    if (current >= 0 && std::binary_search(indices.begin(), indices.end(), current))
        fInfo->setPlainText(InfoText(fList.At(current)));
}

// Only widgets of this window are handled. While busy, Escape cancels even inside the find box and
// leaves its text alone. Returning true consumes the key; every other event goes on to the base
// class.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Escape cancels a running scan; otherwise, in the find box, it clears the filter.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            if (fBusy) {
                cancelScan();
                return true;
            }
            if (widget == fFindBox && !fFindBox->text().isEmpty()) {
                fFindBox->clear();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::cancelScan() {
    if (!fBusy) return;
    // Cancelling goes through the operation, so the status widget sees the request and the
    // callback given to Start stops the work.
    fOperation->Cancel();
}

// Used by both the scan and the duplicate search. fBusy is set first because updateListActions
// reads it.
void TMainWindow::setBusy(bool busy) {
    fBusy = busy;
    fRescanAction->setEnabled(!busy);
    fRescanButton->setEnabled(!busy);
    fBrowseAction->setEnabled(!busy);
    fBrowseButton->setEnabled(!busy);
    fSortMenu->setEnabled(!busy);
    updateListActions();
}

void TMainWindow::filesFound(int count, const QString& folder) {
    fStatus->setText(fSession.language().format(QStringLiteral("str_filescount"), {count}));
    // Once the folder walk is done, the hint stops naming folders and is left to scanProgress's
    // text; the count keeps updating either way.
    if (fScan->IsWalkDone()) return;
    fHint->setText(folder);
    fHint->setToolTip(folder);
}

void TMainWindow::scanProgress(int done, int count, int percent) {
    // For example, done 30 of count 120 moves the status bar; the percent, such as 25, goes only
    // into the hint.
    fOperation->SetProgress(done, count);
    fHint->setText(ScanProgressText(fSession.language(), done, percent));
}

void TMainWindow::scanDone() {
    const TLanguage& lang = fSession.language();
    const TScanReport& report = fScan->Report();
    // The busy flag drops first so that the closing updateListActions sees an idle window.
    // Grouping and sorting are applied only now, once every row is in.
    setBusy(false);
    fOperation->Finish();
    fHint->setText(lang.text(QStringLiteral("str_wait")));
    fHint->setToolTip(QString());
    fModel->setGrouping(fGroupAction->isChecked());
    fModel->regroup();
    updateSortIndicator();
    // A file picked while the rows came in stays current; else the first of the folder.
    if (!fPickedDuringScan || fList.IndexOfName(fCurrentFile) < 0)
        fCurrentFile = fList.IsEmpty() ? QString() : fList.At(0).Name;
    selectCurrentFile();
    fFileList->setEmptyText(EmptyListText(lang, report, fCurrentFolder));
    const QString note = ScanNoteText(lang, report);
    // The report label shows rich text, so every language text is HTML-escaped. The "#left-out"
    // link is its only markup.
    QString reportText;
    if (!note.isEmpty())
        reportText = QStringLiteral("— ") + note.toHtmlEscaped() +
                     QStringLiteral(" — <a href=\"#left-out\">") +
                     lang.text(QStringLiteral("str_skipshow")).toHtmlEscaped() + QStringLiteral("</a>");
    // What the record cache has to say comes once, beside the scan's own note.
    if (fCache)
        for (const TRecordCache::TMessage& m : fCache->TakeMessages()) {
            const QString text = m.Kind == TRecordCache::TMessage::TKind::Off
                                     ? lang.format(QStringLiteral("str_cache_off"), {m.Reason})
                                     : lang.format(QStringLiteral("str_cache_setaside"),
                                                   {m.Reason, DisplayName(m.SetAsideAs)});
            // The first part opens with "— " and each later one is joined with " — ". The label,
            // hidden by openFolder, is shown only when some text was gathered.
            reportText +=
                (reportText.isEmpty() ? QStringLiteral("— ") : QStringLiteral(" — ")) + text.toHtmlEscaped();
        }
    if (!reportText.isEmpty()) {
        fReport->setText(reportText);
        fReport->show();
    }
    if (report.Problem == TScanReport::TProblem::None) {
        // An opened folder joins the history without asking.
        QStringList history = pathHistory();
        // Each history entry is normalized the same way as fCurrentFolder, so an entry spelled
        // with or without the trailing separator still counts as known.
        const bool known = std::any_of(history.cbegin(), history.cend(), [this](const QString& entry) {
            return WithTrailingSeparator(QDir::cleanPath(entry.trimmed())) == fCurrentFolder;
        });
        // The history is written back only when KeepPath reports that it kept the path.
        if (!known && KeepPath(history, fCurrentFolder)) setPathHistory(history);
        fHint->setText(lang.text(QStringLiteral("str_donemsg")));
    } else {
        fHint->setText(FolderProblemText(lang, report, fCurrentFolder));
    }
    updateStatus();
    updateListActions();
    // Emitted last, after the list, status and actions have settled.
    emit scanFinished();
}

void TMainWindow::headerClicked(int column) {
    sortBy(column);
}

void TMainWindow::sortBy(int column) {
    // A click that is refused still resets the indicator to the model's sort state, since the
    // header may already show the clicked column.
    if (fBusy || fList.IsEmpty()) {
        updateSortIndicator();
        return;
    }
    fModel->headerClick(column);
    updateSortIndicator();
    // The current file is selected again after reordering, so it stays current under the new
    // order.
    selectCurrentFile();
}

// A linear search by the column number stored in each entry's data. It returns null when no entry
// has that column, as before the menu is built.
QAction* TMainWindow::sortAction(int column) const {
    for (QAction* action : fSortActions)
        if (action->data().toInt() == column) return action;
    return nullptr;
}

void TMainWindow::rebuildSortMenu() {
    const TSortState& sort = fModel->sortState();
    const QList<TSortMenuItem> items = SortMenuItems(fSession.language(), sort);
    // Built once; afterwards only texts and marks change (an entry may be the one whose
    // trigger is running).
    if (fSortActions.isEmpty()) {
        // The commands first: the column entries are many and may wrap on a small screen.
        fSortMenu->addAction(fDuplicatesAction);
        fSortMenu->addAction(fShowAllAction);
        fSortMenu->addSeparator();
        fSortMenu->addAction(fGroupAction);
        fSortMenu->addAction(fNaturalAction);
        fSortMenu->addSeparator();
        // ExclusiveOptional allows at most one checked column entry, and also none.
        auto* group = new QActionGroup(fSortMenu);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (const TSortMenuItem& item : items) {
            // Separators go before the cover and shuffle entries.
            if (item.Column == kCoverColumn || item.Column == kShuffleColumn) fSortMenu->addSeparator();
            QAction* action = fSortMenu->addAction(QString());
            action->setData(item.Column);
            // The shuffle entry is not checkable and stays outside the group; it only triggers a
            // sort.
            if (item.Column != kShuffleColumn) {
                action->setCheckable(true);
                group->addAction(action);
            }
            const int column = item.Column;
            connect(action, &QAction::triggered, this, [this, column] { sortBy(column); });
            fSortActions << action;
        }
    }
    // Bounded by both sizes, so a changed item count cannot index past either list. Each text
    // carries the current direction.
    for (int i = 0; i < items.size() && i < fSortActions.size(); ++i) {
        fSortActions[i]->setText(SortMenuText(items[i], sort.Direction));
        if (fSortActions[i]->isCheckable()) fSortActions[i]->setChecked(items[i].Current);
    }
}

void TMainWindow::updateListActions() {
    const bool idle = !fBusy && !fList.IsEmpty();
    fDuplicatesAction->setEnabled(idle);
    fDuplicatesButton->setEnabled(idle);
    // The view counts as narrowed by the duplicate view or by any find text; then "show all" is
    // offered.
    const bool narrowed = fModel->isDuplicateView() || !fFindBox->text().isEmpty();
    fShowAllAction->setEnabled(!fBusy && narrowed);
    fShowAllButton->setEnabled(!fBusy && narrowed);
}

// Runs on the calling thread until the search ends. The processEvents call in the progress
// callback keeps the window painting and lets Cancel and Escape through.
void TMainWindow::findDuplicates() {
    if (fBusy || fList.IsEmpty()) return;
    const TLanguage& lang = fSession.language();
    {
        const QSignalBlocker block(fFindBox);
        // The marker goes in with signals blocked, so it does not start a text search.
        fFindBox->setText(DuplicatesMarker());
        fFindTimer.stop();
    }
    // An empty tree first clears the view while the search runs.
    fModel->showDuplicates({});
    fOperation->Start(QString(), fList.Count(), [this] { fStopped.store(true); });
    // Lowered after Start, so that only a cancel during this search stops it.
    fStopped.store(false);
    fFindingDuplicates = true;
    setBusy(true);

    TDuplicateLabels labels;
    labels.Title = lang.text(QStringLiteral("str_field_Title"));
    labels.Length = lang.text(QStringLiteral("str_field_Length"));
    labels.Size = lang.text(QStringLiteral("str_field_FileSize"));
    int shownPercent = -1;
    auto progress = [&](int k, int count) {
        // Reported once per percent: enough to see it move and to let Cancel through.
        const int percent = int(qRound((k + 1) * 100.0 / qMax(count, 1)));
        if (percent == shownPercent && k + 1 < count) return;
        shownPercent = percent;
        fHint->setText(lang.format(QStringLiteral("str_proc"), {k + 1, percent}));
        fOperation->SetProgress(k + 1, count);
        QApplication::processEvents();
    };
    // FindDuplicates watches fStopped, which cancelling raises.
    TFileTree tree = FindDuplicates(fList, labels, &fStopped, progress);
    const TGroupCount found = CountGroups(tree);

    fFindingDuplicates = false;
    fStopped.store(true);
    setBusy(false);
    fOperation->Finish();
    fModel->showDuplicates(std::move(tree));
    // The count goes into the status line and beside the find box, which shows the marker.
    fHint->setText(DuplicatesCountText(lang, found));
    // The same count text is shown beside the find box.
    fFindCount->setText(fHint->text());
    fFindCount->show();
    selectCurrentFile();
    updateListActions();
    emit duplicatesShown();
    // The close is queued with a zero timer, so it happens only after this method has returned.
    if (fCloseAfterWalk) QTimer::singleShot(0, this, &QWidget::close);
}
