#pragma once

#include <string>

// Keeps the capture library and its FFmpeg and GStreamer back ends from
// printing stream URLs with their credentials: OpenCV's own log is silenced,
// FFmpeg's lines go through a filter that strips credentials, and the
// variables that switch on their verbose logs are cleared before either back
// end starts. Safe to call more than once; the first call does the work.
void quiet_capture_logging();

// The library's last error line logged by the calling thread since
// clear_logged_error() (credentials removed). A network stream is opened and
// read in its worker's thread, so this is that stream's own line.
void clear_logged_error();
std::string last_logged_error();
