/*
 * Builds the tag editor's page and moves text between its widgets and a TEditorState. The
 * constructor lays out one row per editor box (line or multi-line) with a checkable switch, then
 * the Track and Disk number pairs, a tri-state Compilation box, the picture row, the Save,
 * Autonumbering and Remove buttons, and a sorted field list. show fills the boxes from the state,
 * putting the keep marker where the state has no text, and rebuilds the field list while
 * preserving rows the user locked by double-click. collect reads the boxes back, turning the
 * marker into nullopt and taking locks from the switches. Buttons, menu entries and drops only
 * emit signals, except the lyrics load and save, which run here.
 */
#include "gui/TagEditorPage.h"

#include "model/FieldKeys.h"
#include "model/InputFile.h"
#include "service/CoverArt.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {
using namespace FieldKey;

// Locked boxes: a light cyan with dark text, readable whatever the palette.
const QColor kLockBase(187, 255, 255);
const QColor kLockText(0, 0, 0);

// The four number keys are skipped by the first layout loop because they are laid out afterwards
// as two "number of total" rows.
bool isNumberPart(const QString& key) {
    return key == kTrack || key == kTotalTracks || key == kDisc || key == kTotalDiscs;
}
} // namespace

// Translated, so the marker follows the language; collect compares a box's text with this exact
// string, so a box holding it is read as "keep each file's value".
QString TTagEditorPage::KeepMarker() {
    return tr("< keep >");
}

TTagEditorPage::TTagEditorPage(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(3);
    int row = 0;
    // A checked switch means the box follows the selection; unchecking it locks the box. Each
    // switch is named "switch_" plus its key and stored in fSwitches, which isLocked and setLocked
    // look up.
    const auto makeSwitch = [&](const QString& key, const QString& caption) {
        auto* button = new QToolButton(inner);
        button->setText(caption);
        button->setCheckable(true);
        button->setChecked(true); // on: the box follows the selection
        button->setToolTip(tr("Off: the box keeps its text from file to file"));
        button->setAutoRaise(true);
        button->setObjectName(QStringLiteral("switch_") + key);
        // The key is captured by value, so each switch's lambda keeps its own key after makeSwitch
        // returns. Locking paints the box and emits lockChanged(key, true) for every affected key.
        connect(button, &QToolButton::toggled, this, [this, key](bool on) {
            // Track and Disc lock both of their boxes.
            QStringList keys{key};
            if (key == kTrack) keys << QString(kTotalTracks);
            if (key == kDisc) keys << QString(kTotalDiscs);
            for (const QString& k : keys) {
                // A key with no box, such as the picture switch's key, finds nullptr in both
                // hashes, so only the signal is sent.
                if (QWidget* w = fLines.value(k)) paintLock(w, !on);
                if (QWidget* w = fTexts.value(k)) paintLock(w, !on);
                emit lockChanged(k, !on);
            }
        });
        fSwitches.insert(key, button);
        return button;
    };
    // Every editor box other than Compilation and the number parts gets a row: the switch in
    // column 0 and the box spanning columns 1 to 3.
    for (const TEditorBox& b : EditorBoxes()) {
        if (b.Key == kCompilation || isNumberPart(b.Key)) continue;
        grid->addWidget(makeSwitch(b.Key, b.Caption), row, 0);
        if (b.MultiLine) {
            auto* text = new QPlainTextEdit(inner);
            text->setObjectName(QStringLiteral("box_") + b.Key);
            text->setTabChangesFocus(true);
            // Four text lines plus 10 pixels for the frame.
            text->setFixedHeight(text->fontMetrics().lineSpacing() * 4 + 10);
            fTexts.insert(b.Key, text);
            grid->addWidget(text, row, 1, 1, 3);
            // The lyrics box gets an extra row of buttons directly below it. The row counter is
            // advanced here, so the next field lands under the buttons and not on top of them.
            if (b.Key == kLyrics) {
                ++row;
                auto* lyricsRow = new QHBoxLayout;
                auto* load = new QPushButton(tr("Load text from disk..."), inner);
                auto* save = new QPushButton(tr("Save text to disk..."), inner);
                auto* clear = new QPushButton(tr("Clear field"), inner);
                connect(load, &QPushButton::clicked, this, &TTagEditorPage::loadLyrics);
                connect(save, &QPushButton::clicked, this, &TTagEditorPage::saveLyrics);
                // Clear empties the box directly. The state only learns of it when collect runs.
                connect(clear, &QPushButton::clicked, text, &QPlainTextEdit::clear);
                for (QPushButton* button : {load, save, clear}) lyricsRow->addWidget(button);
                lyricsRow->addStretch(1);
                grid->addLayout(lyricsRow, row, 1, 1, 3);
            }
        } else {
            auto* line = new QLineEdit(inner);
            line->setObjectName(QStringLiteral("box_") + b.Key);
            fLines.insert(b.Key, line);
            grid->addWidget(line, row, 1, 1, 3);
        }
        ++row;
    }
    // Each pair puts its switch in column 0, the number in column 1, "of" in column 2 and the
    // total in column 3. Both boxes go into fLines, so show and collect treat them like any other
    // line box. Only the number key gets a switch; isLocked maps the total to it.
    for (const auto& [number, total, caption] :
         {std::tuple{QString(kTrack), QString(kTotalTracks), tr("Track")},
          std::tuple{QString(kDisc), QString(kTotalDiscs), tr("Disk")}}) {
        grid->addWidget(makeSwitch(number, caption), row, 0);
        for (const QString& key : {number, total}) {
            auto* line = new QLineEdit(inner);
            line->setObjectName(QStringLiteral("box_") + key);
            line->setMaximumWidth(90);
            fLines.insert(key, line);
        }
        grid->addWidget(fLines[number], row, 1);
        grid->addWidget(new QLabel(tr("of"), inner), row, 2);
        grid->addWidget(fLines[total], row, 3);
        ++row;
    }
    fCompilation = new QCheckBox(tr("Compilation"), inner);
    fCompilation->setObjectName(QStringLiteral("box_COMPILATION"));
    // Clicking leaves the keep state for a plain yes or no.
    connect(fCompilation, &QCheckBox::clicked, this, [this] { fCompilation->setTristate(false); });
    grid->addWidget(fCompilation, row++, 1, 1, 3);

    // The picture: shown small with its format, size and bytes.
    auto* pictureRow = new QHBoxLayout;
    fPicture = new QLabel(inner);
    // The fixed size is what showPicture passes to LoadPicture as the target size.
    fPicture->setFixedSize(96, 96);
    fPicture->setFrameShape(QFrame::StyledPanel);
    fPicture->setAlignment(Qt::AlignCenter);
    fPictureInfo = new QLabel(inner);
    fPictureInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* pictureButtons = new QVBoxLayout;
    auto* insert = new QPushButton(tr("Insert picture..."), inner);
    auto* extract = new QPushButton(tr("Extract picture..."), inner);
    auto* clear = new QPushButton(tr("Clear picture"), inner);
    auto* more = new QPushButton(tr("More"), inner);
    auto* moreMenu = new QMenu(more);
    // These entries only emit signals; the page itself neither copies nor pastes the picture.
    moreMenu->addAction(tr("Copy picture"), this, &TTagEditorPage::copyPictureRequested);
    moreMenu->addAction(tr("Paste picture"), this, &TTagEditorPage::pastePictureRequested);
    moreMenu->addAction(tr("View full size"), this, &TTagEditorPage::viewPictureRequested);
    more->setMenu(moreMenu);
    connect(insert, &QPushButton::clicked, this, &TTagEditorPage::insertPictureRequested);
    connect(extract, &QPushButton::clicked, this, &TTagEditorPage::extractPictureRequested);
    connect(clear, &QPushButton::clicked, this, &TTagEditorPage::clearPictureRequested);
    for (QPushButton* b : {insert, extract, clear, more}) pictureButtons->addWidget(b);
    // Drops are accepted on the whole page, not just on the picture label; see dropEvent.
    setAcceptDrops(true);
    pictureRow->addWidget(fPicture);
    pictureRow->addWidget(fPictureInfo, 1);
    pictureRow->addLayout(pictureButtons);
    // The picture switch has no box, so toggling it only emits lockChanged for "PICTURE".
    grid->addWidget(makeSwitch(QStringLiteral("PICTURE"), tr("Picture")), row, 0);
    grid->addLayout(pictureRow, row++, 1, 1, 3);
    // Columns 1 and 3 stretch and the "of" column does not, so a number box and its total share
    // the spare width equally.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    scroll->setWidget(inner);
    // The boxes' scroll area and the field list split the height three to two.
    outer->addWidget(scroll, 3);

    auto* buttons = new QHBoxLayout;
    fSave = new QPushButton(tr("&Save"), this);
    fRemove = new QPushButton(tr("Remove tags"), this);
    fAutonumber = new QPushButton(tr("Autonumbering"), this);
    connect(fSave, &QPushButton::clicked, this, &TTagEditorPage::saveRequested);
    connect(fRemove, &QPushButton::clicked, this, &TTagEditorPage::removeRequested);
    connect(fAutonumber, &QPushButton::clicked, this, &TTagEditorPage::autonumberRequested);
    buttons->addWidget(fSave);
    buttons->addWidget(fAutonumber);
    buttons->addStretch(1);
    buttons->addWidget(fRemove);
    outer->addLayout(buttons);

    // Every field of the selection; shown, not edited here.
    fFields = new QTreeWidget(this);
    fFields->setColumnCount(2);
    fFields->setHeaderLabels({tr("Field"), tr("Value")});
    fFields->setRootIsDecorated(false);
    // Sorted by field name. show turns sorting off while it refills the list.
    fFields->setSortingEnabled(true);
    fFields->sortByColumn(0, Qt::AscendingOrder);
    fFields->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    fFields->setToolTip(tr("Double-click a row to keep its value from file to file"));
    // A double-click toggles the row's lock by field name, so the lock survives rebuilding the
    // list. A row that was not locked becomes locked.
    connect(fFields, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QString key = item->text(0);
        const bool locked = !fLockedFields.contains(key);
        if (locked)
            fLockedFields.insert(key);
        else
            fLockedFields.remove(key);
        // Unlocking sets default brushes, which clears the lock colours.
        for (int c = 0; c < 2; ++c) item->setBackground(c, locked ? QBrush(kLockBase) : QBrush());
        item->setForeground(1, locked ? QBrush(kLockText) : QBrush());
    });
    outer->addWidget(fFields, 2);
}

// Starts from the page's own palette, so unlocking restores the normal colours. Locking overrides
// only the Base and Text roles.
void TTagEditorPage::paintLock(QWidget* box, bool locked) const {
    QPalette p = palette();
    if (locked) {
        p.setColor(QPalette::Base, kLockBase);
        p.setColor(QPalette::Text, kLockText);
    }
    box->setPalette(p);
}

// A total key is answered by its number's switch, so Track locks both Track and Total tracks. A
// key without a switch, such as Compilation, is never locked.
bool TTagEditorPage::isLocked(const QString& key) const {
    QString k = key;
    if (k == kTotalTracks) k = kTrack;
    if (k == kTotalDiscs) k = kDisc;
    const QToolButton* s = fSwitches.value(k);
    return s && !s->isChecked();
}

void TTagEditorPage::setLocked(const QString& key, bool locked) {
    // setChecked emits toggled only when the state actually changes; the switch's handler then
    // paints the box and emits lockChanged.
    if (QToolButton* s = fSwitches.value(key)) s->setChecked(!locked);
}

// A nullopt text from the state shows the keep marker. The cursor is moved to 0 so a long value
// shows its start.
void TTagEditorPage::show(const TEditorState& state, const TMergedFields& merged) {
    for (const TEditorBox& b : EditorBoxes()) {
        const std::optional<QString> text = state.Text(b.Key);
        const QString shown = text ? *text : KeepMarker();
        if (QLineEdit* line = fLines.value(b.Key)) {
            line->setText(shown);
            line->setCursorPosition(0);
        }
        if (QPlainTextEdit* edit = fTexts.value(b.Key)) edit->setPlainText(shown);
    }
    const std::optional<QString> compilation = state.Text(kCompilation);
    // No value gives the partial (keep) state, an empty text unchecked, and any other text
    // checked.
    fCompilation->setTristate(!compilation);
    fCompilation->setCheckState(!compilation             ? Qt::PartiallyChecked
                                : compilation->isEmpty() ? Qt::Unchecked
                                                         : Qt::Checked);
    // Sorting is off while rows are inserted so each insertion does not re-sort. Turning it back
    // on at the end sorts the list once by field name.
    fFields->setSortingEnabled(false);
    // Locked rows keep the value they show.
    QHash<QString, QString> kept;
    for (int i = 0; i < fFields->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = fFields->topLevelItem(i);
        if (fLockedFields.contains(item->text(0))) kept.insert(item->text(0), item->text(1));
    }
    fFields->clear();
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        auto* item = new QTreeWidgetItem(fFields, {it.key(), it.value()});
        for (int c = 0; c < 2; ++c) item->setBackground(c, QBrush(kLockBase));
        item->setForeground(1, QBrush(kLockText));
        item->setForeground(0, QColor(41, 83, 133));
    }
    for (const QString& key : merged.Keys) {
        if (kept.contains(key)) continue;
        // Keys starting with '@' are left out of the list.
        if (key.startsWith(QLatin1Char('@'))) continue; // the reader's own markers, not fields
        const std::optional<QString> value = merged.Value(key);
        // merged.Value is nullopt when the files differ, so the row shows the marker.
        auto* item = new QTreeWidgetItem(fFields, {key, value ? *value : KeepMarker()});
        item->setToolTip(1, value ? *value : KeepMarker());
        item->setForeground(0, QColor(41, 83, 133));
    }
    fFields->setSortingEnabled(true);
}

// Compilation is written as nullopt for partial, "1" for checked and an empty string for
// unchecked. It skips SetLocked because it has no switch.
void TTagEditorPage::collect(TEditorState& state) const {
    for (const TEditorBox& b : EditorBoxes()) {
        if (b.Key == kCompilation) {
            const Qt::CheckState c = fCompilation->checkState();
            state.SetText(b.Key, c == Qt::PartiallyChecked ? std::nullopt
                                 : c == Qt::Checked        ? std::optional<QString>(QStringLiteral("1"))
                                                           : std::optional<QString>(QString()));
            continue;
        }
        QString text;
        // A key with neither kind of box is written as empty text, not as nullopt.
        if (const QLineEdit* line = fLines.value(b.Key)) text = line->text();
        if (const QPlainTextEdit* edit = fTexts.value(b.Key)) text = edit->toPlainText();
        // Text that equals the marker becomes nullopt. Any other text, including an empty box, is
        // written as a value for every file.
        state.SetText(b.Key, text == KeepMarker() ? std::nullopt : std::optional<QString>(text));
        state.SetLocked(b.Key, isLocked(b.Key));
    }
}

void TTagEditorPage::showPicture(const QByteArray& data, const QString& mime) {
    // No bytes clears both the image and its info line.
    if (data.isEmpty()) {
        fPicture->clear();
        fPictureInfo->clear();
        return;
    }
    QString info;
    // LoadPicture gets the label's size to scale to and fills info with the text shown beside the
    // picture.
    const QImage image = LoadPicture(data, mime, fPicture->size(), &info);
    fPicture->setPixmap(QPixmap::fromImage(image));
    fPictureInfo->setText(info);
}

void TTagEditorPage::setPictureText(const QString& text) {
    // Clears the image and shows a message in the picture's info label instead.
    fPicture->clear();
    fPictureInfo->setText(text);
}

QLineEdit* TTagEditorPage::box(const QString& key) const {
    return fLines.value(key);
}

QPlainTextEdit* TTagEditorPage::multiLineBox(const QString& key) const {
    return fTexts.value(key);
}

void TTagEditorPage::setCommandsEnabled(bool enabled) {
    // Only the three bottom buttons are switched; the picture and lyrics buttons stay as they are.
    for (QPushButton* b : {fSave, fRemove, fAutonumber}) b->setEnabled(enabled);
}

void TTagEditorPage::loadLyrics() {
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Load lyrics"), fFolder, tr("Text (*.txt *.cdg)"));
    if (file.isEmpty()) return;
    // Read through the shared input reader with the text size limit. A failed read shows a warning
    // and leaves the box unchanged.
    const TInputFile input = ReadInputFile(file, InputLimit::kText);
    if (!input.Ok()) {
        QMessageBox::warning(this, tr("Load lyrics"), tr("Can't open file: %1").arg(file));
        return;
    }
    // UTF-8 (with or without a byte-order mark) or UTF-16 with one; other text as Latin-1.
    const QByteArray& bytes = input.Bytes;
    QString text;
    // If Qt can determine the encoding from the data's start, that decoder is used. Otherwise the
    // bytes are tried as strict UTF-8, and any decoding error falls back to Latin-1. For example,
    // the bytes "caf" followed by 0xE9 are not valid UTF-8, so they load as "café".
    if (const auto byBom = QStringConverter::encodingForData(bytes)) {
        text = QStringDecoder(*byBom).decode(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) text = QString::fromLatin1(bytes);
    }
    fTexts.value(kLyrics)->setPlainText(text);
}

void TTagEditorPage::saveLyrics() {
    const QString text = fTexts.value(kLyrics)->toPlainText();
    // Nothing is saved when the box is empty or shows the keep marker.
    if (text.isEmpty() || text == KeepMarker()) return;
    // The suggested name is the Artist and Title boxes' texts joined as "Artist - Title.txt",
    // placed in fFolder.
    const QString name = fLines.value(kArtist)->text() + QStringLiteral(" - ") +
                         fLines.value(kTitle)->text() + QStringLiteral(".txt");
    const QString file = QFileDialog::getSaveFileName(this, tr("Save lyrics"),
                                                      fFolder + QLatin1Char('/') + name, tr("Text (*.txt)"));
    if (file.isEmpty()) return;
    QFile f(file);
    // Writes UTF-8 and truncates any existing file. A failure to open or write shows a warning
    // with the file's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        QMessageBox::warning(this, tr("Save lyrics"), tr("Cannot write %1: %2").arg(file, f.errorString()));
}

void TTagEditorPage::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted here; dropEvent filters them.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TTagEditorPage::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Only local files are passed on, in drop order. Nothing here checks that they are images.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    // If no local file remains, the drop is not accepted and no signal is sent.
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    emit picturesDropped(paths);
}
