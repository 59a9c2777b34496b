#include "TandrelApp/LibraryViews/MeetingWorkspaceSplitGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel {

double MeetingWorkspaceSplitGeometry::maxSidebarWidth(double boundsWidth, double dividerThickness)
{
    return std::max(std::min(boundsWidth - dividerThickness - detailMinimum, sidebarMaximum), sidebarMinimum);
}

double MeetingWorkspaceSplitGeometry::constrainedDividerPosition(double proposed, double boundsWidth, double dividerThickness)
{
    return std::min(std::max(proposed, sidebarMinimum), maxSidebarWidth(boundsWidth, dividerThickness));
}

MeetingWorkspaceSplitGeometry::Panes MeetingWorkspaceSplitGeometry::resized(double boundsWidth, double dividerThickness,
                                                                            double currentSidebarWidth,
                                                                            double retainedSidebarWidth,
                                                                            bool restoresRetainedWidth)
{
    const double available = boundsWidth - dividerThickness;
    if (available < fullLayoutWidth) {
        return {};
    }
    const double current =
        restoresRetainedWidth || currentSidebarWidth < sidebarMinimum ? retainedSidebarWidth : currentSidebarWidth;
    const double width = std::min(maxSidebarWidth(boundsWidth, dividerThickness), std::max(current, sidebarMinimum));
    return {true, width, dividerThickness + width, available - width};
}

bool MeetingWorkspaceSplitGeometry::reportsWidth(double boundsWidth, double dividerThickness, double settledWidth,
                                                 double storedWidth)
{
    if (boundsWidth < dividerThickness + fullLayoutWidth || settledWidth < sidebarMinimum) {
        return false;
    }
    return std::abs(settledWidth - storedWidth) >= reportThreshold;
}

}  // namespace tandrel
