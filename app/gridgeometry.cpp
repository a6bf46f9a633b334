/*
 * Derives the grid from the camera count: 5 cameras take 3 columns (3 * 3 holds 5) and 2 rows.
 */
#include "gridgeometry.h"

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
    // Needs at least one column, so the shape of zero cameras must not come here.
    return {index / shape.columns, index % shape.columns};
}
