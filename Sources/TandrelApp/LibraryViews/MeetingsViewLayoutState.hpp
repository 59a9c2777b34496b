#pragma once

#include <QObject>
#include <QString>

#include "TandrelApp/LibraryViews/MeetingBrowserLogic.hpp"

namespace tandrel {

// The meetings workspace's choices while the main window lives: the sidebar's width, the
// library's date filter and sort. Kept across page changes; every launch starts from the
// defaults (360 points, all time, newest first). Writes notify only on a change. Main thread only.
class MeetingsViewLayoutState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY sidebarWidthChanged)
    Q_PROPERTY(QString libraryFilter READ libraryFilterRawValue NOTIFY libraryFilterChanged)
    Q_PROPERTY(QString librarySort READ librarySortRawValue NOTIFY librarySortChanged)

public:
    // The thickness of the workspace's divider, in points.
    static constexpr double dividerThickness = 1;

    explicit MeetingsViewLayoutState(QObject* parent = nullptr) : QObject(parent) {}

    double sidebarWidth() const { return sidebarWidth_; }
    void setSidebarWidth(double width);
    MeetingBrowserFilter libraryFilter() const { return libraryFilter_; }
    void setLibraryFilter(MeetingBrowserFilter filter);
    MeetingBrowserSort librarySort() const { return librarySort_; }
    void setLibrarySort(MeetingBrowserSort sort);
    QString libraryFilterRawValue() const;
    QString librarySortRawValue() const;

    // The sidebar pane's width in a workspace `boundsWidth` wide: the stored width within the
    // limits; 0 when the workspace is too narrow for both panes.
    Q_INVOKABLE double sidebarPaneWidth(double boundsWidth) const;
    // The divider dragged to `proposed`: the constrained width is stored on a later turn of the
    // event loop (never in the middle of a layout) when it moved by half a point or more.
    Q_INVOKABLE void dragDivider(double proposed, double boundsWidth);

Q_SIGNALS:
    void sidebarWidthChanged();
    void libraryFilterChanged();
    void librarySortChanged();

private:
    double sidebarWidth_ = 360;
    MeetingBrowserFilter libraryFilter_ = MeetingBrowserFilter::all;
    MeetingBrowserSort librarySort_ = MeetingBrowserSort::newestFirst;
};

}  // namespace tandrel
