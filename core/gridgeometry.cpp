#include "core/gridgeometry.h"

#include <algorithm>

GridShape grid_shape(int cameras)
{
    if (cameras <= 0)
        return {};
    int columns = 1;
    while (columns * columns < cameras)
        ++columns;
    const int rows = (cameras + columns - 1) / columns;
    return {columns, rows};
}

GridCell grid_cell(int index, const GridShape& shape)
{
    return {index / shape.columns, index % shape.columns};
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
        columns = (panels + rows - 1) / rows;
    }
    return {columns, rows, panels};
}
