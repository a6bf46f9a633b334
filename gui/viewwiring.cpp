/*
 * Connects the views of each camera to the window, the menus, the steering and the choice of what
 * to decode. Grid and panel views enter through attach_view(), the full-screen one through
 * show_camera_alone(), and both paths share wire_view(). Signals from a view are led to the window
 * or its actions with the camera they belong to, while changes of sound or recording flow back
 * through update_sound_controls(). An event filter on the views and the full-screen windows asks
 * for a new decoding choice when one is shown, hidden or resized.
 */
#include "gui/viewwiring.h"

#include "gui/camerapanel.h"
#include "gui/cameraptz.h"
#include "gui/camerastreams.h"
#include "gui/mainwindow.h"
#include "gui/soloview.h"
#include "gui/viewcontrols.h"
#include "gui/windowactions.h"
#include "view/zoomlabel.h"

#include <QEvent>

#include <functional>

ViewWiring::ViewWiring(MainWindow& window, WindowActions& actions, CameraStreams& streams)
    : QObject(&window), _window(window), _actions(actions), _streams(streams)
{
    // Both signals lead to the same full refresh, which reads the present state of every camera
    // rather than relying on what the signal carries.
    connect(&window.sound(), &CameraSound::changed, this, &ViewWiring::update_sound_controls);
    connect(&window.recording(), &CameraRecording::changed, this,
            &ViewWiring::update_sound_controls);
    connect(&window.sound(), &CameraSound::notice, this,
            [](const std::shared_ptr<CameraEntry>& cam, const QString& text) {
                // A camera may have its ordinary view, its full-screen view, both or neither, so
                // each pointer is tested before use.
                for (ZoomLabel* view : {cam->label.data(), cam->solo_label.data()})
                    if (view)
                        view->show_notice(text);
            });
}

void ViewWiring::update_sound_controls()
{
    const CameraSound& sound = _window.sound();
    for (const auto& cam : _window.cameras())
        for (ZoomLabel* view : {cam->label.data(), cam->solo_label.data()})
            if (auto* controls = view ? view->findChild<ViewControls*>() : nullptr) {
                // Only Sound::None disables the speaker; a camera whose sound is in any other
                // state keeps a usable button.
                controls->set_sound(sound.is_heard(*cam), cam->sound() != CameraEntry::Sound::None,
                                    QStringLiteral("This camera sends no sound"));
                controls->set_recording(_window.recording().is_recording(*cam));
            }
}

// Shared by the ordinary and full-screen views. The connections to lambdas below cannot be made
// unique by Qt, so wiring one view twice would run their handlers twice for each signal.
void ViewWiring::wire_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view, bool grid_cell)
{
    view->installEventFilter(this);
    // The handlers hold the camera weakly and lock it when they run: a view that outlives its
    // camera then does nothing, and its connections do not prolong the camera's life.
    const std::weak_ptr<CameraEntry> weak = cam;
    // The controls are a child of the view, so finding them there keeps a second set from being
    // stacked on the first.
    if (!view->findChild<ViewControls*>()) {
        auto* controls = new ViewControls(view, grid_cell);
        MainWindow& w = _window;
        connect(controls, &ViewControls::sound_clicked, this, [&w, weak] {
            if (const auto entry = weak.lock())
                w.sound().toggle(entry);
        });
        connect(controls, &ViewControls::volume_asked, this,
                [&w](const QPoint& where) { w.open_volume(where); });
        connect(controls, &ViewControls::record_clicked, this, [&w, weak] {
            if (const auto entry = weak.lock())
                w.record_cam(entry);
        });
        // The changed signals report later changes only, so new controls are given the present
        // state here.
        controls->set_recording(_window.recording().is_recording(*cam));
        controls->set_sound(_window.sound().is_heard(*cam),
                            cam->sound() != CameraEntry::Sound::None,
                            QStringLiteral("This camera sends no sound"));
    }
    connect(view, &ZoomLabel::zoom_changed, &_streams, &CameraStreams::update_decoding_soon,
            Qt::UniqueConnection);
    connect(view, &ZoomLabel::focused, this, [this, weak] {
        if (const auto entry = weak.lock())
            _actions.set_current_camera(entry);
    });
    connect(view, &ZoomLabel::menu_requested, this, [this, weak](const QPoint& where) {
        if (const auto entry = weak.lock())
            _actions.show_camera_menu(entry, where);
    });
}

// Gives the camera's picture to the view first, then adds steering and the common wiring.
void ViewWiring::attach_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view)
{
    cam->attach_view(view);
    // A grid cell steers only while it has the focus: the pointer passing
    // over the grid shows no controls.
    const bool grid_cell = view->parentWidget() == cam->grid_container;
    if (cam->ptz)
        cam->ptz->attach(view, grid_cell);
    wire_view(cam, view, grid_cell);
    const std::weak_ptr<CameraEntry> weak = cam;
    // Connected here and not in wire_view(), because in the full-screen window the same signal
    // closes the window instead.
    connect(view, &ZoomLabel::solo_requested, this, [this, weak] {
        if (const auto entry = weak.lock())
            show_camera_alone(entry);
    });
    _streams.update_decoding_soon();
}

// Wires the panel's view like any other, then its five buttons to the window.
void ViewWiring::wire_panel(const std::shared_ptr<CameraEntry>& cam, CameraPanel* panel)
{
    attach_view(cam, panel->view());
    // Told also when its tab is chosen or another one is.
    if (cam->dock)
        connect(cam->dock, &QDockWidget::visibilityChanged, &_streams,
                &CameraStreams::update_decoding_soon);
    const std::weak_ptr<CameraEntry> weak = cam;
    using Action = std::function<void(const std::shared_ptr<CameraEntry>&)>;
    // Takes a button's signal and what to do with the camera, and wraps the weak lock around it,
    // so that the calls below can count on a live entry.
    auto bind = [this, weak, panel](void (CameraPanel::*signal)(), Action action) {
        connect(panel, signal, this, [weak, action] {
            if (const auto entry = weak.lock())
                action(entry);
        });
    };
    MainWindow& w = _window;
    bind(&CameraPanel::start_clicked, [&w](const auto& entry) { w.start_cam(*entry); });
    bind(&CameraPanel::stop_clicked, [&w](const auto& entry) { w.stop_cam(*entry); });
    bind(&CameraPanel::snapshot_clicked, [&w](const auto& entry) { w.snap_cam(*entry); });
    bind(&CameraPanel::edit_clicked, [&w](const auto& entry) { w.edit_cam(entry); });
    bind(&CameraPanel::remove_clicked, [&w](const auto& entry) { w.confirm_remove(entry); });
}

// Works both for a new full-screen window and for one that is merely raised, so each step here
// must either bear repeating or be guarded.
void ViewWiring::show_camera_alone(const std::shared_ptr<CameraEntry>& cam)
{
    SoloView::show_camera(cam, &_window);
    if (ZoomLabel* solo = cam->solo_label) {
        if (cam->ptz)
            cam->ptz->attach(solo, false);
        solo->window()->installEventFilter(this);
        // The camera's menu and keys work on it there as on its own view.
        if (!solo->property("wired").toBool()) {
            // The mark sits on the view itself: raising the same window finds it and skips the
            // wiring, while a window opened after a close has a fresh, unmarked view.
            solo->setProperty("wired", true);
            wire_view(cam, solo, false);
            // The actions' shortcuts belong to the window they were added to, so this separate
            // window needs them added as well.
            solo->window()->addActions(_actions.camera_actions());
        }
        _actions.set_current_camera(cam);
    }
    _streams.update_decoding_soon();
}

bool ViewWiring::eventFilter(QObject* watched, QEvent* event)
{
    // The cameras' views and the windows of cameras shown alone.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Resize:
        _streams.update_decoding_soon();
        break;
    default:
        break;
    }
    // Nothing is swallowed; the event goes on to the widget it was meant for.
    return QObject::eventFilter(watched, event);
}
