#pragma once
// The player's strip in the window: play/pause, stop, previous and next file, the time, a
// position bar that seeks where it is clicked and a volume bar that follows the mouse. It
// shows what TPlayer says and hands clicks back to it; the arithmetic is the player's.

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>

class QToolButton;
class TLanguage;
class TPlayer;

// A flat bar that fills to value/maximum and reports left clicks and drags at x.
class TClickBar : public QWidget {
    Q_OBJECT
public:
    TClickBar(int maximum, bool followDrag, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return fValue; }
    QSize sizeHint() const override { return {120, 14}; }

signals:
    void clickedAt(int x, int width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int fMaximum;
    int fValue = 0;
    bool fFollowDrag;
};

// The time label; a double click asks to show the playing file in the list.
class TPlayTimeLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { emit doubleClicked(); }
};

class TPlayerBar : public QWidget {
    Q_OBJECT
public:
    explicit TPlayerBar(TPlayer& player, QWidget* parent = nullptr);

    void applyLanguage(const TLanguage& lang);
    // Whether the list has a selection (the play button starts a file only then).
    void setSelectionProbe(std::function<bool()> probe) { fAnySelected = std::move(probe); }
    bool anySelected() const { return !fAnySelected || fAnySelected(); }

    QToolButton* playButton() const { return fPlay; }
    QToolButton* pauseButton() const { return fPause; }
    QToolButton* stopButton() const { return fStop; }
    QToolButton* previousButton() const { return fPrevious; }
    QToolButton* nextButton() const { return fNext; }
    TPlayTimeLabel* timeLabel() const { return fTime; }
    TClickBar* positionBar() const { return fPosition; }
    TClickBar* volumeBar() const { return fVolume; }

    // Shows the player's time and position now (the timer does it while a file plays).
    void refresh();

signals:
    void showPlayingRequested();

private:
    void stateChanged();

    TPlayer& fPlayer;
    std::function<bool()> fAnySelected;
    QToolButton* fPlay = nullptr;
    QToolButton* fPause = nullptr;
    QToolButton* fStop = nullptr;
    QToolButton* fPrevious = nullptr;
    QToolButton* fNext = nullptr;
    TPlayTimeLabel* fTime = nullptr;
    TClickBar* fPosition = nullptr;
    TClickBar* fVolume = nullptr;
    QTimer fTimer;
};
