/*
 * Applies the window's colour theme through the application palette and converts themes to and
 * from their settings text. The desktop's palette is saved in a function-local static the first
 * time a Light or Dark theme replaces it. That copy is restored and discarded when System is
 * chosen again. Light uses Fusion's standard palette, and Dark is built by DarkPalette.
 */
#include "gui/ThemePalette.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

namespace {
// The desktop's palette while another theme is shown.
std::unique_ptr<QPalette>& desktopPalette() {
    // Created on first use. While it is empty, the desktop's own palette is in force.
    static std::unique_ptr<QPalette> palette;
    return palette;
}
} // namespace

// The comparison ignores case, so "dark" gives Dark. Empty or unknown text gives System.
TTheme ThemeFromSetting(const QString& text) {
    if (text.compare(QLatin1String("Light"), Qt::CaseInsensitive) == 0) return TTheme::Light;
    if (text.compare(QLatin1String("Dark"), Qt::CaseInsensitive) == 0) return TTheme::Dark;
    return TTheme::System;
}

QString ThemeSetting(TTheme theme) {
    switch (theme) {
    case TTheme::Light:
        return QStringLiteral("Light");
    case TTheme::Dark:
        return QStringLiteral("Dark");
    case TTheme::System:
        break;
    }
    return QStringLiteral("System");
}

QPalette DarkPalette() {
    const QColor window(50, 50, 53), base(32, 32, 35), alternate(42, 42, 45), text(230, 230, 230),
        disabled(128, 128, 128), highlight(42, 110, 200), link(110, 170, 255);
    QPalette p;
    // All three colour groups get the same roles. Only the Disabled group switches the text roles
    // to grey and dims the highlight.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, off ? disabled : text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::ToolTipBase, window);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, disabled);
        p.setColor(group, QPalette::Text, off ? disabled : text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, off ? disabled : text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // The bevel roles are derived from the window colour. For example, lighter(150) makes it
        // 50% brighter.
        p.setColor(group, QPalette::Light, window.lighter(150));
        p.setColor(group, QPalette::Midlight, window.lighter(125));
        p.setColor(group, QPalette::Mid, window.darker(120));
        p.setColor(group, QPalette::Dark, window.darker(150));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, off ? window.lighter(130) : highlight);
        p.setColor(group, QPalette::HighlightedText, off ? disabled : Qt::white);
        p.setColor(group, QPalette::Link, link);
        p.setColor(group, QPalette::LinkVisited, link.darker(120));
    }
    return p;
}

void ApplyTheme(TTheme theme) {
    std::unique_ptr<QPalette>& desktop = desktopPalette();
    if (theme == TTheme::System) {
        // With nothing saved, the palette was never replaced, so there is nothing to restore.
        if (!desktop) return;
        QApplication::setPalette(*desktop);
        desktop.reset();
        return;
    }
    // The palette is saved only once. Going from Light to Dark and back to System therefore
    // restores the desktop's palette, not the light one.
    if (!desktop) desktop = std::make_unique<QPalette>(QApplication::palette());
    if (theme == TTheme::Dark) {
        QApplication::setPalette(DarkPalette());
        return;
    }
    // Fusion's own light palette, whatever the desktop uses.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(fusion ? fusion->standardPalette() : QApplication::style()->standardPalette());
}
