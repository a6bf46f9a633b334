/*
 * Drives the main window against the secret store of the session bus and asks secret-tool, a
 * separate process, what was really stored. Each test starts with no items under the program's
 * schema and a new HOME, adds or edits cameras through a window, then looks at the camera file,
 * the store or a second window. The test that locks the store must run last, since nothing here
 * unlocks it again.
 */
#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "secrets/secretpasswordstore.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"

#include <QProcess>
#include <QStatusBar>
#include <QTest>

namespace
{

// Another process asking the same secret store.
QString secret_tool(const QStringList& arguments,
                    QProcess::ProcessChannelMode mode = QProcess::SeparateChannels)
{
    QProcess tool;
    tool.setProcessChannelMode(mode);
    tool.start(QStringLiteral("secret-tool"), arguments);
    // A tool that hangs gives a text that equals no password expected here, so a password
    // comparison fails instead of blocking the run.
    if (!tool.waitForFinished(10000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString stored_password(const QString& ip, int port, const QString& user)
{
    // An item is looked up by address, port and user; the stream path is not part of the key.
    // Without a match the result is empty.
    return secret_tool({"lookup", "ip", ip, "port", QString::number(port), "user", user});
}

int stored_items()
{
    const QString listing = secret_tool(
        {"search", "--all", "xdg:schema", QString::fromLatin1(SecretPasswordStore::SCHEMA_NAME)},
        QProcess::MergedChannels); // it prints attributes on standard error
    // Each item lists its ip attribute once, so two stored passwords give two matches and a count
    // of 2.
    return int(listing.count(QStringLiteral("attribute.ip = ")));
}

std::unique_ptr<MainWindow> open_window()
{
    return std::make_unique<MainWindow>(std::make_unique<SecretPasswordStore>());
}

CameraConfig camera(const char* ip, const char* user, const char* password)
{
    // Pairs that start with a string become an object, while {1280, 720} stays an array. The port
    // is fixed, so two cameras made here share a key when their ip and user agree.
    return {{"protocol", "rtsp"}, {"user", user},          {"password", password},     {"ip", ip},
            {"port", 554},        {"stream_path", "live"}, {"resolution", {1280, 720}}};
}

std::string url_of(const MainWindow& window, std::size_t i)
{
    return window.cameras()[i]->settings["url"].get<std::string>();
}

} // namespace

class TestPasswordStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void saved_and_loaded_again();
    void password_in_file_moves_to_store();
    void emptied_password_leaves_no_item();
    void removed_camera_leaves_no_item_unless_shared();
    void shared_key_gets_later_password();
    // Last: the store stays locked afterwards.
    void locked_store_is_not_an_empty_one();

private:
    std::unique_ptr<TemporaryHome> _home;
};

void TestPasswordStore::initTestCase()
{
    // A skip in initTestCase() skips every test of the class, so none of them runs without a bus.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("needs a session bus with a secret store: run through run_with_keyring.sh");
}

void TestPasswordStore::init()
{
    secret_tool({"clear", "xdg:schema", QString::fromLatin1(SecretPasswordStore::SCHEMA_NAME)});
    QCOMPARE(stored_items(), 0);
    _home.reset(); // the old HOME comes back before a new one is made
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestPasswordStore::saved_and_loaded_again()
{
    {
        auto window = open_window();
        window->_create_camera_from_settings(camera("10.0.0.9", "admin", "pa ss:wörd"));
        window->close();
    }
    const QByteArray file = read_all(config_paths::cameras_json());
    // Only the ASCII start of the password is searched for, so the check does not depend on how
    // the file writes the "ö".
    QVERIFY(!file.contains("pa ss"));
    const CameraConfig saved = CameraConfig::parse(file.toStdString());
    QCOMPARE(saved[0]["password"].get<std::string>(), std::string());
    QCOMPARE(saved[0]["url"].get<std::string>(), std::string("rtsp://10.0.0.9:554/live"));
    // The store may get the password after the window has closed, so the lookup is repeated until
    // it matches or times out.
    QTRY_COMPARE(stored_password("10.0.0.9", 554, "admin"), QStringLiteral("pa ss:wörd"));

    auto again = open_window();
    QCOMPARE(url_of(*again, 0), std::string("rtsp://admin:pa ss:wörd@10.0.0.9:554/live"));
}

void TestPasswordStore::password_in_file_moves_to_store()
{
    write_all(config_paths::cameras_json(),
              R"([{"user": "u", "password": "old-file-pw", "ip": "h", "port": 8554}])");
    auto window = open_window();
    // Before any save the password can only come from the file, and the camera must already be
    // usable with it.
    QCOMPARE(url_of(*window, 0), std::string("rtsp://u:old-file-pw@h:8554/"));
    window->save_cameras();
    QVERIFY(!read_all(config_paths::cameras_json()).contains("old-file-pw"));
    QTRY_COMPARE(stored_password("h", 8554, "u"), QStringLiteral("old-file-pw"));
}

void TestPasswordStore::emptied_password_leaves_no_item()
{
    auto window = open_window();
    window->_create_camera_from_settings(camera("h", "u", "pw"));
    QTRY_COMPARE(stored_items(), 1);
    CameraConfig edited = camera("h", "u", "");
    // The edit keeps the key (h, 554, u) and empties only the password, so the item has to be
    // deleted, not stored under another key.
    window->on_new(*window->cameras()[0], edited);
    QTRY_COMPARE(stored_items(), 0);
    window.reset();
    auto again = open_window();
    QCOMPARE(url_of(*again, 0), std::string("rtsp://u:@h:554/live"));
}

void TestPasswordStore::removed_camera_leaves_no_item_unless_shared()
{
    auto window = open_window();
    window->_create_camera_from_settings(camera("a", "u", "pw-a"));
    window->_create_camera_from_settings(camera("b", "u", "pw-b1"));
    window->_create_camera_from_settings(camera("b", "u", "pw-b2"));
    // Three cameras but two keys, (a, 554, u) and (b, 554, u), hence two items.
    QTRY_COMPARE(stored_items(), 2);
    window->toggle_view_mode();
    window->remove_cam(window->cameras()[0]);
    QTRY_COMPARE(stored_items(), 1);
    QTRY_COMPARE(stored_password("a", 554, "u"), QString());
    // With "a" gone, index 0 is the first "b" camera. Removing it must leave the item, with the
    // later password pw-b2, to the second one.
    window->remove_cam(window->cameras()[0]); // another camera still has that key
    QTRY_COMPARE(stored_password("b", 554, "u"), QStringLiteral("pw-b2"));
}

void TestPasswordStore::shared_key_gets_later_password()
{
    {
        auto window = open_window();
        window->_create_camera_from_settings(camera("s", "u", "first"));
        window->_create_camera_from_settings(camera("s", "u", "second"));
        window->close();
    }
    QTRY_COMPARE(stored_password("s", 554, "u"), QStringLiteral("second"));
    auto again = open_window();
    // One item serves both cameras, so the first one also comes back with "second" and its own
    // earlier password is gone.
    QCOMPARE(url_of(*again, 0), std::string("rtsp://u:second@s:554/live"));
    QCOMPARE(url_of(*again, 1), std::string("rtsp://u:second@s:554/live"));
}

void TestPasswordStore::locked_store_is_not_an_empty_one()
{
    {
        auto window = open_window();
        window->_create_camera_from_settings(camera("l", "u", "kept"));
    }
    // The item must have arrived before the lock, or the test would find nothing to protect.
    QTRY_COMPARE(stored_items(), 1);
    // Locks the collection the way a desktop does when the screen locks.
    QVERIFY(lock_secret_collection(QStringLiteral("/org/freedesktop/secrets/collection/login")));

    // The capture and the box handler must exist before the window, which may report the locked
    // store as soon as it opens.
    OutputCapture out;
    ModalHandler boxes;
    auto window = open_window();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QVERIFY(boxes.seen[0].startsWith(QStringLiteral("Camera passwords | ")));
    QCOMPARE(url_of(*window, 0), std::string("rtsp://u:@l:554/live"));
    window->save_cameras(); // must not take the locked item for a stale one
    window.reset();
    const QByteArray printed = out.finish();
    QVERIFY2(printed.contains("Password store unavailable: "), printed.constData());
    // "kept" is the camera's password here, so this checks that the output does not give it away.
    QVERIFY(!printed.contains("kept"));
    QCOMPARE(boxes.seen.size(), 1);  // told once
    QTRY_COMPARE(stored_items(), 1); // the locked item is still there
}

QTEST_MAIN(TestPasswordStore)
#include "test_passwordstore.moc"
