#pragma once

#include <QString>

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

void show_about_box(QWidget* parent);
