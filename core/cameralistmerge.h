#pragma once

#include "core/cameraconfig.h"

#include <vector>

// What makes two records the same camera for a merge: the record without its
// "password" and "url" (the list file holds neither in full).
CameraConfig camera_identity(const CameraConfig& record);

// Joins a change made to the list file from outside (`theirs`: a hand edit, a
// restored backup, a sync tool) with the program's own changes since it last
// read or wrote the file (`base` then, `ours` now). The result starts from
// theirs: what we removed goes, a camera we edited takes its new form in the
// place it has there, and the cameras we added follow at the end. Records are
// taken from ours where they are the same camera, so that they keep their
// passwords; theirs come as the file has them.
std::vector<CameraConfig> merge_camera_lists(const std::vector<CameraConfig>& base,
                                             const std::vector<CameraConfig>& ours,
                                             const std::vector<CameraConfig>& theirs);
