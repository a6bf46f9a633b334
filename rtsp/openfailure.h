#pragma once

#include <string>

// Why a stream could not be opened, as far as the network and the camera's
// answers tell.
enum class OpenFailure {
    None,
    Refused,      // nothing listens at the port
    TimedOut,     // connected, or trying to, and no answer before the deadline
    UnknownHost,  // the name does not resolve
    Unreachable,  // no route to the address
    Unauthorized, // the camera refused the user and password (401, 403)
    NotFound,     // no stream at that path (404)
    NoDecoder,    // the stream's codec cannot be decoded here
    NoSound,      // the camera's stream carries no sound
    Other,
};

// Names the failure behind an FFmpeg error code; `logged` is the library's
// last error line of the same attempt (a failed name lookup is told only
// there).
OpenFailure classify_open_error(int averror, const std::string& logged);

// What the user reads for a failure: in the view, the status bar and the
// error box. `codec` names the codec of a NoDecoder failure.
std::string open_failure_text(OpenFailure failure, const std::string& codec = {});
