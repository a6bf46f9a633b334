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

// A cell shows its picture whole and at least PICTURE_MIN_WIDTH pixels wide;
// how high that is follows the picture's aspect: 180 for 16:9, 240 for 4:3.
constexpr int PICTURE_MIN_WIDTH = 320;
// The least cell height for pictures of `picture_width` x `picture_height`;
// a size not known yet counts as 16:9, the shape of most cameras.
int picture_min_height(int picture_width, int picture_height);

// How many cells the automatic grid can show in an area of `width` x
// `height` pixels, each at least `cell_min_width` x `cell_min_height` with
// `spacing` between them, without cutting one off: the largest count whose
// grid shape fits, at least 1, at most `limit`.
int cells_that_fit(int width, int height, int cell_min_width, int cell_min_height, int spacing,
                   int limit);

// One page of the grid: the cameras from `first`, `count` of them; page
// `page` (from 0) of `pages`.
struct GridPage {
    int first = 0;
    int count = 0;
    int page = 0;
    int pages = 1;
};

// The page `wanted` of `cameras` shown `per_page` at a time (at least 1),
// held inside the pages there are.
GridPage grid_page(int cameras, int per_page, int wanted);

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
