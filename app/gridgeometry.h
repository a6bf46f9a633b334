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
