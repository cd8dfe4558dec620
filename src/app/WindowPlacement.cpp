#include "app/WindowPlacement.h"

#include "app/Settings.h"

TWindowPlacement TWindowPlacement::FromSettings(const TSettings& settings) {
    TWindowPlacement p;
    p.normal = QRect(settings.intValue(QStringLiteral("wd_y")), settings.intValue(QStringLiteral("wd_x")),
                     settings.intValue(QStringLiteral("wd_w")), settings.intValue(QStringLiteral("wd_h")));
    p.maximized = settings.boolValue(QStringLiteral("wd_max"));
    return p;
}

void TWindowPlacement::toSettings(TSettings& settings) const {
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_x"), normal.top());
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_y"), normal.left());
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_w"), qMax(0, normal.width()));
    settings.setInt(QStringLiteral("Settings"), QStringLiteral("wd_h"), qMax(0, normal.height()));
    settings.setBool(QStringLiteral("Settings"), QStringLiteral("wd_max"), maximized);
}

QRect TWindowPlacement::placeOn(const QRect& available, const QSize& fallbackSize) const {
    QSize size = normal.size();
    if (size.width() <= 0 || size.height() <= 0) {
        if (!fallbackSize.isValid()) return {};
        size = fallbackSize;
    }
    if (available.isEmpty()) return QRect(normal.topLeft(), size);
    size = size.boundedTo(available.size());
    QRect rect(normal.topLeft(), size);
    // Keep the whole window on the screen it was saved on, or bring it back onto this one.
    if (rect.right() > available.right()) rect.moveRight(available.right());
    if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
    if (rect.left() < available.left()) rect.moveLeft(available.left());
    if (rect.top() < available.top()) rect.moveTop(available.top());
    return rect;
}
