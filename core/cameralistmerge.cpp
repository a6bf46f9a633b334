#include "core/cameralistmerge.h"

#include <algorithm>
#include <optional>

namespace
{

// The first of `list` not yet taken that is the same camera as `record`.
std::optional<std::size_t> find_same(const std::vector<CameraConfig>& list,
                                     const std::vector<bool>& taken, const CameraConfig& identity)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!taken[i] && camera_identity(list[i]) == identity)
            return i;
    return std::nullopt;
}

} // namespace

CameraConfig camera_identity(const CameraConfig& record)
{
    CameraConfig identity = record;
    if (identity.is_object()) {
        identity.erase("password");
        identity.erase("url");
    }
    return identity;
}

std::vector<CameraConfig> merge_camera_lists(const std::vector<CameraConfig>& base,
                                             const std::vector<CameraConfig>& ours,
                                             const std::vector<CameraConfig>& theirs)
{
    // Which of ours were in the base (kept), and which of the base we still
    // have; the rest of ours we added or edited, the rest of the base we
    // removed or edited.
    std::vector<bool> base_kept(base.size(), false);
    std::vector<bool> ours_old(ours.size(), false);
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (const auto b = find_same(base, base_kept, camera_identity(ours[i]))) {
            base_kept[*b] = true;
            ours_old[i] = true;
        }

    // Theirs, without what we removed; an edit of ours takes the place of
    // the record it replaced (the base record at the same position).
    std::vector<std::optional<CameraConfig>> result(theirs.begin(), theirs.end());
    std::vector<bool> their_taken(theirs.size(), false);
    std::vector<std::size_t> removed_at; // positions in result of base records we dropped
    std::vector<std::size_t> removed_base;
    for (std::size_t b = 0; b < base.size(); ++b) {
        if (base_kept[b])
            continue;
        if (const auto t = find_same(theirs, their_taken, camera_identity(base[b]))) {
            their_taken[*t] = true;
            result[*t].reset();
            removed_at.push_back(*t);
            removed_base.push_back(b);
        }
    }
    std::vector<CameraConfig> appended;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (ours_old[i])
            continue;
        // An edit: the base record at this position was dropped by us.
        const auto edited = std::find(removed_base.begin(), removed_base.end(), i);
        if (edited != removed_base.end()) {
            result[removed_at[std::size_t(edited - removed_base.begin())]] = ours[i];
            continue;
        }
        appended.push_back(ours[i]);
    }

    // Their records that are cameras we have keep our copy (its password).
    std::vector<bool> ours_taken(ours.size(), false);
    for (std::size_t i = 0; i < ours.size(); ++i)
        ours_taken[i] = !ours_old[i];
    std::vector<CameraConfig> merged;
    for (std::size_t t = 0; t < result.size(); ++t) {
        if (!result[t])
            continue;
        if (!their_taken[t]) {
            if (const auto o = find_same(ours, ours_taken, camera_identity(*result[t]))) {
                ours_taken[*o] = true;
                merged.push_back(ours[*o]);
                continue;
            }
        }
        merged.push_back(*result[t]);
    }
    merged.insert(merged.end(), appended.begin(), appended.end());
    return merged;
}
