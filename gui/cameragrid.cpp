#include "gui/cameragrid.h"

#include "core/gridgeometry.h"
#include "gui/cameraentry.h"
#include "view/zoomlabel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr int VIEW_MIN_WIDTH = 320;
constexpr int VIEW_MIN_HEIGHT = 240;
} // namespace

CameraGrid::CameraGrid(QWidget* parent) : QWidget(parent)
{
    _layout = new QGridLayout(this);
    _empty_hint = new QLabel(QString::fromUtf8(EMPTY_HINT_TEXT), this);
    _empty_hint->setAlignment(Qt::AlignCenter);
    _empty_hint->setWordWrap(true);
}

void CameraGrid::clear()
{
    while (QLayoutItem* item = _layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void CameraGrid::relayout(
    const std::vector<std::shared_ptr<CameraEntry>>& cameras,
    const std::function<void(const std::shared_ptr<CameraEntry>&, ZoomLabel*)>& attach)
{
    clear();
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
        view->setMinimumSize(VIEW_MIN_WIDTH, VIEW_MIN_HEIGHT);
        layout->addWidget(view);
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
}
