#pragma once

#include "core/cameraconfig.h"

#include <string>
#include <vector>

// One stream a camera offers: an entry of the record's "streams", or its
// main "stream_path". A size of 0 is not known.
struct StreamOption {
    std::string path;
    std::string label;
    int width = 0;
    int height = 0;

    bool size_known() const { return width > 0 && height > 0; }
};

// "grid_stream"'s value for the choice by the view's size.
inline constexpr const char* AUTOMATIC_STREAM = "auto";

// Whether two stream paths name the same stream: the URL rule drops one
// leading slash, so "/sub" and "sub" are one.
bool same_stream_path(const std::string& a, const std::string& b);

// The record's streams, as "streams" lists them (entries without a path
// left out); the main "stream_path" among them, added first when the list
// does not hold it. Empty when the record has no "streams".
std::vector<StreamOption> stream_options(const CameraConfig& record);

// "grid_stream" when it is the path of one stream, or "auto" (the default,
// also for a value that is not a text).
std::string grid_stream_choice(const CameraConfig& record);

// The stream a view plays whose whole picture stands `width` x `height`
// device pixels on the screen (a fitted picture: at most the view's size).
// "auto": the smallest stream of a known size that shows that without being
// enlarged, or the largest when none does; the main stream counts as the
// largest while its size is unknown. A chosen path: that stream, unless its
// known size is too small for the view (or it is no stream of the record),
// then the main stream. The main
// "stream_path" for a record without "streams".
std::string stream_for_view(const CameraConfig& record, int width, int height);

// How large a stream's picture is, for telling a switch up from a switch
// down: its pixel count; the main stream's while unknown is taken as the
// largest, any other unknown one as the smallest.
long long stream_rank(const CameraConfig& record, const std::string& path);
