/*
 * Converts a window's saved normal geometry to and from the wd_* settings and fits it onto the
 * screens available now. placeOn clamps the stored rectangle into a single available area. place
 * picks, among several screens, the one the saved frame overlaps most. It sizes the client between
 * the given minimum and what fits there with the frame, then either keeps the saved position or
 * centres the window. place treats the corner of normal as the frame's top-left and its size as
 * the client size.
 */
#include "app/WindowPlacement.h"

#include "app/Settings.h"

TWindowPlacement TWindowPlacement::FromSettings(const TSettings& settings) {
    TWindowPlacement p;
    // QRect takes left then top, so wd_y comes first here.
    p.normal = QRect(settings.intValue(QStringLiteral("wd_y")), settings.intValue(QStringLiteral("wd_x")),
                     settings.intValue(QStringLiteral("wd_w")), settings.intValue(QStringLiteral("wd_h")));
    p.maximized = settings.boolValue(QStringLiteral("wd_max"));
    return p;
}

void TWindowPlacement::toSettings(TSettings& settings) const {
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_x"), normal.top());
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_y"), normal.left());
    // Negative sizes become 0 to fit the key's 0..100000 range. The setters' results are ignored,
    // so an out-of-range value leaves the old setting in place.
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_w"), qMax(0, normal.width()));
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_h"), qMax(0, normal.height()));
    settings.setBool(QStringLiteral("Settings"), QStringLiteral("wd_max"), maximized);
}

QRect TWindowPlacement::placeOn(const QRect& available, const QSize& fallbackSize) const {
    QSize size = normal.size();
    if (size.width() <= 0 || size.height() <= 0) {
        // Returns a null rect when neither a stored size nor a valid fallback exists.
        if (!fallbackSize.isValid()) return {};
        size = fallbackSize;
    }
    // With no known area, the stored corner is kept unchanged.
    if (available.isEmpty()) return QRect(normal.topLeft(), size);
    // The size is first bounded to the area, so the clamps below can always fit the whole
    // rectangle inside it.
    size = size.boundedTo(available.size());
    QRect rect(normal.topLeft(), size);
    // Keep the whole window on the screen it was saved on, or bring it back onto this one.
    if (rect.right() > available.right()) rect.moveRight(available.right());
    if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
    if (rect.left() < available.left()) rect.moveLeft(available.left());
    if (rect.top() < available.top()) rect.moveTop(available.top());
    return rect;
}

namespace {
qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    // Area in qint64, so the product of two large int sides cannot overflow.
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

// The frame of a client size, centred in an area (its top-left kept on the area when the
// frame is larger).
QRect centred(const QRect& area, const QSize& frameSize) {
    QRect rect(QPoint(0, 0), frameSize);
    // Example: a 2000x500 frame on a 1920x1080 area at 0,0 is centred at x=-40, then moved to x=0,
    // which keeps its left edge visible.
    rect.moveCenter(area.center());
    if (rect.left() < area.left()) rect.moveLeft(area.left());
    if (rect.top() < area.top()) rect.moveTop(area.top());
    return rect;
}
} // namespace

TWindowGeometry TWindowPlacement::place(const QList<QRect>& screens, int primary, const QMargins& frame,
                                        const QSize& minimum) const {
    // Example: margins of 8, 30, 8 and 8 give frameExtra of 16x38.
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const bool stored = normal.width() > 0 && normal.height() > 0;
    if (screens.isEmpty()) {
        // No screen known (the platform reports none): trust what is stored.
        return {normal.topLeft(), stored ? normal.size() : QSize(1000, 700)};
    }
    // A primary index outside the list falls back to the first screen.
    const QRect home = screens.value(primary >= 0 && primary < screens.size() ? primary : 0);

    QRect area = home;
    QSize client;
    bool keepPosition = false;
    if (stored) {
        client = normal.size();
        const QRect frameRect(normal.topLeft(), normal.size() + frameExtra);
        qint64 best = 0;
        for (const QRect& screen : screens) {
            // The screen with the largest overlap wins, and ties keep the earlier one. A frame
            // that overlaps no screen gets keepPosition false, so it is centred on the primary
            // screen.
            const qint64 shared = overlap(frameRect, screen);
            if (shared > best) {
                best = shared;
                area = screen;
            }
        }
        keepPosition = best > 0;
    } else {
        // The first start gives the whole frame kFirstShare percent of the primary screen, so the
        // client is that size minus the frame.
        client = QSize(home.width() * kFirstShare / 100, home.height() * kFirstShare / 100) - frameExtra;
    }
    // No smaller than the window can be; but the whole frame fits on the screen.
    if (minimum.isValid()) client = client.expandedTo(minimum);
    // Bounding comes after the minimum, so the screen wins. On a 1280x720 area with frameExtra
    // 16x38, a minimum of 1400x800 still ends up at 1264x682.
    client = client.boundedTo(area.size() - frameExtra).expandedTo(QSize(1, 1));
    const QSize frameSize = client + frameExtra;
    QRect rect = keepPosition ? QRect(normal.topLeft(), frameSize) : centred(area, frameSize);
    // The right and bottom edges are pulled in first and the left and top edges last. If the frame
    // is larger than the area, its top-left corner stays on screen.
    if (rect.right() > area.right()) rect.moveRight(area.right());
    if (rect.bottom() > area.bottom()) rect.moveBottom(area.bottom());
    if (rect.left() < area.left()) rect.moveLeft(area.left());
    if (rect.top() < area.top()) rect.moveTop(area.top());
    // Returns the frame position with the client size.
    return {rect.topLeft(), client};
}
