#pragma once

// Process-wide options of the capture library's FFmpeg back end: RTSP over
// TCP, and a short stream analysis at open (0.2 s rather than FFmpeg's 5 s
// ceiling), which cuts the time to the first picture. A value the user has
// set in OPENCV_FFMPEG_CAPTURE_OPTIONS is left as it is. The back end choice
// stays the library's own.
void apply_capture_options();

inline constexpr const char* CAPTURE_OPTIONS = "rtsp_transport;tcp|analyzeduration;200000";
