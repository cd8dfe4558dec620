#pragma once
// The window's colour themes: the desktop's own palette, or Fusion's light palette, or a
// dark one. Every widget follows a switch at once.

#include <QPalette>
#include <QString>

enum class TTheme { System, Light, Dark };

// The settings' text of a theme and back ("System", "Light", "Dark"; anything else is System).
TTheme ThemeFromSetting(const QString& text);
QString ThemeSetting(TTheme theme);

// The dark palette: Fusion's roles in dark greys with light text.
QPalette DarkPalette();

// Sets the application's palette for a theme. The desktop's palette is remembered the first
// time another theme replaces it and comes back with System; as long as System was never
// left, the palette is not touched at all.
void ApplyTheme(TTheme theme);
