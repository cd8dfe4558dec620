/*
 * Carries out the tag editor page's requests and the tag and cover menu actions on the rows
 * selected in the file list. selectionChanged merges the selected records into fState and shows
 * them on the page. Save, remove, paste and cover insertion all go through runOverSelection: it
 * starts fOperation, opens an undo journal, runs the per-file work in the background and then
 * reads the touched rows again. Cover extraction runs its own background loop and journals each
 * picture file it writes. fRunning is set while background work runs; selectionChanged and
 * setReadMode do nothing then, and the destructor cancels the work and waits for it.
 */
#include "gui/TagEditorCommands.h"

#include "filelist/RecordList.h"
#include "fileops/CoverFiles.h"
#include "fileops/Desktop.h"
#include "fileops/Operation.h"
#include "gui/FileListModel.h"
#include "gui/FileListView.h"
#include "gui/TagEditorPage.h"
#include "model/ImageMime.h"
#include "model/InputFile.h"
#include "model/NativeName.h"
#include "processing/TransformScript.h"
#include "renamer/UndoJournal.h"
#include "service/CoverArt.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryFile>

namespace {
// Chooses the singular for one file: countText("save tags", 3) gives "save tags, 3 files".
QString countText(const QString& what, qsizetype n) {
    return n == 1 ? QStringLiteral("%1, 1 file").arg(what) : QStringLiteral("%1, %2 files").arg(what).arg(n);
}
} // namespace

// The window becomes the QObject parent. The list, model, view, operation and page are held by
// reference, and the destructor still calls fOperation.
TTagEditorCommands::TTagEditorCommands(TRecordList& list, TFileListModel& model, TFileListView& view,
                                       TOperation& operation, TTagEditorPage& page,
                                       const QString& journalFolder, QWidget* window)
    : QObject(window), fList(list), fModel(model), fView(view), fOperation(operation), fPage(page),
      fJournalFolder(journalFolder), fWindow(window) {
    // What the editor writes passes through the switched-on transform scripts.
    fState.SetTransform([](const QString& text, const QString& key) { return ApplyTransforms(text, key); });
    fCopy = new QAction(tr("TAG Copy"), this);
    fCut = new QAction(tr("TAG Cut"), this);
    fPaste = new QAction(tr("TAG Paste"), this);
    connect(fCopy, &QAction::triggered, this, &TTagEditorCommands::copyTags);
    connect(fCut, &QAction::triggered, this, &TTagEditorCommands::cutTags);
    connect(fPaste, &QAction::triggered, this, &TTagEditorCommands::pasteTags);
    fInsertCover = new QAction(tr("Insert cover from file"), this);
    fExtractCover = new QAction(tr("Extract cover to file"), this);
    connect(fInsertCover, &QAction::triggered, this, &TTagEditorCommands::insertCovers);
    connect(fExtractCover, &QAction::triggered, this, &TTagEditorCommands::extractCovers);
    // Asked before inserting or extracting covers. nullopt means cancel, true means replace and
    // false means fill in only what is missing; without a window it answers false and asks
    // nothing.
    fReplaceChoice = [this](const QString& title, const QString& name) -> std::optional<bool> {
        if (!fWindow) return false;
        const auto answer = QMessageBox::question(
            fWindow, title,
            tr("File name: %1\n\nReplace what is there already (Yes), or only fill in what is missing (No)?")
                .arg(name),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return std::nullopt;
        return answer == QMessageBox::Yes;
    };
    connect(&fPage, &TTagEditorPage::saveRequested, this, [this] { save(false); });
    connect(&fPage, &TTagEditorPage::autonumberRequested, this, [this] { save(true); });
    connect(&fPage, &TTagEditorPage::removeRequested, this, &TTagEditorCommands::removeTags);
    // Clears the state's picture and the shown copy together, so copying or viewing from the page
    // finds nothing afterwards.
    connect(&fPage, &TTagEditorPage::clearPictureRequested, this, [this] {
        fState.SetPicture(std::nullopt);
        fShownPicture = TEmbeddedArt();
        fPage.showPicture({}, {});
    });
    connect(&fPage, &TTagEditorPage::picturesDropped, this, [this](const QStringList& paths) {
        // Each one in turn: the last stays.
        for (const QString& path : paths) insertPicture(path);
    });
    connect(&fPage, &TTagEditorPage::copyPictureRequested, this, [this] {
        const QImage image = DecodePicture(fShownPicture.PData, fShownPicture.MIME);
        if (!image.isNull()) QApplication::clipboard()->setImage(image);
    });
    connect(&fPage, &TTagEditorPage::pastePictureRequested, this, [this] {
        const QImage image = QApplication::clipboard()->image();
        if (image.isNull()) return;
        // The clipboard image is encoded again as JPEG at quality 90, whatever its source format,
        // and gets the same PType as a picture inserted from a file.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        TEmbeddedArt art;
        art.PData = jpeg;
        art.MIME = QStringLiteral("image/jpeg");
        art.PType = 3;
        fState.SetPicture(art);
        fShownPicture = art;
        fPage.showPicture(art.PData, art.MIME);
    });
    connect(&fPage, &TTagEditorPage::viewPictureRequested, this, [this] {
        if (fShownPicture.PData.isEmpty()) return;
        // A file of its own for the default viewer; the system's temporary folder clears it.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/full-cover-XXXXXX") +
                            ExtOfMime(fShownPicture.MIME));
        // Auto-remove is off so the file outlives this scope and the viewer can open it; nothing
        // here deletes it later.
        file.setAutoRemove(false);
        // A failed open or a short write gives up silently, with no message.
        if (!file.open() || file.write(fShownPicture.PData) != fShownPicture.PData.size()) return;
        file.close();
        QString error;
        if (!OpenWithDefaultApp(file.fileName(), &error) && fWindow)
            QMessageBox::warning(fWindow, tr("View full size"), error);
    });
    // The three read modes form an exclusive group. The checks are set again from ReadMode() each
    // time the menu opens, so they show the current mode.
    fReadMenu = new QMenu(tr("Read tags from"), window);
    auto* readModes = new QActionGroup(this);
    const QList<QPair<QString, int>> modes = {
        {tr("ID3v1"), rmID3v1}, {tr("ID3v2"), rmID3v2}, {tr("APE"), rmAPE}};
    for (const auto& [caption, mode] : modes) {
        // mode = mode copies the structured binding into the lambda, because a structured binding
        // cannot be captured directly before C++20.
        QAction* a = fReadMenu->addAction(caption, this, [this, mode = mode] { setReadMode(mode); });
        a->setCheckable(true);
        a->setData(mode);
        readModes->addAction(a);
    }
    connect(fReadMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : fReadMenu->actions()) a->setChecked(a->data().toInt() == ReadMode());
    });
    connect(&fPage, &TTagEditorPage::insertPictureRequested, this, [this] {
        const QString file = fChoosePicture ? fChoosePicture() : QString();
        if (!file.isEmpty()) insertPicture(file);
    });
    connect(&fPage, &TTagEditorPage::extractPictureRequested, this, [this] {
        // Extraction acts only when exactly one row is selected. It reads the file again with
        // pictures requested (the true argument), as every place here that needs pictures does.
        const QList<int> records = selectedRecords();
        if (records.size() != 1) return;
        const TMetaData record = ReadMetaData(fList.At(records.first()).Name, true);
        if (record.Pictures.isEmpty() || !fWindow) return;
        const TEmbeddedArt& art = record.Pictures.first();
        const QString target = QFileDialog::getSaveFileName(
            fWindow, tr("Save Picture"),
            ParentFolder(record.Name) + QStringLiteral("/cover") + ExtOfMime(art.MIME));
        if (target.isEmpty()) return;
        QFile out(target);
        // NewOnly makes open fail when the target already exists, so an existing file is never
        // overwritten; the failure shows as a warning.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(art.PData) != art.PData.size())
            QMessageBox::warning(fWindow, tr("Save Picture"),
                                 tr("Cannot write %1: %2").arg(target, out.errorString()));
    });
    // Asked when several rows are autonumbered. nullopt cancels the save, true numbers each folder
    // separately and false numbers the whole selection as one count; without a window it answers
    // false.
    fChoice = [this]() -> std::optional<bool> {
        if (!fWindow) return false;
        const auto answer = QMessageBox::question(
            fWindow, tr("Autonumbering"),
            tr("Number each folder on its own (Yes), or the whole selection in one count (No)?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return std::nullopt;
        return answer == QMessageBox::Yes;
    };
    fChoosePicture = [this] {
        return QFileDialog::getOpenFileName(fWindow, tr("Open Picture"), QString(),
                                            tr("All pictures (*.jpg *.jpeg *.png *.gif *.bmp)"));
    };
}

// The background lambdas capture this and the referenced objects, so running work is cancelled and
// waited for before they go away.
TTagEditorCommands::~TTagEditorCommands() {
    if (!fRunning) return;
    fOperation.Cancel();
    fOperation.WaitForWork();
}

void TTagEditorCommands::setNumberFormats(const QString& track, const QString& disc) {
    fTrackFormat = track;
    fDiscFormat = disc;
}

// The model maps the view's selection to record indices; the result is empty while the view has no
// selection model.
QList<int> TTagEditorCommands::selectedRecords() const {
    if (!fView.selectionModel()) return {};
    return fModel.recordsIn(fView.selectionModel()->selection());
}

void TTagEditorCommands::selectionChanged() {
    if (fRunning) return;
    const QList<int> records = selectedRecords();
    QList<TMetaData> selected;
    selected.reserve(records.size());
    for (int index : records) selected << fList.At(index);
    fPage.collect(fState); // the locks and what a locked box holds
    fMerged = MergeSelection(selected);
    // One file after another: a locked track box counts up.
    const bool nextFile = records.size() == 1 && fShownRecord >= 0 && records.first() != fShownRecord;
    fState.Load(fMerged, nextFile);
    // An empty selection on the way from one file to the next does not break the count.
    if (!records.isEmpty()) fShownRecord = records.size() == 1 ? records.first() : -1;
    fPage.show(fState, fMerged);
    if (!records.isEmpty()) fPage.setFolder(ParentFolder(fList.At(records.first()).Name));
    // Only a single selection reads the file's pictures. Several rows show the keep marker, and an
    // empty selection shows empty text.
    if (records.size() == 1) {
        const TMetaData withPictures = ReadMetaData(fList.At(records.first()).Name, true);
        fShownPicture = withPictures.Pictures.isEmpty() ? TEmbeddedArt() : withPictures.Pictures.first();
        fPage.showPicture(fShownPicture.PData, fShownPicture.MIME);
    } else {
        fPage.setPictureText(records.isEmpty() ? QString() : TTagEditorPage::KeepMarker());
    }
}

// The MIME type comes from the file, and reading is bounded by InputLimit::kPicture. An unknown
// type or a failed read warns and leaves the state and the shown picture untouched.
void TTagEditorCommands::insertPicture(const QString& file) {
    TEmbeddedArt art;
    art.MIME = MimeOfFile(file);
    TInputFile input;
    if (!art.MIME.isEmpty()) input = ReadInputFile(file, InputLimit::kPicture);
    if (art.MIME.isEmpty() || !input.Ok()) {
        if (fWindow)
            QMessageBox::warning(fWindow, tr("Warning"), tr("Can't open file: %1").arg(DisplayName(file)));
        return;
    }
    art.PData = std::move(input.Bytes);
    art.PType = 3;
    fState.SetPicture(art);
    fShownPicture = art;
    fPage.showPicture(art.PData, art.MIME);
}

// Only the selected rows are read again under the new mode; other rows keep what they were read
// with. selectionChanged then loads the editor from the fresh records.
void TTagEditorCommands::setReadMode(int mode) {
    if (fRunning || mode == ReadMode()) return;
    SetReadMode(mode);
    // The selected rows show what they hold under the new mode.
    for (int index : selectedRecords()) {
        fList[index] = ReadMetaData(fList.At(index).Name);
        fModel.recordChanged(index);
    }
    emit listChanged();
    selectionChanged();
}

void TTagEditorCommands::runOverSelection(const QString& title, const QString& description,
                                          std::function<bool(int, const QString&, QString*)> work) {
    // Does nothing when an operation is busy, nothing is selected or Start refuses. A journal that
    // cannot start finishes the operation with its reason before any file is touched.
    if (fOperation.IsRunning()) return;
    const QList<int> records = selectedRecords();
    if (records.isEmpty()) return;
    QStringList paths;
    for (int index : records) paths << fList.At(index).Name;
    if (!fOperation.Start(title, int(paths.size()))) return;
    auto journal = std::make_shared<TUndoJournal>(fJournalFolder);
    QString why;
    if (!journal->Start(TUndoJournal::TContent::Tags, description, &why)) {
        fOperation.Finish(tr("Nothing was written: %1").arg(DisplayName(why)));
        if (fWindow) QMessageBox::warning(fWindow, title, fOperation.Summary());
        return;
    }
    fRunning = true;
    fFailures.clear();
    // failures and done are shared between the background loop and the completion lambda;
    // fFailures is assigned only in the completion.
    auto failures = std::make_shared<QStringList>();
    auto done = std::make_shared<int>(0);
    fOperation.RunInBackground(
        [this, paths, work, journal, failures, done] {
            // Every file's tags are kept in the journal just before they change.
            QString journalProblem;
            // The undo recorder is swapped in for the loop and the previous one is restored
            // afterwards. Only the first journal problem is kept, and it is added to the failures
            // once.
            const TUndoRecorder before = ExchangeUndoRecorder([&](const TMetaData& previous) {
                QString problem;
                if (journalProblem.isEmpty() && !journal->RecordTagState(previous, &problem))
                    journalProblem = problem;
            });
            // Cancelling stops before the next file. done counts every file tried, failed ones
            // included.
            for (int i = 0; i < paths.size() && !fOperation.IsCancelled(); ++i) {
                QString error;
                if (!work(i, paths[i], &error))
                    *failures << QStringLiteral("%1: %2").arg(DisplayName(paths[i]), DisplayName(error));
                ++*done;
                fOperation.Advance();
            }
            ExchangeUndoRecorder(before);
            if (!journalProblem.isEmpty()) *failures << journalProblem;
        },
        [this, records, failures, done] {
            fRunning = false;
            fFailures = *failures;
            // The rows show what the files hold now.
            for (int i = 0; i < *done && i < records.size(); ++i) {
                TMetaData fresh = ReadMetaData(fList.At(records[i]).Name);
                fList[records[i]] = std::move(fresh);
                fModel.recordChanged(records[i]);
            }
            // For example, 5 files tried with 2 failures report "3 file(s) done, 2 failed".
            fOperation.Finish(
                fFailures.isEmpty()
                    ? tr("%n file(s) done", nullptr, *done)
                    : tr("%1 file(s) done, %2 failed").arg(*done - fFailures.size()).arg(fFailures.size()));
            if (!fFailures.isEmpty() && fWindow) {
                auto* box = new QMessageBox(QMessageBox::Warning, tr("Warning"), fOperation.Summary(),
                                            QMessageBox::Ok, fWindow);
                // Only the first 12 failures are listed. The box is shown with open(), so this
                // returns at once, and it deletes itself when closed.
                box->setInformativeText(fFailures.mid(0, 12).join(QLatin1Char('\n')));
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setObjectName(QStringLiteral("tagEditorReport"));
                box->open();
            }
            emit listChanged();
            // Runs after fRunning is cleared, so the editor reloads from the fresh records instead
            // of returning early.
            selectionChanged();
            emit finished();
        });
}

void TTagEditorCommands::save(bool autonumber) {
    if (fOperation.IsRunning()) return;
    fPage.collect(fState);
    const QList<int> records = selectedRecords();
    if (records.isEmpty()) return;
    QList<QPair<int, int>> numbers;
    // Numbers are worked out only for a multi-row autonumber; a single row saves the boxes as they
    // are.
    if (autonumber && records.size() > 1) {
        const std::optional<bool> perGroup = fChoice ? fChoice() : std::optional<bool>(false);
        if (!perGroup) return;
        QHash<QString, int> groupIds;
        QList<int> groups;
        for (int index : records)
            groups << int(groupIds.insert(fList.GroupLabel(index), int(groupIds.size())).value());
        bool ok = false;
        // The count starts at the TRACK box's text when it parses as an integer, otherwise at 1: "
        // 5 " starts at 5, and an empty box starts at 1.
        int start = fState.Text(QStringLiteral("TRACK")).value_or(QString()).trimmed().toInt(&ok);
        if (!ok) start = 1;
        numbers = AutoNumbers(groups, start, *perGroup);
    }
    // Nothing to write: with no numbers, no edited box and no picture change, no operation starts.
    if (numbers.isEmpty() && fState.EditedKeys().isEmpty() && !fState.IsPictureEdited()) return;
    // The state and formats are copied into the work lambda, so edits made on the page while
    // saving do not reach files already queued.
    const TEditorState state = fState;
    const QString track = fTrackFormat, disc = fDiscFormat;
    runOverSelection(tr("Saving tags"), countText(QStringLiteral("save tags"), records.size()),
                     [state, track, disc, numbers](int i, const QString& path, QString* error) {
                         const TMetaData file = ReadMetaData(path, true);
                         // numbers is indexed by position in the selection; a row without an entry
                         // gets the pair (0, 0).
                         const auto [number, total] = numbers.value(i, qMakePair(0, 0));
                         TMetaData record = state.BuildRecord(file, track, disc, number, total);
                         return SaveMetaData(path, kSaveNormal, record, false, false, error);
                     });
}

void TTagEditorCommands::removeTags() {
    runOverSelection(
        tr("Removing tags"), countText(QStringLiteral("remove tags"), selectedRecords().size()),
        [](int, const QString& path, QString* error) { return RemoveTagsFromFile(path, error); });
}

void TTagEditorCommands::copyTags() {
    fClipboard.clear();
    for (int index : selectedRecords()) {
        // Each selected file is read again with pictures. Placeholder records are left out, so the
        // clipboard can hold fewer entries than there were rows.
        TMetaData record = ReadMetaData(fList.At(index).Name, true);
        if (!record.Placeholder) fClipboard << record;
    }
}

void TTagEditorCommands::cutTags() {
    copyTags();
    // Removal runs only when something was copied, so cutting rows that are all placeholders
    // deletes nothing.
    if (!fClipboard.isEmpty()) removeTags();
}

void TTagEditorCommands::pasteTags() {
    if (fClipboard.isEmpty()) return;
    // Clipboard entries pair with selected rows by position: the first copied record goes to the
    // first selected file, and so on. Each record takes the target's path as its Name before
    // saving.
    const QList<TMetaData> clipboard = fClipboard;
    runOverSelection(tr("Pasting tags"), countText(QStringLiteral("paste tags"), selectedRecords().size()),
                     [clipboard](int i, const QString& path, QString* error) {
                         // Files beyond the copied records stay as they are.
                         if (i >= clipboard.size()) return true;
                         TMetaData record = clipboard[i];
                         record.Name = path;
                         return SaveMetaData(path, kSaveNormal, record, false, false, error);
                     });
}

void TTagEditorCommands::insertCovers() {
    if (fOperation.IsRunning() || selectedRecords().isEmpty()) return;
    const std::optional<bool> replace =
        fReplaceChoice ? fReplaceChoice(fInsertCover->text(), fCoverTemplate) : std::optional<bool>(false);
    if (!replace) return;
    const QString templateText = fCoverTemplate;
    const bool replaceAll = *replace;
    runOverSelection(tr("Inserting covers"),
                     countText(QStringLiteral("insert cover"), selectedRecords().size()),
                     [templateText, replaceAll](int, const QString& path, QString* error) {
                         // A file without a picture file beside it is skipped quietly.
                         const TCoverResult r = InsertCoverFromFile(path, templateText, replaceAll);
                         *error = r.Message;
                         // Only Failed counts as a failure. A message from a skipped or done file
                         // is still written to error, but runOverSelection reads error only when
                         // false is returned.
                         return r.Status != TCoverResult::TStatus::Failed;
                     });
}

void TTagEditorCommands::extractCovers() {
    // Runs its own loop instead of runOverSelection because its journal holds written files rather
    // than tag states. It does not read the rows again or emit listChanged afterwards.
    if (fOperation.IsRunning()) return;
    const QList<int> records = selectedRecords();
    if (records.isEmpty()) return;
    const std::optional<bool> overwrite =
        fReplaceChoice ? fReplaceChoice(fExtractCover->text(), fCoverTemplate) : std::optional<bool>(false);
    if (!overwrite) return;
    QStringList paths;
    for (int index : records) paths << fList.At(index).Name;
    if (!fOperation.Start(tr("Extracting covers"), int(paths.size()))) return;
    // Every picture file written is kept in the journal first: undo removes or restores it.
    auto journal = std::make_shared<TUndoJournal>(fJournalFolder);
    QString why;
    if (!journal->Start(TUndoJournal::TContent::Files,
                        countText(QStringLiteral("extract cover"), paths.size()), &why)) {
        fOperation.Finish(tr("Nothing was written: %1").arg(DisplayName(why)));
        if (fWindow) QMessageBox::warning(fWindow, tr("Extracting covers"), fOperation.Summary());
        return;
    }
    fRunning = true;
    auto results = std::make_shared<QList<TCoverResult>>();
    const QString templateText = fCoverTemplate;
    const bool replace = *overwrite;
    fOperation.RunInBackground(
        [this, paths, templateText, replace, results, journal] {
            // Hands each write's previous and written bytes to the journal, and passes the
            // journal's answer back to ExtractCoverToFile.
            const TFileWriteNote note = [journal](const QString& file, const QByteArray* previous,
                                                  const QByteArray& written, QString* error) {
                return journal->RecordFileWrite(file, previous, written, error);
            };
            for (const QString& path : paths) {
                if (fOperation.IsCancelled()) break;
                *results << ExtractCoverToFile(path, templateText, replace, false, note);
                fOperation.Advance();
            }
        },
        [this, results] {
            fRunning = false;
            int done = 0;
            fFailures.clear();
            for (const TCoverResult& r : *results) {
                // Skipped results count as neither done nor failed, so the summary counts only
                // picture files actually written.
                if (r.Status == TCoverResult::TStatus::Done) ++done;
                if (r.Status == TCoverResult::TStatus::Failed)
                    fFailures << QStringLiteral("%1: %2").arg(DisplayName(r.Path), DisplayName(r.Message));
            }
            fOperation.Finish(tr("%n picture file(s) written", nullptr, done));
            emit finished();
        });
}
