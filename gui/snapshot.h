#pragma once

#include "stream/frame.h"

#include <QDateTime>
#include <QString>

// "camera_{ip}_{YYYYmmdd_HHMMSS}.png" for the local time `when`.
QString snapshot_file_name(const QString& ip, const QDateTime& when);

// Writes the frame as stored (blue-green-red) in the format that the path's
// extension names. Returns an empty text on success, otherwise the reason.
QString write_snapshot(const Frame& frame, const QString& path);
