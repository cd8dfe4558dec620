/*
 * Builds the generator page's controls and runs its batches. A mode button sets the stacked panel
 * and the run button's caption and refreshes the live preview, which matches the first file
 * against the current pattern. run() collects options(), reads the text file in text-file mode,
 * pushes every pattern into its history and hands a TGenerator to runBatch. runBatch holds the
 * window's operation while the work runs, keeps undo state on real runs through a recorder
 * installed only for that time, fills the results list and emits filesWritten. importCue takes the
 * same runBatch path with a CUE sheet as the work.
 */
#include "gui/GeneratorPage.h"

#include "app/AppFolders.h"
#include "app/Language.h"
#include "app/Settings.h"
#include "cue/CueSheet.h"
#include "fileops/Operation.h"
#include "gui/PlaceholderPicker.h"
#include "model/NativeName.h"
#include "processing/TextLines.h"
#include "renamer/UndoJournal.h"
#include "service/ReadMetaData.h"
#include "service/SaveMetaData.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Size cap passed to ReadTextLines: 64 << 20 bytes, that is 64 MiB.
constexpr qint64 kMaxTextFile = 64 << 20;
// The order of these keys sets result columns 2 to 9; showReport colours changes by indexOf + 2,
// so this list and the header built from it stay in step.
const QStringList kShownFields = {"ARTIST", "TITLE", "TRACK",   "ALBUM",
                                  "YEAR",   "GENRE", "COMMENT", "ALBUMARTIST"};
const QColor kChangedColour(127, 0, 255);
const QColor kFailedColour(255, 21, 0);

// NoInsert keeps typed text out of the list; remember() alone manages the history, on each run.
QComboBox* patternCombo(QWidget* parent, const QStringList& history) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(history);
    box->setMinimumWidth(320);
    return box;
}

// With no '/' lastIndexOf gives -1, so mid(0) keeps the whole path.
QString fileNameOf(const QString& path) {
    return DisplayName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
}
} // namespace

TGeneratorPage::TGeneratorPage(TOperation& operation, QWidget* parent)
    : QWidget(parent), fOperation(operation) {
    auto* layout = new QVBoxLayout(this);
    auto* modeRow = new QHBoxLayout;
    fModes = new QButtonGroup(this);
    // The button id is the mode's int value, and setMode uses the same value as the stacked
    // panel's index, so the panels below are added in the same order as this list.
    const QList<QPair<TGeneratorMode, QString>> modes = {{TGeneratorMode::FileName, tr("File name to tag")},
                                                         {TGeneratorMode::Mixer, tr("Tag mixer")},
                                                         {TGeneratorMode::TextFile, tr("Text file to tag")}};
    for (const auto& [mode, text] : modes) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        fModes->addButton(b, int(mode));
        modeRow->addWidget(b);
    }
    modeRow->addStretch();
    layout->addLayout(modeRow);

    fPanels = new QStackedWidget(this);
    auto* fileNamePanel = new QWidget(fPanels);
    auto* fileNameForm = new QFormLayout(fileNamePanel);
    fPattern = patternCombo(
        fileNamePanel, {"%artist% - %title%", "%track% - %title%", "%artist%/%album%/%track% - %title%"});
    fileNameForm->addRow(tr("Pattern:"), fPattern);
    auto* mixerPanel = new QWidget(fPanels);
    auto* mixerForm = new QFormLayout(mixerPanel);
    fMixSource = patternCombo(mixerPanel, {"%artist%~%title%"});
    fMixDestination = patternCombo(mixerPanel, {"%title%~%artist%"});
    mixerForm->addRow(tr("Source:"), fMixSource);
    mixerForm->addRow(tr("Destination:"), fMixDestination);
    auto* textPanel = new QWidget(fPanels);
    auto* textForm = new QFormLayout(textPanel);
    fLinePattern = patternCombo(textPanel, {"%track%;%artist%;%album%;%title%"});
    auto* fileRow = new QHBoxLayout;
    fTextFile = new QLineEdit(textPanel);
    auto* browse = new QToolButton(textPanel);
    browse->setText(QStringLiteral("…"));
    fileRow->addWidget(fTextFile);
    fileRow->addWidget(browse);
    fSkip = new QSpinBox(textPanel);
    fSkip->setRange(0, 255);
    textForm->addRow(tr("Pattern:"), fLinePattern);
    textForm->addRow(tr("Text file:"), fileRow);
    textForm->addRow(tr("Skip number of lines from beginning:"), fSkip);
    fPanels->addWidget(fileNamePanel);
    fPanels->addWidget(mixerPanel);
    fPanels->addWidget(textPanel);
    // Maximum vertical policy keeps the panels from growing; the results list takes the spare
    // height through its stretch of 1.
    fPanels->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* panelRow = new QHBoxLayout;
    panelRow->addWidget(fPanels, 1);
    fPicker = new TPlaceholderPicker(this);
    // The picker can insert placeholders into all four pattern boxes, the text-file line pattern
    // included.
    for (QComboBox* box : {fPattern, fMixSource, fMixDestination, fLinePattern})
        fPicker->addTarget(box->lineEdit());
    panelRow->addWidget(fPicker);
    layout->addLayout(panelRow);

    auto* optionsRow = new QHBoxLayout;
    fExisting = new QComboBox(this);
    fExisting->addItems({tr("Leave"), tr("Overwrite")});
    // Index 1 is Overwrite, the default; options() treats only index 0 as Leave.
    fExisting->setCurrentIndex(1);
    optionsRow->addWidget(new QLabel(tr("Existing values:"), this));
    optionsRow->addWidget(fExisting);
    optionsRow->addStretch();
    fPreviewButton = new QPushButton(tr("Preview..."), this);
    fGenerateButton = new QPushButton(tr("Generate"), this);
    optionsRow->addWidget(fPreviewButton);
    optionsRow->addWidget(fGenerateButton);
    layout->addLayout(optionsRow);

    fLive = new QTreeWidget(this);
    fLive->setHeaderLabels({tr("Field"), tr("Value")});
    fLive->setRootIsDecorated(false);
    fLive->setMaximumHeight(120);
    layout->addWidget(fLive);

    fResults = new QTreeWidget(this);
    fResults->setRootIsDecorated(false);
    fResults->setHeaderLabels(QStringList{tr("#"), tr("File")} + kShownFields + QStringList{tr("Problem")});
    fResults->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(fResults, 1);
    fSummary = new QLabel(this);
    layout->addWidget(fSummary);

    // Default undo location under the application's state folder; setUndoFolder replaces it.
    fUndoFolder = TAppFolders::ForApplication().stateFolder + QStringLiteral("undo");
    fChooseTextFile = [this](const QString& start) {
        return QFileDialog::getOpenFileName(this, tr("Text file"), start,
                                            tr("Text files (*.txt *.csv);;All files (*)"));
    };
    connect(browse, &QToolButton::clicked, this, [this] {
        // Starts the dialog in the first file's folder, everything before its last '/'; with no
        // files the start is empty.
        const QString start =
            fFiles.isEmpty() ? QString() : fFiles.first().left(fFiles.first().lastIndexOf('/'));
        // A chooser that returns an empty string leaves the field unchanged.
        const QString chosen = fChooseTextFile ? fChooseTextFile(start) : QString();
        if (!chosen.isEmpty()) fTextFile->setText(chosen);
    });
    connect(fModes, &QButtonGroup::idClicked, this, [this](int id) { setMode(TGeneratorMode(id)); });
    // The text-file pattern is not connected, because updateLivePreview shows nothing in text-file
    // mode.
    for (QComboBox* box : {fPattern, fMixSource, fMixDestination})
        connect(box, &QComboBox::editTextChanged, this, &TGeneratorPage::updateLivePreview);
    connect(fPreviewButton, &QPushButton::clicked, this, [this] { run(false); });
    connect(fGenerateButton, &QPushButton::clicked, this, [this] { run(true); });
    // Both captions must exist before setMode, which copies one of them onto the run button.
    fFillCaption = tr("Generate");
    fExecuteCaption = tr("Execute");
    // Called last: setMode touches the buttons, the panels and the live preview, so all of them
    // must be built first.
    setMode(TGeneratorMode::FileName);
}

void TGeneratorPage::applyLanguage(const TLanguage& lang) {
    // A key the language file lacks keeps the fallback, which is usually the control's current
    // text.
    const auto text = [&](const char* key, const QString& fallback) {
        const QString t = lang.text(QString::fromLatin1(key));
        return t.isEmpty() ? fallback : t;
    };
    // Indexed by button id 0 to 2; a missing button is skipped.
    const char* const modeKeys[] = {"dlg_proc_tbut_gen_h", "dlg_proc_tbut_tag_h", "dlg_proc_tbut_txt_h"};
    for (int m = 0; m < 3; ++m)
        if (QAbstractButton* b = fModes->button(m)) b->setText(text(modeKeys[m], b->text()));
    fFillCaption = text("dlg_proc_but_gen_c", fFillCaption);
    fExecuteCaption = text("dlg_proc_but_exec_c", fExecuteCaption);
    fPreviewButton->setText(text("dlg_proc_but_test_c", fPreviewButton->text()));
    fPreviewButton->setToolTip(text("dlg_proc_but_test_h", {}));
    fExisting->setItemText(0, text("dlg_procgen_mnu_tag01_c", fExisting->itemText(0)));
    fExisting->setItemText(1, text("dlg_procgen_mnu_tag02_c", fExisting->itemText(1)));
    fPattern->lineEdit()->setPlaceholderText(text("dlg_procgen_hint_format", {}));
    fMixSource->lineEdit()->setPlaceholderText(text("dlg_proctag_hint_format01", {}));
    fMixDestination->lineEdit()->setPlaceholderText(text("dlg_proctag_hint_format02", {}));
    fLinePattern->lineEdit()->setPlaceholderText(text("dlg_proctxt_hint_format", {}));
    fPicker->applyLanguage(lang);
    // Puts the freshly translated caption on the run button for the current mode.
    setMode(mode());
}

namespace {
// Settings' "Action" numbers of the modes (3 is the online lookup, which this page lacks).
int ActionOf(TGeneratorMode mode) {
    // Inverse of the mapping in loadSettings; 2 and 3 are never written.
    switch (mode) {
    case TGeneratorMode::FileName:
        return 0;
    case TGeneratorMode::Mixer:
        return 1;
    case TGeneratorMode::TextFile:
        return 4;
    }
    // Reached only by a value outside the enum; such a value is stored as file-name mode.
    return 0;
}

// An empty history keeps the built-in examples, and an empty stored value keeps the current edit
// text.
void LoadBox(QComboBox* box, const QStringList& history, const QString& current) {
    if (!history.isEmpty()) {
        box->clear();
        box->addItems(history);
    }
    if (!current.isEmpty()) box->setEditText(current);
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}
} // namespace

void TGeneratorPage::loadSettings(const TSettings& settings) {
    const QString section = QStringLiteral("Settings");
    LoadBox(fPattern, settings.history(QStringLiteral("Generator")),
            settings.stringValue(section, QStringLiteral("FilenameMask")));
    LoadBox(fMixSource, settings.history(QStringLiteral("Generator2")),
            settings.stringValue(section, QStringLiteral("TagMixerSource")));
    LoadBox(fMixDestination, settings.history(QStringLiteral("Generator3")),
            settings.stringValue(section, QStringLiteral("TagMixerFormat")));
    LoadBox(fLinePattern, settings.history(QStringLiteral("Generator4")),
            settings.stringValue(section, QStringLiteral("TextFileFormat")));
    // Any stored ExistTags other than 0 selects Overwrite.
    fExisting->setCurrentIndex(settings.intValue(section, QStringLiteral("ExistTags")) == 0 ? 0 : 1);
    const int action = settings.intValue(QStringLiteral("Generator"), QStringLiteral("Action"));
    // 1 gives the mixer and 4 the text file; anything else, 3 included, falls back to file-name
    // mode.
    setMode(action == 1   ? TGeneratorMode::Mixer
            : action == 4 ? TGeneratorMode::TextFile
                          : TGeneratorMode::FileName);
}

void TGeneratorPage::storeSettings(TSettings& settings) const {
    const QString section = QStringLiteral("Settings");
    settings.setString(section, QStringLiteral("FilenameMask"), fPattern->currentText());
    settings.setString(section, QStringLiteral("TagMixerSource"), fMixSource->currentText());
    settings.setString(section, QStringLiteral("TagMixerFormat"), fMixDestination->currentText());
    settings.setString(section, QStringLiteral("TextFileFormat"), fLinePattern->currentText());
    settings.setInt(section, QStringLiteral("ExistTags"), fExisting->currentIndex());
    settings.setInt(QStringLiteral("Generator"), QStringLiteral("Action"), ActionOf(mode()));
    // The history is every item in the box, in the order remember() left it.
    settings.setHistory(QStringLiteral("Generator"), Items(fPattern));
    settings.setHistory(QStringLiteral("Generator2"), Items(fMixSource));
    settings.setHistory(QStringLiteral("Generator3"), Items(fMixDestination));
    settings.setHistory(QStringLiteral("Generator4"), Items(fLinePattern));
}

void TGeneratorPage::setFiles(const QStringList& files) {
    fFiles = files;
    // A new selection changes the first file, so the preview is matched again.
    updateLivePreview();
}

void TGeneratorPage::setMode(TGeneratorMode mode) {
    fModes->button(int(mode))->setChecked(true);
    fPanels->setCurrentIndex(int(mode));
    fGenerateButton->setText(mode == TGeneratorMode::FileName ? fFillCaption : fExecuteCaption);
    updateLivePreview();
}

TGeneratorMode TGeneratorPage::mode() const {
    // checkedId is -1 when no button is checked; the clamp turns that into mode value 0.
    return TGeneratorMode(std::max(0, fModes->checkedId()));
}

TGeneratorOptions TGeneratorPage::options() const {
    TGeneratorOptions o;
    o.Mode = mode();
    // One Pattern field serves two modes: the line pattern in text-file mode, the file-name
    // pattern otherwise; the mixer fields are always filled.
    o.Pattern = o.Mode == TGeneratorMode::TextFile ? fLinePattern->currentText() : fPattern->currentText();
    o.MixSource = fMixSource->currentText();
    o.MixDestination = fMixDestination->currentText();
    o.Skip = fSkip->value();
    o.Leave = fExisting->currentIndex() == 0;
    return o;
}

void TGeneratorPage::updateLivePreview() {
    fLive->clear();
    // Text-file mode needs the file's lines, which are read only on a run, so its preview stays
    // empty.
    if (fFiles.isEmpty() || mode() == TGeneratorMode::TextFile) return;
    // Static, so the pointer stored in o stays valid for the generator; the preview runs with a
    // default-constructed TTransformSet.
    static const TTransformSet noScripts;
    TGeneratorOptions o = options();
    o.Transforms = &noScripts;
    const TGenerator generator(o);
    const TMetaData focused = ReadMetaData(fFiles.first());
    QString source;
    // Index 1 asks for the first file's source text; false leaves the preview empty.
    if (!generator.SourceFor(focused, 1, source)) return;
    const TMetaData matched = generator.MatchSource(source);
    // One row per matched field, its id and value.
    for (const TTagField& f : matched.Fields) new QTreeWidgetItem(fLive, {f.id, f.value});
}

// Moves the text to the top of the history without duplicates and keeps at most 20 items; with [a,
// b, c] and text b the box becomes [b, a, c]. Empty text is ignored.
void TGeneratorPage::remember(QComboBox* box) {
    const QString text = box->currentText();
    if (text.isEmpty()) return;
    const int at = box->findText(text);
    if (at >= 0) box->removeItem(at);
    box->insertItem(0, text);
    while (box->count() > 20) box->removeItem(box->count() - 1);
    box->setCurrentIndex(0);
}

bool TGeneratorPage::runBatch(const QString& title, bool write,
                              const std::function<TGeneratorReport(const TBatchHooks&)>& work) {
    // Start fails while another operation holds the window's operation; the last report then stays
    // as it was.
    if (!fOperation.Start(title, int(fFiles.size()))) {
        fProblem = tr("Another operation is running.");
        fSummary->setText(fProblem);
        return false;
    }
    // A real run keeps every file's tags before they change, so that Undo takes it back.
    TUndoJournal journal(fUndoFolder);
    QString undoProblem;
    if (write) {
        // If the journal cannot start, undoProblem is no longer empty, so the recorder records
        // nothing, but the run still goes ahead and the summary says it cannot be undone.
        if (!journal.Start(TUndoJournal::TContent::Tags,
                           QStringLiteral("%1, %2 files").arg(title).arg(fFiles.size()), &undoProblem))
            undoProblem.prepend(tr("cannot be undone: "));
        SetUndoRecorder([&](const TMetaData& previous) {
            QString why;
            // Only the first recording failure is kept, and recording stops after it.
            if (undoProblem.isEmpty() && !journal.RecordTagState(previous, &why)) undoProblem = why;
        });
    }
    // Removes the recorder on every way out of this function, because it refers to journal and
    // undoProblem, which are locals.
    const auto stopRecording = qScopeGuard([write] {
        if (write) SetUndoRecorder({});
    });
    TBatchHooks hooks;
    // The work runs on this thread, so pending events are processed here to let a Cancel click
    // reach the operation between files.
    hooks.Cancelled = [this] {
        QCoreApplication::processEvents();
        return fOperation.IsCancelled();
    };
    hooks.Progress = [this](int done, int total) { fOperation.SetProgress(done, total); };
    fReport = work(hooks);
    fOperation.Finish();
    showReport();
    // Appended after showReport, which replaces the summary text.
    if (!undoProblem.isEmpty()) fSummary->setText(fSummary->text() + QStringLiteral(" — ") + undoProblem);
    if (write) {
        QStringList written;
        // Only rows marked Written are announced; a preview run never reaches this step.
        for (const TGeneratorRow& row : fReport.Rows)
            if (row.Written) written << row.Path;
        if (!written.isEmpty()) emit filesWritten(written);
    }
    return true;
}

bool TGeneratorPage::run(bool write) {
    fProblem.clear();
    if (fFiles.isEmpty()) {
        fProblem = tr("No file is selected.");
        fSummary->setText(fProblem);
        return false;
    }
    TGeneratorOptions o = options();
    if (o.Mode == TGeneratorMode::TextFile) {
        // Read again on every run, relative paths made absolute; a file above kMaxTextFile or
        // unreadable stops the run before anything is touched.
        const TTextLines text = ReadTextLines(AbsolutePath(fTextFile->text()), kMaxTextFile);
        if (!text.Ok()) {
            fProblem = tr("%1: %2").arg(DisplayName(fTextFile->text()), text.Problem);
            fSummary->setText(fProblem);
            return false;
        }
        o.Lines = text.Lines;
    }
    // Every box is remembered, not only those of the current mode.
    for (QComboBox* box : {fPattern, fMixSource, fMixDestination, fLinePattern}) remember(box);
    const TGenerator generator(o);
    // Warnings depend on the file count and are shown only if the batch actually ran.
    const QStringList warnings = generator.Warnings(int(fFiles.size()));
    const bool ran = runBatch(write ? tr("generate") : tr("preview"), write, [&](const TBatchHooks& hooks) {
        return RunGenerator(generator, fFiles, write, hooks);
    });
    if (ran && !warnings.isEmpty())
        fSummary->setText(fSummary->text() + QLatin1Char('\n') + warnings.join('\n'));
    return ran;
}

bool TGeneratorPage::importCue(const QString& sheetPath, bool write) {
    fProblem.clear();
    TCueSheet sheet;
    QString problem;
    // Checked in order: unreadable sheet, then no tracks, then no files; only the first problem
    // found is reported.
    if (!ReadCueSheet(AbsolutePath(sheetPath), sheet, &problem)) {
        fProblem = tr("%1: %2").arg(DisplayName(sheetPath), problem);
    } else if (sheet.TrackCount() == 0) {
        fProblem = tr("%1: the sheet has no tracks").arg(DisplayName(sheetPath));
    } else if (fFiles.isEmpty()) {
        fProblem = tr("No file is selected.");
    }
    if (!fProblem.isEmpty()) {
        fSummary->setText(fProblem);
        return false;
    }
    return runBatch(tr("cue"), write,
                    [&](const TBatchHooks& hooks) { return ImportCueSheet(sheet, fFiles, write, hooks); });
}

void TGeneratorPage::showReport() {
    fResults->clear();
    for (const TGeneratorRow& row : fReport.Rows) {
        // Columns: 0 is the row number, 1 the file name, 2 to 9 the shown fields, the last one the
        // problem.
        QStringList cells{QString::number(row.Number), fileNameOf(row.Path)};
        for (const QString& key : kShownFields) cells << row.Record.GetField(key);
        cells << row.Problem;
        auto* item = new QTreeWidgetItem(fResults, cells);
        for (const TFieldChange& c : row.Changes) {
            // A change to a field not in kShownFields gives -1 and is not coloured; +2 skips the
            // number and file columns.
            const int column = int(kShownFields.indexOf(c.Key));
            if (column >= 0) item->setForeground(column + 2, kChangedColour);
        }
        // A failed row is recoloured whole, over any change colours.
        if (row.Failed)
            for (int c = 0; c < item->columnCount(); ++c) item->setForeground(c, kFailedColour);
    }
    QString text = tr("%1 file(s), %2 written, %3 failed")
                       .arg(fReport.Rows.size())
                       .arg(fReport.Written)
                       .arg(fReport.Failed);
    if (fReport.Cancelled)
        text += tr(" — cancelled after %1 of %2").arg(fReport.Rows.size()).arg(fFiles.size());
    fSummary->setText(text);
}
