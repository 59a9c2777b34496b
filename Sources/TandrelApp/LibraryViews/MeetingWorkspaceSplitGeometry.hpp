#pragma once

namespace tandrel {

// The widths of the meetings workspace's two panes: the sidebar between 280 and 560 points, the
// detail at least 520; below 800 usable points neither pane is laid out. Pure arithmetic.
struct MeetingWorkspaceSplitGeometry {
    static constexpr double sidebarMinimum = 280;
    static constexpr double sidebarMaximum = 560;
    static constexpr double detailMinimum = 520;
    static constexpr double fullLayoutWidth = sidebarMinimum + detailMinimum;
    static constexpr double reportThreshold = 0.5;

    // The widest sidebar that leaves the detail its minimum; never below the sidebar minimum.
    static double maxSidebarWidth(double boundsWidth, double dividerThickness);
    // Where a dragged divider may go: the proposal clamped to [280, maxSidebarWidth].
    static double constrainedDividerPosition(double proposed, double boundsWidth, double dividerThickness);

    struct Panes {
        bool laidOut = false;  // false: both panes empty
        double sidebarWidth = 0;
        double detailX = 0;
        double detailWidth = 0;
    };
    // The panes after a resize: the sidebar keeps `currentSidebarWidth` (or `retainedSidebarWidth`
    // when it is restored or narrower than the minimum) within the limits; the detail takes the rest.
    static Panes resized(double boundsWidth, double dividerThickness, double currentSidebarWidth,
                         double retainedSidebarWidth, bool restoresRetainedWidth);
    // A settled width is written back only when the pane is laid out in full and the width moved
    // by at least the report threshold from the stored one.
    static bool reportsWidth(double boundsWidth, double dividerThickness, double settledWidth, double storedWidth);
};

}  // namespace tandrel
