#pragma once

#include <QString>

#include <optional>

class QWidget;

// The main window's questions and notices, each a modal box over `parent`.

// Where a snapshot goes; an empty text when the user cancels.
QString ask_snapshot_path(QWidget* parent, const QString& suggested_name);

// Whether to close although the camera list could not be saved; the safe
// answer ("Keep Open") is the default.
bool ask_close_unsaved(QWidget* parent, const QString& error);

// Whether to remove the camera of that name from the list; "Cancel" is the
// default.
bool ask_remove_camera(QWidget* parent, const QString& name);

// The port of the ONVIF device of the camera of that name (80 offered);
// nothing when the user cancels.
std::optional<int> ask_onvif_port(QWidget* parent, const QString& name);

// The name to save a camera's position under; an empty text when cancelled.
QString ask_preset_name(QWidget* parent, const QString& name);

void show_about_box(QWidget* parent);
