/*
 * Commands on the file list's selection: open, show in folder, copy, move and move to trash, and
 * remove from list, offered in a context menu with Delete bound to removal. Copy, move and trash
 * pass through transfer or moveToTrash to run(), which takes the shared operation, notes a move in
 * the undo journal and runs RunFileCommand on a worker thread. done() then applies the results to
 * the record list, rebuilds or regroups the model, carries check marks and the selection over to
 * new names and reports failures. fRunning is set from run() until done(); the destructor cancels
 * and waits for such a run.
 */
#include "gui/ListFileCommands.h"

#include "app/Language.h"
#include "filelist/RecordList.h"
#include "fileops/Desktop.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "model/NativeName.h"
#include "renamer/UndoJournal.h"

#include <QAction>
#include <QFileDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>

namespace {

// A failure report names this many files; the rest are counted.
constexpr int kReportedFiles = 12;

// A key missing from the language file keeps the built-in text.
QString textOr(const TLanguage& lang, const char* key, const QString& fallback) {
    const QString text = lang.text(QLatin1String(key));
    return text.isEmpty() ? fallback : text;
}

// With no '/' lastIndexOf gives -1, so the whole path is kept.
QString fileName(const QString& path) {
    return DisplayName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}

// A list of lines, shortened to the first few.
QString someLines(const QStringList& lines) {
    // With 15 lines the result is the first 12 and "... and 3 more".
    QStringList shown = lines.mid(0, kReportedFiles);
    if (lines.size() > kReportedFiles)
        shown << QObject::tr("... and %1 more").arg(lines.size() - kReportedFiles);
    return shown.join(QLatin1Char('\n'));
}

} // namespace

TListFileCommands::TListFileCommands(TRecordList& list, TFileListModel& model, TFileListView& view,
                                     TOperation& operation, QWidget* window)
    : QObject(window), fList(list), fModel(model), fView(view), fOperation(operation), fWindow(window) {
    fMenu = new QMenu(window);
    fOpen = fMenu->addAction(tr("Open"), this, &TListFileCommands::openFile);
    fShow = fMenu->addAction(tr("Show in folder"), this, &TListFileCommands::showInFolder);
    fMenu->addSeparator();
    fCopy = fMenu->addAction(tr("Copy to..."), this, [this] { copyTo(); });
    fMove = fMenu->addAction(tr("Move to..."), this, [this] { moveTo(); });
    fTrash = fMenu->addAction(tr("Move to trash"), this, &TListFileCommands::moveToTrash);
    fMenu->addSeparator();
    fRemove = fMenu->addAction(tr("Remove from list"), this, &TListFileCommands::removeFromList);
    // Delete in the list takes files off the list only; the trash is asked for by name.
    fRemove->setShortcut(QKeySequence::Delete);
    // Added to the view with this context, the shortcut fires only while focus is in the list or a
    // child of it.
    fRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    fView.addAction(fRemove);
    // The view then emits customContextMenuRequested with a viewport position, which showMenu maps
    // to the screen.
    fView.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&fView, &QWidget::customContextMenuRequested, this, &TListFileCommands::showMenu);
    // Default folder chooser; an empty result means no folder was chosen, and the command is
    // dropped.
    fChooseFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(fWindow, title, start);
    };
}

TListFileCommands::~TListFileCommands() {
    if (!fRunning) return;
    // What was done before the cancel is done: the list still follows it, quietly.
    fClosing = true;
    fOperation.Cancel();
    // Blocks until the background work ends, so it no longer writes into this object's members
    // once they are gone.
    fOperation.WaitForWork();
}

// Remove from list keeps its built-in text.
void TListFileCommands::applyLanguage(const TLanguage& lang) {
    fOpen->setText(textOr(lang, "mnu_filelist_Open", tr("Open")));
    fShow->setText(textOr(lang, "mnu_filelist_Openloc", tr("Show in folder")));
    fCopy->setText(textOr(lang, "mnu_filelist_Copy", tr("Copy to...")));
    fMove->setText(textOr(lang, "mnu_filelist_Move", tr("Move to...")));
    fTrash->setText(textOr(lang, "mnu_filelist_Del", tr("Move to trash")));
}

QList<int> TListFileCommands::selectedRecords() const {
    // Without a selection model nothing counts as selected.
    if (!fView.selectionModel()) return {};
    return fModel.recordsIn(fView.selectionModel()->selection());
}

QStringList TListFileCommands::selectedPaths() const {
    QStringList paths;
    for (int record : selectedRecords()) paths << fList.At(record).Name;
    return paths;
}

int TListFileCommands::focusedRecord() const {
    const QModelIndex current = fView.currentIndex();
    if (!current.isValid()) return -1;
    const int record = fModel.recordIndex(current);
    // A record row returns its record, a non-group row returns whatever recordIndex gave, and a
    // collapsed group returns its own record index.
    if (record >= 0 || !fModel.isGroup(current) || !fModel.isExpanded(current)) return record;
    // A group row stands for its first file, the row below it.
    return fModel.recordIndex(fModel.index(current.row() + 1, 0));
}

void TListFileCommands::updateActions() {
    const bool idle = !fOperation.IsRunning();
    const bool selected = !selectedRecords().isEmpty();
    const bool focused = focusedRecord() >= 0;
    fOpen->setEnabled(focused);
    fShow->setEnabled(focused);
    // Open and Show need only a focused file and stay usable during an operation; the other four
    // need an idle operation and a selection.
    for (QAction* action : {fCopy, fMove, fTrash, fRemove}) action->setEnabled(idle && selected);
}

void TListFileCommands::showMenu(const QPoint& pos) {
    // Refreshed on every popup so the menu matches the selection at that moment.
    updateActions();
    fMenu->popup(fView.viewport()->mapToGlobal(pos));
}

void TListFileCommands::openFile() {
    const int record = focusedRecord();
    if (record < 0) return;
    QString error;
    if (!OpenWithDefaultApp(fList.At(record).Name, &error))
        QMessageBox::warning(fWindow, tr("Warning"), error);
}

void TListFileCommands::showInFolder() {
    const int record = focusedRecord();
    if (record < 0) return;
    // The result may arrive after the window is gone; the QPointer then turns null and no box is
    // shown.
    QPointer<QWidget> window = fWindow;
    ShowInFileManager(fList.At(record).Name, DesktopBus(), [window](bool, const QString& error) {
        if (!error.isEmpty() && window) QMessageBox::warning(window, tr("Warning"), error);
    });
}

QString TListFileCommands::caption(TFileAction action) const {
    switch (action) {
    case TFileAction::Move:
        return tr("Moving files");
    case TFileAction::Copy:
        return tr("Copying files");
    case TFileAction::Trash:
        return tr("Moving files to the trash");
    }
    return {};
}

void TListFileCommands::moveTo() {
    // Guards repeated here because a folder dialog would be shown before transfer could refuse.
    if (fOperation.IsRunning() || selectedRecords().isEmpty()) return;
    const QString folder = fChooseFolder(fMove->text(), fLastFolder);
    if (!folder.isEmpty()) moveTo(folder);
}

void TListFileCommands::copyTo() {
    if (fOperation.IsRunning() || selectedRecords().isEmpty()) return;
    const QString folder = fChooseFolder(fCopy->text(), fLastFolder);
    if (!folder.isEmpty()) copyTo(folder);
}

void TListFileCommands::moveTo(const QString& folder) {
    transfer(TFileAction::Move, folder);
}

void TListFileCommands::copyTo(const QString& folder) {
    transfer(TFileAction::Copy, folder);
}

void TListFileCommands::transfer(TFileAction action, const QString& folder) {
    if (fOperation.IsRunning()) return;
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) return;
    // Remembered even if the namesake question is later cancelled, as the next dialog's start
    // folder.
    fLastFolder = folder;
    TFileCommand command;
    command.Action = action;
    command.TargetFolder = AbsolutePath(folder);
    QStringList taken = TakenNames(paths, command.TargetFolder);
    if (action == TFileAction::Move) {
        // A file already in that folder is no question: it stays.
        const QString target = command.TargetFolder;
        // A moved file whose target path is its own absolute path is already in that folder, so
        // its own name is not counted as a namesake.
        taken.removeIf([&](const QString& p) { return PathInFolder(p, target) == AbsolutePath(p); });
    }
    // No namesakes: the command runs with its default Existing setting and no question is asked.
    if (taken.isEmpty()) {
        run(command, paths);
        return;
    }
    // Never replaced: the question is only whether to skip those files or keep both.
    auto* box = new QMessageBox(QMessageBox::Question, caption(action),
                                tr("%1 of the %2 files have a namesake in %3.")
                                    .arg(taken.size())
                                    .arg(paths.size())
                                    .arg(DisplayName(command.TargetFolder)),
                                QMessageBox::NoButton, fWindow);
    QStringList names;
    for (const QString& path : taken) names << fileName(path);
    box->setInformativeText(someLines(names) + QStringLiteral("\n\n") +
                            tr("Skip them, or keep both (the new ones get a numbered name)?"));
    QPushButton* skip = box->addButton(tr("Skip them"), QMessageBox::AcceptRole);
    QPushButton* both = box->addButton(tr("Keep both"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(skip);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("namesakeQuestion"));
    // The box is opened without blocking and transfer returns first, so command and paths are
    // captured by value. Cancel or closing the box matches neither button and runs nothing.
    connect(box, &QMessageBox::finished, this, [this, box, skip, both, command, paths]() mutable {
        if (box->clickedButton() != skip && box->clickedButton() != both) return;
        command.Existing = box->clickedButton() == both ? TExisting::KeepBoth : TExisting::Skip;
        run(command, paths);
    });
    box->open();
}

void TListFileCommands::moveToTrash() {
    if (fOperation.IsRunning()) return;
    const QStringList paths = selectedPaths();
    if (paths.isEmpty()) return;
    TFileCommand command;
    command.Action = TFileAction::Trash;
    run(command, paths);
}

void TListFileCommands::run(const TFileCommand& given, const QStringList& files) {
    // A second command while one is in flight, or a busy operation, is dropped without a message.
    if (fRunning || !fOperation.Start(caption(given.Action), int(files.size()))) return;
    // Copies leave the originals in place, so only moves and trashing announce leaving files.
    if (given.Action != TFileAction::Copy) emit filesLeaving(files);
    TFileCommand command = given;
    // A move is noted in the undo journal before it is made; one that cannot be noted is not made.
    if (command.Action == TFileAction::Move && !fJournalFolder.isEmpty()) {
        fJournal = std::make_unique<TUndoJournal>(fJournalFolder);
        QString why;
        if (!fJournal->Start(TUndoJournal::TContent::Files,
                             files.size() == 1 ? tr("move, 1 file") : tr("move, %1 files").arg(files.size()),
                             &why)) {
            fOperation.Finish(tr("Nothing was moved: %1").arg(DisplayName(why)));
            return;
        }
        command.Notes = JournalNotes(*fJournal);
    }
    fSelectedBefore = selectedPaths();
    // currentIndex() gives row -1 when nothing is current; the clamp makes the fallback row 0.
    fRowBefore = std::max(fView.currentIndex().row(), 0);
    fCommand = command;
    fResults.clear();
    fRunning = true;
    // The files are handled on a worker thread; the list stays as it is until it ends.
    fOperation.RunInBackground(
        [this, command, files] { fResults = RunFileCommand(command, files, &fOperation); },
        [this] { done(); });
}

void TListFileCommands::done() {
    // Guards against a second call for the same run.
    if (!fRunning) return;
    fRunning = false;
    const TFileCommand& command = fCommand;
    fOperation.Finish(FileCommandSummary(command, fResults));

    // The selection follows the files: moved ones by their new names, gone ones not at all.
    QHash<QString, QString> renamed;
    QSet<QString> gone;
    QStringList problems;
    // renamed maps source to target for completed moves, gone holds completed trash items, and
    // problems gathers the messages of failed and skipped files.
    for (const TFileResult& r : fResults) {
        if (r.Status == TFileResult::TStatus::Done && command.Action == TFileAction::Move)
            renamed.insert(r.Source, r.Target);
        if (r.Status == TFileResult::TStatus::Done && command.Action == TFileAction::Trash)
            gone.insert(r.Source);
        if (r.Status == TFileResult::TStatus::Failed || r.Status == TFileResult::TStatus::Skipped)
            problems << r.Message;
    }
    // Check marks belong to the file: a moved one keeps its mark under its new name.
    QStringList checked;
    // Collected before ApplyToList, while the list still holds the old names that renamed is keyed
    // by.
    for (int i = 0; i < fList.Count() && command.Action == TFileAction::Move; ++i)
        if (fModel.isChecked(i) && renamed.contains(fList.At(i).Name))
            checked << renamed.value(fList.At(i).Name);
    // When ApplyToList reports no change to the list, the model, check marks and selection are
    // left alone.
    if (ApplyToList(fList, command.Action, fResults) > 0) {
        QStringList names;
        for (const QString& name : fSelectedBefore)
            if (!gone.contains(name)) names << renamed.value(name, name);
        if (command.Action == TFileAction::Move)
            fModel.regroup(); // the path groups change with the paths
        else
            fModel.rebuild();
        // The marks are set again on the rows found under the new names after the model is
        // rebuilt.
        for (const QString& name : checked)
            fModel.setData(fModel.indexOfRecord(fList.IndexOfName(name), fModel.checkColumn()), Qt::Checked,
                           Qt::CheckStateRole);
        reselect(names, fRowBefore);
        emit listChanged();
    }
    bool failed = false;
    // Only failures open the box; skipped files alone do not, though their messages are listed
    // when it does open.
    for (const TFileResult& r : fResults) failed = failed || r.Status == TFileResult::TStatus::Failed;
    if (failed && fWindow && !fClosing) {
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Warning"), fOperation.Summary(),
                                    QMessageBox::Ok, fWindow);
        box->setInformativeText(someLines(problems));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("fileCommandReport"));
        box->open();
    }
    // Emitted at the end of every completed run, even when the list did not change.
    emit finished();
}

void TListFileCommands::removeFromList() {
    if (fOperation.IsRunning()) return;
    const QList<int> records = selectedRecords();
    if (records.isEmpty()) return;
    // Remembered before removal, so reselect can land on the row that takes the removed rows'
    // place.
    const int row = std::max(fView.currentIndex().row(), 0);
    QStringList paths;
    for (int record : records) paths << fList.At(record).Name;
    // Announced before RemoveAll, while the records still exist.
    emit filesLeaving(paths);
    fList.RemoveAll(QSet<int>(records.begin(), records.end()));
    fModel.rebuild();
    reselect({}, row);
    emit listChanged();
}

void TListFileCommands::reselect(const QStringList& names, int fallbackRow) {
    QItemSelectionModel* selection = fView.selectionModel();
    if (!selection) return;
    QHash<QString, int> position;
    if (!names.isEmpty())
        for (int i = 0; i < fList.Count(); ++i) position.insert(fList.At(i).Name, i);
    QItemSelection rows;
    QModelIndex first;
    for (const QString& name : names) {
        const QModelIndex index = fModel.indexOfRecord(position.value(name, -1));
        // Names no longer in the list, or without a row, are skipped; the first found becomes
        // current.
        if (!index.isValid()) continue;
        rows.select(index, index);
        if (!first.isValid()) first = index;
    }
    if (!first.isValid()) {
        // Nothing of the selection is left: the row that took its place.
        const int count = fModel.rowCount();
        if (count == 0) {
            selection->clear();
            return;
        }
        // Clamped to the last row: removing rows 5 to 7 from an 8-row list leaves 5 rows, so row 4
        // is selected.
        first = fModel.index(std::min(fallbackRow, count - 1), 0);
        rows.select(first, first);
    }
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    // ClearAndSelect with Rows replaces the old selection with whole rows.
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fView.scrollTo(first);
}
