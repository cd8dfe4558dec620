#pragma once
// The placeholders a pattern box offers for clicking, in pages of 15 so that a small panel
// shows one page at a time. Each group of names starts a page of its own: the tag fields
// fill pages 1 to 4, then the video and podcast fields, the computed properties and the file
// names have one page each. Every name of PlaceholderNames() is offered but SOURCESTRING
// (the generator's own source text); %_index% and %_nl% work without being offered.

#include <QList>
#include <QString>
#include <QStringList>

struct TPlaceholderPage {
    // What the page holds: "Tag fields", "Video and podcast", "File properties", "File names".
    QString Group;
    // The placeholders as they are inserted: "%album%", "%_bitrate%", ...
    QStringList Placeholders;
};

constexpr int kPlaceholderPageSize = 15;

const QList<TPlaceholderPage>& PlaceholderPages();
