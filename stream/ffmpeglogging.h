#pragma once

#include <string>

// Keeps FFmpeg from printing stream URLs with their credentials: its lines go
// through a filter that strips them, and only errors are printed. Safe to
// call more than once; the first call does the work.
void quiet_ffmpeg_logging();

// FFmpeg's last error line logged by the calling thread since
// clear_logged_error() (credentials removed). A stream is opened and read in
// its worker's thread, so this is that stream's own line.
void clear_logged_error();
std::string last_logged_error();
