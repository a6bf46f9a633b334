#pragma once

#include "stream/frame.h"

#include <QDateTime>
#include <QString>

// "camera_{camera}_{YYYYmmdd_HHMMSS}.png" for the local time `when`;
// `camera` is the camera's name or address, its characters that a file name
// cannot hold ("/", control characters) replaced by "_".
QString snapshot_file_name(const QString& camera, const QDateTime& when);

// Where a snapshot is offered to go first: the desktop's Pictures folder,
// or the home folder where there is none.
QString snapshot_folder();

// Writes the frame as stored (blue-green-red) in the format that the path's
// extension names. Returns an empty text on success, otherwise the reason.
QString write_snapshot(const Frame& frame, const QString& path);
