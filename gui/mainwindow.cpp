#include "gui/mainwindow.h"

#include "gui/camerapanel.h"
#include "core/configpaths.h"
#include "core/console.h"
#include "gui/discoverydialog.h"
#include "gui/dockarranger.h"
#include "core/gridgeometry.h"
#include "gui/camerasettings.h"
#include "gui/snapshot.h"
#include "gui/soloview.h"
#include "view/zoomlabel.h"

#include <opencv2/imgproc.hpp>

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{

constexpr int VIEW_MIN_WIDTH = 320;
constexpr int VIEW_MIN_HEIGHT = 240;

StreamThread::Size worker_size(const Resolution& res)
{
    return {res.width, res.height};
}

// A frame as the views take it: one colour conversion straight into the
// pixmap's own pixel layout (32-bit xRGB: blue, green, red, x in memory), so
// that the pixmap takes the image over without a second pass or a copy.
QPixmap pixmap_of(const Frame& frame)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "xRGB is B, G, R, x in memory");
    QImage image(frame.cols, frame.rows, QImage::Format_RGB32);
    cv::Mat pixels(frame.rows, frame.cols, CV_8UC4, image.bits(),
                   std::size_t(image.bytesPerLine()));
    cv::cvtColor(frame, pixels, cv::COLOR_BGR2BGRA);
    return QPixmap::fromImage(std::move(image));
}

// Hands a new picture to a view: fitted when it is the camera's first, or
// the view's first and the user has not zoomed it.
void present(ZoomLabel* view, const QPixmap& pixmap, bool camera_first)
{
    if (view)
        view->present_pixmap(pixmap, camera_first || !view->has_picture());
}

} // namespace

MainWindow::MainWindow(std::unique_ptr<PasswordStore> passwords, const QString& list_file,
                       QWidget* parent)
    : QMainWindow(parent),
      _list_file(list_file.isEmpty() ? config_paths::cameras_json() : list_file),
      _password_store(std::move(passwords))
{
    setWindowTitle(QStringLiteral("IP Camera Player - Stable"));
    setMinimumSize(1000, 700);

    status = statusBar();
    status->showMessage(QStringLiteral("Ready"));

    main_central = new QWidget(this);
    stack = new QStackedLayout(main_central);
    grid_panel = new QWidget(main_central);
    grid_layout = new QGridLayout(grid_panel);
    dock_panel = new QWidget(main_central);
    stack->addWidget(grid_panel);
    stack->addWidget(dock_panel);
    setCentralWidget(main_central);
    // Stands over the empty grid, outside its layout.
    empty_hint = new QLabel(QString::fromUtf8(EMPTY_HINT_TEXT), grid_panel);
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setWordWrap(true);
    grid_panel->installEventFilter(this);

    build_toolbar();
    build_menus();
    ask_snapshot_path = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Snapshot"), suggested,
            QStringLiteral("Images (*.png *.jpg *.jpeg);;All Files (*)"));
    };
    ask_close_unsaved = [this](const QString& error) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Camera list not saved"),
                        QStringLiteral("The camera list could not be saved:\n%1\n\nCameras added "
                                       "or changed in this session will be lost if Velmora "
                                       "closes now.")
                            .arg(error),
                        QMessageBox::NoButton, this);
        QPushButton* keep = box.addButton(QStringLiteral("Keep Open"), QMessageBox::RejectRole);
        box.addButton(QStringLiteral("Close Anyway"), QMessageBox::DestructiveRole);
        box.setDefaultButton(keep);
        box.exec();
        return box.clickedButton() != keep;
    };

    cameras.clear();
    stack->setCurrentWidget(grid_panel);
    is_grid_mode = true;

    load_cameras();

    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AnimatedDocks);
    _dock_state_restored = false;
}

MainWindow::~MainWindow()
{
    // Workers still running go to StreamThread::dispose through their entries.
    cameras.clear();
}

void MainWindow::build_toolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("Main"));
    toolbar->setObjectName(QStringLiteral("toolbar_main"));
    QStyle* s = style();
    auto add = [&](QStyle::StandardPixmap icon, const char* text, const QKeySequence& keys,
                   void (MainWindow::*slot)()) {
        QAction* action =
            toolbar->addAction(s->standardIcon(icon), QString::fromLatin1(text), this, slot);
        action->setShortcut(keys);
        action->setToolTip(
            QStringLiteral("%1 (%2)").arg(action->text(), keys.toString(QKeySequence::NativeText)));
        // Tab reaches the toolbar's buttons too.
        toolbar->widgetForAction(action)->setFocusPolicy(Qt::TabFocus);
    };
    add(QStyle::SP_MediaPlay, "Start All", QKeySequence(Qt::Key_F5), &MainWindow::start_all);
    add(QStyle::SP_MediaStop, "Stop All", QKeySequence(Qt::SHIFT | Qt::Key_F5),
        &MainWindow::stop_all);
    toolbar->addSeparator();
    add(QStyle::SP_DesktopIcon, "Toggle Grid/Dock", QKeySequence(Qt::CTRL | Qt::Key_D),
        &MainWindow::toggle_view_mode);
    toolbar->addSeparator();
    add(QStyle::SP_FileDialogNewFolder, "Add Camera", QKeySequence::New,
        &MainWindow::open_add_dialog);
    add(QStyle::SP_DirOpenIcon, "Discover Cameras", QKeySequence::Find,
        &MainWindow::open_discovery_dialog);
    toolbar->addSeparator();
    add(QStyle::SP_MessageBoxInformation, "About", QKeySequence::HelpContents,
        &MainWindow::show_about_dialog);
}

void MainWindow::build_menus()
{
    view_menu = menuBar()->addMenu(QStringLiteral("&View"));
    _full_screen_action =
        view_menu->addAction(QStringLiteral("Full Screen"), this, &MainWindow::toggle_full_screen);
    _full_screen_action->setShortcut(QKeySequence::FullScreen);
    _full_screen_action->setCheckable(true);
    view_menu->addSeparator();
    panels_menu = view_menu->addMenu(QStringLiteral("Camera Panels"));
    panels_menu->setEnabled(false);
}

void MainWindow::toggle_full_screen()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
    _full_screen_action->setChecked(isFullScreen());
}

void MainWindow::show_camera_alone(const std::shared_ptr<CameraEntry>& cam)
{
    if (cam->solo_label) {
        cam->solo_label->window()->raise();
        return;
    }
    auto* solo = new SoloView(ip_text(*cam), this);
    cam->solo_label = solo->view();
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(solo, &SoloView::closed, this, [weak] {
        const auto entry = weak.lock();
        if (!entry || !entry->label || entry->current_frame.empty())
            return;
        try {
            entry->label->present_pixmap(pixmap_of(entry->current_frame), false);
        } catch (const std::exception& e) {
            print_console_line(std::string("Frame error: ") + e.what());
        }
    });
    attach_view(cam, solo->view());
    solo->showFullScreen();
    solo->view()->setFocus();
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_panel && event->type() == QEvent::Resize)
        empty_hint->setGeometry(grid_panel->rect());
    return QMainWindow::eventFilter(watched, event);
}

QString MainWindow::build_url(const CameraConfig& record)
{
    return QString::fromStdString(::build_url(record));
}

QString MainWindow::ip_text(const CameraEntry& cam)
{
    return QString::fromStdString(record_text(cam.settings, "ip", "Camera"));
}

std::vector<const CameraConfig*> MainWindow::records() const
{
    std::vector<const CameraConfig*> result;
    result.reserve(cameras.size());
    for (const auto& cam : cameras)
        result.push_back(&cam->settings);
    return result;
}

void MainWindow::connect_worker(const std::shared_ptr<CameraEntry>& cam)
{
    // The handlers hold the entry weakly: a frame that a removed camera's
    // worker still delivers reaches nothing.
    const std::weak_ptr<CameraEntry> weak = cam;
    StreamThread* worker = cam->thread.get();
    connect(worker, &StreamThread::frame_received, this, [this, weak](const Frame& frame) {
        if (const auto entry = weak.lock())
            on_frame(*entry, frame);
    });
    connect(worker, &StreamThread::first_frame_received, this, [this, weak] {
        if (const auto entry = weak.lock())
            on_first_frame(*entry);
    });
    connect(worker, &StreamThread::error_signal, this, [this, weak](const QString& text) {
        if (const auto entry = weak.lock())
            on_error(*entry, text);
    });
    connect(worker, &StreamThread::status_signal, this, [this, weak](const QString& text) {
        if (const auto entry = weak.lock())
            on_status(*entry, text);
    });
    connect(worker, &StreamThread::picture_lost, this, [this, weak] {
        if (const auto entry = weak.lock()) {
            entry->stale = true;
            entry->state_text = QStringLiteral("No picture - reconnecting");
            show_state(*entry);
        }
    });
}

void MainWindow::attach_view(const std::shared_ptr<CameraEntry>& entry, ZoomLabel* view)
{
    CameraEntry& cam = *entry;
    view->set_caption(ip_text(cam));
    view->set_state(cam.state_text, cam.stale);
    if (cam.solo_label != view) {
        const std::weak_ptr<CameraEntry> weak = entry;
        connect(view, &ZoomLabel::solo_requested, this, [this, weak] {
            if (const auto alive = weak.lock())
                show_camera_alone(alive);
        });
    }
    // A fresh view shows the camera's last picture at once, fitted, rather
    // than black until the next frame (or for good, while it is stopped).
    if (!cam.current_frame.empty()) {
        try {
            view->present_pixmap(pixmap_of(cam.current_frame), true);
        } catch (const std::exception& e) {
            print_console_line(std::string("Frame error: ") + e.what());
        }
    }
}

void MainWindow::show_state(CameraEntry& cam)
{
    for (ZoomLabel* view : {cam.label.data(), cam.solo_label.data()})
        if (view)
            view->set_state(cam.state_text, cam.stale);
}

std::shared_ptr<CameraEntry> MainWindow::add_entry(const CameraConfig& settings)
{
    auto cam = std::make_shared<CameraEntry>();
    cam->settings = settings;
    cam->settings["url"] = ::build_url(cam->settings);
    cam->thread.reset(new StreamThread(entry_url(*cam), worker_size(record_resolution(settings))));
    connect_worker(cam);
    cameras.push_back(cam);
    return cam;
}

void MainWindow::place_new_camera()
{
    if (is_grid_mode) {
        relayout_grid();
        return;
    }
    bool added = false;
    for (std::size_t i = 0; i < cameras.size(); ++i)
        added = create_dock_for_camera(cameras[i], int(i)) || added; // only those without one
    if (added && !DockArranger(this).fits())
        arrange_docks();
    update_panels_menu();
}

QString MainWindow::entry_url(const CameraEntry& cam)
{
    return QString::fromStdString(record_text(cam.settings, "url", ""));
}

void MainWindow::_create_camera_from_settings(const CameraConfig& settings, bool start_stream)
{
    const auto cam = add_entry(settings);
    place_new_camera();
    if (start_stream)
        cam->thread->start_streaming(entry_url(*cam),
                                     worker_size(record_resolution(cam->settings)));
    save_cameras();
}

void MainWindow::load_cameras()
{
    CameraListFile::ReadResult file = _list_file.read();
    if (!file.exists) {
        relayout_grid();
        return;
    }
    if (!file.error.empty()) {
        print_console_line("Failed to load cameras.json: " + file.error);
        relayout_grid();
        return;
    }
    CameraConfig& elements = file.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        CameraConfig& element = elements[i];
        const std::string problem = check_camera_record(element);
        if (!problem.empty()) {
            print_console_line("Failed to load cameras.json: element " + std::to_string(i + 1) +
                               ": " + problem);
            _list_file.keep_unread(
                CameraConfig(elements.begin() + std::ptrdiff_t(i), elements.end()));
            place_new_camera();
            return;
        }
        const Resolution res = record_resolution(element);
        element["resolution"] = CameraConfig::array({res.width, res.height});
        if (_password_store) {
            std::string error;
            if (!_password_store->complete(element, &error) &&
                !record_text(element, "user", "").empty())
                report_password_store_problem(
                    QStringLiteral("Camera passwords could not be read from the desktop's secret "
                                   "store (%1).")
                        .arg(QString::fromStdString(error)));
        }
        add_entry(element);
    }
    // One layout for the whole list rather than one per camera.
    place_new_camera();
    status->showMessage(QStringLiteral("Loaded %1 cameras").arg(cameras.size()), 4000);
}

bool MainWindow::save_cameras()
{
    const std::vector<const CameraConfig*> list = records();
    const std::string text = CameraListFile::render(list, _list_file.unread_tail());
    if (_password_store) {
        std::string error;
        if (!_password_store->store(list, &error) && !PasswordStore::wanted(list).empty())
            report_password_store_problem(
                QStringLiteral("Camera passwords could not be stored in the desktop's secret "
                               "store (%1). They are kept in memory until Velmora closes and are "
                               "not written to any file.")
                    .arg(QString::fromStdString(error)));
    }
    std::string error;
    if (!_list_file.write(text, &error)) {
        print_console_line("Failed to save cameras: " + error);
        // Said in the window too: a camera added now would be gone at the
        // next start, and the user must know.
        status->showMessage(
            QStringLiteral("Failed to save cameras: ") + QString::fromStdString(error), 4000);
        _last_save_error = QString::fromStdString(error);
        return false;
    }
    _last_save_error.clear();
    status->showMessage(QStringLiteral("Cameras saved"), 2000);
    return true;
}

void MainWindow::report_password_store_problem(const QString& text)
{
    if (_password_problem_reported)
        return;
    _password_problem_reported = true;
    print_console_line("Password store unavailable: " + text.toStdString());
    auto show = [this, text] {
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
    while (QLayoutItem* item = grid_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int n = int(cameras.size());
    empty_hint->setVisible(n == 0);
    if (n == 0)
        return;
    const GridShape shape = grid_shape(n);
    for (int i = 0; i < n; ++i) {
        CameraEntry& cam = *cameras[std::size_t(i)];
        auto* container = new QWidget(grid_panel);
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new ZoomLabel(container);
        view->setMinimumSize(VIEW_MIN_WIDTH, VIEW_MIN_HEIGHT);
        layout->addWidget(view);
        cam.label = view;
        cam.grid_container = container;
        const GridCell cell = grid_cell(i, shape);
        grid_layout->addWidget(container, cell.row, cell.column);
        attach_view(cameras[std::size_t(i)], view);
    }
}

void MainWindow::on_frame(CameraEntry& cam, const Frame& frame)
{
    cam.current_frame = frame;
    if (cam.stale) {
        cam.stale = false;
        show_state(cam);
    }
    if (!cam.label && !cam.solo_label)
        return;
    try {
        // While the camera is shown alone, only that view is seen; the one
        // it covers gets the latest picture when it is seen again.
        present(cam.solo_label ? cam.solo_label : cam.label, pixmap_of(frame), !cam._fit_init);
        cam._fit_init = true;
    } catch (const std::exception& e) {
        print_console_line(std::string("Frame error: ") + e.what());
    }
}

void MainWindow::on_first_frame(CameraEntry& cam)
{
    status->showMessage(QStringLiteral("Streaming: ") + ip_text(cam), 3000);
}

void MainWindow::on_error(CameraEntry& cam, const QString& text)
{
    cam.state_text = text;
    cam.stale = false;
    show_state(cam);
    QMessageBox::critical(this, QStringLiteral("Camera error (%1)").arg(ip_text(cam)), text);
    status->showMessage(text, 4000);
}

void MainWindow::on_status(CameraEntry& cam, const QString& text)
{
    status->showMessage(ip_text(cam) + QStringLiteral(": ") + text, 2000);
    // The views say the same over the picture.
    if (text == QLatin1String("Starting")) {
        cam.state_text = QStringLiteral("Connecting...");
    } else if (text == QLatin1String("Stopped")) {
        cam.state_text = text;
        cam.stale = false;
    } else if (text == QLatin1String("Paused")) {
        cam.state_text = text;
    } else if (text == QLatin1String("Streaming") && cam.thread->isRunning()) {
        // A "Streaming" that arrives after a stop does not count.
        cam.state_text.clear();
        cam.stale = false;
    } else {
        return;
    }
    show_state(cam);
}

void MainWindow::start_or_resume(CameraEntry& cam)
{
    StreamThread& worker = *cam.thread;
    if (!worker.isRunning())
        worker.start_streaming(entry_url(cam), worker_size(record_resolution(cam.settings)));
    else
        worker.pause_streaming(false);
}

void MainWindow::start_all()
{
    for (const auto& cam : cameras)
        start_or_resume(*cam);
    status->showMessage(QStringLiteral("Starting all"), 2000);
}

void MainWindow::stop_workers()
{
    // All are asked first, so they wind down together rather than in turn.
    std::vector<StreamThread*> running;
    for (const auto& cam : cameras)
        if (cam->thread->isRunning()) {
            cam->thread->request_stop();
            running.push_back(cam->thread.get());
        }
    QDeadlineTimer deadline(StreamThread::STOP_WAIT_MS);
    for (StreamThread* worker : running)
        worker->stop_streaming(int(deadline.remainingTime()));
}

void MainWindow::stop_all()
{
    stop_workers();
    status->showMessage(QStringLiteral("Stopped all"), 2000);
}

void MainWindow::show_about_dialog()
{
    QMessageBox::information(
        this, QStringLiteral("About"),
        QStringLiteral("Velmora\n\nInfo:%1\n\nDeveloper: %2")
            .arg(QStringLiteral(VELMORA_WEB_ADDRESS), QStringLiteral(VELMORA_DEVELOPER)));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    stop_workers();
    if (!is_grid_mode)
        write_dock_state();
    if (!save_cameras() && !ask_close_unsaved(_last_save_error)) {
        event->ignore();
        return;
    }
    for (const auto& cam : cameras)
        if (cam->solo_label)
            cam->solo_label->window()->close();
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // A window made smaller than its panels need (leaving full screen or
    // maximised) lays them out anew rather than drawing them over each other.
    if (!is_grid_mode)
        QTimer::singleShot(0, this, [this] {
            if (!is_grid_mode && !DockArranger(this).fits())
                arrange_docks();
        });
}

void MainWindow::open_add_dialog()
{
    auto* dialog = new CameraSettings(this);
    connect(
        dialog, &CameraSettings::camera_settings_start, this,
        [this](const CameraConfig& settings) { _create_camera_from_settings(settings, false); });
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::open_discovery_dialog()
{
    // The dialog stays a child of the window: a run it started may still post
    // to it after it closed.
    auto* dialog = new DiscoveryDialog(this);
    connect(dialog, &DiscoveryDialog::camera_selected, this, [this](const CameraConfig& settings) {
        _create_camera_from_settings(settings, false);
    });
    dialog->exec();
}

void MainWindow::write_dock_state()
{
    // A failure to write is ignored: the previous arrangement may stay.
    QSaveFile file(config_paths::dock_state_file());
    if (file.open(QIODevice::WriteOnly) && file.write(saveState()) >= 0)
        file.commit();
}

void MainWindow::toggle_view_mode()
{
    if (is_grid_mode) {
        is_grid_mode = false;
        while (QLayoutItem* item = grid_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        stack->setCurrentWidget(dock_panel);
        // The panels take the whole window; the empty page would only take
        // room from them.
        main_central->hide();
        for (std::size_t i = 0; i < cameras.size(); ++i)
            create_dock_for_camera(cameras[i], int(i));
        arrange_docks();
        _dock_state_restored = false;
        restore_docks_if_needed();
        update_panels_menu();
        status->showMessage(QStringLiteral("Switched to Dock view"), 3000);
    } else {
        write_dock_state();
        is_grid_mode = true;
        for (const auto& cam : cameras)
            discard_dock(*cam);
        stack->setCurrentWidget(grid_panel);
        main_central->show();
        relayout_grid();
        update_panels_menu();
        status->showMessage(QStringLiteral("Switched to Grid view"), 3000);
    }
}

void MainWindow::discard_dock(CameraEntry& cam)
{
    if (QDockWidget* dock = cam.dock) {
        removeDockWidget(dock);
        // Its name is freed at once for the panels built next; the widget
        // goes when control returns to the event loop (a button of its own
        // may be the caller).
        dock->setObjectName(QString());
        dock->deleteLater();
    }
    cam.dock = nullptr;
    cam.dock_container = nullptr;
}

QDockWidget* MainWindow::create_dock_for_camera(const std::shared_ptr<CameraEntry>& cam, int index)
{
    if (cam->dock)
        return nullptr;
    auto* dock = new QDockWidget(ip_text(*cam), this);
    dock->setObjectName(QStringLiteral("dock_camera_%1").arg(index));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* panel = new CameraPanel(dock);
    dock->setWidget(panel);
    cam->label = panel->view();
    attach_view(cam, panel->view());

    const std::weak_ptr<CameraEntry> weak = cam;
    auto bind = [this, weak, panel](auto signal, auto handler) {
        connect(panel, signal, this, [this, weak, handler] {
            if (const auto entry = weak.lock())
                handler(this, entry);
        });
    };
    bind(&CameraPanel::start_clicked,
         [](MainWindow* w, const std::shared_ptr<CameraEntry>& e) { w->start_cam(*e); });
    bind(&CameraPanel::stop_clicked,
         [](MainWindow* w, const std::shared_ptr<CameraEntry>& e) { w->stop_cam(*e); });
    bind(&CameraPanel::snapshot_clicked,
         [](MainWindow* w, const std::shared_ptr<CameraEntry>& e) { w->snap_cam(*e); });
    bind(&CameraPanel::edit_clicked,
         [](MainWindow* w, const std::shared_ptr<CameraEntry>& e) { w->edit_cam(e); });
    bind(&CameraPanel::remove_clicked,
         [](MainWindow* w, const std::shared_ptr<CameraEntry>& e) { w->remove_cam(e); });

    addDockWidget(Qt::RightDockWidgetArea, dock);
    cam->dock = dock;
    cam->dock_container = panel;
    return dock;
}

void MainWindow::restore_docks_if_needed()
{
    if (_dock_state_restored)
        return;
    QFile file(config_paths::dock_state_file());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        print_console_line("Dock restore failed: " + file.errorString().toStdString());
        return;
    }
    const QByteArray state = file.readAll();
    if (!restoreState(state)) {
        print_console_line("Dock restore failed: the saved arrangement is not one this window "
                           "can restore (" +
                           std::to_string(state.size()) + " bytes)");
        return;
    }
    _dock_state_restored = true;
    print_console_line("Dock state restored");
    // A saved arrangement keeps to the same rule as a new one: every panel
    // inside the window and reachable. One saved in a larger window is laid
    // out anew.
    if (!DockArranger(this).fits())
        arrange_docks();
}

std::vector<QDockWidget*> MainWindow::panels() const
{
    std::vector<QDockWidget*> result;
    for (const auto& cam : cameras)
        if (cam->dock)
            result.push_back(cam->dock);
    return result;
}

void MainWindow::arrange_docks()
{
    DockArranger(this).arrange(panels());
}

void MainWindow::update_panels_menu()
{
    panels_menu->clear();
    for (QDockWidget* panel : panels())
        panels_menu->addAction(panel->toggleViewAction());
    panels_menu->setEnabled(!panels_menu->isEmpty());
}

void MainWindow::rebuild_all_docks()
{
    print_console_line("Rebuild all docsk");
    for (const auto& cam : std::vector<std::shared_ptr<CameraEntry>>(cameras))
        if (cam->dock)
            discard_dock(*cam);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        create_dock_for_camera(cameras[i], int(i));
    arrange_docks();
    update_panels_menu();
}

void MainWindow::start_cam(CameraEntry& cam)
{
    start_or_resume(cam);
}

void MainWindow::stop_cam(CameraEntry& cam)
{
    if (cam.thread->isRunning())
        cam.thread->stop_streaming();
}

void MainWindow::snap_cam(CameraEntry& cam)
{
    // The frame of this moment, not one that arrives while the dialog is open.
    const Frame frame = cam.current_frame;
    if (frame.empty()) {
        status->showMessage(QStringLiteral("No frame to save"), 2000);
        return;
    }
    const QString suggested = snapshot_file_name(ip_text(cam), QDateTime::currentDateTime());
    const QString path = ask_snapshot_path(suggested);
    if (path.isEmpty())
        return;
    const QString error = write_snapshot(frame, path);
    if (error.isEmpty())
        status->showMessage(QStringLiteral("Saved: ") + path, 3000);
    else
        status->showMessage(QStringLiteral("Save failed: ") + error, 4000);
}

void MainWindow::edit_cam(const std::shared_ptr<CameraEntry>& cam)
{
    auto* dialog = new CameraSettings(this, cam->settings);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(dialog, &CameraSettings::camera_settings_start, this,
            [this, weak](const CameraConfig& result) {
                if (const auto entry = weak.lock())
                    on_new(*entry, result);
            });
    dialog->exec();
    dialog->deleteLater();
}

void MainWindow::on_new(CameraEntry& cam, const CameraConfig& result)
{
    for (const auto& [key, value] : result.items())
        cam.settings[key] = value;
    cam.settings["url"] = ::build_url(cam.settings);
    const QString url = entry_url(cam);
    const StreamThread::Size res = worker_size(record_resolution(cam.settings));
    StreamThread& worker = *cam.thread;
    worker.set_url(url);
    worker.set_resolution(res);
    if (worker.isRunning()) {
        worker.stop_streaming();
        worker.start_streaming(url, res);
    }
    // The panel's title and the views' captions follow the record.
    const QString ip = ip_text(cam);
    if (cam.dock)
        cam.dock->setWindowTitle(ip);
    for (ZoomLabel* view : {cam.label.data(), cam.solo_label.data()})
        if (view)
            view->set_caption(ip);
    if (save_cameras())
        status->showMessage(QStringLiteral("Camera updated"), 2000);
}

void MainWindow::remove_cam(const std::shared_ptr<CameraEntry>& cam)
{
    if (cam->thread->isRunning())
        cam->thread->stop_streaming();
    discard_dock(*cam);
    // A worker still running after its stop is handed to StreamThread::dispose
    // when the last reference to the entry goes.
    const auto it = std::find(cameras.begin(), cameras.end(), cam);
    if (it != cameras.end())
        cameras.erase(it);
    if (cam->solo_label)
        cam->solo_label->window()->close();
    rebuild_all_docks();
    if (save_cameras())
        status->showMessage(QStringLiteral("Camera removed"), 2000);
}
