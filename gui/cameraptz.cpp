/*
 * Turns the keys of the views and the buttons of their overlays into moves and stops of one
 * camera. Both paths end in _steering, shared by all views, which answers with a command or with
 * nothing; send() hands a command on to _control. Releases of direction keys wait in _released_key
 * until _release_wait runs out or another key event settles them, while the overlays' releases go
 * through at once. Presets flow the other way, from _control to each overlay still alive.
 */
#include "gui/cameraptz.h"

#include "gui/ptzoverlay.h"
#include "view/zoomlabel.h"

#include <QKeyEvent>

#include <utility>

namespace
{

// Also asked about key 0, which stands for no release waiting and gives nothing, like any key that
// does not steer.
std::optional<PtzSteering::Direction> direction_of_key(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return PtzSteering::Left;
    case Qt::Key_Right:
        return PtzSteering::Right;
    case Qt::Key_Up:
        return PtzSteering::Up;
    case Qt::Key_Down:
        return PtzSteering::Down;
    case Qt::Key_Plus:
    case Qt::Key_Equal: // + without Shift on many layouts
        return PtzSteering::ZoomIn;
    case Qt::Key_Minus:
        return PtzSteering::ZoomOut;
    default:
        return std::nullopt;
    }
}

} // namespace

CameraPtz::CameraPtz(const OnvifLink& link, const OnvifLogin& login, QObject* parent)
    : QObject(parent), _link(link), _login(login), _control(link, login)
{
    connect(&_control, &PtzControl::failed, this, &CameraPtz::failed);
    connect(&_control, &PtzControl::presets_changed, this, &CameraPtz::show_presets);
    _release_wait.setSingleShot(true);
    _release_wait.setInterval(REPEAT_GAP_MS);
    connect(&_release_wait, &QTimer::timeout, this, &CameraPtz::release_now);
    // Asked for only once the signals are connected, so that neither the answer nor a failure is
    // missed.
    _control.refresh_presets();
}

void CameraPtz::release_now()
{
    _release_wait.stop();
    // Cleared before sending, so that a second call finds 0 and sends nothing.
    const int key = std::exchange(_released_key, 0);
    if (const auto direction = direction_of_key(key))
        send(_steering.release(*direction));
}

void CameraPtz::attach(ZoomLabel* view, bool needs_focus)
{
    // A view attached twice would get a second overlay, and its buttons would act twice.
    if (overlay_of(view))
        return;
    auto* overlay = new PtzOverlay(view, needs_focus);
    _overlays.emplace_back(overlay);
    connect(overlay, &PtzOverlay::directions_pressed, this,
            [this](unsigned directions) { send(_steering.press_together(directions, false)); });
    connect(overlay, &PtzOverlay::directions_released, this,
            [this](unsigned directions) { send(_steering.release_together(directions)); });
    connect(overlay, &PtzOverlay::home_clicked, &_control, &PtzControl::go_home);
    connect(overlay, &PtzOverlay::preset_chosen, &_control, &PtzControl::go_to_preset);
    connect(overlay, &PtzOverlay::save_preset_clicked, this, &CameraPtz::save_preset_requested);
    view->installEventFilter(this);
    // The presets may have come before this overlay was there to hear of them.
    show_presets();
}

CameraPtz::~CameraPtz()
{
    _release_wait.stop();
    // This covers a key whose release still waited, so the timer is just stopped. It has to happen
    // here, while _control still exists.
    send(_steering.release_all());
}

bool CameraPtz::reaches(const OnvifLink& link, const OnvifLogin& login) const
{
    return link.device == _link.device && link.profile == _link.profile && link.ptz == _link.ptz &&
           login.user == _login.user && login.password == _login.password;
}

PtzOverlay* CameraPtz::overlay_of(const ZoomLabel* view) const
{
    for (const QPointer<PtzOverlay>& overlay : _overlays)
        if (overlay && overlay->parentWidget() == view)
            return overlay;
    return nullptr;
}

void CameraPtz::send(const std::optional<PtzCommand>& command)
{
    if (command)
        _control.send(*command);
}

void CameraPtz::show_presets()
{
    QStringList names;
    // One text for each preset, in the order of presets(): one without a name is shown by its
    // token rather than left out, which would shift those after it.
    for (const OnvifPreset& preset : _control.presets())
        names << QString::fromStdString(preset.name.empty() ? preset.token : preset.name);
    for (const QPointer<PtzOverlay>& overlay : _overlays)
        if (overlay)
            overlay->set_presets(names);
}

bool CameraPtz::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Keys let go while the view has no focus never reach it.
        _release_wait.stop();
        // Forgotten, as release_all() covers it; the event itself still goes on to the view.
        _released_key = 0;
        send(_steering.release_all());
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    // Any other key tells that a release waiting was no repeat.
    if (_released_key != 0 && !key->isAutoRepeat() && !(press && key->key() == _released_key))
        release_now();
    if (const auto direction = direction_of_key(key->key())) {
        // A held key's repeats change nothing: one move per press.
        if (key->isAutoRepeat())
            return true;
        // Left held down may come as a release and, 5 ms later, a press, neither marked as a
        // repeat. The press finds its own key waiting, drops the release, and the camera moves on
        // without a stop. Had it come after REPEAT_GAP_MS, the stop would have been sent and the
        // press would begin a new move.
        if (press && _released_key == key->key()) {
            _release_wait.stop(); // a repeat the server did not mark
            _released_key = 0;
            return true;
        }
        if (!press) {
            // At most one release waits: an earlier one was sent above before this key got here.
            _released_key = key->key();
            _release_wait.start();
            return true;
        }
        // Shift is how "+" is typed: only on the other keys it means fast.
        const bool fast = (key->modifiers() & Qt::ShiftModifier) && key->key() != Qt::Key_Plus;
        send(_steering.press(*direction, fast));
        return true;
    }
    // From here on only first presses count, so holding Home or a digit asks once.
    if (!press || key->isAutoRepeat())
        return false;
    if (key->key() == Qt::Key_Home) {
        _control.go_home();
        return true;
    }
    if (key->key() >= Qt::Key_1 && key->key() <= Qt::Key_9 &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Places count from 0: key 1 gives 0 and key 9 gives 8. With Ctrl or Alt held the digit is
        // left to others.
        _control.go_to_preset(key->key() - Qt::Key_1);
        return true;
    }
    return false;
}
