#pragma once

#include "core/cameraconfig.h"

#include <QDialog>

#include <atomic>
#include <optional>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The form that creates or edits one camera's settings record. OK hands the
// record out through camera_settings_start and closes; Cancel, closing the
// window or Escape hands out nothing. A whole stream address pasted into the
// IP field fills every field; Test opens the stream once and says what it
// found.
class CameraSettings : public QDialog
{
    Q_OBJECT

public:
    explicit CameraSettings(QWidget* parent = nullptr,
                            const CameraConfig& preset = CameraConfig::object());
    ~CameraSettings() override;

    void load_preset(const CameraConfig& preset);
    void on_add();

    // The port text as a whole number: 554 when blank, none when it is not one.
    static std::optional<long long> parse_port(const QString& text);

    QLineEdit* name_line_edit = nullptr;
    QLineEdit* protocol_line_edit = nullptr;
    QLineEdit* user_line_edit = nullptr;
    QLineEdit* password_line_edit = nullptr;
    QLineEdit* ip_line_edit = nullptr;
    QLineEdit* port_line_edit = nullptr;
    QComboBox* stream_combo = nullptr;
    QComboBox* video_res_combo_box = nullptr;
    // The stream small views play: "Automatic" (by the view's size), or one
    // of the camera's streams; only for a camera that offers streams.
    QComboBox* small_stream_combo = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* test_button = nullptr;
    // What Test found ("H264 640x360") or what failed.
    QLabel* test_result_label = nullptr;

    // Opens the stream the form describes once, off the window's thread.
    void on_test();
    bool test_running() const { return _test.joinable(); }
    // The last Test showed a picture of the stream the form now describes.
    bool passed_test();

signals:
    void camera_settings_start(const CameraConfig& settings);
    // Test has its answer in test_result_label.
    void test_finished();

private:
    void init_gui();
    std::string chosen_stream_path() const;
    // The record the form holds; none, after telling the user, when a
    // field cannot be taken.
    std::optional<CameraConfig> form_record();
    // A whole address in the IP field spreads over the fields.
    void take_pasted_url(const QString& text);
    void end_test(const QString& result, bool passed);

    // The record edited had a name: an emptied field then removes it.
    bool _preset_named = false;
    // The record edited had "grid_stream": Automatic is then written too.
    bool _preset_small_stream = false;
    QString _ip_text_before; // the IP field before its last edit
    std::thread _test;
    std::atomic<bool> _testing{false};
    std::string _tested_url;
    bool _passed = false;
};
