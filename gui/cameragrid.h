#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QLabel;
class ZoomLabel;
struct CameraEntry;

// The grid page: every camera's view in the cells of the automatic grid, or,
// without cameras, a hint on how to add some.
class CameraGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* EMPTY_HINT_TEXT =
        "No cameras yet.\nUse \"Add Camera\" to enter one, or \"Discover Cameras\" to find "
        "cameras on your network.";

    explicit CameraGrid(QWidget* parent = nullptr);

    // Discards every cell and gives each camera a new view in its cell;
    // `attach` sets each new view up. `first` is the place in the whole list
    // of the first of `cameras` (the page shown).
    void
    relayout(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
             const std::function<void(const std::shared_ptr<CameraEntry>&, ZoomLabel*)>& attach,
             int first = 0);
    static constexpr int UNLIMITED = 100000;
    // How many cells fit the grid's present size, each showing a picture of
    // the pictures' aspect whole and at least PICTURE_MIN_WIDTH wide (at
    // least 1); UNLIMITED while the grid is not shown.
    int cells_that_fit() const;
    // The pictures' shape that the cells are fitted to: the narrowest of the
    // cameras' pictures (an empty size when none is known yet).
    void set_picture_size(const QSize& size);
    // Discards every cell (the views with them).
    void clear();

    QGridLayout* grid_layout() const { return _layout; }
    // The place in the list of the cell under `global` (a point on the
    // screen), or -1 outside every cell.
    int cell_at(const QPoint& global) const;
    // The frame that marks where a dragged view would go; hidden otherwise.
    QWidget* drop_marker() const { return _drop_marker; }
    QLabel* empty_hint() const { return _empty_hint; }

signals:
    // A view was dragged from place `from` in the list onto place `to`.
    void move_requested(int from, int to);
    // The grid's size changed how many cells fit it.
    void fit_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void show_drop_marker(int from, const QPoint& global);
    void check_fit();

    QGridLayout* _layout = nullptr;
    QWidget* _drop_marker = nullptr;
    int _fit_laid_out = 0; // cells_that_fit() at the last relayout
    int _cell_min_height = 0;
    // Stands over the empty grid, outside its layout.
    QLabel* _empty_hint = nullptr;
};
