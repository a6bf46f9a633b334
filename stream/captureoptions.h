#pragma once

// Process-wide options of the capture library's FFmpeg back end: RTSP over
// TCP first, with the other transports after it for a camera that refuses
// TCP, and a short stream analysis at open (0.2 s rather than FFmpeg's 5 s
// ceiling), which cuts the time to the first picture; and the library's own
// work on one thread (its caller's). A value the user has
// set in OPENCV_FFMPEG_CAPTURE_OPTIONS is left as it is. Called once, before
// any capture exists: the variable is never changed while openers read it.
void apply_capture_options();

inline constexpr const char* CAPTURE_OPTIONS = "rtsp_flags;prefer_tcp|analyzeduration;200000";
