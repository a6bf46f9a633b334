#pragma once

// The automatic grid: the smallest square-ish shape that holds n cameras,
// filled row by row.
struct GridShape {
    int columns = 0;
    int rows = 0;
};

struct GridCell {
    int row = 0;
    int column = 0;
};

GridShape grid_shape(int cameras);
GridCell grid_cell(int index, const GridShape& shape);

// The dock view's arrangement: panels side by side in `columns` and one above
// the other in `rows`, as many as fit an area of `available` pixels when each
// needs at least `panel_minimum`. `groups` panels are visible at once; when
// there are more panels than that, panel i is tabbed into group i % groups.
struct DockGrid {
    int columns = 0;
    int rows = 0;
    int groups = 0;
};

DockGrid dock_grid(int panels, int available_width, int available_height, int panel_min_width,
                   int panel_min_height);
