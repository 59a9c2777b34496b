#pragma once

class QQmlEngine;

namespace tandrel {

// What an engine that shows the calendar's views needs besides their QML: the desktop theme's
// icons as "image://theme/<icon name>" (the meeting platforms' symbols). Once per engine.
void installComingUpViews(QQmlEngine& engine);

}  // namespace tandrel
