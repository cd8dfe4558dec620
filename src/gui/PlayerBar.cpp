/*
 * Builds the player's control strip: play, pause, stop, previous and next buttons, a time label,
 * and two TClickBar bars for position and volume, all wired to one TPlayer. A TClickBar only
 * paints the value it is given and reports clicks as an x within its width, leaving the player to
 * turn that into a seek or a volume. TPlayerBar follows the player's state and volume signals and
 * polls time and position on a 250 ms timer while playing. Without sound, every control except the
 * time label is disabled.
 */
#include "gui/PlayerBar.h"

#include "app/Language.h"
#include "player/Player.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

TClickBar::TClickBar(int maximum, bool followDrag, QWidget* parent)
    : QWidget(parent), fMaximum(maximum), fFollowDrag(followDrag) {
    setMinimumWidth(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void TClickBar::setValue(int value) {
    // Values are clamped to 0..fMaximum, and repainting happens only on a real change.
    value = std::clamp(value, 0, fMaximum);
    if (value == fValue) return;
    fValue = value;
    update();
}

void TClickBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRect(frame);
    // The bar's inside is its width less the 2 pixels of the frame.
    const int filled = fMaximum > 0 ? (width() - 2) * fValue / fMaximum : 0;
    painter.fillRect(QRect(1, 1, filled, height() - 2), palette().color(QPalette::Highlight));
}

void TClickBar::mousePressEvent(QMouseEvent* event) {
    // Only the left button counts; the x and the current width go to whoever maps them to a value.
    if (event->button() == Qt::LeftButton) emit clickedAt(int(event->position().x()), width());
}

void TClickBar::mouseMoveEvent(QMouseEvent* event) {
    // With fFollowDrag set, a left-button drag reports every move too. The volume bar is built
    // with it and the position bar without.
    if (fFollowDrag && (event->buttons() & Qt::LeftButton))
        emit clickedAt(int(event->position().x()), width());
}

TPlayerBar::TPlayerBar(TPlayer& player, QWidget* parent) : QWidget(parent), fPlayer(player) {
    // Makes an auto-raised button with a standard icon and connects its click to the given slot.
    auto button = [this](QStyle::StandardPixmap icon, auto slot) {
        auto* b = new QToolButton(this);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    fPlay = button(QStyle::SP_MediaPlay, [this] { fPlayer.play(anySelected()); });
    fPause = button(QStyle::SP_MediaPause, [this] { fPlayer.pause(); });
    fStop = button(QStyle::SP_MediaStop, [this] { fPlayer.stop(); });
    fPrevious = button(QStyle::SP_MediaSkipBackward, [this] { fPlayer.previous(); });
    fNext = button(QStyle::SP_MediaSkipForward, [this] { fPlayer.next(); });
    fTime = new TPlayTimeLabel(QStringLiteral("00:00"), this);
    // Wide enough for "000:00 / 000:00", so the layout does not shift as the digits change.
    fTime->setMinimumWidth(fTime->fontMetrics().horizontalAdvance(QStringLiteral("000:00 / 000:00")));
    // Its maximum is TPlayer::kBarSteps, the scale that refresh fills from the player's barValue.
    fPosition = new TClickBar(TPlayer::kBarSteps, false, this);
    fVolume = new TClickBar(100, true, this);
    fVolume->setMaximumWidth(90);
    fVolume->setValue(fPlayer.volume());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (QWidget* w : std::initializer_list<QWidget*>{fPlay, fPause, fStop, fPrevious, fNext, fTime})
        layout->addWidget(w);
    // The position bar takes the spare width (stretch 1); the volume bar is capped at 90 pixels.
    layout->addWidget(fPosition, 1);
    layout->addWidget(fVolume);

    connect(fPosition, &TClickBar::clickedAt, this,
            [this](int x, int width) { fPlayer.seekAtBar(x, width); });
    connect(fVolume, &TClickBar::clickedAt, this,
            [this](int x, int width) { fPlayer.setVolumeAtBar(x, width); });
    // Keeps the volume bar in step with the player, including changes made through its own clicks.
    connect(&fPlayer, &TPlayer::volumeChanged, fVolume, &TClickBar::setValue);
    connect(&fPlayer, &TPlayer::stateChanged, this, &TPlayerBar::stateChanged);
    connect(&fPlayer, &TPlayer::trackChanged, this, [this] { fTime->setToolTip(fPlayer.hintText()); });
    connect(fTime, &TPlayTimeLabel::doubleClicked, this, &TPlayerBar::showPlayingRequested);
    // The timer only runs while a file plays; stateChanged starts and stops it.
    fTimer.setInterval(250);
    connect(&fTimer, &QTimer::timeout, this, &TPlayerBar::refresh);
    const bool sound = fPlayer.hasSound();
    for (QWidget* w :
         std::initializer_list<QWidget*>{fPlay, fPause, fStop, fPrevious, fNext, fPosition, fVolume})
        w->setEnabled(sound);
    // Run once here to set the play/pause visibility and the first time and position.
    stateChanged();
}

void TPlayerBar::applyLanguage(const TLanguage& lang) {
    fPlay->setToolTip(lang.text(QStringLiteral("dlg_ply_but_play_h")));
    fPause->setToolTip(lang.text(QStringLiteral("dlg_ply_but_pause_h")));
    fStop->setToolTip(lang.text(QStringLiteral("dlg_ply_but_stop_h")));
    fPrevious->setToolTip(lang.text(QStringLiteral("dlg_ply_but_prev_h")));
    fNext->setToolTip(lang.text(QStringLiteral("dlg_ply_but_next_h")));
    fVolume->setToolTip(lang.text(QStringLiteral("dlg_ply_lbl_volume")));
}

void TPlayerBar::stateChanged() {
    const bool playing = fPlayer.state() == TPlayState::Playing;
    // The pause button takes the play button's place while a file plays.
    fPlay->setVisible(!playing);
    fPause->setVisible(playing);
    if (fPlayer.state() == TPlayState::Playing)
        fTimer.start();
    else
        fTimer.stop();
    // Refreshed on every state change, so a stop or pause shows its final time even with the timer
    // stopped.
    refresh();
}

// Copies the player's time text and bar value; called by the timer and on each state change.
void TPlayerBar::refresh() {
    fTime->setText(fPlayer.timeText());
    fPosition->setValue(fPlayer.barValue());
}
