/*
 * Builds the page of camera views: a relayout discards the old cells and puts one new view per
 * camera into the shape that the count of cameras gives. A cell's index in the layout is also its
 * camera's place on the page, and dragging a view onto another relies on that to ask for a move.
 * The fit is noted at each relayout; when a resize or show finds another one, the grid only
 * signals it and leaves the new layout to the receiver.
 */
#include "gui/cameragrid.h"

#include "core/gridgeometry.h"
#include "gui/cameraentry.h"
#include "view/zoomlabel.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The count of cells keeps them large enough; a floor of their own would
// only make a grid larger than its window, its last row cut off.
constexpr int VIEW_FLOOR_WIDTH = 160;
constexpr int VIEW_FLOOR_HEIGHT = 90;
} // namespace

CameraGrid::CameraGrid(QWidget* parent)
    : QWidget(parent), _cell_min_height(picture_min_height(0, 0))
{
    _layout = new QGridLayout(this);
    // The hint and the drop marker are children of the grid but not items of its layout, so
    // clear() does not delete them and cell_at() cannot return them.
    _empty_hint = new QLabel(QString::fromUtf8(EMPTY_HINT_TEXT), this);
    _empty_hint->setAlignment(Qt::AlignCenter);
    _empty_hint->setWordWrap(true);
    auto* marker = new QFrame(this);
    marker->setObjectName(QStringLiteral("dropMarker"));
    marker->setAccessibleName(QStringLiteral("Drop place"));
    // The marker is raised above the cells during a drag, so the mouse has to reach the views
    // through it.
    marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    marker->setStyleSheet(
        QStringLiteral("#dropMarker { border: 4px dashed palette(highlight); background: "
                       "transparent; }"));
    marker->hide();
    _drop_marker = marker;
}

// Layout items keep the order in which relayout() added them, so the index is the place on the
// page. The margins and the gaps between cells give -1.
int CameraGrid::cell_at(const QPoint& global) const
{
    const QPoint at = mapFromGlobal(global);
    for (int i = 0; i < _layout->count(); ++i) {
        const QWidget* cell = _layout->itemAt(i)->widget();
        if (cell && cell->geometry().contains(at))
            return i;
    }
    return -1;
}

void CameraGrid::show_drop_marker(int from, const QPoint& global)
{
    const int to = cell_at(global);
    // Dropping here would move nothing, so no place is marked.
    if (to < 0 || to == from) {
        _drop_marker->hide();
        return;
    }
    _drop_marker->setGeometry(_layout->itemAt(to)->widget()->geometry());
    _drop_marker->raise();
    _drop_marker->show();
}

void CameraGrid::clear()
{
    _drop_marker->hide();
    while (QLayoutItem* item = _layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted. The view goes
        // with its container, and the entry's QPointers to them become null.
        delete item->widget();
        delete item;
    }
}

int CameraGrid::cells_that_fit() const
{
    // Before it is shown, its size means nothing yet: no limit.
    if (!isVisible())
        return UNLIMITED;
    const QMargins margins = _layout->contentsMargins();
    const int spacing = std::max(0, _layout->spacing());
    return ::cells_that_fit(width() - margins.left() - margins.right(),
                            height() - margins.top() - margins.bottom(), PICTURE_MIN_WIDTH,
                            _cell_min_height, spacing, UNLIMITED);
}

// Takes effect at the next count of fitting cells; it neither lays out again nor signals.
void CameraGrid::set_picture_size(const QSize& size)
{
    _cell_min_height = picture_min_height(size.width(), size.height());
}

void CameraGrid::relayout(
    const std::vector<std::shared_ptr<CameraEntry>>& cameras,
    const std::function<void(const std::shared_ptr<CameraEntry>&, ZoomLabel*)>& attach, int first)
{
    clear();
    // Noted before the return for an empty page. A relayout while hidden notes UNLIMITED, so
    // showing the grid later signals the real fit if that differs.
    _fit_laid_out = cells_that_fit();
    const int n = int(cameras.size());
    _empty_hint->setVisible(n == 0);
    if (n == 0)
        return;
    const GridShape shape = grid_shape(n);
    for (int i = 0; i < n; ++i) {
        const std::shared_ptr<CameraEntry>& cam = cameras[std::size_t(i)];
        auto* container = new QWidget(this);
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ZoomLabel(container);
        view->setMinimumSize(VIEW_FLOOR_WIDTH, VIEW_FLOOR_HEIGHT);
        view->set_reorderable(true);
        connect(view, &ZoomLabel::reorder_moved, this,
                [this, i](const QPoint& global) { show_drop_marker(i, global); });
        connect(view, &ZoomLabel::reorder_ended, this,
                [this, i, first](const QPoint& global, bool dropped) {
                    _drop_marker->hide();
                    // A drag that ends without a drop counts as outside every cell. Cells count
                    // from the page's start: with first = 8, dragging cell 1 onto cell 2 asks for
                    // a move from 9 to 10.
                    const int to = dropped ? cell_at(global) : -1;
                    if (to >= 0 && to != i)
                        emit move_requested(first + i, first + to);
                });
        layout->addWidget(view);
        // Set before attach() runs, so that the callback finds the entry already pointing at its
        // new view and container.
        cam->label = view;
        cam->grid_container = container;
        const GridCell cell = grid_cell(i, shape);
        _layout->addWidget(container, cell.row, cell.column);
        attach(cam, view);
    }
}

void CameraGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _empty_hint->setGeometry(rect());
    check_fit();
}

void CameraGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    check_fit();
}

// A grid without cells never signals. After a signal the noted fit stays as it was until a
// relayout, so further resizes signal again while the two differ.
void CameraGrid::check_fit()
{
    if (_layout->count() > 0 && cells_that_fit() != _fit_laid_out)
        emit fit_changed();
}
