/*
 * Lays out one page of cameras in the grid. relayout() gives the grid its picture shape first,
 * since the number of cells that fit is asked for afterwards, then gets the page from the pager,
 * hands that slice of the list to the grid and reports the result. Page changes and changes of fit
 * both lead back to it; the page laid out last is kept, so that a change of fit that alters
 * nothing costs no new layout.
 */
#include "gui/gridarranger.h"

#include "gui/cameraentry.h"
#include "gui/cameragrid.h"
#include "gui/gridpager.h"

#include <QStatusBar>

GridArranger::GridArranger(CameraGrid* grid, GridPager* pager,
                           const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                           QStatusBar* status, QObject* parent)
    : QObject(parent), _grid(grid), _pager(pager), _cameras(cameras), _status(status)
{
    connect(_pager, &GridPager::changed, this, [this] {
        if (_active)
            relayout();
    });
    // Queued: the grid tells from inside its own resize.
    connect(
        _grid, &CameraGrid::fit_changed, this,
        [this] {
            if (!_active)
                return;
            // Worked out without page_of(), which would store its result in the pager before
            // anything is laid out.
            const GridPage page = grid_page(
                int(_cameras.size()), _pager->per_page(_grid->cells_that_fit()), _pager->page());
            if (page.first != _page.first || page.count != _page.count || page.pages != _page.pages)
                relayout();
        },
        Qt::QueuedConnection);
}

void GridArranger::relayout()
{
    // The cells are fitted to the narrowest picture known.
    QSize narrowest;
    for (const auto& cam : _cameras) {
        const Frame& frame = cam->current_frame;
        if (frame.empty())
            continue;
        // Compares height to width by cross-multiplying, in 64 bits against overflow. 640x480
        // after 1920x1080 gives 480 * 1920 = 921600 > 1080 * 640 = 691200, so 640x480 becomes the
        // narrowest.
        if (narrowest.isEmpty() ||
            qint64(frame.rows) * narrowest.width() > qint64(narrowest.height()) * frame.cols)
            narrowest = QSize(frame.cols, frame.rows);
    }
    _grid->set_picture_size(narrowest);
    const QString cut_before = _pager->cut_text();
    const GridPage page = _pager->page_of(int(_cameras.size()), _grid->cells_that_fit());
    // Told when the text changes, so that repeated layouts do not repeat the message.
    if (const QString cut = _pager->cut_text(); !cut.isEmpty() && cut != cut_before)
        _status->showMessage(cut, 5000);
    const auto first = _cameras.begin() + page.first;
    // The cameras of other pages have no view: nothing of them is decoded.
    _grid->relayout(
        {first, first + page.count},
        [this](const auto& cam, ZoomLabel* view) { emit view_made(cam, view); }, page.first);
    _page = page;
    _pager->show_page(page);
    emit laid_out();
}

void GridArranger::clear()
{
    _grid->clear();
    _pager->show_page(GridPage{}); // no pages in the dock view
}
