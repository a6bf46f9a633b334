/*
 * Pure integer arithmetic for laying out cameras and panels, with no state between calls.
 * grid_shape() is the base: cells_that_fit() tries growing counts against it, and dock_grid()
 * starts from its column count. Divisions that must not lose a remainder are rounded up by adding
 * the divisor less one.
 */
#include "core/gridgeometry.h"

#include <algorithm>

GridShape grid_shape(int cameras)
{
    if (cameras <= 0)
        return {};
    int columns = 1;
    while (columns * columns < cameras)
        ++columns;
    // Five cameras need three columns, as 2 * 2 is too few, and (5 + 2) / 3 gives two rows.
    const int rows = (cameras + columns - 1) / columns;
    return {columns, rows};
}

GridCell grid_cell(int index, const GridShape& shape)
{
    // The shape must have at least one column, so the empty shape for no cameras may not be
    // passed.
    return {index / shape.columns, index % shape.columns};
}

int picture_min_height(int picture_width, int picture_height)
{
    if (picture_width <= 0 || picture_height <= 0)
        return PICTURE_MIN_WIDTH * 9 / 16;
    // Rounded up, so that the whole picture's width is shown.
    const long long height =
        (static_cast<long long>(PICTURE_MIN_WIDTH) * picture_height + picture_width - 1) /
        picture_width;
    // A very tall picture is held to 1280, four times the minimum width.
    return int(std::min<long long>(height, 4 * PICTURE_MIN_WIDTH));
}

int cells_that_fit(int width, int height, int cell_min_width, int cell_min_height, int spacing,
                   int limit)
{
    auto fits = [&](int cells) {
        const GridShape shape = grid_shape(cells);
        return shape.columns * cell_min_width + (shape.columns - 1) * spacing <= width &&
               shape.rows * cell_min_height + (shape.rows - 1) * spacing <= height;
    };
    // The shape only grows with the count: the first that does not fit ends it.
    int cells = 1;
    // In 1000 x 400 with cells of 320 x 180 and spacing 10, six cells take 980 x 370; a seventh
    // needs a third row, 560 high, so the answer is 6.
    while (cells < limit && fits(cells + 1))
        ++cells;
    return std::max(1, std::min(cells, std::max(1, limit)));
}

GridPage grid_page(int cameras, int per_page, int wanted)
{
    GridPage page;
    per_page = std::max(1, per_page);
    if (cameras <= 0)
        return page;
    page.pages = (cameras + per_page - 1) / per_page;
    // Ten cameras at four per page make three pages; a wanted page 5 becomes page 2, which starts
    // at camera 8 and holds two.
    page.page = std::clamp(wanted, 0, page.pages - 1);
    page.first = page.page * per_page;
    page.count = std::min(per_page, cameras - page.first);
    return page;
}

DockGrid dock_grid(int panels, int available_width, int available_height, int panel_min_width,
                   int panel_min_height)
{
    if (panels <= 0)
        return {};
    const int max_columns = std::max(1, available_width / std::max(1, panel_min_width));
    const int max_rows = std::max(1, available_height / std::max(1, panel_min_height));
    if (panels >= max_columns * max_rows)
        return {max_columns, max_rows, max_columns * max_rows};
    // All panels fit: the grid's own shape, held inside what fits.
    int columns = std::min(max_columns, grid_shape(panels).columns);
    int rows = (panels + columns - 1) / columns;
    if (rows > max_rows) {
        rows = max_rows;
        // Five panels where six columns but one row fit: the square shape's two rows become one,
        // with five columns. This cannot pass max_columns, since fewer panels than max_columns *
        // max_rows get here.
        columns = (panels + rows - 1) / rows;
    }
    return {columns, rows, panels};
}
