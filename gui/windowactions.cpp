/*
 * Creates the main window's actions once and places the same objects in the toolbar, the menu bar
 * and the camera's context menu, so that their text, keys and enabled state agree everywhere.
 * Camera actions are not bound to one camera: they look up the current one when triggered.
 * set_current_camera() changes that choice, and update_camera_actions() then brings the enabled
 * and checked states in line with it. build() has to run before any of this, as it creates the
 * actions they touch.
 */
#include "gui/windowactions.h"

#include "gui/camerarecording.h"
#include "gui/camerasound.h"
#include "gui/mainwindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>

WindowActions::WindowActions(MainWindow& window,
                             const std::vector<std::shared_ptr<CameraEntry>>& cameras)
    : QObject(&window), _window(window), _cameras(cameras)
{
}

// The order matters: the toolbar and menus are filled with the action pointers that
// build_actions() sets.
void WindowActions::build(const std::function<void(QMenu* view_menu)>& add_page_items)
{
    build_actions();
    build_toolbar();
    build_menus(add_page_items);
}

// SP_CustomBase stands for "no icon". The tool tip names the first key only, with the ellipsis and
// any "&" taken out: "Snapshot…" with Ctrl+S becomes "Snapshot (Ctrl+S)" where the platform writes
// the key that way. Without keys, Qt's own tool tip, derived from the text, is left alone. The
// window owns the action.
QAction* WindowActions::make_action(const QString& text, const QList<QKeySequence>& keys,
                                    const std::function<void()>& run, QStyle::StandardPixmap icon)
{
    auto* action = new QAction(text, &_window);
    if (icon != QStyle::SP_CustomBase)
        action->setIcon(_window.style()->standardIcon(icon));
    action->setShortcuts(keys);
    if (!keys.isEmpty())
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            QString(text).remove(QStringLiteral("…")).remove(QLatin1Char('&')),
            keys.first().toString(QKeySequence::NativeText)));
    connect(action, &QAction::triggered, this, run);
    _window.addAction(action); // its keys work wherever the focus is in the window
    return action;
}

void WindowActions::build_actions()
{
    using Keys = QList<QKeySequence>;
    MainWindow& w = _window;
    _add = make_action(
        QStringLiteral("Add Camera"), {QKeySequence::New}, [&w] { w.open_add_dialog(); },
        QStyle::SP_FileDialogNewFolder);
    _discover = make_action(
        QStringLiteral("Discover Cameras"), {QKeySequence::Find},
        [&w] { w.open_discovery_dialog(); }, QStyle::SP_DirOpenIcon);
    _quit = make_action(QStringLiteral("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)},
                        [&w] { w.close(); });
    _start_all = make_action(
        QStringLiteral("Start All"), {QKeySequence(Qt::Key_F5)}, [&w] { w.start_all(); },
        QStyle::SP_MediaPlay);
    _stop_all = make_action(
        QStringLiteral("Stop All"), {QKeySequence(Qt::SHIFT | Qt::Key_F5)}, [&w] { w.stop_all(); },
        QStyle::SP_MediaStop);
    _toggle_mode = make_action(
        QStringLiteral("Toggle Grid/Dock"), {QKeySequence(Qt::CTRL | Qt::Key_D)},
        [&w] { w.toggle_view_mode(); }, QStyle::SP_DesktopIcon);
    _about = make_action(
        QStringLiteral("About"), {QKeySequence::HelpContents}, [&w] { w.show_about_dialog(); },
        QStyle::SP_MessageBoxInformation);

    // F11 everywhere; the platform's own full-screen key too, where it has
    // another (it has none, or Ctrl+Meta+F, on some desktops).
    Keys full_screen{QKeySequence(Qt::Key_F11)};
    // The platform's list may hold F11 itself, so only keys not yet present are added.
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::FullScreen))
        if (!full_screen.contains(keys))
            full_screen << keys;
    _full_screen =
        make_action(QStringLiteral("Full Screen"), full_screen, [&w] { w.toggle_full_screen(); });
    _full_screen->setCheckable(true);
    // The triggered handler is empty because the work hangs on toggled below, which also fires
    // when code changes the check, whereas triggered comes only from the action being activated.
    _stream_info =
        make_action(QStringLiteral("Stream Info"), {QKeySequence(Qt::CTRL | Qt::Key_I)}, [] {});
    _stream_info->setCheckable(true);
    _start_on_open = make_action(QStringLiteral("Start cameras when Velmora opens"), {}, [] {});
    _start_on_open->setCheckable(true);
    connect(_stream_info, &QAction::toggled, &w, &MainWindow::set_stream_info_shown);

    // The camera with the keyboard focus (or the last one that had it).
    using Run = std::function<void(const std::shared_ptr<CameraEntry>&)>;
    // Wraps an operation so that the camera is looked up when the action fires, not when it is
    // built. With no current camera, the action does nothing.
    auto on_current = [this](Run run) {
        return [this, run] {
            if (const auto cam = current_camera())
                run(cam);
        };
    };
    _sound = make_action(QStringLiteral("Sound"), {QKeySequence(Qt::Key_M)},
                         on_current([&w](const auto& cam) { w.sound().toggle(cam); }));
    // Triggering a checkable action flips its check at once; update_camera_actions() sets it again
    // from what the camera is really doing.
    _sound->setCheckable(true);
    _volume = make_action(QStringLiteral("Volume…"), {}, [&w] { w.open_volume(); });
    _record = make_action(QStringLiteral("Record"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
                          on_current([&w](const auto& cam) { w.record_cam(cam); }));
    _record->setCheckable(true);
    _recordings_folder = make_action(QStringLiteral("Open Recordings Folder"), {},
                                     [&w] { w.open_recordings_folder(); });
    _recording_settings =
        make_action(QStringLiteral("Recording…"), {}, [&w] { w.open_recording_settings(); });
    // The order here is the order in both camera menus. Show Alone has to stay last, because the
    // lines after the list reach it through back().
    _camera_actions = {
        make_action(QStringLiteral("Start"), {},
                    on_current([&w](const auto& cam) { w.start_cam(*cam); })),
        make_action(QStringLiteral("Stop"), {},
                    on_current([&w](const auto& cam) { w.stop_cam(*cam); })),
        _sound,
        _record,
        make_action(QStringLiteral("Snapshot…"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                    on_current([&w](const auto& cam) { w.snap_cam(*cam); })),
        make_action(QStringLiteral("Edit…"), {QKeySequence(Qt::CTRL | Qt::Key_E)},
                    on_current([&w](const auto& cam) { w.edit_cam(cam); })),
        make_action(QStringLiteral("Connect ONVIF…"), {},
                    on_current([&w](const auto& cam) { w.onvif().ask_to_connect_onvif(cam); })),
        make_action(QStringLiteral("Remove…"), {QKeySequence::Delete},
                    on_current([&w](const auto& cam) { w.confirm_remove(cam); })),
        make_action(QStringLiteral("Show Alone"), {},
                    on_current([&w](const auto& cam) { w.show_camera_alone(cam); })),
    };
    // The view itself takes Enter for Show Alone; the menu only names it.
    _camera_actions.back()->setShortcut(QKeySequence(Qt::Key_Return));
    // With this context the key fires only when a widget that holds the action has the focus
    // itself, so Enter pressed in a view goes to the view and is not taken by the window.
    _camera_actions.back()->setShortcutContext(Qt::WidgetShortcut);
    // No camera has been chosen yet, so this starts the camera actions off disabled.
    update_camera_actions();
}

void WindowActions::build_toolbar()
{
    QToolBar* toolbar = _window.addToolBar(QStringLiteral("Main"));
    // QMainWindow recognises a toolbar by its object name when it saves and restores its layout,
    // so the name should stay the same.
    toolbar->setObjectName(QStringLiteral("toolbar_main"));
    // A null entry marks a separator. The casts are needed because the elements of a braced list
    // in a range-for must all have one type.
    for (QAction* action : {_start_all, _stop_all, static_cast<QAction*>(nullptr), _toggle_mode,
                            static_cast<QAction*>(nullptr), _add, _discover,
                            static_cast<QAction*>(nullptr), _about}) {
        if (!action) {
            toolbar->addSeparator();
            continue;
        }
        toolbar->addAction(action);
        // Tab reaches the toolbar's buttons too.
        toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    }
}

void WindowActions::build_menus(const std::function<void(QMenu* view_menu)>& add_page_items)
{
    QMenuBar* bar = _window.menuBar();
    QMenu* file_menu = bar->addMenu(QStringLiteral("&File"));
    file_menu->addAction(_add);
    file_menu->addAction(_discover);
    file_menu->addAction(_recordings_folder);
    file_menu->addSeparator();
    file_menu->addAction(_quit);

    _camera_menu = bar->addMenu(QStringLiteral("&Camera"));
    // A disabled Sound says why.
    _camera_menu->setToolTipsVisible(true);
    _camera_menu->addAction(_start_all);
    _camera_menu->addAction(_stop_all);
    _camera_menu->addAction(_start_on_open);
    _camera_menu->addSeparator();
    // These are the same action objects as in the context menu, so a check or a disabled state
    // shows in both.
    _camera_menu->addActions(_camera_actions);

    QMenu* view_menu = bar->addMenu(QStringLiteral("&View"));
    view_menu->addAction(_toggle_mode);
    view_menu->addAction(_full_screen);
    view_menu->addAction(_stream_info);
    view_menu->addAction(_volume);
    view_menu->addAction(_recording_settings);
    view_menu->addSeparator();
    // The caller's own items land here, between two separators.
    add_page_items(view_menu);
    view_menu->addSeparator();
    // Created empty here; the pointer is kept so that entries can be added later.
    _panels_menu = view_menu->addMenu(QStringLiteral("Camera Panels"));

    QMenu* help_menu = bar->addMenu(QStringLiteral("&Help"));
    help_menu->addAction(_about);
}

// Returns null when no camera was chosen, when the chosen one is gone, or when it is no longer in
// the list. The weak pointer alone does not cover the last case: another holder can keep a removed
// entry alive for a while.
std::shared_ptr<CameraEntry> WindowActions::current_camera() const
{
    const auto cam = _current.lock();
    // A camera removed since is no one's current camera.
    if (cam && std::find(_cameras.begin(), _cameras.end(), cam) == _cameras.end())
        return nullptr;
    return cam;
}

void WindowActions::set_current_camera(const std::shared_ptr<CameraEntry>& cam)
{
    _current = cam;
    update_camera_actions();
}

// Run this again whenever the current camera, its sound or its recording changes, since the
// actions do not follow these by themselves.
void WindowActions::update_camera_actions()
{
    const auto cam = current_camera();
    // Every camera action is switched first and Sound is narrowed afterwards; the other way round,
    // this loop would enable Sound again for a silent camera.
    for (QAction* action : _camera_actions)
        action->setEnabled(bool(cam));
    // Sound where the camera sends it, or may (it has not played yet).
    const bool silent = cam && cam->sound() == CameraEntry::Sound::None;
    // Enabled only with a camera that is not known to be silent. Without a camera, silent is
    // false, so the test for cam is needed too.
    _sound->setEnabled(cam && !silent);
    _sound->setChecked(cam && _window.sound().is_heard(*cam));
    _record->setChecked(cam && _window.recording().is_recording(*cam));
    // Set on each run, so that the explanation for a silent camera goes away when another one is
    // chosen.
    _sound->setToolTip(silent ? QStringLiteral("This camera sends no sound")
                              : QStringLiteral("Sound (M)"));
}

// The camera is made current first, because the actions in the menu act on the current camera and
// not on one handed to them.
void WindowActions::show_camera_menu(const std::shared_ptr<CameraEntry>& cam, const QPoint& where)
{
    set_current_camera(cam);
    QMenu menu(&_window);
    menu.setToolTipsVisible(true);
    menu.setTitle(cam->display_name());
    menu.addSection(cam->display_name());
    // The menu only borrows the actions, which belong to the window, so they survive when this
    // local menu is destroyed.
    menu.addActions(_camera_actions);
    // Blocks in an event loop of its own until the menu closes, so other events are handled
    // meanwhile.
    menu.exec(where);
}
