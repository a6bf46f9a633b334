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
    // `attach` sets each new view up.
    void
    relayout(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
             const std::function<void(const std::shared_ptr<CameraEntry>&, ZoomLabel*)>& attach);
    // Discards every cell (the views with them).
    void clear();

    QGridLayout* grid_layout() const { return _layout; }
    QLabel* empty_hint() const { return _empty_hint; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QGridLayout* _layout = nullptr;
    // Stands over the empty grid, outside its layout.
    QLabel* _empty_hint = nullptr;
};
