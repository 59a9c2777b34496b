#include "TandrelApp/LibraryViews/MeetingsViewLayoutState.hpp"

#include <QMetaObject>
#include <QPointer>

#include "TandrelApp/LibraryViews/MeetingWorkspaceSplitGeometry.hpp"

namespace tandrel {

void MeetingsViewLayoutState::setSidebarWidth(double width)
{
    if (sidebarWidth_ != width) {
        sidebarWidth_ = width;
        Q_EMIT sidebarWidthChanged();
    }
}

void MeetingsViewLayoutState::setLibraryFilter(MeetingBrowserFilter filter)
{
    if (libraryFilter_ != filter) {
        libraryFilter_ = filter;
        Q_EMIT libraryFilterChanged();
    }
}

void MeetingsViewLayoutState::setLibrarySort(MeetingBrowserSort sort)
{
    if (librarySort_ != sort) {
        librarySort_ = sort;
        Q_EMIT librarySortChanged();
    }
}

QString MeetingsViewLayoutState::libraryFilterRawValue() const { return QString::fromUtf8(rawValue(libraryFilter_).data()); }

QString MeetingsViewLayoutState::librarySortRawValue() const { return QString::fromUtf8(rawValue(librarySort_).data()); }

double MeetingsViewLayoutState::sidebarPaneWidth(double boundsWidth) const
{
    return MeetingWorkspaceSplitGeometry::resized(boundsWidth, dividerThickness, sidebarWidth_, sidebarWidth_, true).sidebarWidth;
}

void MeetingsViewLayoutState::dragDivider(double proposed, double boundsWidth)
{
    const double width = MeetingWorkspaceSplitGeometry::constrainedDividerPosition(proposed, boundsWidth, dividerThickness);
    if (!MeetingWorkspaceSplitGeometry::reportsWidth(boundsWidth, dividerThickness, width, sidebarWidth_)) {
        return;
    }
    QMetaObject::invokeMethod(this, [self = QPointer(this), width] {
        if (self) {
            self->setSidebarWidth(width);
        }
    }, Qt::QueuedConnection);
}

}  // namespace tandrel
