// Hearing a camera in the window: one camera at a time, from its menu, the
// Camera menu's M and its view's speaker, heard on a sound server of the
// test's own (PulseAudio with a null sink).
#include "core/configpaths.h"
#include "core/windowsettings.h"
#include "gui/camerasound.h"
#include "gui/gridpager.h"
#include "gui/mainwindow.h"
#include "gui/viewcontrols.h"
#include "gui/windowactions.h"
#include "stream/ffmpeglogging.h"
#include "stream/soundthread.h"
#include "support/fixtures.h"
#include "support/playingwindow.h"
#include "support/rtspserverprocess.h"
#include "support/soundserver.h"
#include "view/zoomlabel.h"

#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace std::chrono_literals;

namespace
{

// One camera's entry for the list of cameras. Path and name go in unescaped, so they must not
// contain quotes or backslashes. The path has no leading slash, though the server's mounts do:
// "door" plays /door.
QByteArray camera_json(int port, const char* path, const char* name)
{
    // The port fills %1; the call with two arguments then fills %2 and %3 in one pass, so a
    // percent sign in the path is not taken for a place to fill.
    return QStringLiteral(R"({"name":"%3","ip":"127.0.0.1","port":%1,"stream_path":"%2",)"
                          R"("resolution":[320,180]})")
        .arg(port)
        .arg(QLatin1String(path), QLatin1String(name))
        .toUtf8();
}

// Finds the action by its visible text, so renaming the menu entry breaks these tests. Returns
// nullptr if there is none.
QAction* sound_action(MainWindow& window)
{
    for (QAction* action : window.camera_actions())
        if (action->text() == QStringLiteral("Sound"))
            return action;
    return nullptr;
}

// Passes a null view on as null, which lets a test poll for a view that may not be there yet.
ViewControls* controls_of(const ZoomLabel* view)
{
    return view ? view->findChild<ViewControls*>() : nullptr;
}

} // namespace

class TestSoundWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void one_camera_is_heard_at_a_time();
    void a_camera_without_sound_has_it_disabled();
    void sound_that_cannot_be_decoded_is_said_once();
    void a_camera_off_the_page_is_not_heard();
    void the_volume_is_kept();
    void no_sound_server_is_said_and_the_picture_plays();

private:
    bool hears(double frequency) const
    {
        return SoundServer::tone_share(_sound->recent(200ms), frequency) > 0.6;
    }
    bool silent() const { return SoundServer::level(_sound->recent(200ms)) < 0.002; }

    // The two servers last for the whole run, the home for one test: init() makes it and cleanup()
    // removes it.
    std::unique_ptr<SoundServer> _sound;
    std::unique_ptr<RtspServerProcess> _server;
    std::unique_ptr<TemporaryHome> _home;
};

void TestSoundWindow::initTestCase()
{
    quiet_ffmpeg_logging();
    _sound = std::make_unique<SoundServer>();
    QVERIFY2(_sound->started(), qPrintable(_sound->error()));
    // Door and yard have different tones, 1000 and 440 Hz, so the sink's sound tells which of them
    // is heard.
    _server = std::make_unique<RtspServerProcess>(QStringList{
        "--mount", "/door=320x180@25:h264+pcma@1000", "--mount", "/yard=320x180@25:h264+aac@440",
        "--mount", "/mute=320x180@25", "--mount", "/amr=320x180@25:h264+amr"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

// A new home for each test, so that what one test saves, such as the volume of 25, is not found by
// the next.
void TestSoundWindow::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestSoundWindow::cleanup()
{
    // The test's window is a local of the test and already gone here, so nothing uses the home any
    // more.
    _home.reset();
    // Whatever a test played has ended before the next begins.
    QVERIFY(QTest::qWaitFor([this] { return silent(); }, 10000));
}

void TestSoundWindow::one_camera_is_heard_at_a_time()
{
    const int port = _server->port();
    auto window = playing_window("[" + camera_json(port, "door", "Door") + "," +
                                 camera_json(port, "yard", "Yard") + "]");
    QVERIFY(window);
    const auto door = window->cameras()[0];
    const auto yard = window->cameras()[1];
    CameraSound& sound = window->sound();
    // Sound starts off; both cameras send it.
    QVERIFY(!sound.heard());
    QVERIFY(silent());
    // Polled, because what a camera sends is learned from its stream and not from its entry in the
    // list.
    QTRY_COMPARE(door->sound(), CameraEntry::Sound::Sent);

    // The Camera menu's Sound (M) on the camera with the focus.
    window->set_current_camera(door);
    QAction* action = sound_action(*window);
    // The null check comes first; the rest of the line would follow the pointer.
    QVERIFY(action && action->isEnabled() && action->isCheckable());
    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_M));
    action->trigger();
    // The choice changes at once with the trigger; the tone needs time for a session of its own,
    // hence the wait below.
    QCOMPARE(sound.heard(), door);
    QVERIFY(action->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
    // The view's speaker shows it on; Stream Info names the sound.
    QVERIFY(controls_of(door->label)->sound_button()->isChecked());
    QVERIFY(!controls_of(yard->label)->sound_button()->isChecked());
    window->set_stream_info_shown(true);
    QVERIFY2(door->label->info().contains(QStringLiteral("Sound: PCMA 8 kHz mono")),
             qPrintable(door->label->info()));
    QVERIFY(yard->label->info().contains(QStringLiteral("Sound: AAC 44.1 kHz mono")));

    // The other camera's speaker: it is heard, the first one no more.
    controls_of(yard->label)->sound_button()->click();
    QCOMPARE(sound.heard(), yard);
    // Both conditions in one poll: during the change the last fifth of a second may still hold the
    // old tone.
    QTRY_VERIFY_WITH_TIMEOUT(hears(440) && !hears(1000), 10000);
    QVERIFY(controls_of(yard->label)->sound_button()->isChecked());
    QVERIFY(!controls_of(door->label)->sound_button()->isChecked());

    // Shown alone, it keeps its sound; the pictures wait for it.
    window->show_camera_alone(yard);
    // Shown alone, the camera has a second view, solo_label, with a speaker button of its own that
    // must show the same state.
    QTRY_VERIFY(yard->solo_label && yard->solo_label->isVisible());
    QVERIFY(controls_of(yard->solo_label)->sound_button()->isChecked());
    QVERIFY(hears(440));
    QTRY_VERIFY(yard->timing->delay().has_value());
    // The delay must hold the pictures back and not stop them: more than ten further ones have to
    // appear.
    const std::int64_t shown = yard->pictures_shown;
    QTRY_VERIFY(yard->pictures_shown > shown + 10);
    yard->solo_label->window()->close();

    // Its speaker again: silence, and the pictures come as they arrive.
    QTRY_VERIFY(controls_of(yard->label));
    // The button is on, so this click turns the sound off: heard() is empty at once, while silence
    // and the end of the delay follow.
    controls_of(yard->label)->sound_button()->click();
    QVERIFY(!sound.heard());
    QTRY_VERIFY_WITH_TIMEOUT(silent(), 5000);
    QTRY_VERIFY(!yard->timing->delay().has_value());

    // Stopped, a heard camera is silent; started again, heard again.
    window->set_current_camera(door);
    sound_action(*window)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
    window->stop_cam(*door);
    QTRY_VERIFY_WITH_TIMEOUT(silent(), 5000);
    // Stopping the camera ends its sound but keeps the choice. That is why start_cam() alone
    // brings the tone back, without another trigger.
    QCOMPARE(sound.heard(), door);
    window->start_cam(*door);
    // Twice the usual time, because the camera has to connect again before its sound can.
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 20000);
}

void TestSoundWindow::a_camera_without_sound_has_it_disabled()
{
    auto window = playing_window("[" + camera_json(_server->port(), "mute", "Hall") + "]");
    QVERIFY(window);
    const auto hall = window->cameras()[0];
    window->set_current_camera(hall);
    // Waited for first, because the action and the speaker are disabled by this state, and until
    // the stream has told it they may look different.
    QTRY_COMPARE(hall->sound(), CameraEntry::Sound::None);
    QAction* action = sound_action(*window);
    QVERIFY(!action->isEnabled());
    QCOMPARE(action->toolTip(), QStringLiteral("This camera sends no sound"));
    QToolButton* speaker = controls_of(hall->label)->sound_button();
    QCOMPARE(speaker->accessibleName(), QStringLiteral("Sound"));
    QVERIFY(!speaker->isEnabled());
    QCOMPARE(speaker->toolTip(), QStringLiteral("This camera sends no sound"));
    // M does nothing then.
    action->trigger();
    QVERIFY(!window->sound().heard());
}

void TestSoundWindow::sound_that_cannot_be_decoded_is_said_once()
{
    auto window = playing_window("[" + camera_json(_server->port(), "amr", "Gate") + "]");
    QVERIFY(window);
    const auto gate = window->cameras()[0];
    window->set_current_camera(gate);
    // The action can still be triggered here: the camera does send sound, and that it cannot be
    // decoded comes out on trying.
    sound_action(*window)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(gate->label->notice(), QStringLiteral("Sound: cannot decode AMR"),
                              10000);
    QVERIFY(window->status()->currentMessage().contains(QStringLiteral("cannot decode AMR")));
    // Its sound is off again, and it is not asked again; the picture plays.
    QVERIFY(!window->sound().heard());
    // No thread is left either, so nothing goes on retrying behind the notice.
    QVERIFY(!window->sound().thread());
    const std::int64_t shown = gate->pictures_shown;
    QTRY_VERIFY(gate->pictures_shown > shown + 10);
}

void TestSoundWindow::a_camera_off_the_page_is_not_heard()
{
    const int port = _server->port();
    QByteArray list = "[" + camera_json(port, "door", "Door");
    // Five cameras at four to a page: Door is on the first page with three of the others, and the
    // second page holds the last one.
    for (int i = 0; i < 4; ++i)
        list += "," + camera_json(port, "mute", "Hall");
    list += "]";
    // Written before the window is made, so that the window finds the list. The window is put
    // together here by hand because the page size is to be set before it is shown and started.
    write_all(config_paths::cameras_json(), list);
    auto window = std::make_unique<MainWindow>();
    window->pager()->set_cells_per_page(4);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->start_all();
    const auto door = window->cameras()[0];
    QTRY_VERIFY_WITH_TIMEOUT(!door->current_frame.empty(), 20000);
    window->sound().set_heard(door, true);
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
    // Another page: the camera is not seen, and not heard.
    window->pager()->next_page();
    QTRY_VERIFY(!door->seen);
    QTRY_VERIFY_WITH_TIMEOUT(silent(), 5000);
    // Leaving the page silences the camera without forgetting the choice, so turning back is
    // enough to hear it again.
    QCOMPARE(window->sound().heard(), door);
    // Back: heard again.
    window->pager()->previous_page();
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
}

// The inner block destroys the first window before the file is read and a second window is made,
// so the volume can only have come through the file.
void TestSoundWindow::the_volume_is_kept()
{
    {
        auto window = playing_window("[" + camera_json(_server->port(), "door", "Door") + "]");
        QVERIFY(window);
        window->sound().set_heard(window->cameras()[0], true);
        QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);
        // The level once steady (the tone over the whole last fifth of a
        // second), at the full volume and at a quarter of it.
        auto steady = [this](double& level) {
            const double longer = SoundServer::level(_sound->recent(200ms));
            const double shorter = SoundServer::level(_sound->recent(100ms));
            level = longer;
            // While the volume moves, the last 100 ms differ from the whole 200 ms. Levels of
            // 0.100 and 0.098 are steady, being less than 3% apart. The lower limit shuts out
            // silence, which would be steady too.
            return longer > 0.01 && std::abs(longer - shorter) < longer * 0.03;
        };
        double loud = 0;
        QTRY_VERIFY_WITH_TIMEOUT(steady(loud), 10000);
        window->sound().set_volume(25);
        double quiet = loud;
        // steady() runs first and sets `quiet`; the second condition then keeps the old, still
        // steady volume from being taken for the new one.
        QTRY_VERIFY_WITH_TIMEOUT(steady(quiet) && quiet < loud / 2, 10000);
        // A quarter of the level, give or take a twentieth of the full one: for 0.20 anything
        // between 0.04 and 0.06.
        QVERIFY2(std::abs(quiet - loud / 4) < loud / 20,
                 qPrintable(QStringLiteral("%1 against %2").arg(quiet).arg(loud)));
        window->close();
    }
    QCOMPARE(WindowSettings::load(config_paths::window_settings_file()).volume, 25);
    // Not shown and without cameras started: making the window is enough to take over the saved
    // volume.
    MainWindow again;
    QCOMPARE(again.sound().volume(), 25);
}

void TestSoundWindow::no_sound_server_is_said_and_the_picture_plays()
{
    // The variable belongs to the whole process, so the address is kept to be put back below.
    const QByteArray address = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/velmora-sound");
    auto window = playing_window("[" + camera_json(_server->port(), "door", "Door") + "]");
    QVERIFY(window);
    const auto door = window->cameras()[0];
    window->sound().set_heard(door, true);
    QTRY_VERIFY_WITH_TIMEOUT(window->status()->currentMessage().startsWith(QStringLiteral(
                                 "Sound: the desktop's sound server cannot be reached")),
                             10000);
    // Unlike a stopped camera or a turned page, a sound server out of reach drops the choice; the
    // sound has to be asked for again.
    QVERIFY(!window->sound().heard());
    const std::int64_t shown = door->pictures_shown;
    QTRY_VERIFY(door->pictures_shown > shown + 10);
    // The server back: the next Sound uses it.
    qputenv("PULSE_SERVER", address);
    window->sound().set_heard(door, true);
    QTRY_VERIFY_WITH_TIMEOUT(hears(1000), 10000);

    // The server goes away while a camera is heard: said, and the picture
    // plays on.
    window->status()->clearMessage();
    _sound->stop();
    QTRY_VERIFY_WITH_TIMEOUT(window->status()->currentMessage().startsWith(QStringLiteral(
                                 "Sound: the desktop's sound server cannot be reached")),
                             10000);
    QVERIFY(!window->sound().heard());
    const std::int64_t later = door->pictures_shown;
    QTRY_VERIFY(door->pictures_shown > later + 10);
    // cleanup() asks `_sound` for silence after this test too, so a running server has to be in
    // its place again.
    _sound = std::make_unique<SoundServer>();
    QVERIFY2(_sound->started(), qPrintable(_sound->error()));
}

// With widgets under test a full QApplication is needed, which QTEST_MAIN provides and the guiless
// variant does not.
QTEST_MAIN(TestSoundWindow)
#include "test_soundwindow.moc"
