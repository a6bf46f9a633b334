#pragma once

#include "core/gridgeometry.h"

#include <QObject>

#include <memory>
#include <vector>

class CameraGrid;
class GridPager;
class QStatusBar;
class ZoomLabel;
struct CameraEntry;

// The grid view's page: the cameras of the pager's page in the grid, their
// cells fitted to the narrowest picture known, laid out anew when the page,
// the chosen count or the count that fits changes. A chosen count that does
// not fit is cut to what fits, and the status bar says so.
class GridArranger : public QObject
{
    Q_OBJECT

public:
    // `cameras` is the window's list, read at every layout.
    GridArranger(CameraGrid* grid, GridPager* pager,
                 const std::vector<std::shared_ptr<CameraEntry>>& cameras, QStatusBar* status,
                 QObject* parent);

    // Whether the grid is the view shown; it is laid out only then.
    void set_active(bool active) { _active = active; }
    void relayout();
    // Out of the grid view: no views, no pages.
    void clear();

signals:
    // A view the layout made for the camera, to be wired.
    void view_made(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view);
    void laid_out();

private:
    CameraGrid* _grid;
    GridPager* _pager;
    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    QStatusBar* _status;
    bool _active = true;
    // The page laid out last.
    GridPage _page;
};
