/*
 * Connects the renamer logic to the window. preview() plans on the records as the list holds them
 * and shows the result at once. rename(), renameFolders() and undo() start the shared TOperation,
 * do the file work on a worker through RunInBackground, and in the finishing callback update the
 * list, restore the selection by path, show the plan, refresh Undo and emit finished. fPlan,
 * fPlanRecords and fUndoReport carry results from the worker part to the callback, and fRunning
 * marks a run started here so the destructor can cancel and wait for it.
 */
#include "gui/RenameCommands.h"

#include "filelist/RecordList.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/RenamerPage.h"
#include "model/NativeName.h"
#include "renamer/RenameResults.h"
#include "renamer/RenameRun.h"
#include "service/ReadMetaData.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>

TRenameCommands::TRenameCommands(TRecordList& list, TFileListModel& model, TFileListView& view,
                                 TOperation& operation, TRenamerPage& page, const QString& journalFolder,
                                 QWidget* window)
    : QObject(window), fList(list), fModel(model), fView(view), fOperation(operation), fPage(page),
      fJournal(journalFolder), fWindow(window) {
    fUndo = new QAction(tr("&Undo"), this);
    fUndo->setShortcut(QKeySequence::Undo);
    connect(fUndo, &QAction::triggered, this, &TRenameCommands::undo);
    fFolderMenu = new QMenu(tr("Rename folder by TAG"), window);
    // The menu is rebuilt on every opening: user templates, a separator, the built-in templates, a
    // separator, then Edit template, which stays enabled while the template items are disabled
    // during any operation or with no selection.
    connect(fFolderMenu, &QMenu::aboutToShow, this, [this] {
        fFolderMenu->clear();
        const bool enabled = !fOperation.IsRunning() && !selectedRecords().isEmpty();
        for (const QStringList* list :
             {static_cast<const QStringList*>(&fUserTemplates), &BuiltInFolderTemplates()}) {
            for (const QString& t : *list) {
                QAction* a = fFolderMenu->addAction(t, this, [this, t] { renameFolders(t); });
                a->setEnabled(enabled);
            }
            fFolderMenu->addSeparator();
        }
        fFolderMenu->addAction(tr("Edit template..."), this, &TRenameCommands::editFolderTemplatesRequested);
    });
    connect(&fPage, &TRenamerPage::previewRequested, this, &TRenameCommands::preview);
    connect(&fPage, &TRenamerPage::renameRequested, this, &TRenameCommands::rename);
    // Undo starts from what the journal folder already holds, which the CLI may also have written.
    updateUndo();
}

TRenameCommands::~TRenameCommands() {
    // Cancelling and waiting keeps the worker lambdas, which capture this, from running after the
    // object is gone.
    if (!fRunning) return;
    fOperation.Cancel();
    fOperation.WaitForWork();
}

QList<int> TRenameCommands::selectedRecords() const {
    // Without a selection model there is no selection, so the callers treat this as nothing
    // selected.
    if (!fView.selectionModel()) return {};
    return fModel.recordsIn(fView.selectionModel()->selection());
}

void TRenameCommands::updateUndo() {
    const TUndoJournal::TContent content = fJournal.Content();
    fUndo->setEnabled(content != TUndoJournal::TContent::Empty && !fOperation.IsRunning());
    fUndo->setToolTip(UndoHint(content));
    fUndo->setStatusTip(UndoHint(content));
}

void TRenameCommands::showPlan(bool preview) {
    fPage.showResults(ResultLines(fPlan, fWorkFolder, preview));
}

void TRenameCommands::preview() {
    if (fOperation.IsRunning()) return;
    fPlanRecords = selectedRecords();
    if (fPlanRecords.isEmpty()) return;
    QList<TMetaData> records;
    records.reserve(fPlanRecords.size());
    // Preview plans from the tags as the list read them, unlike rename(), which plans again from
    // the files on disk.
    for (int index : fPlanRecords) records << fList.At(index);
    TRenameOptions options = fPage.options();
    options.Template.WorkFolder = fWorkFolder;
    fPlan = PlanRename(records, options);
    showPlan(true);
}

void TRenameCommands::afterList(const QStringList& selectedNames) {
    // Names no longer in the list are skipped; if none match, the current selection is kept rather
    // than cleared.
    fModel.regroup(); // the path groups change with the paths
    QItemSelection selection;
    for (const QString& name : selectedNames) {
        const QModelIndex index = fModel.indexOfRecord(fList.IndexOfName(name));
        if (index.isValid()) selection.select(index, index);
    }
    if (fView.selectionModel() && !selection.isEmpty())
        fView.selectionModel()->select(selection,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit listChanged();
}

void TRenameCommands::rename() {
    if (fOperation.IsRunning()) return;
    fPlanRecords = selectedRecords();
    if (fPlanRecords.isEmpty()) return;
    QStringList paths;
    for (int index : fPlanRecords) paths << fList.At(index).Name;
    TRenameOptions options = fPage.options();
    options.Template.WorkFolder = fWorkFolder;
    // When Start refuses, nothing has been touched and the journal is not opened.
    if (!fOperation.Start(tr("Renaming files"), int(paths.size()))) return;
    QString problem;
    // The journal is started before any file changes; if it cannot start, the operation is
    // finished with the problem and nothing runs. For three paths the label reads "rename, 3
    // files".
    if (!fJournal.Start(TUndoJournal::TContent::Files,
                        paths.size() == 1 ? tr("rename, 1 file") : tr("rename, %1 files").arg(paths.size()),
                        &problem)) {
        fOperation.Finish(tr("Nothing was renamed: %1").arg(DisplayName(problem)));
        if (fWindow) QMessageBox::warning(fWindow, tr("Rename"), fOperation.Summary());
        updateUndo();
        return;
    }
    fRunning = true;
    fOperation.RunInBackground(
        [this, paths, options] {
            // The tags as they are on disk now, not as the list read them.
            fPlan = PlanRenameFiles(paths, options);
            RunRenamePlan(fPlan, &fJournal, &fOperation);
        },
        [this] {
            fRunning = false;
            fOperation.Finish(RenameSummary(fPlan));
            // Done files are looked up by their new path and the others by the old one, so the
            // same files end up selected.
            QStringList names;
            for (const TRenameRow& row : fPlan.Rows)
                if (row.Kind == TRenameRowKind::File)
                    names << (row.Status == TRenameStatus::Done ? row.NewPath : row.OldPath);
            // The list is regrouped and reselected only when ApplyRenameToList reports at least
            // one changed record.
            if (ApplyRenameToList(fList, fPlan, fPlanRecords) > 0) afterList(names);
            showPlan(false);
            updateUndo();
            emit finished();
        });
}

void TRenameCommands::renameFolders(const QString& templateText) {
    if (fOperation.IsRunning()) return;
    const QList<int> records = selectedRecords();
    if (records.isEmpty()) return;
    QStringList paths;
    for (int index : records) paths << fList.At(index).Name;
    if (!fOperation.Start(tr("Renaming folders"), int(paths.size()))) return;
    QString problem;
    if (!fJournal.Start(TUndoJournal::TContent::Files, tr("rename folders"), &problem)) {
        fOperation.Finish(tr("Nothing was renamed: %1").arg(DisplayName(problem)));
        if (fWindow) QMessageBox::warning(fWindow, tr("Rename folder"), fOperation.Summary());
        updateUndo();
        return;
    }
    fRunning = true;
    fOperation.RunInBackground(
        [this, paths, templateText] {
            fPlan = PlanFolderRenameFiles(paths, templateText);
            RunFolderRename(fPlan, &fJournal, &fOperation);
        },
        [this, paths] {
            fRunning = false;
            fOperation.Finish(RenameSummary(fPlan));
            // The selected paths are moved along with each folder that was renamed, so they can be
            // selected again afterwards.
            QStringList names = paths;
            QString work = fWorkFolder;
            while (work.size() > 1 && work.endsWith(QLatin1Char('/'))) work.chop(1);
            for (const TRenameRow& row : fPlan.Rows) {
                if (row.Status != TRenameStatus::Done) continue;
                for (QString& name : names) name = RelocatedPath(name, row.OldPath, row.NewPath);
                // The work folder is followed through each done row in turn: if /m/A becomes /m/B,
                // folderMoved("/m/A", "/m/B") is emitted and later rows are checked against /m/B.
                const QString moved = RelocatedPath(work, row.OldPath, row.NewPath);
                if (moved != work) {
                    emit folderMoved(work, moved);
                    work = moved;
                }
            }
            if (ApplyFolderRenameToList(fList, fPlan) > 0) afterList(names);
            showPlan(false);
            // Each failed row gets its own warning box, shown only when the window still exists.
            for (const TRenameRow& row : fPlan.Rows)
                if (row.Status == TRenameStatus::Failed && fWindow)
                    QMessageBox::warning(fWindow, tr("Rename folder"), DisplayName(row.Message));
            updateUndo();
            emit finished();
        });
}

void TRenameCommands::undo() {
    if (fOperation.IsRunning() || fJournal.Content() == TUndoJournal::TContent::Empty) return;
    // The journal's entry count is the total the progress is measured against.
    if (!fOperation.Start(tr("Undoing"), int(fJournal.Entries().size()))) return;
    fRunning = true;
    fOperation.RunInBackground(
        [this] {
            fUndoReport =
                fJournal.Undo(false, [this](int done, int total) { fOperation.SetProgress(done, total); });
        },
        [this] {
            fRunning = false;
            QStringList selected;
            // The selection is read as paths before the list changes, so it can be moved back with
            // the undone renames.
            for (int index : selectedRecords()) selected << fList.At(index).Name;
            QString work = fWorkFolder;
            while (work.size() > 1 && work.endsWith(QLatin1Char('/'))) work.chop(1);
            for (const TUndoJournal::TOutcome& o : fUndoReport.Outcomes) {
                // Tag states move no paths, and relocation goes from the entry's Path back to its
                // OldPath, the reverse of the rename.
                if (!o.Restored || o.Entry.Kind == TUndoJournal::TEntryKind::TagState) continue;
                for (QString& name : selected) name = RelocatedPath(name, o.Entry.Path, o.Entry.OldPath);
                const QString back = RelocatedPath(work, o.Entry.Path, o.Entry.OldPath);
                // Only folder renames move the work folder; a file rename that changes the path
                // does not emit folderMoved.
                if (back != work && o.Entry.Kind == TUndoJournal::TEntryKind::FolderRename) {
                    emit folderMoved(work, back);
                    work = back;
                }
            }
            // Each record index ApplyUndoToList returns is read again from disk, so the list shows
            // the restored tags.
            for (int index : ApplyUndoToList(fList, fUndoReport)) {
                TMetaData fresh = ReadMetaData(fList.At(index).Name);
                fList[index] = std::move(fresh);
            }
            const int failed = fUndoReport.Failed();
            // Restored is the outcome count minus the failures; five outcomes with two failed
            // gives "3 changes undone, 2 could not be undone."
            const int restored = int(fUndoReport.Outcomes.size()) - failed;
            QString summary = restored == 1 ? tr("1 change undone") : tr("%1 changes undone").arg(restored);
            if (failed) summary += tr(", %1 could not be undone").arg(failed);
            if (!fUndoReport.Refusal.isEmpty()) summary += QStringLiteral(". ") + fUndoReport.Refusal;
            fOperation.Finish(summary + QLatin1Char('.'));
            // Unlike the rename runs, the list is always regrouped and reselected after an undo.
            afterList(selected);
            updateUndo();
            emit finished();
        });
}
