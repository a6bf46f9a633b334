/*
 * Keeps the page number, the chosen page size and the tour, and turns menu, key, button and timer
 * input into changed(). It lays nothing out itself: whoever hears the signal calls page_of(),
 * which settles the page and remembers how the cameras were divided, and then show_page(), which
 * brings label and buttons into line. Turning a page goes by the division of the last page_of(),
 * so a changed camera list must pass through it first.
 */
#include "gui/gridpager.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <iterator>

namespace
{

// `value` when it is one of `choices`, `fallback` otherwise (a hand-edited
// settings file may hold anything).
template <std::size_t N> int one_of(const int (&choices)[N], int value, int fallback)
{
    return std::find(std::begin(choices), std::end(choices), value) != std::end(choices) ? value
                                                                                         : fallback;
}

// Checks the menu item of a group whose data is `value`.
void check_choice(QActionGroup* group, int value)
{
    // setChecked() does not emit triggered, which is what the choices are connected to, so marking
    // one does not call its setter again.
    for (QAction* choice : group->actions())
        choice->setChecked(choice->data().toInt() == value);
}

} // namespace

GridPager::GridPager(QMenu* view_menu, QStatusBar* status, QObject* parent) : QObject(parent)
{
    _previous =
        view_menu->addAction(QStringLiteral("Previous Page"), this, &GridPager::previous_page);
    _previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    _next = view_menu->addAction(QStringLiteral("Next Page"), this, &GridPager::next_page);
    _next->setShortcut(QKeySequence(Qt::Key_PageDown));
    for (QAction* action : {_previous, _next})
        action->setShortcutContext(Qt::WindowShortcut);

    _cells_menu = view_menu->addMenu(QStringLiteral("Cells per Page"));
    _cells_group = new QActionGroup(this);
    for (const int cells : CHOICES) {
        QAction* choice = _cells_menu->addAction(cells == FIT ? QStringLiteral("As Many as Fit")
                                                              : QString::number(cells));
        choice->setCheckable(true);
        // The value travels with the action, for check_choice() to find the item by.
        choice->setData(cells);
        choice->setChecked(cells == _cells_per_page);
        _cells_group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, cells] { set_cells_per_page(cells); });
    }

    _tour = view_menu->addAction(QStringLiteral("Tour"));
    _tour->setCheckable(true);
    QMenu* interval = view_menu->addMenu(QStringLiteral("Tour Interval"));
    _tour_group = new QActionGroup(this);
    for (const int seconds : TOUR_CHOICES) {
        QAction* choice = interval->addAction(QStringLiteral("%1 s").arg(seconds));
        choice->setCheckable(true);
        choice->setData(seconds);
        choice->setChecked(seconds == _tour_seconds);
        _tour_group->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, seconds] { set_tour_seconds(seconds); });
    }
    _tour_timer = new QTimer(this);
    _tour_timer->setInterval(_tour_seconds * 1000);
    // From the last page back to the first, as a wall monitor does.
    connect(_tour_timer, &QTimer::timeout, this, [this] {
        // With three pages the tour goes 0, 1, 2, 0. turn() would not do here, as it refuses the
        // step past the last page.
        _page = _page + 1 < _pages ? _page + 1 : 0;
        emit changed();
    });
    // toggled rather than triggered, so that checking the action from code drives the timer too.
    connect(_tour, &QAction::toggled, this, [this](bool on) {
        if (on)
            _tour_timer->start();
        else
            _tour_timer->stop();
    });

    _previous_button = new QToolButton(status);
    // The buttons take click and enabled state from the actions, so show_page() sets the state on
    // the actions alone.
    _previous_button->setDefaultAction(_previous);
    _previous_button->setArrowType(Qt::LeftArrow);
    _previous_button->setAutoRaise(true);
    _label = new QLabel(status);
    _label->setAccessibleName(QStringLiteral("Page"));
    _next_button = new QToolButton(status);
    _next_button->setDefaultAction(_next);
    _next_button->setArrowType(Qt::RightArrow);
    _next_button->setAutoRaise(true);
    for (QWidget* widget : {static_cast<QWidget*>(_previous_button), static_cast<QWidget*>(_label),
                            static_cast<QWidget*>(_next_button)}) {
        status->addPermanentWidget(widget);
        // Hidden until a layout has more than one page.
        widget->hide();
    }
    _previous_button->setAccessibleName(QStringLiteral("Previous Page"));
    _next_button->setAccessibleName(QStringLiteral("Next Page"));
    _previous->setEnabled(false);
    _next->setEnabled(false);
}

void GridPager::set_cells_per_page(int cells)
{
    cells = one_of(CHOICES, cells, FIT);
    // Marked before the early return, so that the menu agrees with the value even when nothing
    // changes. A value of 7 is no choice and becomes FIT.
    check_choice(_cells_group, cells);
    if (cells == _cells_per_page)
        return;
    _cells_per_page = cells;
    emit changed();
}

void GridPager::set_tour_seconds(int seconds)
{
    seconds = one_of(TOUR_CHOICES, seconds, DEFAULT_TOUR_SECONDS);
    _tour_seconds = seconds;
    check_choice(_tour_group, seconds);
    // A running tour goes on with the new interval; no layout is needed, so changed() is not
    // emitted.
    _tour_timer->setInterval(seconds * 1000);
}

bool GridPager::touring() const
{
    return _tour->isChecked();
}

int GridPager::per_page(int fitting) const
{
    // At least one cell, even when none fits, so that a page holds a camera and the division into
    // pages has no zero divisor. With 9 chosen and 6 fitting the result is 6.
    fitting = std::max(1, fitting);
    return _cells_per_page == FIT ? fitting : std::min(_cells_per_page, fitting);
}

GridPage GridPager::page_of(int cameras, int fitting)
{
    // With 16 chosen and 9 fitting, 20 cameras give a cut to 9, but 6 cameras give none. FIT is 0,
    // so the count is not below it and no cut is reported.
    const int count = per_page(fitting);
    // Cut only where it shows: a choice larger than the cameras there are
    // lays them out whole as it is.
    _cut_to = count < _cells_per_page && count < cameras ? count : 0;
    _per_page = count;
    const GridPage page = grid_page(cameras, count, _page);
    // Written back because the page asked for may be gone, after a removal or when more cells fit;
    // the next turn starts from the page really shown.
    _page = page.page;
    _pages = page.pages;
    return page;
}

void GridPager::show_page(const GridPage& page)
{
    const bool paged = page.pages > 1;
    _label->setText(page_text(page));
    for (QWidget* widget : {static_cast<QWidget*>(_previous_button), static_cast<QWidget*>(_label),
                            static_cast<QWidget*>(_next_button)})
        widget->setVisible(paged);
    // Pages count from 0 here and from 1 in the label, so the last page is the one where page + 1
    // equals pages.
    _previous->setEnabled(paged && page.page > 0);
    _next->setEnabled(paged && page.page + 1 < page.pages);
}

QString GridPager::cut_text() const
{
    if (_cut_to == 0)
        return {};
    return QStringLiteral("%1 cameras per page do not fit the window: %2 shown")
        .arg(_cells_per_page)
        .arg(_cut_to);
}

QString GridPager::page_text(const GridPage& page)
{
    return QStringLiteral("Page %1 of %2").arg(page.page + 1).arg(page.pages);
}

void GridPager::turn_to(int index)
{
    // Camera 10 at 4 per page is on page 10 / 4 = 2, shown as "Page 3". A negative index counts as
    // 0.
    const int wanted = std::max(0, index) / std::max(1, _per_page);
    if (wanted != _page)
        turn(wanted - _page);
}

void GridPager::next_page()
{
    turn(1);
}

void GridPager::previous_page()
{
    turn(-1);
}

void GridPager::turn(int step)
{
    const int wanted = _page + step;
    // A step off either end does nothing: no signal, and the tour's interval runs on.
    if (wanted < 0 || wanted >= _pages)
        return;
    _page = wanted;
    // A page turned by hand starts the tour's interval anew.
    if (_tour_timer->isActive())
        _tour_timer->start();
    emit changed();
}
