#pragma once

#include "core/gridgeometry.h"

#include <QObject>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;

// The grid's pages: how many cells a page holds (a chosen number, or as many
// as fit the window), which page is shown, the page keys and buttons, "Page 2
// of 4" in the status bar, and the tour that turns the pages by itself.
class GridPager : public QObject
{
    Q_OBJECT

public:
    // The choices of View > Cells per Page; 0 is "As Many as Fit".
    static constexpr int FIT = 0;
    static constexpr int CHOICES[] = {FIT, 4, 9, 16, 25};
    static constexpr int TOUR_CHOICES[] = {5, 10, 30, 60};
    static constexpr int DEFAULT_TOUR_SECONDS = 10;

    // Adds its items to `view_menu` and its widgets to `status`.
    GridPager(QMenu* view_menu, QStatusBar* status, QObject* parent = nullptr);

    int cells_per_page() const { return _cells_per_page; }
    void set_cells_per_page(int cells);
    int tour_seconds() const { return _tour_seconds; }
    void set_tour_seconds(int seconds);
    bool touring() const;

    // The page to show of `cameras` when `fitting` cells fit the grid; the
    // page shown is held inside the pages there are. A chosen count larger
    // than fits is cut to what fits, never laid out cut off.
    GridPage page_of(int cameras, int fitting);
    // How many cameras a page holds when `fitting` cells fit the grid.
    int per_page(int fitting) const;
    // What the last page_of() laid out per page in place of the chosen
    // count, which does not fit; 0 when it laid out the choice.
    int cut_to() const { return _cut_to; }
    // "25 cells per page do not fit the window: 16 shown", or empty.
    QString cut_text() const;
    // Follows the page laid out: the status text and the buttons.
    void show_page(const GridPage& page);
    int page() const { return _page; }

    QAction* next_action() const { return _next; }
    QAction* previous_action() const { return _previous; }
    QAction* tour_action() const { return _tour; }
    QMenu* cells_menu() const { return _cells_menu; }
    QLabel* page_label() const { return _label; }

    static QString page_text(const GridPage& page);

    // Turns to the page that holds camera `index` of the list, as the last
    // layout divided it.
    void turn_to(int index);

public slots:
    void next_page();
    void previous_page();

signals:
    // The grid must be laid out again: another page, or another page size.
    void changed();

private:
    void turn(int step);

    int _cells_per_page = FIT;
    int _tour_seconds = DEFAULT_TOUR_SECONDS;
    int _page = 0;
    int _pages = 1;
    int _cut_to = 0;
    int _per_page = 1; // of the last layout
    QAction* _next = nullptr;
    QAction* _previous = nullptr;
    QAction* _tour = nullptr;
    QMenu* _cells_menu = nullptr;
    QActionGroup* _cells_group = nullptr;
    QActionGroup* _tour_group = nullptr;
    QLabel* _label = nullptr;
    QToolButton* _previous_button = nullptr;
    QToolButton* _next_button = nullptr;
    QTimer* _tour_timer = nullptr;
};
