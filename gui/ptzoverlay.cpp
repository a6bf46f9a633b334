/*
 * Builds a grid of buttons, four across and three down, over a camera view and turns their use
 * into signals; it sends nothing to the device itself. The arrows and zoom report press and
 * release separately, so that steering can last as long as the button is held, while Home and the
 * presets report one choice. Names given to set_presets wait in _preset_names until the menu next
 * opens.
 */
#include "gui/ptzoverlay.h"

#include <QGridLayout>
#include <QMenu>
#include <QToolButton>

namespace
{

constexpr int BUTTON_SIZE = 32;

} // namespace

PtzOverlay::PtzOverlay(QWidget* view, bool needs_focus) : ViewOverlay(view, needs_focus)
{
    setObjectName(QStringLiteral("ptz_overlay"));
    setAccessibleName(QStringLiteral("Camera Movement"));
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    auto make_button = [this](const QString& text, const QString& name) {
        auto* button = new QToolButton(this);
        button->setText(text);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
        // The keys belong to the view, which steers with them.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    using D = PtzSteering::Direction;
    struct Arrow {
        int row, column;
        const char* text;
        const char* name;
        std::vector<D> directions;
    };
    const Arrow arrows[] = {
        {0, 0, "\u2196", "Up Left", {D::Up, D::Left}},
        {0, 1, "\u2191", "Up", {D::Up}},
        {0, 2, "\u2197", "Up Right", {D::Up, D::Right}},
        {1, 0, "\u2190", "Left", {D::Left}},
        {1, 2, "\u2192", "Right", {D::Right}},
        {2, 0, "\u2199", "Down Left", {D::Down, D::Left}},
        {2, 1, "\u2193", "Down", {D::Down}},
        {2, 2, "\u2198", "Down Right", {D::Down, D::Right}},
        {0, 3, "+", "Zoom In", {D::ZoomIn}},
        {2, 3, "\u2212", "Zoom Out", {D::ZoomOut}},
    };
    for (const Arrow& arrow : arrows) {
        QToolButton* button =
            make_button(QString::fromUtf8(arrow.text), QString::fromUtf8(arrow.name));
        layout->addWidget(button, arrow.row, arrow.column);
        // One mask serves both signals, so a release names exactly the directions its press did. A
        // diagonal sets two bits: Up Left gives (1 << Up) | (1 << Left).
        unsigned directions = 0;
        for (D d : arrow.directions)
            directions |= 1u << d;
        connect(button, &QToolButton::pressed, this,
                [this, directions] { emit directions_pressed(directions); });
        connect(button, &QToolButton::released, this,
                [this, directions] { emit directions_released(directions); });
    }
    QToolButton* home = make_button(QStringLiteral("\u2302"), QStringLiteral("Home"));
    layout->addWidget(home, 1, 1);
    connect(home, &QToolButton::clicked, this, &PtzOverlay::home_clicked);

    _presets_button = make_button(QStringLiteral("\u2605"), QStringLiteral("Presets"));
    _presets_button->setPopupMode(QToolButton::InstantPopup);
    // Without a parent: a child would take the view's black style.
    _presets_menu = std::make_unique<QMenu>();
    QMenu* menu = _presets_menu.get();
    menu->setAccessibleName(QStringLiteral("Presets"));
    _presets_button->setMenu(menu);
    layout->addWidget(_presets_button, 1, 3);
    // Built when it opens, from the presets known then.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Deletes the actions made for the last opening; without this the entries would pile up.
        menu->clear();
        for (int i = 0; i < _preset_names.size(); ++i) {
            // The first nine get a digit as their shortcut: index 0 reads "&1 name" and index 8
            // "&9 name", while the tenth and later show the name alone.
            const QString label = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(_preset_names[i])
                                        : _preset_names[i];
            menu->addAction(label, this, [this, i] { emit preset_chosen(i); });
        }
        if (!_preset_names.isEmpty())
            menu->addSeparator();
        menu->addAction(QStringLiteral("Save Current Position…"), this,
                        &PtzOverlay::save_preset_clicked);
    });
    connect(menu, &QMenu::aboutToHide, this, [this] { keep_shown(); });
    adjustSize();
}

// Defined here, where QMenu is a complete type: the header only declares it, and the unique_ptr
// must be able to delete it.
PtzOverlay::~PtzOverlay() = default;

void PtzOverlay::set_presets(const QStringList& names)
{
    _preset_names = names;
}

// Matches the whole name, such as "Up Left" or "Presets"; null when no button has it.
QToolButton* PtzOverlay::button(const QString& accessible_name) const
{
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->accessibleName() == accessible_name)
            return button;
    return nullptr;
}

QRect PtzOverlay::place() const
{
    const QSize size = sizeHint();
    // The lower right corner: the caption holds the lower left one, the
    // stream facts the upper left.
    const QRect where(
        QPoint(_view->width() - MARGIN - size.width(), _view->height() - MARGIN - size.height()),
        size);
    // An empty rectangle means there is no room. The buttons, spacing and margins take 4 * 32 + 3
    // * 2 + 2 * 4 = 142 pixels across, so a view 120 wide puts the left edge below zero and fails.
    if (where.top() < 0 || where.left() < 0 || where.contains(_view->rect().center()))
        return {};
    return where;
}

bool PtzOverlay::in_use() const
{
    // The menu is a popup window of its own, so its being open has to be counted here as well.
    return ViewOverlay::in_use() || _presets_menu->isVisible();
}
