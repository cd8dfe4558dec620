#pragma once
// The main window's placement as the settings keep it. Note the historical key names:
// wd_x holds the top edge and wd_y the left edge.

#include <QRect>

class TSettings;

struct TWindowPlacement {
    // The restored (normal) rectangle, client area; an empty size means "keep your own".
    QRect normal;
    bool maximized = false;

    static TWindowPlacement FromSettings(const TSettings& settings);
    void toSettings(TSettings& settings) const;

    // The rectangle to restore on a screen whose available area is given: the stored one,
    // moved and shrunk as needed so the window is reachable; an empty rectangle when the
    // settings hold no size.
    QRect placeOn(const QRect& available, const QSize& fallbackSize) const;
};
