/*
 * Builds the window's parts, wires their signals together and carries the camera commands between
 * them. The roster's entry list is shared by streams, sound, recording and both arrangers, so a
 * command changes the roster or the entry first, and captions, layout and the saved file follow.
 * One flag tells grid from dock view and decides which arranger does the layout. Closing may take
 * two passes: the first stops and saves, and when passwords are still being stored the window
 * hides and finish_close() ends the close later.
 */
#include "gui/mainwindow.h"

#include "core/cameracaptions.h"
#include "core/configpaths.h"
#include "core/console.h"
#include "core/recordingplaces.h"
#include "core/windowsettings.h"
#include "gui/cameradialogs.h"
#include "gui/cameraerrorbox.h"
#include "gui/cameragrid.h"
#include "gui/camerapanel.h"
#include "gui/cameraptz.h"
#include "gui/dockarranger.h"
#include "gui/fullscreenmode.h"
#include "gui/gridarranger.h"
#include "gui/gridpager.h"
#include "gui/viewwiring.h"
#include "gui/volumepopup.h"
#include "gui/windowprompts.h"
#include "view/zoomlabel.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

// The order matters: the roster comes before the parts that are given its entries, the actions
// before the pager and the menu users, the pager before the grid arranger. The parts have the
// window or one of its widgets as owner.
MainWindow::MainWindow(std::unique_ptr<PasswordStore> passwords, const QString& list_file,
                       QWidget* parent)
    : QMainWindow(parent)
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

    _roster = new CameraRoster(list_file.isEmpty() ? config_paths::cameras_json() : list_file,
                               std::move(passwords), this);
    _streams = new CameraStreams(_roster->entries(), this);
    _onvif = new CameraOnvif(this);
    connect(_onvif, &CameraOnvif::told, _status, &QStatusBar::showMessage);
    connect(_onvif, &CameraOnvif::linked, this, [this] { save_cameras(); });
    _sound = new CameraSound(_roster->entries(), this);
    _sound->follow(*_streams);
    connect(_sound, &CameraSound::told, _status, &QStatusBar::showMessage);
    _recording = new CameraRecording(_roster->entries(), this);
    _recording->follow(*_streams);
    connect(_recording, &CameraRecording::told, _status, &QStatusBar::showMessage);
    connect(_recording, &CameraRecording::problem, this,
            [this](const QString& title, const QString& text) {
                // A box that holds nothing up: the cameras play on.
                auto* box =
                    new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
                // Shown without waiting, so nothing here outlives the call to delete the box; it
                // deletes itself when closed.
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->setModal(false);
                box->show();
            });
    _actions = new WindowActions(*this, _roster->entries());
    connect(_sound, &CameraSound::changed, _actions, &WindowActions::update_camera_actions);
    connect(_recording, &CameraRecording::changed, _actions, &WindowActions::update_camera_actions);
    // The pager is made from inside build(), where the View menu is at hand for its items. What
    // needs _pager must come after this line.
    _actions->build([this](QMenu* view_menu) { _pager = new GridPager(view_menu, _status, this); });
    _full_screen = new FullScreenMode(*this, _actions->full_screen());
    _dialogs = new CameraDialogs(*this);
    _views = new ViewWiring(*this, *_actions, *_streams);
    _grid = new GridArranger(_grid_panel, _pager, _roster->entries(), _status, this);
    connect(_grid, &GridArranger::view_made, _views, &ViewWiring::attach_view);
    connect(_grid, &GridArranger::laid_out, _streams, &CameraStreams::update_decoding_soon);
    // The facts are measured by the workers; the views follow once a second.
    auto* facts_timer = new QTimer(this);
    connect(facts_timer, &QTimer::timeout, this, &MainWindow::refresh_stream_facts);
    facts_timer->start(1000);

    _docks = new DockArranger(this, _roster->entries(), _actions->panels_menu());
    connect(_docks, &DockArranger::panel_created, _views, &ViewWiring::wire_panel);
    ask_snapshot_path = [this](const QString& suggested) {
        // The leading :: picks the free function; the bare name would find the member being
        // assigned and call itself without end.
        return ::ask_snapshot_path(this, suggested);
    };
    ask_close_unsaved = [this](const QString& error) { return ::ask_close_unsaved(this, error); };
    ask_remove = [this](const QString& name) { return ::ask_remove_camera(this, name); };

    // Wired before load(), so that nothing the roster tells while it reads the list is missed.
    wire_roster();
    wire_streams();
    _roster->load();
    // One layout for the whole list rather than one per camera.
    place_new_cameras();
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AnimatedDocks);
    // Last, because a saved dock view makes its panels from the loaded list at once.
    restore_window();
}

void MainWindow::wire_roster()
{
    connect(_roster, &CameraRoster::entry_created, this,
            [this](const std::shared_ptr<CameraEntry>& cam) {
                _streams->connect_worker(cam, cam->thread.get());
                _onvif->update_ptz(cam);
            });
    connect(_roster, &CameraRoster::entry_leaving, this, &MainWindow::drop_views);
    // A replaced list has its docks rebuilt, unlike place_new_cameras(), which adds the missing
    // ones and leaves the others.
    connect(_roster, &CameraRoster::replaced, this, [this] {
        update_captions();
        if (_is_grid_mode)
            relayout_grid();
        else
            _docks->rebuild_all_docks();
    });
    connect(_roster, &CameraRoster::told, _status, &QStatusBar::showMessage);
    connect(_roster, &CameraRoster::problem, this, &MainWindow::show_problem);
    connect(_roster, &CameraRoster::passwords_settled, this, &MainWindow::finish_close);
}

void MainWindow::wire_streams()
{
    connect(_streams, &CameraStreams::switched, _actions, &WindowActions::update_camera_actions);
    connect(_streams, &CameraStreams::first_picture, this,
            [this](const std::shared_ptr<CameraEntry>& cam, StreamThread* worker) {
                // A picture proves that the stream works again, so the camera's entry leaves the
                // error box.
                _errors->drop(cam.get());
                // Learned once, kept in the list for choosing between streams.
                if (cam->learn_stream_size(*worker))
                    save_cameras();
                // The picture can come from a worker other than the entry's own thread. Its size
                // is learned all the same, but the start is announced for the entry's own alone.
                if (cam->thread.get() == worker)
                    _status->showMessage(QStringLiteral("Streaming: ") + cam->display_name(), 3000);
            });
    connect(_streams, &CameraStreams::failed, this,
            [this](const std::shared_ptr<CameraEntry>& cam, const QString& text) {
                // One listed error is told in full; with three, the status bar says "3 camera
                // errors" and the box holds the texts.
                const int listed = _errors->add(cam.get(), cam->caption_text(), text);
                _status->showMessage(
                    listed == 1 ? text : QStringLiteral("%1 camera errors").arg(listed), 4000);
            });
    connect(_streams, &CameraStreams::status, this,
            [this](const std::shared_ptr<CameraEntry>& cam, const QString& text) {
                _status->showMessage(cam->display_name() + QStringLiteral(": ") + text, 2000);
            });
}

void MainWindow::show_problem(const QString& title, const QString& text)
{
    // The texts are captured by copy, as the deferred call runs after the arguments may be gone.
    // With the window as the timer's context, the call is dropped if the window is deleted first.
    auto show = [this, title, text] { QMessageBox::warning(this, title, text); };
    // While the window is being built the box waits for the event loop.
    if (isVisible())
        show();
    else
        QTimer::singleShot(0, this, show);
}

// Runs while the entry still exists: sound, recording, error box, panel and solo window let go of
// it here, so that none is left holding a camera that has gone.
void MainWindow::drop_views(CameraEntry& cam)
{
    _sound->forget(cam);
    _recording->stop(cam);
    _errors->drop(&cam);
    _docks->discard_dock(cam);
    // The label sits inside a window of its own, and closing the label would leave that window
    // standing.
    if (cam.solo_label)
        cam.solo_label->window()->close();
}

void MainWindow::restore_window()
{
    const WindowSettings settings = WindowSettings::load(config_paths::window_settings_file());
    // Geometry before the dock view, since the panels are arranged for the size the window has at
    // that moment.
    if (!settings.geometry.isEmpty())
        restoreGeometry(settings.geometry);
    // A toggle, not a setter: it relies on the window having started in grid view.
    if (settings.dock_view)
        toggle_view_mode();
    _pager->set_cells_per_page(settings.cells_per_page);
    _pager->set_tour_seconds(settings.tour_seconds);
    _actions->start_on_open()->setChecked(settings.start_cameras);
    _sound->set_volume(settings.volume);
    _recording->set_folder(settings.recordings_folder);
    _recording->set_clip_minutes(settings.recording_minutes);
    if (!settings.passwords_lost.isEmpty())
        _status->showMessage(settings.passwords_lost + QStringLiteral(" at the last close."),
                             15000);
    if (!settings.start_cameras)
        return;
    // Once the window is up: the cameras that played at the last close.
    QTimer::singleShot(0, this, [this, playing = settings.playing] {
        // Stream choice comes before the first start here, as in start_all() and start_cam().
        _streams->choose_streams_before_start();
        // Places are indices into the list as it was at the last close. If it has shrunk to 4
        // cameras, place 6 is passed over.
        for (const int place : playing)
            if (place < int(cameras().size()))
                cameras()[std::size_t(place)]->start_or_resume();
    });
}

// The playing cameras are handed in rather than looked up, because closeEvent() has already
// stopped them when it calls this.
void MainWindow::write_window_settings(const std::vector<int>& playing) const
{
    WindowSettings settings;
    settings.geometry = saveGeometry();
    settings.dock_view = !_is_grid_mode;
    settings.start_cameras = _actions->start_on_open()->isChecked();
    settings.playing = playing;
    settings.cells_per_page = _pager->cells_per_page();
    settings.tour_seconds = _pager->tour_seconds();
    settings.volume = _sound->volume();
    settings.recordings_folder = _recording->folder() == recording_places::default_folder()
                                     ? QString()
                                     : _recording->folder();
    settings.recording_minutes = _recording->clip_minutes();
    // A failure costs only the window's place at the next start.
    if (!settings.save(config_paths::window_settings_file()))
        print_console_line("Window settings not saved");
}

// Child objects such as the roster and the recording part are deleted after this body, by the base
// class, so they can still be used here.
MainWindow::~MainWindow()
{
    // The panels outlive this part of the window, and tell as they are
    // hidden on the way out: no one must hear it here.
    for (const auto& cam : cameras())
        if (cam->dock)
            disconnect(cam->dock, nullptr, this, nullptr);
    // Recordings end while their cameras are still here: a window deleted
    // without a close must leave whole files too.
    _recording->stop_all();
    // Workers still running go to StreamThread::dispose through their
    // entries, let go of before the views they show in.
    _roster->clear();
}

// The menu action is the one place this state is kept. When it differs, setChecked() calls back in
// with an equal value, and the recursion ends there.
void MainWindow::set_stream_info_shown(bool shown)
{
    if (_actions->stream_info()->isChecked() != shown)
        _actions->stream_info()->setChecked(shown); // comes back here through toggled
    refresh_stream_facts();
}

bool MainWindow::stream_info_shown() const
{
    return _actions->stream_info()->isChecked();
}

// Called by the one-second timer, and at once when the display is switched, so that the change
// does not wait for the next tick.
void MainWindow::refresh_stream_facts()
{
    for (const auto& cam : cameras())
        cam->show_stream_facts(stream_info_shown());
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    _streams->window_shown();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimising, restoring and full screen arrive as state changes, and with them the set of
    // pictures worth decoding may change.
    if (event->type() == QEvent::WindowStateChange)
        _streams->update_decoding_soon();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape leaves full screen; it means nothing else to the window. (A key
    // event rather than a shortcut, so that it never reaches past a camera
    // shown alone, which closes on it.)
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        // Through toggle() rather than showNormal(), so that the action, the bars and the edge
        // watch follow.
        _full_screen->toggle();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Captions are worked out from the whole list together, so one camera's change calls for all of
// them anew. The result is in list order: captions[i] belongs to cameras()[i]. Call this after the
// list or a camera's settings change.
void MainWindow::update_captions()
{
    std::vector<CameraConfig> records;
    for (const auto& cam : cameras())
        records.push_back(cam->settings);
    const std::vector<std::string> captions = camera_captions(records);
    for (std::size_t i = 0; i < cameras().size(); ++i)
        cameras()[i]->set_caption(QString::fromStdString(captions[i]));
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
    const auto cam = _roster->add(settings);
    // Placing comes before turn_to(), which goes by the last layout. With 4 per page and 8 cameras
    // there are two pages; the ninth, index 8, belongs to page 2, and that turn would be refused
    // until the layout has counted a third page.
    place_new_cameras();
    // The new camera is brought into view.
    if (_is_grid_mode)
        _pager->turn_to(int(cameras().size()) - 1);
    else if (cam->dock)
        cam->dock->raise();
    if (start_stream)
        start_cam(*cam);
    // Saved whether or not the stream is started.
    save_cameras();
}

void MainWindow::relayout_grid()
{
    _grid->relayout();
}

void MainWindow::move_camera(int from, int to)
{
    if (!_roster->move(from, to))
        return;
    // After a successful move the camera is at index `to`. The message counts from 1, so index 2
    // is told as place 3.
    const std::shared_ptr<CameraEntry> moved = cameras()[std::size_t(to)];
    if (_is_grid_mode)
        relayout_grid();
    if (save_cameras())
        _status->showMessage(
            QStringLiteral("%1 moved to place %2").arg(moved->display_name()).arg(to + 1), 4000);
    // The layout has deleted the view that had the focus, so the camera's new view gets it, and
    // the keyboard stays with the moved camera. The label is null when the camera is on a page not
    // shown.
    if (_is_grid_mode && moved->label)
        moved->label->setFocus(Qt::OtherFocusReason);
}

void MainWindow::on_frame(CameraEntry& cam, const Frame& frame)
{
    cam.present(frame);
}

void MainWindow::start_all()
{
    _streams->choose_streams_before_start();
    _roster->start_all();
    _status->showMessage(QStringLiteral("Starting all"), 2000);
}

void MainWindow::stop_all()
{
    // Recordings end before the streams that feed them, as in stop_cam() and closeEvent().
    _recording->stop_all();
    _roster->stop_all();
    _status->showMessage(QStringLiteral("Stopped all"), 2000);
}

void MainWindow::open_volume(std::optional<QPoint> where)
{
    // Without a given point the popup opens just under the menu bar, near the middle: in a window
    // 1000 wide, x = 1000 / 2 - 120 = 380.
    const QPoint at = where ? *where : mapToGlobal(QPoint(width() / 2 - 120, menuBar()->height()));
    VolumePopup* popup = VolumePopup::open(this, at, _sound->volume());
    connect(popup, &VolumePopup::volume_changed, _sound, &CameraSound::set_volume);
}

void MainWindow::show_about_dialog()
{
    show_about_box(this);
}

// False when the list could not be written. Callers report success on true alone, and closeEvent()
// asks the user on false.
bool MainWindow::save_cameras()
{
    return _roster->save();
}

void MainWindow::finish_close()
{
    if (_close_finished)
        return;
    // Set before close(), which enters closeEvent() again: with the flag set the event is accepted
    // at once. It also makes a second call return without telling close_finished twice.
    _close_finished = true;
    _roster->closed();
    close();
    emit close_finished();
}

// The first pass stops, saves and may ask the user; a close that comes while passwords are awaited
// skips that work and is ignored; once _close_finished is set, the event is simply accepted.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (_close_finished) {
        event->accept();
        return;
    }
    if (!_closing_for_passwords) {
        // Read before stop_all(), after which no camera would count as playing and none would
        // start again next time.
        const std::vector<int> playing = _roster->playing_places();
        _recording->stop_all();
        _roster->stop_all();
        write_window_settings(playing);
        if (!_is_grid_mode)
            _docks->write_dock_state();
        // If the user declines, the window stays open with neither close flag set, so the next
        // attempt runs through these steps again.
        if (!save_cameras() && !ask_close_unsaved(_roster->last_save_error())) {
            event->ignore();
            return;
        }
        // Solo windows are separate windows on the screen and would otherwise stay after this one
        // has gone.
        for (const auto& cam : cameras())
            if (cam->solo_label)
                cam->solo_label->window()->close();
        // The desktop may be asking the user about the keyring: the window
        // goes from the screen at once, and the close waits for the store
        // a bounded while (then gives it up, dismissing any prompt).
        if (_roster->passwords_outstanding()) {
            _closing_for_passwords = true;
            hide();
            _roster->wait_for_passwords(PASSWORD_CLOSE_WAIT);
        }
    }
    // Reached right after the wait begins and on a repeated close during it. Ignoring the event
    // keeps the window object alive, hidden, until finish_close().
    if (_closing_for_passwords) {
        event->ignore();
        return;
    }
    _close_finished = true;
    _roster->closed();
    event->accept();
    emit close_finished();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _docks->keep_fitting();
}

void MainWindow::toggle_view_mode()
{
    _is_grid_mode = !_is_grid_mode;
    // Set before either view is touched, so that a page change or a queued change of fit cannot
    // lay out the grid while the docks are shown.
    _grid->set_active(_is_grid_mode);
    if (!_is_grid_mode) {
        _grid->clear();
        _stack->setCurrentWidget(_dock_panel);
        // The panels take the whole window; the empty page would only take
        // room from them.
        centralWidget()->hide();
        _docks->show_panels();
        _status->showMessage(QStringLiteral("Switched to Dock view"), 3000);
    } else {
        // The panels go first, which writes their arrangement while they still exist, and the
        // central widget is back before the grid counts the cells that fit.
        _docks->hide_panels();
        _stack->setCurrentWidget(_grid_panel);
        centralWidget()->show();
        relayout_grid();
        _status->showMessage(QStringLiteral("Switched to Grid view"), 3000);
    }
}

void MainWindow::start_cam(CameraEntry& cam)
{
    _streams->choose_streams_before_start();
    cam.start_or_resume();
}

void MainWindow::stop_cam(CameraEntry& cam)
{
    _recording->stop(cam);
    cam.stop();
}

void MainWindow::on_new(CameraEntry& cam, const CameraConfig& result)
{
    // The recording ends under the settings it was started with, before they change.
    _recording->stop(cam);
    cam.apply_settings(result);
    update_captions();
    // update_ptz() takes the shared pointer, but only a reference is at hand here, so the owning
    // entry is looked up by address.
    for (const auto& entry : cameras())
        if (entry.get() == &cam)
            _onvif->update_ptz(entry);
    if (cam.dock)
        cam.dock->setWindowTitle(cam.display_name());
    if (save_cameras())
        _status->showMessage(QStringLiteral("Camera updated"), 2000);
}

// The question is asked here alone; remove_cam() removes without asking.
void MainWindow::confirm_remove(const std::shared_ptr<CameraEntry>& cam)
{
    if (ask_remove(cam->display_name()))
        remove_cam(cam);
}

void MainWindow::remove_cam(const std::shared_ptr<CameraEntry>& cam)
{
    // Removed first, as captions and both arrangers read the shared list and must see it without
    // the camera.
    _roster->remove(cam);
    update_captions();
    // The other panels stay as the user arranged them (floating, tabbed).
    if (_is_grid_mode)
        relayout_grid();
    else
        _docks->panel_removed();
    _actions->update_camera_actions();
    if (save_cameras())
        _status->showMessage(QStringLiteral("Camera removed"), 2000);
}
