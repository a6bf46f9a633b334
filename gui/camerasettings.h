#pragma once

#include "core/cameraconfig.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The form that creates or edits one camera's settings record. OK hands the
// record out through camera_settings_start and closes; closing the window or
// Escape hands out nothing.
class CameraSettings : public QDialog
{
    Q_OBJECT

public:
    explicit CameraSettings(QWidget* parent = nullptr,
                            const CameraConfig& preset = CameraConfig::object());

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
    QPushButton* add_button = nullptr;

signals:
    void camera_settings_start(const CameraConfig& settings);

private:
    void init_gui();
    std::string chosen_stream_path() const;

    // The record edited had a name: an emptied field then removes it.
    bool _preset_named = false;
};
