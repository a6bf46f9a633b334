// Recording from the window: Record (Ctrl+R), the view's button, its red dot
// and time, where the files go, and what ends a recording.
#include "core/configpaths.h"
#include "core/recordingplaces.h"
#include "core/windowsettings.h"
#include "gui/camerarecording.h"
#include "gui/mainwindow.h"
#include "gui/recordingdialog.h"
#include "gui/viewcontrols.h"
#include "stream/ffmpeglogging.h"
#include "support/clipprobe.h"
#include "support/fixtures.h"
#include "support/playingwindow.h"
#include "support/rtspserverprocess.h"
#include "view/zoomlabel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;

namespace
{

// Gives one camera as a JSON object; the callers put the list's brackets around it. The port goes
// in first, then path, name and extra fill %2, %3 and %4 in one pass, so a percent sign in one of
// them is not taken for a place to fill. The extra text lands right behind the resolution and has
// to bring its own leading comma. Nothing is escaped: a quote in a name would break the JSON.
QByteArray camera_json(int port, const char* path, const char* name, const QByteArray& extra = {})
{
    return QStringLiteral(R"({"name":"%3","ip":"127.0.0.1","port":%1,"stream_path":"%2",)"
                          R"("resolution":[1280,720]%4})")
        .arg(port)
        .arg(QLatin1String(path), QLatin1String(name), QString::fromUtf8(extra))
        .toUtf8();
}

// Searches the window's children at every depth for the first action with exactly this text, the
// ellipsis of "Recording…" included, and gives null without a match. A menu text changed in the
// program has to be changed in these tests too.
QAction* action_named(MainWindow& window, const QString& text)
{
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Full paths, in the order of their names. Folders below this one are not read, and a folder that
// does not exist gives an empty list, which fails the callers' count of one clip.
QStringList clips_in(const QString& folder)
{
    QStringList clips;
    for (const QString& name : QDir(folder).entryList({"*.mkv"}, QDir::Files, QDir::Name))
        clips << QDir(folder).filePath(name);
    return clips;
}

// The open boxes' texts that nobody answered yet.
QStringList boxes()
{
    // A box that was closed can stay among the top-level widgets for a while, so it has to be
    // visible to count.
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts << box->text();
    return texts;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test and each data row, so the rows share
// the server but not a home folder: settings, camera list and clips of one cannot reach the next.
class TestRecordingWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void record_and_stop_from_the_menu_and_the_view();
    void stop_remove_edit_and_close_end_it_cleanly_data();
    void stop_remove_edit_and_close_end_it_cleanly();
    void the_main_stream_is_recorded_while_the_grid_shows_another();
    void a_folder_that_cannot_be_written_is_one_box();
    void a_nearly_full_disk_stops_it_and_keeps_the_list();
    void settings_and_the_folder();

private:
    std::unique_ptr<RtspServerProcess> _server;
    std::unique_ptr<TemporaryHome> _home;
};

// Runs once, before the tests; if the server does not start, none of them is run. The two mounts
// differ in picture size, so the size of a clip tells which stream it was recorded from.
void TestRecordingWindow::initTestCase()
{
    quiet_ffmpeg_logging();
    _server = std::make_unique<RtspServerProcess>(
        QStringList{"--mount", "/cam=640x360@25", "--mount", "/main=1280x720@25"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

void TestRecordingWindow::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

// Runs after a failed test too. A box left open would be counted by boxes() in the next test, so
// the boxes are closed here, before the home folder goes.
void TestRecordingWindow::cleanup()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget))
            widget->close();
    _home.reset();
}

void TestRecordingWindow::record_and_stop_from_the_menu_and_the_view()
{
    auto window = playing_window("[" + camera_json(_server->port(), "cam", "Front Door") + "]",
                                 QSize(1000, 700));
    QVERIFY(window);
    const auto door = window->cameras()[0];
    CameraRecording& recording = window->recording();
    // The menu's action takes no camera, so the current one is set before it is triggered.
    window->set_current_camera(door);
    QAction* record = action_named(*window, QStringLiteral("Record"));
    QVERIFY(record && record->isCheckable());
    QCOMPARE(record->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    record->trigger();
    // The recording counts as running from the press on, before there is a file; the file's name
    // is waited for further down.
    QVERIFY(recording.is_recording(*door));
    QVERIFY(record->isChecked());
    // Into the desktop's Videos folder, under the camera's name.
    const QString folder = QDir::homePath() + QStringLiteral("/Videos/Velmora/Front Door");
    QCOMPARE(recording.camera_folder(*door), folder);
    QTRY_VERIFY_WITH_TIMEOUT(!recording.file(*door).isEmpty(), 10000);
    QVERIFY(recording.file(*door).startsWith(folder + "/"));
    // Told once the recorder's word of its file has reached the window.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->status()->currentMessage().startsWith(QStringLiteral("Recording Front Door to ")),
        10000);
    // The view's red dot and time, and its Record button, pressed.
    QTRY_COMPARE_WITH_TIMEOUT(door->label->recording(), QStringLiteral("00:02"), 10000);
    // The wait for 00:02 comes before the button is pressed, and the length of at least 2 s asked
    // of the clip below rests on it.
    ViewControls* controls = door->label->findChild<ViewControls*>();
    QToolButton* button = controls->record_button();
    QCOMPARE(button->accessibleName(), QStringLiteral("Record"));
    QVERIFY(button->isChecked());
    // The view's button again: it stops, the file whole.
    button->click();
    // Nothing is waited for after the click: stopping has finished the file by the time click()
    // returns, so the clip can be probed at once.
    QVERIFY(!recording.is_recording(*door));
    QVERIFY(!button->isChecked());
    QVERIFY(door->label->recording().isEmpty());
    const QStringList clips = clips_in(folder);
    QCOMPARE(clips.size(), 1);
    const ClipFacts clip = probe_clip(clips.first());
    QVERIFY(clip.read);
    QCOMPARE(QSize(clip.width, clip.height), QSize(640, 360));
    QVERIFY2(clip.duration >= 2, qPrintable(QString::number(clip.duration)));
    QVERIFY(window->status()->currentMessage().contains(QStringLiteral("kept in")));
    // The camera played on all along.
    QVERIFY(door->thread->isRunning());
}

// One row for each way a recording can end. The word in "how" picks the branch in the test below;
// a word without a branch of its own, as "delete" is, falls to the last one and deletes the
// window.
void TestRecordingWindow::stop_remove_edit_and_close_end_it_cleanly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop") << "stop";
    QTest::newRow("Stop All") << "stop all";
    QTest::newRow("Remove") << "remove";
    QTest::newRow("Edit") << "edit";
    QTest::newRow("the window's close") << "close";
    QTest::newRow("the window deleted unclosed") << "delete";
}

void TestRecordingWindow::stop_remove_edit_and_close_end_it_cleanly()
{
    QFETCH(QString, how);
    auto window =
        playing_window("[" + camera_json(_server->port(), "cam", "Gate") + "]", QSize(1000, 700));
    QVERIFY(window);
    const auto gate = window->cameras()[0];
    // Asked for before the recording ends, because afterwards the window may be gone or the camera
    // renamed. In the "edit" row the camera becomes "Gate 2", while its clip is still looked for
    // in the folder of "Gate".
    const QString folder = window->recording().camera_folder(*gate);
    window->recording().start(gate);
    // Two seconds are on record before anything is ended, which is what the length checked at the
    // end relies on.
    QTRY_VERIFY_WITH_TIMEOUT(window->recording().recorded(*gate) >= 2s, 15000);
    if (how == "stop") {
        window->stop_cam(*gate);
    } else if (how == "stop all") {
        window->stop_all();
    } else if (how == "remove") {
        window->remove_cam(gate);
    } else if (how == "edit") {
        // The edit is made on a copy and handed over together with the camera it replaces, as one
        // step; the running recording has to end with it.
        CameraConfig edited = gate->settings;
        edited["name"] = "Gate 2";
        window->on_new(*gate, edited);
    } else if (how == "close") {
        window->close();
        QTRY_VERIFY(!window->isVisible());
    } else {
        // No close() comes first, so the destructor alone has to finish the file. From here on the
        // window is null and must not be used.
        window.reset();
    }
    // The "delete" row has no window left to ask, and the test on "how" comes first to keep the
    // null pointer from being used. In those three rows the finished file below is the proof.
    if (how != "remove" && how != "close" && how != "delete")
        QVERIFY(!window->recording().is_recording(*gate));
    // The file finished: its length written at its end.
    const QStringList clips = clips_in(folder);
    QCOMPARE(clips.size(), 1);
    // Asks for the length that the container gives, printed as a bare number. An answer that is no
    // number, or none at all, becomes 0 and fails the check.
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                              clips.first()});
    QVERIFY(ffprobe.waitForFinished(20000));
    const double duration = ffprobe.readAllStandardOutput().trimmed().toDouble();
    QVERIFY2(duration >= 2, qPrintable(QString::number(duration)));
}

void TestRecordingWindow::the_main_stream_is_recorded_while_the_grid_shows_another()
{
    // A grid cell wants the small stream; the recording takes the main one,
    // in a session of its own, while the cell goes on with the small one.
    const QByteArray streams =
        R"(,"streams":[{"path":"main","label":"Main","width":1280,"height":720},)"
        R"({"path":"cam","label":"Sub","width":640,"height":360}])";
    // Four cameras share the window, so the first one's cell is small and the 640 wide stream
    // suits it. The other three point at port 1 instead of the test server and are there to fill
    // the grid.
    QByteArray list = "[" + camera_json(_server->port(), "main", "Yard", streams);
    for (int i = 0; i < 3; ++i)
        list += "," + camera_json(1, "none", "Idle");
    list += "]";
    // Written before the window is made, as the window takes its cameras from this file when it is
    // built.
    write_all(config_paths::cameras_json(), list);
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto yard = window.cameras()[0];
    // The stream is chosen by the size of the cell, so the test waits for that choice before it
    // starts the camera.
    QTRY_COMPARE(QString::fromStdString(yard->playing_path), QStringLiteral("cam"));
    window.start_cam(*yard);
    QTRY_COMPARE_WITH_TIMEOUT(yard->current_frame.cols, 640, 15000);
    window.recording().start(yard);
    QTRY_VERIFY_WITH_TIMEOUT(window.recording().recorded(*yard) >= 2s, 20000);
    // The path is asked for while the recording runs, and the file is probed after the stop, when
    // it is finished.
    const QString file = window.recording().file(*yard);
    QCOMPARE(yard->current_frame.cols, 640);
    QCOMPARE(QString::fromStdString(yard->playing_path), QStringLiteral("cam"));
    window.recording().stop(*yard);
    const ClipFacts clip = probe_clip(file);
    QVERIFY(clip.read);
    // The width tells the streams apart: the cell showed 640 throughout, and the clip has the main
    // stream's 1280.
    QCOMPARE(QSize(clip.width, clip.height), QSize(1280, 720));
}

void TestRecordingWindow::a_folder_that_cannot_be_written_is_one_box()
{
    auto window =
        playing_window("[" + camera_json(_server->port(), "cam", "Shed") + "]", QSize(1000, 700));
    QVERIFY(window);
    const auto shed = window->cameras()[0];
    // A file where the folder would be: even root cannot make it.
    const QString blocked = QDir::homePath() + QStringLiteral("/not a folder");
    QVERIFY(write_all(blocked, "x"));
    window->recording().set_folder(blocked);
    window->recording().start(shed);
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 10000);
    // The box has to name the folder that was tried, the camera's own below the chosen one, so the
    // user can tell what to put right.
    QVERIFY2(boxes().first().contains(blocked + QStringLiteral("/Shed")),
             qPrintable(boxes().first()));
    QVERIFY(!window->recording().is_recording(*shed));
    // Nothing else changed: the camera plays on.
    const std::int64_t shown = shed->pictures_shown;
    QTRY_VERIFY(shed->pictures_shown > shown + 5);
}

void TestRecordingWindow::a_nearly_full_disk_stops_it_and_keeps_the_list()
{
    // A small disk of its own (tmpfs; mounting needs root), the list file on
    // it too, filled until little more than 2 % is free: the recording stops
    // before the disk is full, with its box, and the list is still written.
    QTemporaryDir mount_point;
    if (QProcess::execute("mount",
                          {"-t", "tmpfs", "-o", "size=16m", "tmpfs", mount_point.path()}) != 0)
        QSKIP("a small filesystem of the test's own needs root (mount -t tmpfs)");
    // Locals go in reverse order: the window first, then HOME is put back, then the disk is
    // unmounted, and last its mount point is removed. A failed check returns early and still takes
    // this path. Moving the window above these guards would leave its files open at the unmount.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute("umount", {path}); }
    } unmount{mount_point.path()};
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", mount_point.path().toUtf8());
    struct RestoreHome {
        QByteArray home;
        ~RestoreHome() { qputenv("HOME", home); }
    } restore{old_home};
    QVERIFY(config_paths::ensure_config_dir(nullptr));
    auto window =
        playing_window("[" + camera_json(_server->port(), "main", "Barn") + "]", QSize(1000, 700));
    QVERIFY(window);
    // Saved once before the disk is filled, so that the bytes kept for comparison are in the form
    // the program itself writes.
    QVERIFY(window->save_cameras());
    const QByteArray list = read_all(config_paths::cameras_json());
    // The filler leaves room for a few seconds of the 720p stream above the
    // 2 % that the recorder keeps free.
    const QStorageInfo disk(mount_point.path());
    // For 16 MiB, 2 % is 335544 bytes; with 600 KiB more, about 950 kB stay free. The filler takes
    // the rest of what is available now, so the list has to be on the disk already when this is
    // measured.
    const qint64 keep = disk.bytesTotal() * 2 / 100 + 600 * 1024;
    QVERIFY(
        write_all(mount_point.path() + "/filler", QByteArray(disk.bytesAvailable() - keep, 'x')));
    const auto barn = window->cameras()[0];
    window->recording().start(barn);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes().isEmpty(), 60000);
    QVERIFY2(boxes().first().contains(QStringLiteral("nearly full")), qPrintable(boxes().first()));
    QVERIFY(!window->recording().is_recording(*barn));
    // The disk kept its room: the list is written, as it was.
    QVERIFY(QStorageInfo(mount_point.path()).bytesAvailable() > 0);
    // Saving has to work on the filled disk and give the same bytes as before; a list cut short
    // would show here.
    QVERIFY(window->save_cameras());
    QCOMPARE(read_all(config_paths::cameras_json()), list);
    const QStringList clips = clips_in(window->recording().camera_folder(*barn));
    QCOMPARE(clips.size(), 1);
    QVERIFY(probe_clip(clips.first()).read);
    window->close();
}

void TestRecordingWindow::settings_and_the_folder()
{
    {
        // A scope of its own: the window is closed and destroyed before its settings are read back
        // from the file.
        MainWindow window;
        CameraRecording& recording = window.recording();
        QCOMPARE(recording.folder(), recording_places::default_folder());
        QCOMPARE(recording.clip_minutes(), 30);
        // View > Recording…: another folder, 10 minutes.
        const QString elsewhere = QDir::homePath() + QStringLiteral("/Clips");
        // Set up before the action is triggered, because trigger() does not return until the modal
        // dialog is closed. Other widgets it may be given are left alone.
        ModalHandler answer([&](QWidget* widget) {
            auto* dialog = qobject_cast<RecordingDialog*>(widget);
            if (!dialog)
                return;
            dialog->folder_field()->setText(elsewhere);
            dialog->minutes_field()->setValue(10);
            dialog->accept();
        });
        action_named(window, QStringLiteral("Recording…"))->trigger();
        QCOMPARE(recording.folder(), elsewhere);
        QCOMPARE(recording.clip_minutes(), 10);
        // File > Open Recordings Folder: made, and shown.
        QStringList shown;
        // Takes the place of what would open the folder on the desktop: it notes the folder asked
        // for and reports success.
        recording.show_folder = [&](const QString& folder) {
            shown << folder;
            return true;
        };
        action_named(window, QStringLiteral("Open Recordings Folder"))->trigger();
        QCOMPARE(shown, QStringList{elsewhere});
        // Nothing was recorded in this test, so it is the action that made the folder.
        QVERIFY(QFileInfo(elsewhere).isDir());
        window.close();
    }
    const WindowSettings kept = WindowSettings::load(config_paths::window_settings_file());
    QCOMPARE(kept.recordings_folder, QDir::homePath() + QStringLiteral("/Clips"));
    QCOMPARE(kept.recording_minutes, 10);
    // A second window, built from the saved file, has to start with the 10 minutes rather than the
    // default 30.
    MainWindow again;
    QCOMPARE(again.recording().clip_minutes(), 10);
}

// The tests make widgets, so they need the QApplication that this macro sets up.
QTEST_MAIN(TestRecordingWindow)
#include "test_recordingwindow.moc"
