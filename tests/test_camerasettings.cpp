#include "gui/camerasettings.h"
#include "support/fixtures.h"
#include "support/rtspserverprocess.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(CameraConfig)

namespace
{

// Runs the dialog's OK and returns what it emitted, or null when it emitted nothing.
CameraConfig press_ok(CameraSettings& dialog)
{
    CameraConfig result;
    QObject::connect(&dialog, &CameraSettings::camera_settings_start, &dialog,
                     [&result](const CameraConfig& record) { result = record; });
    dialog.add_button->click();
    return result;
}

// Presses OK on a form it will refuse: the text of the warning it shows
// (answered), empty when it showed none.
QString warning_on_ok(CameraSettings& dialog)
{
    QString warning;
    QTimer::singleShot(0, &dialog, [&warning] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    dialog.add_button->click();
    return warning;
}

const char* const STREAMS_PRESET = R"({"ip": "10.1.1.1", "port": 8554,
    "stream_path": "Streaming/Channels/101", "x": 1,
    "streams": [{"path": "Streaming/Channels/101", "label": "Main"},
                {"path": "Streaming/Channels/102", "label": "Sub"}]})";

} // namespace

class TestCameraSettings : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void record_from_form_data();
    void record_from_form();
    void preset_fills_form_data();
    void preset_fills_form();
    void choosing_an_offered_stream();
    void choosing_the_stream_for_small_views();
    void port_that_no_camera_can_have_is_refused();
    void closing_emits_nothing();
    void name_given_kept_and_cleared();
    void empty_address_is_refused_and_cancel_gives_nothing();
    void pasted_address_fills_the_fields();
    void address_field_holds_a_host_alone();
    void test_says_what_the_stream_sends();
};

void TestCameraSettings::form()
{
    CameraSettings dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Camera Settings"));
    // Larger than the first form: the name, and Test with its answer.
    QCOMPARE(dialog.minimumSize(), QSize(460, 320));
    QCOMPARE(dialog.maximumSize(), QSize(460, 320));
    QCOMPARE(dialog.cancel_button->text(), QStringLiteral("Cancel"));
    QCOMPARE(dialog.test_button->text(), QStringLiteral("Test"));
    QCOMPARE(dialog.protocol_line_edit->placeholderText(), QStringLiteral("rtsp"));
    QCOMPARE(dialog.password_line_edit->echoMode(), QLineEdit::Password);
    QVERIFY(dialog.stream_combo->isEditable());
    QCOMPARE(dialog.stream_combo->count(), 0);
    QCOMPARE(dialog.video_res_combo_box->currentText(), QStringLiteral("720p"));
    QCOMPARE(dialog.video_res_combo_box->itemText(1), QStringLiteral("480p"));
    QCOMPARE(dialog.add_button->text(), QStringLiteral("OK"));
    // Nothing to choose for a camera without streams.
    QCOMPARE(dialog.small_stream_combo->currentText(), QStringLiteral("Automatic"));
    QVERIFY(!dialog.small_stream_combo->isEnabled());
}

void TestCameraSettings::record_from_form_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("resolution_index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("untouched")
        << ""
        << ""
        << "" << 0
        << R"({"protocol":"rtsp","user":"","password":"","ip":"h","port":554,"stream_path":"","resolution":[1280,720]})";
    QTest::newRow("blanks around port and path")
        << "http"
        << " 8554 "
        << "  live/main " << 1
        << R"({"protocol":"http","user":"","password":"","ip":"h","port":8554,"stream_path":"live/main","resolution":[640,480]})";
    QTest::newRow("highest port")
        << "rtsp"
        << "65535"
        << "/x" << 0
        << R"({"protocol":"rtsp","user":"","password":"","ip":"h","port":65535,"stream_path":"/x","resolution":[1280,720]})";
}

void TestCameraSettings::record_from_form()
{
    QFETCH(QString, protocol);
    QFETCH(QString, port);
    QFETCH(QString, path);
    QFETCH(int, resolution_index);
    QFETCH(QString, expected);
    CameraSettings dialog;
    dialog.protocol_line_edit->setText(protocol);
    dialog.port_line_edit->setText(port);
    dialog.stream_combo->setEditText(path);
    dialog.ip_line_edit->setText(QStringLiteral("h"));
    dialog.video_res_combo_box->setCurrentIndex(resolution_index);
    const CameraConfig record = press_ok(dialog);
    // Compared as text, so that the member order counts too.
    QCOMPARE(QString::fromStdString(record.dump()), expected);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestCameraSettings::preset_fills_form_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("path");

    QTest::newRow("members absent") << R"({"ip": "h"})"
                                    << "rtsp"
                                    << "554"
                                    << "720p" << QSize(1280, 720) << QStringList() << "";
    QTest::newRow("480p") << R"({"ip": "h", "resolution": [640, 480], "stream_path": "/a"})"
                          << "rtsp"
                          << "554"
                          << "480p" << QSize(640, 480) << QStringList() << "/a";
    QTest::newRow("the camera's own size") << R"({"ip": "h", "resolution": [0, 0]})"
                                           << "rtsp"
                                           << "554"
                                           << "Full" << QSize(0, 0) << QStringList() << "";
    // Written by hand: kept as it is, never quietly changed at the next OK.
    QTest::newRow("pair not offered") << R"({"ip": "h", "resolution": [320, 200]})"
                                      << "rtsp"
                                      << "554"
                                      << "320×200" << QSize(320, 200) << QStringList() << "";
    QTest::newRow("streams") << STREAMS_PRESET << "rtsp"
                             << "8554"
                             << "720p" << QSize(1280, 720)
                             << QStringList{"Main (Streaming/Channels/101)",
                                            "Sub (Streaming/Channels/102)"}
                             << "Streaming/Channels/101";
}

void TestCameraSettings::preset_fills_form()
{
    QFETCH(QString, preset);
    QFETCH(QString, protocol);
    QFETCH(QString, port);
    QFETCH(QString, resolution);
    QFETCH(QSize, size);
    QFETCH(QStringList, items);
    QFETCH(QString, path);
    CameraSettings dialog(nullptr, CameraConfig::parse(preset.toStdString()));
    QCOMPARE(dialog.protocol_line_edit->text(), protocol);
    QCOMPARE(dialog.port_line_edit->text(), port);
    QCOMPARE(dialog.video_res_combo_box->currentText(), resolution);
    QStringList shown;
    for (int i = 0; i < dialog.stream_combo->count(); ++i)
        shown << dialog.stream_combo->itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(dialog.stream_combo->currentText(), path);

    // OK without change gives back what was shown.
    const CameraConfig record = press_ok(dialog);
    QCOMPARE(QString::fromStdString(record["stream_path"].get<std::string>()), path);
    QCOMPARE(QSize(record["resolution"][0].get<int>(), record["resolution"][1].get<int>()), size);
    QVERIFY(!record.contains("streams") && !record.contains("url") && !record.contains("x"));
}

void TestCameraSettings::choosing_an_offered_stream()
{
    CameraSettings dialog(nullptr, CameraConfig::parse(STREAMS_PRESET));
    dialog.stream_combo->setCurrentIndex(1);
    QCOMPARE(dialog.stream_combo->currentText(), QStringLiteral("Sub (Streaming/Channels/102)"));
    const CameraConfig record = press_ok(dialog);
    QCOMPARE(record["stream_path"].get<std::string>(), std::string("Streaming/Channels/102"));
}

void TestCameraSettings::choosing_the_stream_for_small_views()
{
    CameraConfig sized = CameraConfig::parse(STREAMS_PRESET);
    sized["streams"][0]["width"] = 1920;
    sized["streams"][0]["height"] = 1080;
    sized["streams"][1]["width"] = 640;
    sized["streams"][1]["height"] = 360;
    // OK on a new dialog of `preset` after choosing the item at `index`.
    auto ok_with = [](const CameraConfig& preset, int index) {
        CameraSettings dialog(nullptr, preset);
        if (index >= 0)
            dialog.small_stream_combo->setCurrentIndex(index);
        return press_ok(dialog);
    };

    CameraSettings dialog(nullptr, sized);
    QStringList shown;
    for (int i = 0; i < dialog.small_stream_combo->count(); ++i)
        shown << dialog.small_stream_combo->itemText(i);
    QCOMPARE(shown, (QStringList{"Automatic", "Main (1920×1080)", "Sub (640×360)"}));
    QVERIFY(dialog.small_stream_combo->isEnabled());
    // Left at Automatic, a record without the member gets none.
    QVERIFY(!ok_with(sized, -1).contains("grid_stream"));
    QCOMPARE(ok_with(sized, 2)["grid_stream"].get<std::string>(),
             std::string("Streaming/Channels/102"));

    // The choice comes back, and Automatic is written over it.
    CameraConfig chosen = sized;
    chosen["grid_stream"] = "Streaming/Channels/102";
    CameraSettings again(nullptr, chosen);
    QCOMPARE(again.small_stream_combo->currentText(), QStringLiteral("Sub (640×360)"));
    QCOMPARE(ok_with(chosen, 0)["grid_stream"].get<std::string>(), std::string("auto"));

    // Sizes not known yet: the label alone.
    CameraSettings unsized(nullptr, CameraConfig::parse(STREAMS_PRESET));
    QCOMPARE(unsized.small_stream_combo->itemText(2), QStringLiteral("Sub"));
}

void TestCameraSettings::port_that_no_camera_can_have_is_refused()
{
    // Only ports a camera can have: whatever the dialog accepts loads back.
    for (const char* text :
         {"abc", "55.4", "   ", "99999999999999999999", "0", "-5", "65536", "70000"}) {
        CameraSettings dialog;
        dialog.show();
        dialog.port_line_edit->setText(QString::fromLatin1(text));
        QSignalSpy emitted(&dialog, &CameraSettings::camera_settings_start);
        const QString warning = warning_on_ok(dialog);
        QCOMPARE(emitted.count(), 0);
        QVERIFY2(warning.contains(QStringLiteral("port")), text);
        QVERIFY(dialog.isVisible()); // the form stays open
    }
}

void TestCameraSettings::closing_emits_nothing()
{
    CameraSettings dialog;
    QSignalSpy emitted(&dialog, &CameraSettings::camera_settings_start);
    dialog.ip_line_edit->setText(QStringLiteral("10.0.0.1"));
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(emitted.count(), 0);
}

void TestCameraSettings::name_given_kept_and_cleared()
{
    // A new camera with a name: the name leads its record.
    CameraSettings fresh;
    fresh.name_line_edit->setText(QStringLiteral(" Front Door "));
    fresh.ip_line_edit->setText(QStringLiteral("10.0.0.5"));
    QVERIFY(QString::fromStdString(press_ok(fresh).dump())
                .startsWith(QStringLiteral(R"({"name":"Front Door","protocol":"rtsp")")));

    // Editing a named camera shows its name; emptied, the name is handed
    // out empty, so that the edit removes it.
    CameraSettings named(nullptr, CameraConfig::parse(R"({"name":"Yard","ip":"h"})"));
    QCOMPARE(named.name_line_edit->text(), QStringLiteral("Yard"));
    named.name_line_edit->clear();
    QCOMPARE(QString::fromStdString(press_ok(named).value("name", "?")), QString());
}

void TestCameraSettings::empty_address_is_refused_and_cancel_gives_nothing()
{
    CameraSettings dialog;
    QCOMPARE(dialog.port_line_edit->placeholderText(), QStringLiteral("554"));
    dialog.show();
    dialog.ip_line_edit->setText(QStringLiteral("   "));
    QSignalSpy emitted(&dialog, &CameraSettings::camera_settings_start);
    QCOMPARE(warning_on_ok(dialog), QStringLiteral("The camera's address (IP) is empty."));
    QVERIFY(dialog.isVisible());

    dialog.ip_line_edit->setText(QStringLiteral("10.0.0.1"));
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.cancel_button->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(emitted.count(), 0);
}

void TestCameraSettings::pasted_address_fills_the_fields()
{
    CameraSettings dialog;
    // Typed one key at a time, nothing is taken apart before the address is whole.
    QTest::keyClicks(dialog.ip_line_edit, QStringLiteral("rtsp://10.0.0.8/live"));
    QCOMPARE(dialog.ip_line_edit->text(), QStringLiteral("rtsp://10.0.0.8/live"));
    dialog.ip_line_edit->clear();
    // Pasted whole, it is spread over the fields at once.
    QApplication::clipboard()->setText(
        QStringLiteral(" rtsp://admin:pa%2Fss%23@10.0.0.7:8554/Streaming/Channels/101 "));
    dialog.ip_line_edit->paste();
    QCOMPARE(dialog.ip_line_edit->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(dialog.protocol_line_edit->text(), QStringLiteral("rtsp"));
    QCOMPARE(dialog.user_line_edit->text(), QStringLiteral("admin"));
    QCOMPARE(dialog.password_line_edit->text(), QStringLiteral("pa/ss#"));
    QCOMPARE(dialog.port_line_edit->text(), QStringLiteral("8554"));
    QCOMPARE(dialog.stream_combo->currentText(), QStringLiteral("Streaming/Channels/101"));
    // And the record is the camera's: the URL it gives opens the same stream.
    const CameraConfig record = press_ok(dialog);
    QCOMPARE(QString::fromStdString(build_stream_url(record)),
             QStringLiteral("rtsp://admin:pa%2Fss%23@10.0.0.7:8554/Streaming/Channels/101"));

    // Typed and left, it is taken apart then.
    CameraSettings typed;
    QTest::keyClicks(typed.ip_line_edit, QStringLiteral("rtsp://10.0.0.8:7447/live"));
    emit typed.ip_line_edit->editingFinished();
    QCOMPARE(typed.ip_line_edit->text(), QStringLiteral("10.0.0.8"));
    QCOMPARE(typed.port_line_edit->text(), QStringLiteral("7447"));
}

void TestCameraSettings::address_field_holds_a_host_alone()
{
    // A password with raw "/", "#", "?" and "@": the paste still splits.
    CameraSettings pasted;
    QApplication::clipboard()->setText(
        QStringLiteral("rtsp://admin:p/a#s?s@1@127.0.0.1:45113/cam"));
    pasted.ip_line_edit->paste();
    QCOMPARE(pasted.ip_line_edit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(pasted.password_line_edit->text(), QStringLiteral("p/a#s?s@1"));
    QCOMPARE(QString::fromStdString(record_text(press_ok(pasted), "ip", "")),
             QStringLiteral("127.0.0.1"));

    // Set into the field without a paste or an edit, the address is split at OK.
    CameraSettings set;
    set.ip_line_edit->setText(QStringLiteral("rtsp://admin:pw@10.0.0.7:8554/live"));
    const CameraConfig record = press_ok(set);
    QCOMPARE(QString::fromStdString(record_text(record, "ip", "")), QStringLiteral("10.0.0.7"));
    QCOMPARE(QString::fromStdString(record_text(record, "password", "")), QStringLiteral("pw"));

    // What does not split into a host is refused, saying how to mend it.
    for (const char* text :
         {"admin:pw@10.0.0.7", "admin:pw", "rtsp://admin:p/w@", "10.0.0.7/live"}) {
        CameraSettings dialog;
        dialog.show();
        dialog.ip_line_edit->setText(QString::fromLatin1(text));
        QSignalSpy emitted(&dialog, &CameraSettings::camera_settings_start);
        const QString warning = warning_on_ok(dialog);
        QCOMPARE(emitted.count(), 0);
        QVERIFY2(warning.contains(QStringLiteral("percent-encoded")), text);
        QVERIFY(dialog.isVisible());
    }
}

void TestCameraSettings::test_says_what_the_stream_sends()
{
    RtspServerProcess server({"--mount", "/sd=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    CameraSettings dialog;
    QSignalSpy finished(&dialog, &CameraSettings::test_finished);
    dialog.ip_line_edit->setText(QStringLiteral("127.0.0.1"));
    dialog.port_line_edit->setText(QString::number(server.port()));
    dialog.stream_combo->setEditText(QStringLiteral("sd"));
    dialog.test_button->click();
    QVERIFY(!dialog.test_button->isEnabled()); // one test at a time
    QVERIFY(finished.wait(30000));
    QCOMPARE(dialog.test_result_label->text(), QStringLiteral("Found H264 640x360"));
    // Its size seen, the camera plays at it: "Full".
    QCOMPARE(dialog.video_res_combo_box->currentText(), QStringLiteral("Full"));
    QVERIFY(dialog.test_button->isEnabled());

    dialog.stream_combo->setEditText(QStringLiteral("nosuchpath"));
    dialog.test_button->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(dialog.test_result_label->text(), QStringLiteral("No such stream path"));

    // Closing during a test ends it at once.
    dialog.port_line_edit->setText(QString::number(closed_port()));
    {
        CameraSettings closing;
        closing.ip_line_edit->setText(QStringLiteral("127.0.0.1"));
        closing.test_button->click();
        QVERIFY(closing.test_running());
    }
    dialog.test_button->click();
    QVERIFY(finished.wait(30000));
    QCOMPARE(dialog.test_result_label->text(), QStringLiteral("Connection refused"));
}

QTEST_MAIN(TestCameraSettings)
#include "test_camerasettings.moc"
