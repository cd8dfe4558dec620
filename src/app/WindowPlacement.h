#pragma once
// The main window's placement as the settings keep it, and where the window goes on the
// screens there are now. Note the historical key names: wd_x holds the top edge and wd_y the
// left edge.

#include <QList>
#include <QMargins>
#include <QRect>

class TSettings;

// Where the window goes: the frame's top-left corner and the size inside the frame.
struct TWindowGeometry {
    QPoint FramePos;
    QSize ClientSize;
    bool operator==(const TWindowGeometry&) const = default;
};

struct TWindowPlacement {
    // The restored (normal) window: the top-left corner of its frame and the size of its
    // client area; an empty size means "none stored".
    QRect normal;
    bool maximized = false;

    static TWindowPlacement FromSettings(const TSettings& settings);
    void toSettings(TSettings& settings) const;

    // The rectangle to restore on a screen whose available area is given: the stored one,
    // moved and shrunk as needed so the window is reachable; an empty rectangle when the
    // settings hold no size.
    QRect placeOn(const QRect& available, const QSize& fallbackSize) const;

    // Where the window goes on these screens (their available areas; primary: the index of
    // the primary one). frame: the room the window manager's frame takes around the client
    // area; minimum: the smallest client size the window can take. Nothing stored: centred
    // on the primary screen at a share of its size. Stored: on the screen that holds most of
    // the stored frame, moved and shrunk so the whole frame, title bar included, is on it;
    // when no screen holds any of it (a screen that is gone), centred on the primary screen
    // at the stored size.
    TWindowGeometry place(const QList<QRect>& screens, int primary, const QMargins& frame,
                          const QSize& minimum = {}) const;

    // Share of the primary screen a first start takes, in percent of each side.
    static constexpr int kFirstShare = 80;
};
