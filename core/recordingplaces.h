#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// Where a camera's recordings go, and when a disk is too full for them:
// plain rules, no widgets.
namespace recording_places
{

// `name` made fit for a file or folder name: "/", "\" and control characters
// replaced by "_"; a name of dots alone (or none) becomes `otherwise`.
QString safe_name(const QString& name, const QString& otherwise = QStringLiteral("camera"));

// The default folder of recordings: "Velmora" in the desktop's Videos folder
// (XDG), which may not be made yet.
QString default_folder();

// A camera's own folder under `folder`: its name or address, made safe.
QString camera_folder(const QString& folder, const QString& camera);

// A clip's file name for its start `when` (local time):
// "2026-12-18 14-03-22.mkv".
QString clip_file_name(const QDateTime& when);

// A disk is too full to record on once its free room falls below the
// smaller of 1 GiB and 2 % of its size (so that a small disk can still be
// used, and a large one never fills).
inline constexpr std::int64_t ROOM_KEPT_BYTES = std::int64_t(1) << 30;
inline constexpr double ROOM_KEPT_SHARE = 0.02;
bool too_full(std::int64_t free_bytes, std::int64_t total_bytes);

} // namespace recording_places
