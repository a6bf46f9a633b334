/*
 * Maps FFmpeg error codes to failure kinds, and the kinds to the text shown for them. An error
 * code decides first; the log line is searched only for codes that the switch does not list, and
 * what still matches nothing becomes Other.
 */
#include "rtsp/openfailure.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

OpenFailure classify_open_error(int averror, const std::string& logged)
{
    // AVERROR() and the AVERROR_ tags are constants, which lets them serve as case labels.
    switch (averror) {
    case AVERROR(ECONNREFUSED):
        return OpenFailure::Refused;
    case AVERROR(ETIMEDOUT):
    case AVERROR_EXIT: // the attempt's deadline interrupted it
        return OpenFailure::TimedOut;
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
        return OpenFailure::Unreachable;
    case AVERROR_HTTP_UNAUTHORIZED:
    case AVERROR_HTTP_FORBIDDEN:
        return OpenFailure::Unauthorized;
    case AVERROR_HTTP_NOT_FOUND:
        return OpenFailure::NotFound;
    case AVERROR_DECODER_NOT_FOUND:
        return OpenFailure::NoDecoder;
    default:
        break;
    }
    // The library reports a failed lookup as a plain I/O error; its log line
    // is the only place that tells.
    if (logged.find("Failed to resolve hostname") != std::string::npos)
        return OpenFailure::UnknownHost;
    return OpenFailure::Other;
}

std::string open_failure_text(OpenFailure failure, const std::string& codec)
{
    // Other leaves the switch for the general text at the end, while None gives an empty string.
    switch (failure) {
    case OpenFailure::None:
        return {};
    case OpenFailure::Refused:
        return "Connection refused";
    case OpenFailure::TimedOut:
        return "Timeout opening camera";
    case OpenFailure::UnknownHost:
        return "Unknown host";
    case OpenFailure::Unreachable:
        return "Host unreachable";
    case OpenFailure::Unauthorized:
        return "Wrong user or password";
    case OpenFailure::NotFound:
        return "No such stream path";
    case OpenFailure::NoDecoder:
        // Without a codec name the text leaves out the brackets; with "hevc" it ends in "codec
        // (hevc)".
        return codec.empty() ? "Cannot decode the stream"
                             : "Cannot decode the stream's codec (" + codec + ")";
    case OpenFailure::NoSound:
        return "This camera sends no sound";
    case OpenFailure::Other:
        break;
    }
    return "Failed to open camera";
}
