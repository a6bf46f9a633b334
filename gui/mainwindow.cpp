#include "gui/mainwindow.h"

#include "core/cameracaptions.h"
#include "core/cameralistmerge.h"
#include "core/configpaths.h"
#include "core/console.h"
#include "core/onviflink.h"
#include "core/passwordsnotkept.h"
#include "core/streamchoice.h"
#include "core/windowsettings.h"
#include "gui/cameraerrorbox.h"
#include "gui/cameragrid.h"
#include "gui/camerapanel.h"
#include "gui/camerasettings.h"
#include "gui/discoverydialog.h"
#include "gui/dockarranger.h"
#include "gui/gridpager.h"
#include "gui/onvifconnector.h"
#include "gui/snapshot.h"
#include "gui/soloview.h"
#include "gui/windowprompts.h"
#include "view/zoomlabel.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

MainWindow::MainWindow(std::unique_ptr<PasswordStore> passwords, const QString& list_file,
                       QWidget* parent)
    : QMainWindow(parent),
      _store(list_file.isEmpty() ? config_paths::cameras_json() : list_file, std::move(passwords))
{
    setWindowTitle(QStringLiteral("IP Camera Player - Stable"));
    setMinimumSize(1000, 700);

    _status = statusBar();
    _errors = new CameraErrorBox(this);
    _status->showMessage(QStringLiteral("Ready"));

    auto* main_central = new QWidget(this);
    _stack = new QStackedLayout(main_central);
    _grid_panel = new CameraGrid(main_central);
    _dock_panel = new QWidget(main_central);
    _stack->addWidget(_grid_panel);
    _stack->addWidget(_dock_panel);
    _stack->setCurrentWidget(_grid_panel);
    setCentralWidget(main_central);
    // Queued: the dragged view that asks is deleted by the new layout.
    connect(_grid_panel, &CameraGrid::move_requested, this, &MainWindow::move_camera,
            Qt::QueuedConnection);
    _stream_hold = new QTimer(this);
    _stream_hold->setSingleShot(true);
    connect(_stream_hold, &QTimer::timeout, this, &MainWindow::update_decoding_soon);

    build_actions();
    build_toolbar();
    build_menus();
    _docks = new DockArranger(this, _cameras, _panels_menu);
    connect(_docks, &DockArranger::panel_created, this, &MainWindow::wire_panel);
    ask_snapshot_path = [this](const QString& suggested) {
        return ::ask_snapshot_path(this, suggested);
    };
    ask_close_unsaved = [this](const QString& error) { return ::ask_close_unsaved(this, error); };
    ask_remove = [this](const QString& name) { return ::ask_remove_camera(this, name); };
    ask_onvif_port = [this](const QString& name) { return ::ask_onvif_port(this, name); };
    ask_preset_name = [this](const QString& name) { return ::ask_preset_name(this, name); };

    // The store tells from a thread of its own; the window hears it in turn.
    _store.on_passwords_stored([this](bool stored, const std::string& error) {
        QMetaObject::invokeMethod(
            this,
            [this, stored, text = QString::fromStdString(error)] {
                passwords_stored(stored, text);
            },
            Qt::QueuedConnection);
    });
    load_cameras();
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AnimatedDocks);
    restore_window();
}

void MainWindow::restore_window()
{
    _top_edge_watch = new QTimer(this);
    _top_edge_watch->setInterval(TOP_EDGE_WATCH_MS);
    connect(_top_edge_watch, &QTimer::timeout, this, &MainWindow::watch_top_edge);
    const WindowSettings settings = WindowSettings::load(config_paths::window_settings_file());
    if (!settings.geometry.isEmpty())
        restoreGeometry(settings.geometry);
    if (settings.dock_view)
        toggle_view_mode();
    _pager->set_cells_per_page(settings.cells_per_page);
    _pager->set_tour_seconds(settings.tour_seconds);
    _start_on_open_action->setChecked(settings.start_cameras);
    if (!settings.passwords_lost.isEmpty())
        _status->showMessage(settings.passwords_lost + QStringLiteral(" at the last close."),
                             15000);
    if (!settings.start_cameras)
        return;
    // Once the window is up: the cameras that played at the last close.
    QTimer::singleShot(0, this, [this, playing = settings.playing] {
        choose_streams_before_start();
        for (const int place : playing)
            if (place < int(_cameras.size()))
                _cameras[std::size_t(place)]->start_or_resume();
    });
}

void MainWindow::write_window_settings(const std::vector<int>& playing) const
{
    WindowSettings settings;
    settings.geometry = saveGeometry();
    settings.dock_view = !_is_grid_mode;
    settings.start_cameras = _start_on_open_action->isChecked();
    settings.playing = playing;
    settings.cells_per_page = _pager->cells_per_page();
    settings.tour_seconds = _pager->tour_seconds();
    // A failure costs only the window's place at the next start.
    if (!settings.save(config_paths::window_settings_file()))
        print_console_line("Window settings not saved");
}

MainWindow::~MainWindow()
{
    // The panels outlive this part of the window, and tell as they are
    // hidden on the way out: no one must hear it here.
    for (const auto& cam : _cameras)
        if (cam->dock)
            disconnect(cam->dock, nullptr, this, nullptr);
    // Workers still running go to StreamThread::dispose through their entries.
    _cameras.clear();
}

QAction* MainWindow::make_action(const QString& text, const QList<QKeySequence>& keys,
                                 const std::function<void()>& run, QStyle::StandardPixmap icon)
{
    auto* action = new QAction(text, this);
    if (icon != QStyle::SP_CustomBase)
        action->setIcon(style()->standardIcon(icon));
    action->setShortcuts(keys);
    if (!keys.isEmpty())
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            QString(text).remove(QStringLiteral("…")).remove(QLatin1Char('&')),
            keys.first().toString(QKeySequence::NativeText)));
    connect(action, &QAction::triggered, this, run);
    addAction(action); // its keys work wherever the focus is in the window
    return action;
}

void MainWindow::build_actions()
{
    using Keys = QList<QKeySequence>;
    _add_action = make_action(
        QStringLiteral("Add Camera"), {QKeySequence::New}, [this] { open_add_dialog(); },
        QStyle::SP_FileDialogNewFolder);
    _discover_action = make_action(
        QStringLiteral("Discover Cameras"), {QKeySequence::Find},
        [this] { open_discovery_dialog(); }, QStyle::SP_DirOpenIcon);
    _quit_action = make_action(QStringLiteral("Quit"), {QKeySequence(Qt::CTRL | Qt::Key_Q)},
                               [this] { close(); });
    _start_all_action = make_action(
        QStringLiteral("Start All"), {QKeySequence(Qt::Key_F5)}, [this] { start_all(); },
        QStyle::SP_MediaPlay);
    _stop_all_action = make_action(
        QStringLiteral("Stop All"), {QKeySequence(Qt::SHIFT | Qt::Key_F5)}, [this] { stop_all(); },
        QStyle::SP_MediaStop);
    _toggle_mode_action = make_action(
        QStringLiteral("Toggle Grid/Dock"), {QKeySequence(Qt::CTRL | Qt::Key_D)},
        [this] { toggle_view_mode(); }, QStyle::SP_DesktopIcon);
    _about_action = make_action(
        QStringLiteral("About"), {QKeySequence::HelpContents}, [this] { show_about_dialog(); },
        QStyle::SP_MessageBoxInformation);

    // F11 everywhere; the platform's own full-screen key too, where it has
    // another (it has none, or Ctrl+Meta+F, on some desktops).
    Keys full_screen{QKeySequence(Qt::Key_F11)};
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::FullScreen))
        if (!full_screen.contains(keys))
            full_screen << keys;
    _full_screen_action =
        make_action(QStringLiteral("Full Screen"), full_screen, [this] { toggle_full_screen(); });
    _full_screen_action->setCheckable(true);
    _stream_info_action =
        make_action(QStringLiteral("Stream Info"), {QKeySequence(Qt::CTRL | Qt::Key_I)}, [] {});
    _stream_info_action->setCheckable(true);
    _start_on_open_action =
        make_action(QStringLiteral("Start cameras when Velmora opens"), {}, [] {});
    _start_on_open_action->setCheckable(true);
    connect(_stream_info_action, &QAction::toggled, this, &MainWindow::set_stream_info_shown);

    // The camera with the keyboard focus (or the last one that had it).
    auto on_current = [this](void (MainWindow::*run)(const std::shared_ptr<CameraEntry>&)) {
        return [this, run] {
            if (const auto cam = current_camera())
                (this->*run)(cam);
        };
    };
    _camera_actions = {
        make_action(QStringLiteral("Start"), {}, on_current(&MainWindow::start_camera)),
        make_action(QStringLiteral("Stop"), {}, on_current(&MainWindow::stop_camera)),
        make_action(QStringLiteral("Snapshot…"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                    on_current(&MainWindow::snapshot_camera)),
        make_action(QStringLiteral("Edit…"), {QKeySequence(Qt::CTRL | Qt::Key_E)},
                    on_current(&MainWindow::edit_cam)),
        make_action(QStringLiteral("Connect ONVIF…"), {},
                    on_current(&MainWindow::ask_to_connect_onvif)),
        make_action(QStringLiteral("Remove…"), {QKeySequence::Delete},
                    on_current(&MainWindow::confirm_remove)),
        make_action(QStringLiteral("Show Alone"), {}, on_current(&MainWindow::show_camera_alone)),
    };
    // The view itself takes Enter for Show Alone; the menu only names it.
    _camera_actions.back()->setShortcut(QKeySequence(Qt::Key_Return));
    _camera_actions.back()->setShortcutContext(Qt::WidgetShortcut);
    update_camera_actions();
}

void MainWindow::build_toolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Main"));
    toolbar->setObjectName(QStringLiteral("toolbar_main"));
    for (QAction* action : {_start_all_action, _stop_all_action, static_cast<QAction*>(nullptr),
                            _toggle_mode_action, static_cast<QAction*>(nullptr), _add_action,
                            _discover_action, static_cast<QAction*>(nullptr), _about_action}) {
        if (!action) {
            toolbar->addSeparator();
            continue;
        }
        toolbar->addAction(action);
        // Tab reaches the toolbar's buttons too.
        toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    }
}

void MainWindow::build_menus()
{
    QMenu* file_menu = menuBar()->addMenu(QStringLiteral("&File"));
    file_menu->addAction(_add_action);
    file_menu->addAction(_discover_action);
    file_menu->addSeparator();
    file_menu->addAction(_quit_action);

    _camera_menu = menuBar()->addMenu(QStringLiteral("&Camera"));
    _camera_menu->addAction(_start_all_action);
    _camera_menu->addAction(_stop_all_action);
    _camera_menu->addAction(_start_on_open_action);
    _camera_menu->addSeparator();
    _camera_menu->addActions(_camera_actions);

    QMenu* view_menu = menuBar()->addMenu(QStringLiteral("&View"));
    view_menu->addAction(_toggle_mode_action);
    view_menu->addAction(_full_screen_action);
    view_menu->addAction(_stream_info_action);
    view_menu->addSeparator();
    _pager = new GridPager(view_menu, _status, this);
    connect(_pager, &GridPager::changed, this, [this] {
        if (_is_grid_mode)
            relayout_grid();
    });
    // Queued: the grid tells from inside its own resize.
    connect(
        _grid_panel, &CameraGrid::fit_changed, this,
        [this] {
            if (!_is_grid_mode)
                return;
            const GridPage page =
                grid_page(int(_cameras.size()), _pager->per_page(_grid_panel->cells_that_fit()),
                          _pager->page());
            if (page.first != _grid_page.first || page.count != _grid_page.count ||
                page.pages != _grid_page.pages)
                relayout_grid();
        },
        Qt::QueuedConnection);
    view_menu->addSeparator();
    _panels_menu = view_menu->addMenu(QStringLiteral("Camera Panels"));

    QMenu* help_menu = menuBar()->addMenu(QStringLiteral("&Help"));
    help_menu->addAction(_about_action);

    // The facts are measured by the workers; the views follow once a second.
    auto* facts_timer = new QTimer(this);
    connect(facts_timer, &QTimer::timeout, this, &MainWindow::refresh_stream_facts);
    facts_timer->start(1000);
}

std::shared_ptr<CameraEntry> MainWindow::current_camera() const
{
    const auto cam = _current.lock();
    // A camera removed since is no one's current camera.
    if (cam && std::find(_cameras.begin(), _cameras.end(), cam) == _cameras.end())
        return nullptr;
    return cam;
}

void MainWindow::set_current_camera(const std::shared_ptr<CameraEntry>& cam)
{
    _current = cam;
    update_camera_actions();
}

void MainWindow::update_camera_actions()
{
    const auto cam = current_camera();
    for (QAction* action : _camera_actions)
        action->setEnabled(bool(cam));
}

void MainWindow::show_camera_menu(const std::shared_ptr<CameraEntry>& cam, const QPoint& where)
{
    set_current_camera(cam);
    QMenu menu(this);
    menu.setTitle(cam->display_name());
    menu.addSection(cam->display_name());
    menu.addActions(_camera_actions);
    menu.exec(where);
}

void MainWindow::confirm_remove(const std::shared_ptr<CameraEntry>& cam)
{
    if (ask_remove(cam->display_name()))
        remove_cam(cam);
}

void MainWindow::start_camera(const std::shared_ptr<CameraEntry>& cam)
{
    start_cam(*cam);
}

void MainWindow::stop_camera(const std::shared_ptr<CameraEntry>& cam)
{
    stop_cam(*cam);
}

void MainWindow::snapshot_camera(const std::shared_ptr<CameraEntry>& cam)
{
    snap_cam(*cam);
}

void MainWindow::set_stream_info_shown(bool shown)
{
    if (_stream_info_action->isChecked() != shown)
        _stream_info_action->setChecked(shown); // comes back here through toggled
    refresh_stream_facts();
}

bool MainWindow::stream_info_shown() const
{
    return _stream_info_action->isChecked();
}

void MainWindow::refresh_stream_facts()
{
    for (const auto& cam : _cameras)
        cam->show_stream_facts(stream_info_shown());
}

void MainWindow::toggle_full_screen()
{
    // Only the full-screen flag changes: a maximised window is maximised
    // again when it leaves full screen, a normal one has its size again.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
    show();
    _full_screen_action->setChecked(isFullScreen());
    // Full screen is for the pictures: the bars go, and come back with it
    // (Escape or the key again), or for a while with the pointer at the top.
    set_bars_shown(!isFullScreen());
    if (isFullScreen())
        _top_edge_watch->start();
    else
        _top_edge_watch->stop();
}

void MainWindow::set_bars_shown(bool shown)
{
    menuBar()->setVisible(shown);
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bar->setVisible(shown);
    statusBar()->setVisible(shown);
}

void MainWindow::watch_top_edge()
{
    if (!isFullScreen()) {
        _top_edge_watch->stop();
        return;
    }
    const QPoint at = mapFromGlobal(QCursor::pos());
    const bool inside = rect().contains(at);
    if (!menuBar()->isVisible()) {
        if (inside && at.y() <= TOP_EDGE)
            set_bars_shown(true);
        return;
    }
    // Shown for the pointer: gone again once it leaves the bars.
    int bars_bottom = menuBar()->geometry().bottom();
    for (QToolBar* bar : findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            bars_bottom = std::max(bars_bottom, bar->geometry().bottom());
    if (!inside || at.y() > bars_bottom + TOP_EDGE_MARGIN)
        set_bars_shown(false);
}

void MainWindow::show_camera_alone(const std::shared_ptr<CameraEntry>& cam)
{
    SoloView::show_camera(cam, this);
    if (cam->solo_label) {
        if (cam->ptz)
            cam->ptz->attach(cam->solo_label, false);
        cam->solo_label->installEventFilter(this);
        cam->solo_label->window()->installEventFilter(this);
        // The camera's menu and keys work on it there as on its own view.
        ZoomLabel* solo = cam->solo_label;
        if (!solo->property("wired").toBool()) {
            solo->setProperty("wired", true);
            const std::weak_ptr<CameraEntry> weak = cam;
            connect(solo, &ZoomLabel::menu_requested, this, [this, weak](const QPoint& where) {
                if (const auto entry = weak.lock())
                    show_camera_menu(entry, where);
            });
            connect(solo, &ZoomLabel::focused, this, [this, weak] {
                if (const auto entry = weak.lock())
                    set_current_camera(entry);
            });
            solo->window()->addActions(_camera_actions);
        }
        set_current_camera(cam);
        connect(cam->solo_label, &ZoomLabel::zoom_changed, this, &MainWindow::update_decoding_soon,
                Qt::UniqueConnection);
    }
    update_decoding_soon();
}

void MainWindow::update_decoding_soon()
{
    if (_decoding_update_due)
        return;
    _decoding_update_due = true;
    QTimer::singleShot(0, this, [this] {
        _decoding_update_due = false;
        update_decoding();
    });
}

void MainWindow::update_decoding()
{
    if (!_shown_once)
        return;
    // A panel behind a tab stays "visible", moved out of the window's
    // sight: only its empty visible region tells.
    auto shown = [](const ZoomLabel* view) {
        return view && view->isVisible() && !view->window()->isMinimized() &&
               !view->visibleRegion().isEmpty();
    };
    // A camera shown alone fills the screen and covers the window.
    bool alone = false;
    for (const auto& cam : _cameras)
        alone = alone || shown(cam->solo_label);
    for (const auto& cam : _cameras)
        cam->set_seen(shown(cam->solo_label) || (!alone && shown(cam->label)));
    choose_streams();
}

void MainWindow::choose_streams()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    std::optional<Clock::duration> hold_left;
    for (const auto& cam : _cameras) {
        // A closed solo view goes a little later than it hides.
        ZoomLabel* view = cam->solo_label && cam->solo_label->isVisible() ? cam->solo_label.data()
                                                                          : cam->label.data();
        // A camera behind a tab or a minimised window keeps what it plays;
        // one on another grid page has no view and waits in the smallest
        // stream, which a grid cell is most likely to want.
        if ((view && !cam->seen) || cam->thread->paused()) {
            cam->smaller_wanted_since.reset();
            continue;
        }
        const QSize shown = view ? view->shown_picture_size() : QSize(0, 0);
        std::string wanted = stream_for_view(cam->settings, shown.width(), shown.height());
        if (cam->failed_paths.count(wanted))
            wanted = cam->playing_path;
        if (same_stream_path(wanted, cam->playing_path)) {
            cam->abandon_switch();
            cam->smaller_wanted_since.reset();
            continue;
        }
        if (cam->next_thread && same_stream_path(wanted, cam->next_path))
            continue;
        const bool up =
            stream_rank(cam->settings, wanted) > stream_rank(cam->settings, cam->playing_path);
        // Down again only after a while, once a view grew: back from a
        // camera shown alone, the grid is often left again at once.
        if (!up && cam->switched_up && cam->thread->isRunning()) {
            if (!cam->smaller_wanted_since)
                cam->smaller_wanted_since = now;
            const Clock::duration left = STREAM_HOLD - (now - *cam->smaller_wanted_since);
            if (left > Clock::duration::zero()) {
                hold_left = hold_left ? std::min(*hold_left, left) : left;
                continue;
            }
        }
        cam->smaller_wanted_since.reset();
        switch_stream(cam, wanted, up);
    }
    if (hold_left)
        _stream_hold->start(int(std::chrono::ceil<std::chrono::milliseconds>(*hold_left).count()));
}

void MainWindow::choose_streams_before_start()
{
    // A start tries again the streams that failed before.
    for (const auto& cam : _cameras)
        if (!cam->thread->isRunning())
            cam->failed_paths.clear();
    // Before the window shows, its views have no size to go by.
    if (_shown_once)
        choose_streams();
}

void MainWindow::switch_stream(const std::shared_ptr<CameraEntry>& cam, const std::string& path,
                               bool up)
{
    cam->switched_up = up;
    if (!cam->thread->isRunning()) {
        // Nothing plays: the next start opens that stream.
        cam->abandon_switch();
        cam->playing_path = path;
        cam->thread->set_url(cam->url());
        return;
    }
    StreamThread* worker = cam->prepare_switch(path);
    connect_worker(cam, worker);
    worker->start_streaming();
    // With no picture on the screen there is none to keep: the new stream
    // takes over at once and the old one stops now.
    if (cam->current_frame.empty())
        cam->finish_switch();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    _shown_once = true;
    update_decoding_soon();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        update_decoding_soon();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The cameras' views and the windows of cameras shown alone.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::Resize:
        update_decoding_soon();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves full screen; it means nothing else to the window. (A key
    // event rather than a shortcut, so that it never reaches past a camera
    // shown alone, which closes on it.)
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        toggle_full_screen();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

QString MainWindow::build_url(const CameraConfig& record)
{
    return QString::fromStdString(::build_url(record));
}

std::shared_ptr<CameraEntry> MainWindow::add_entry(const CameraConfig& settings)
{
    auto cam = std::make_shared<CameraEntry>(settings);
    connect_worker(cam, cam->thread.get());
    update_ptz(cam);
    _cameras.push_back(cam);
    return cam;
}

void MainWindow::connect_worker(const std::shared_ptr<CameraEntry>& cam, StreamThread* worker)
{
    // The handlers hold the entry weakly: a frame that a removed camera's
    // worker still delivers reaches nothing. Only the camera's worker of the
    // moment speaks for it; a next one (a switch under way) is heard for its
    // first picture and its failure, and one that was replaced not at all.
    const std::weak_ptr<CameraEntry> weak = cam;
    auto current = [weak, worker]() -> std::shared_ptr<CameraEntry> {
        const auto entry = weak.lock();
        return entry && entry->thread.get() == worker ? entry : nullptr;
    };
    auto next = [weak, worker]() -> std::shared_ptr<CameraEntry> {
        const auto entry = weak.lock();
        return entry && entry->next_thread.get() == worker ? entry : nullptr;
    };
    connect(worker, &StreamThread::frame_received, this, [this, current, next](const Frame& frame) {
        if (const auto entry = next()) {
            // The new stream's first picture: the old one's stays until now.
            entry->finish_switch();
            update_camera_actions();
        }
        if (const auto entry = current())
            on_frame(*entry, frame);
    });
    connect(worker, &StreamThread::first_frame_received, this, [this, current, next, worker] {
        const auto entry = current() ? current() : next();
        if (!entry)
            return;
        // Learned once, kept in the list for choosing between streams.
        _errors->drop(entry.get());
        if (entry->learn_stream_size(*worker))
            save_cameras();
        if (entry->thread.get() == worker)
            _status->showMessage(QStringLiteral("Streaming: ") + entry->display_name(), 3000);
    });
    auto give_up_switch = [this, next](const QString& why) {
        const auto entry = next();
        if (!entry)
            return false;
        print_console_line(entry->display_name().toStdString() + ": stream " + entry->next_path +
                           " not taken: " + why.toStdString());
        entry->failed_paths.insert(entry->next_path);
        entry->abandon_switch();
        return true;
    };
    connect(worker, &StreamThread::error_signal, this,
            [this, current, give_up_switch](const QString& text) {
                if (give_up_switch(text))
                    return;
                if (const auto entry = current()) {
                    // Another stream than the main one that does not open is
                    // left for the main one, which the user chose and tested.
                    const std::string main = record_text(entry->settings, "stream_path", "");
                    if (!same_stream_path(entry->playing_path, main)) {
                        print_console_line(entry->display_name().toStdString() + ": stream " +
                                           entry->playing_path + " left: " + text.toStdString());
                        entry->failed_paths.insert(entry->playing_path);
                        switch_stream(entry, main, true);
                        return;
                    }
                    entry->show_error(text);
                    const int listed = _errors->add(entry.get(), entry->caption_text(), text);
                    _status->showMessage(
                        listed == 1 ? text : QStringLiteral("%1 camera errors").arg(listed), 4000);
                }
            });
    connect(worker, &StreamThread::retry_status, this, [current](const QString& text) {
        if (const auto entry = current())
            entry->show_retry_state(text);
    });
    connect(worker, &StreamThread::gave_up, this,
            [current, worker](const QString& text, int generation) {
                // Not after a stop or a new start that came meanwhile.
                if (const auto entry = current(); entry && generation == worker->generation())
                    entry->show_gave_up(text);
            });
    connect(worker, &StreamThread::status_signal, this, [this, current](const QString& text) {
        if (const auto entry = current()) {
            _status->showMessage(entry->display_name() + QStringLiteral(": ") + text, 2000);
            entry->follow_status(text);
        }
    });
    connect(worker, &StreamThread::picture_lost, this, [current, give_up_switch] {
        if (give_up_switch(QStringLiteral("no picture")))
            return;
        if (const auto entry = current())
            entry->show_picture_lost();
    });
}

void MainWindow::attach_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view)
{
    cam->attach_view(view);
    // A grid cell steers only while it has the focus: the pointer passing
    // over the grid shows no controls.
    if (cam->ptz)
        cam->ptz->attach(view, view->parentWidget() == cam->grid_container);
    view->installEventFilter(this);
    update_decoding_soon();
    connect(view, &ZoomLabel::zoom_changed, this, &MainWindow::update_decoding_soon);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(view, &ZoomLabel::solo_requested, this, [this, weak] {
        if (const auto entry = weak.lock())
            show_camera_alone(entry);
    });
    connect(view, &ZoomLabel::focused, this, [this, weak] {
        if (const auto entry = weak.lock())
            set_current_camera(entry);
    });
    connect(view, &ZoomLabel::menu_requested, this, [this, weak](const QPoint& where) {
        if (const auto entry = weak.lock())
            show_camera_menu(entry, where);
    });
}

void MainWindow::wire_panel(const std::shared_ptr<CameraEntry>& cam, CameraPanel* panel)
{
    attach_view(cam, panel->view());
    // Told also when its tab is chosen or another one is.
    if (cam->dock)
        connect(cam->dock, &QDockWidget::visibilityChanged, this,
                &MainWindow::update_decoding_soon);
    const std::weak_ptr<CameraEntry> weak = cam;
    using Action = std::function<void(const std::shared_ptr<CameraEntry>&)>;
    auto bind = [this, weak, panel](void (CameraPanel::*signal)(), Action action) {
        connect(panel, signal, this, [weak, action] {
            if (const auto entry = weak.lock())
                action(entry);
        });
    };
    bind(&CameraPanel::start_clicked, [this](const auto& entry) { start_cam(*entry); });
    bind(&CameraPanel::stop_clicked, [this](const auto& entry) { stop_cam(*entry); });
    bind(&CameraPanel::snapshot_clicked, [this](const auto& entry) { snap_cam(*entry); });
    bind(&CameraPanel::edit_clicked, [this](const auto& entry) { edit_cam(entry); });
    bind(&CameraPanel::remove_clicked, [this](const auto& entry) { confirm_remove(entry); });
}

void MainWindow::update_captions()
{
    std::vector<CameraConfig> records;
    for (const auto& cam : _cameras)
        records.push_back(cam->settings);
    const std::vector<std::string> captions = camera_captions(records);
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        _cameras[i]->set_caption(QString::fromStdString(captions[i]));
}

void MainWindow::place_new_cameras()
{
    update_captions();
    if (_is_grid_mode)
        relayout_grid();
    else
        _docks->add_missing();
}

void MainWindow::_create_camera_from_settings(const CameraConfig& settings, bool start_stream)
{
    const auto cam = add_entry(settings);
    place_new_cameras();
    // The new camera is brought into view.
    if (_is_grid_mode)
        _pager->turn_to(int(_cameras.size()) - 1);
    else if (cam->dock)
        cam->dock->raise();
    if (start_stream)
        start_cam(*cam);
    save_cameras();
}

void MainWindow::load_cameras()
{
    CameraStore::Loaded loaded = _store.load();
    if (loaded.passwords_locked) {
        // The desktop asks the user to unlock the keyring meanwhile; the
        // passwords are filled in when they come.
        _store.read_passwords(
            [this](bool read, const std::map<PasswordStore::Key, std::string>& found) {
                QMetaObject::invokeMethod(
                    this, [this, read, found] { passwords_unlocked(read, found); },
                    Qt::QueuedConnection);
            });
    } else if (!loaded.password_problem.empty()) {
        report_password_store_problem(loaded.password_problem);
    }
    if (!loaded.list_problem.empty())
        report_unreadable_list(QString::fromStdString(loaded.list_problem));
    for (const CameraConfig& record : loaded.records)
        add_entry(record);
    // One layout for the whole list rather than one per camera.
    place_new_cameras();
    if (loaded.credentials_taken)
        _status->showMessage(QStringLiteral("cameras.json held passwords in camera addresses: "
                                            "they move to the desktop's secret store at the "
                                            "next save"),
                             4000);
    else if (loaded.passwords_locked)
        _status->showMessage(QStringLiteral("The desktop's keyring is locked: the camera "
                                            "passwords come once it is unlocked"),
                             15000);
    else if (loaded.complete)
        _status->showMessage(QStringLiteral("Loaded %1 cameras").arg(_cameras.size()), 4000);
}

void MainWindow::passwords_unlocked(bool read,
                                    const std::map<PasswordStore::Key, std::string>& found)
{
    // A close gave the read up (the prompt still open): nothing to fill in
    // or to say on the way out.
    if (_closing_for_passwords || _close_finished)
        return;
    std::vector<std::string> missing;
    int filled = 0;
    for (const auto& cam : _cameras) {
        if (record_text(cam->settings, "user", "").empty() ||
            !record_text(cam->settings, "password", "").empty())
            continue;
        const auto it = read ? found.find(PasswordStore::key_of(cam->settings)) : found.end();
        if (it == found.end()) {
            missing.push_back(cam->display_name().toStdString());
            continue;
        }
        // A camera that tried without its password (and may have given up
        // on it) starts again with it; one not started stays so.
        CameraConfig record = cam->settings;
        record["password"] = it->second;
        cam->apply_settings(record);
        ++filled;
    }
    if (filled > 0)
        _status->showMessage(QStringLiteral("Camera passwords read from the desktop's keyring"),
                             4000);
    if (!read && !missing.empty())
        report_password_store_problem(
            "The desktop's keyring was not unlocked, so the camera passwords of " +
            names_in_words(missing) +
            " were not read: type them again with Edit, or unlock the keyring and start "
            "Velmora again.");
}

void MainWindow::take_in(const std::vector<CameraConfig>& records)
{
    // Cameras that stay keep their entry, worker and views; the others come
    // and go as the list says.
    std::vector<std::shared_ptr<CameraEntry>> taken;
    std::vector<bool> used(_cameras.size(), false);
    for (const CameraConfig& record : records) {
        const CameraConfig identity = camera_identity(record);
        std::shared_ptr<CameraEntry> entry;
        for (std::size_t i = 0; i < _cameras.size() && !entry; ++i)
            if (!used[i] && camera_identity(_cameras[i]->settings) == identity) {
                used[i] = true;
                entry = _cameras[i];
            }
        if (!entry) {
            entry = std::make_shared<CameraEntry>(record);
            connect_worker(entry, entry->thread.get());
            update_ptz(entry);
        }
        taken.push_back(entry);
    }
    for (std::size_t i = 0; i < _cameras.size(); ++i) {
        if (used[i])
            continue;
        CameraEntry& gone = *_cameras[i];
        gone.stop();
        _errors->drop(&gone);
        _docks->discard_dock(gone);
        if (gone.solo_label)
            gone.solo_label->window()->close();
    }
    _cameras = std::move(taken);
    update_captions();
    if (_is_grid_mode)
        relayout_grid();
    else
        _docks->rebuild_all_docks();
}

bool MainWindow::save_cameras()
{
    // Someone changed the list file meanwhile: their change is taken in
    // first, and saved with ours, never overwritten.
    const CameraStore::OutsideChange outside = _store.outside_change();
    if (outside.changed) {
        std::vector<CameraConfig> ours;
        for (const auto& cam : _cameras)
            ours.push_back(cam->settings);
        take_in(merge_camera_lists(_store.base(), ours, outside.records));
    } else if (!outside.problem.empty()) {
        _status->showMessage(QStringLiteral("The camera list was changed on disk and cannot be "
                                            "read; it is kept beside the list"),
                             4000);
    }
    std::vector<const CameraConfig*> records;
    for (const auto& cam : _cameras)
        records.push_back(&cam->settings);
    const CameraStore::Saved saved = _store.save(records);
    // A store in the background tells how it went later, even one that
    // fails at once: the close waits to hear it.
    _password_outcome_due = _password_outcome_due || saved.outcome_due;
    if (!saved.password_problem.empty())
        report_password_store_problem(saved.password_problem);
    if (!saved.written) {
        // Said in the window too: a camera added now would be gone at the
        // next start, and the user must know.
        _last_save_error = QString::fromStdString(saved.error);
        _status->showMessage(QStringLiteral("Failed to save cameras: ") + _last_save_error, 4000);
        return false;
    }
    _last_save_error.clear();
    _status->showMessage(outside.changed
                             ? QStringLiteral("Cameras saved, with the changes made on disk")
                             : QStringLiteral("Cameras saved"),
                         outside.changed ? 4000 : 2000);
    return true;
}

void MainWindow::report_unreadable_list(const QString& reason)
{
    const QString text =
        QStringLiteral("The camera list %1 could not be read: %2.\n\nIt is kept as %3 when the "
                       "list is next saved, so that it can be mended by hand.")
            .arg(_store.list_path(), reason, _store.kept_list_path());
    // While the window is being built the box waits for the event loop.
    QTimer::singleShot(0, this, [this, text] {
        QMessageBox::warning(this, QStringLiteral("Camera list unreadable"), text);
    });
}

void MainWindow::report_password_store_problem(const std::string& text)
{
    if (_password_problem_reported)
        return;
    _password_problem_reported = true;
    print_console_line("Password store unavailable: " + text);
    auto show = [this, text = QString::fromStdString(text)] {
        QMessageBox::warning(this, QStringLiteral("Camera passwords"), text);
    };
    // While the window is being built the box waits for the event loop.
    if (isVisible())
        show();
    else
        QTimer::singleShot(0, this, show);
}

void MainWindow::relayout_grid()
{
    // The cells are fitted to the narrowest picture known.
    QSize narrowest;
    for (const auto& cam : _cameras) {
        const Frame& frame = cam->current_frame;
        if (frame.empty())
            continue;
        if (narrowest.isEmpty() ||
            qint64(frame.rows) * narrowest.width() > qint64(narrowest.height()) * frame.cols)
            narrowest = QSize(frame.cols, frame.rows);
    }
    _grid_panel->set_picture_size(narrowest);
    const QString cut_before = _pager->cut_text();
    const GridPage page = _pager->page_of(int(_cameras.size()), _grid_panel->cells_that_fit());
    if (const QString cut = _pager->cut_text(); !cut.isEmpty() && cut != cut_before)
        _status->showMessage(cut, 5000);
    const auto first = _cameras.begin() + page.first;
    // The cameras of other pages have no view: nothing of them is decoded.
    _grid_panel->relayout(
        {first, first + page.count},
        [this](const auto& cam, ZoomLabel* view) { attach_view(cam, view); }, page.first);
    _grid_page = page;
    _pager->show_page(page);
    update_decoding_soon();
}

void MainWindow::move_camera(int from, int to)
{
    const int n = int(_cameras.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return;
    const std::shared_ptr<CameraEntry> moved = _cameras[std::size_t(from)];
    auto first = _cameras.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    if (_is_grid_mode)
        relayout_grid();
    if (save_cameras())
        _status->showMessage(
            QStringLiteral("%1 moved to place %2").arg(moved->display_name()).arg(to + 1), 4000);
    if (_is_grid_mode && moved->label)
        moved->label->setFocus(Qt::OtherFocusReason);
}

void MainWindow::on_frame(CameraEntry& cam, const Frame& frame)
{
    cam.present(frame);
}

void MainWindow::start_all()
{
    choose_streams_before_start();
    for (const auto& cam : _cameras)
        cam->start_or_resume();
    _status->showMessage(QStringLiteral("Starting all"), 2000);
}

void MainWindow::stop_workers()
{
    // All are asked first, so they wind down together rather than in turn.
    std::vector<StreamThread*> running;
    for (const auto& cam : _cameras) {
        // A switch under way is given up; its worker winds down on its own.
        cam->abandon_switch();
        // One that gave up after the camera's refusals is stopped too: its
        // view then says so rather than "Edit to fix".
        if (cam->thread->isRunning() || cam->thread->given_up()) {
            cam->thread->request_stop();
            running.push_back(cam->thread.get());
        }
    }
    QDeadlineTimer deadline(StreamThread::STOP_WAIT_MS);
    for (StreamThread* worker : running)
        worker->stop_streaming(int(deadline.remainingTime()));
}

void MainWindow::stop_all()
{
    stop_workers();
    _status->showMessage(QStringLiteral("Stopped all"), 2000);
}

void MainWindow::show_about_dialog()
{
    show_about_box(this);
}

std::vector<std::string> MainWindow::cameras_with_passwords() const
{
    std::vector<std::string> names;
    for (const auto& cam : _cameras)
        if (!record_text(cam->settings, "password", "").empty())
            names.push_back(cam->display_name().toStdString());
    return names;
}

void MainWindow::passwords_stored(bool stored, const QString& error)
{
    if (!_store.passwords_pending())
        _password_outcome_due = false;
    if (_close_finished)
        return;
    const std::vector<std::string> cameras = cameras_with_passwords();
    // A store that failed with no password to keep lost nothing.
    if (!stored && cameras.empty())
        stored = true;
    const PasswordLoss loss = error == QLatin1String(PasswordStore::NOT_UNLOCKED)
                                  ? PasswordLoss::NotUnlocked
                                  : PasswordLoss::Failed;
    const QString lost =
        QString::fromStdString(passwords_not_kept_text(loss, cameras, error.toStdString()));
    if (!stored && _closing_for_passwords) {
        // The window is gone: no box to hold the way out.
        tell_passwords_lost(lost, int(cameras.size()));
    } else if (!stored && loss == PasswordLoss::NotUnlocked) {
        // The user said no to the desktop's prompt: one plain box.
        QMessageBox::warning(this, QStringLiteral("Camera passwords not kept"),
                             lost + QStringLiteral(". They are kept in memory until Velmora "
                                                   "closes and are not written to any file."));
    } else if (!stored) {
        report_password_store_problem(lost.toStdString() +
                                      ". They are kept in memory until Velmora closes and are "
                                      "not written to any file.");
    }
    if (_closing_for_passwords && !_store.passwords_pending() && !_password_outcome_due)
        finish_close();
}

void MainWindow::tell_passwords_lost(const QString& text, int cameras)
{
    print_console_line(text.toStdString() + (cameras == 1 ? "; type it" : "; type them") +
                       " again with Edit at the next start.");
    // The next start says it in its status bar.
    const QString path = config_paths::window_settings_file();
    WindowSettings settings = WindowSettings::load(path);
    settings.passwords_lost = text;
    settings.save(path);
}

void MainWindow::finish_close()
{
    if (_close_finished)
        return;
    _close_finished = true;
    if (_password_close_wait)
        _password_close_wait->stop();
    close();
    emit close_finished();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_close_finished) {
        event->accept();
        return;
    }
    if (!_closing_for_passwords) {
        std::vector<int> playing;
        for (std::size_t i = 0; i < _cameras.size(); ++i)
            if (_cameras[i]->thread->isRunning())
                playing.push_back(int(i));
        stop_workers();
        write_window_settings(playing);
        if (!_is_grid_mode)
            _docks->write_dock_state();
        if (!save_cameras() && !ask_close_unsaved(_last_save_error)) {
            event->ignore();
            return;
        }
        for (const auto& cam : _cameras)
            if (cam->solo_label)
                cam->solo_label->window()->close();
        // The desktop may be asking the user about the keyring: the window
        // goes from the screen at once, and the close waits for the store
        // a bounded while (then gives it up, dismissing any prompt).
        if (_store.passwords_pending() || _password_outcome_due) {
            _closing_for_passwords = true;
            hide();
            _password_close_wait = new QTimer(this);
            _password_close_wait->setSingleShot(true);
            connect(_password_close_wait, &QTimer::timeout, this, [this] {
                const std::vector<std::string> cameras = cameras_with_passwords();
                _store.give_up_storing_passwords();
                if (!cameras.empty())
                    tell_passwords_lost(QString::fromStdString(passwords_not_kept_text(
                                            PasswordLoss::NoAnswer, cameras)),
                                        int(cameras.size()));
                finish_close();
            });
            _password_close_wait->start(PASSWORD_CLOSE_WAIT);
        }
    }
    if (_closing_for_passwords) {
        event->ignore();
        return;
    }
    _close_finished = true;
    event->accept();
    emit close_finished();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _docks->keep_fitting();
}

void MainWindow::open_add_dialog()
{
    auto* dialog = new CameraSettings(this);
    // A camera just seen playing in Test starts at once.
    connect(dialog, &CameraSettings::camera_settings_start, this,
            [this, dialog](const CameraConfig& settings) {
                _create_camera_from_settings(settings, dialog->passed_test());
            });
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::open_discovery_dialog()
{
    // The dialog stays a child of the window: a run it started may still post
    // to it after it closed.
    auto* dialog = new DiscoveryDialog(this);
    std::vector<CameraConfig> known;
    for (const auto& cam : _cameras)
        known.push_back(cam->settings);
    dialog->set_known_cameras(known);
    connect(dialog, &DiscoveryDialog::camera_selected, this, [this](const CameraConfig& settings) {
        _create_camera_from_settings(settings, false);
    });
    dialog->exec();
}

void MainWindow::toggle_view_mode()
{
    _is_grid_mode = !_is_grid_mode;
    if (!_is_grid_mode) {
        _grid_panel->clear();
        _pager->show_page(GridPage{}); // no pages in the dock view
        _stack->setCurrentWidget(_dock_panel);
        // The panels take the whole window; the empty page would only take
        // room from them.
        centralWidget()->hide();
        _docks->show_panels();
        _status->showMessage(QStringLiteral("Switched to Dock view"), 3000);
    } else {
        _docks->hide_panels();
        _stack->setCurrentWidget(_grid_panel);
        centralWidget()->show();
        relayout_grid();
        _status->showMessage(QStringLiteral("Switched to Grid view"), 3000);
    }
}

void MainWindow::start_cam(CameraEntry& cam)
{
    choose_streams_before_start();
    cam.start_or_resume();
}

void MainWindow::stop_cam(CameraEntry& cam)
{
    cam.stop();
}

void MainWindow::snap_cam(CameraEntry& cam)
{
    // The frame of this moment, not one that arrives while the dialog is open.
    const Frame frame = cam.current_frame;
    if (frame.empty()) {
        _status->showMessage(QStringLiteral("No frame to save"), 2000);
        return;
    }
    const QString path =
        ask_snapshot_path(snapshot_folder() + QLatin1Char('/') +
                          snapshot_file_name(cam.display_name(), QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    const QString error = write_snapshot(frame, path);
    if (error.isEmpty())
        _status->showMessage(QStringLiteral("Saved: ") + path, 3000);
    else
        _status->showMessage(QStringLiteral("Save failed: ") + error, 4000);
}

void MainWindow::edit_cam(const std::shared_ptr<CameraEntry>& cam)
{
    auto* dialog = new CameraSettings(this, cam->settings);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(dialog, &CameraSettings::camera_settings_start, this,
            [this, weak, dialog](const CameraConfig& result) {
                const auto entry = weak.lock();
                if (!entry)
                    return;
                on_new(*entry, result);
                if (dialog->passed_test() && !entry->thread->isRunning())
                    start_camera(entry);
            });
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::on_new(CameraEntry& cam, const CameraConfig& result)
{
    cam.apply_settings(result);
    update_captions();
    for (const auto& entry : _cameras)
        if (entry.get() == &cam)
            update_ptz(entry);
    if (cam.dock)
        cam.dock->setWindowTitle(cam.display_name());
    if (save_cameras())
        _status->showMessage(QStringLiteral("Camera updated"), 2000);
}

namespace
{

// An ONVIF device signs in the camera's own user and password.
OnvifLogin onvif_login_of(const CameraConfig& record)
{
    return {record_text(record, "user", {}), record_text(record, "password", {})};
}

} // namespace

void MainWindow::update_ptz(const std::shared_ptr<CameraEntry>& cam)
{
    const std::optional<OnvifLink> link = record_onvif_link(cam->settings);
    if (!link || !link->has_ptz()) {
        cam->ptz.reset();
        return;
    }
    const OnvifLogin login = onvif_login_of(cam->settings);
    if (!cam->ptz || !cam->ptz->reaches(*link, login)) {
        cam->ptz = std::make_unique<CameraPtz>(*link, login);
        const std::weak_ptr<CameraEntry> weak = cam;
        connect(cam->ptz.get(), &CameraPtz::failed, this,
                [this, weak](const QString& what, const QString& why) {
                    if (const auto entry = weak.lock())
                        _status->showMessage(QStringLiteral("%1: could not %2 (%3)")
                                                 .arg(entry->display_name(), what, why),
                                             4000);
                });
        connect(cam->ptz.get(), &CameraPtz::save_preset_requested, this, [this, weak] {
            const auto entry = weak.lock();
            if (!entry || !entry->ptz)
                return;
            const QString name = ask_preset_name(entry->display_name()).trimmed();
            if (!name.isEmpty() && entry->ptz)
                entry->ptz->control().save_preset(name);
        });
    }
    for (ZoomLabel* view : {cam->label.data(), cam->solo_label.data()})
        if (view)
            cam->ptz->attach(view, view->parentWidget() == cam->grid_container);
}

void MainWindow::ask_to_connect_onvif(const std::shared_ptr<CameraEntry>& cam)
{
    if (const std::optional<int> port = ask_onvif_port(cam->display_name()))
        connect_onvif(cam, *port);
}

void MainWindow::connect_onvif(const std::shared_ptr<CameraEntry>& cam, int port)
{
    // The address is the record's: one that is no host name or IP address
    // must not become part of another URL.
    QUrl device;
    device.setScheme(QStringLiteral("http"));
    device.setHost(cam->address(), QUrl::StrictMode);
    device.setPort(port);
    device.setPath(QStringLiteral("/onvif/device_service"));
    if (cam->address().isEmpty() || !device.isValid() || device.host().isEmpty() || port < 1 ||
        port > 65535) {
        _status->showMessage(QStringLiteral("%1: no ONVIF device can be asked at that address")
                                 .arg(cam->display_name()),
                             4000);
        return;
    }
    _status->showMessage(QStringLiteral("%1: asking its ONVIF device at port %2…")
                             .arg(cam->display_name())
                             .arg(port));
    const OnvifLogin login = onvif_login_of(cam->settings);
    auto* connector =
        new OnvifConnector(device.toString(QUrl::FullyEncoded).toStdString(),
                           record_text(cam->settings, "stream_path", {}), login, this);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(
        connector, &OnvifConnector::finished, this,
        [this, weak, connector, port](const OnvifLinking& linking) {
            connector->deleteLater();
            const auto entry = weak.lock();
            if (!entry)
                return;
            const QString name = entry->display_name();
            if (linking.refused) {
                _status->showMessage(
                    QStringLiteral("%1: the ONVIF device refused the sign-in").arg(name), 4000);
                return;
            }
            if (!linking.error.empty()) {
                _status->showMessage(QStringLiteral("%1: no ONVIF device at port %2 (%3)")
                                         .arg(name)
                                         .arg(port)
                                         .arg(QString::fromStdString(linking.error)),
                                     4000);
                return;
            }
            set_record_onvif_link(entry->settings, linking.link);
            update_ptz(entry);
            save_cameras();
            _status->showMessage(
                linking.link.has_ptz()
                    ? QStringLiteral("%1: linked to its ONVIF device, which can move it").arg(name)
                    : QStringLiteral("%1: linked to its ONVIF device, which cannot move it")
                          .arg(name),
                4000);
        });
}

void MainWindow::remove_cam(const std::shared_ptr<CameraEntry>& cam)
{
    cam->stop();
    _errors->drop(cam.get());
    _docks->discard_dock(*cam);
    // A worker still running after its stop is handed to StreamThread::dispose
    // when the last reference to the entry goes.
    const auto it = std::find(_cameras.begin(), _cameras.end(), cam);
    if (it != _cameras.end())
        _cameras.erase(it);
    if (cam->solo_label)
        cam->solo_label->window()->close();
    update_captions();
    // The other panels stay as the user arranged them (floating, tabbed).
    if (_is_grid_mode)
        relayout_grid();
    else
        _docks->panel_removed();
    update_camera_actions();
    if (save_cameras())
        _status->showMessage(QStringLiteral("Camera removed"), 2000);
}
