#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The first audio stream of a session description: its payload as RTP
// names it, and where to set it up. Absent (no payload type) when the
// description has none.
struct AudioTrack {
    std::string codec_name; // as the description names it ("PCMA", "MPEG4-GENERIC")
    int payload_type = -1;
    int clock_rate = 0; // of its RTP clock, samples per second
    int channels = 1;
    std::string control; // as written
    std::string fmtp;    // its format parameters, as written (AAC's configuration)

    bool present() const { return payload_type >= 0; }
    // The codec as the user reads it: "PCMA", "AAC", "G.726".
    std::string codec_label() const;
    // What the user is told: "PCMA 8 kHz mono", "AAC 44.1 kHz stereo".
    std::string facts_text() const;
};

// The parts of an RTSP server's session description (SDP) that the program
// plays itself: an H.264 or H.265 stream, where to set it up and the
// parameter sets it announces; and the first audio stream.
struct SessionDescription {
    enum class Codec { None, H264, H265, Other };

    Codec codec = Codec::None; // of the first video stream; None when there is none
    std::string codec_name;    // as the description names it ("H264", "JPEG")
    int payload_type = -1;
    std::string control;         // the stream's control address, as written
    std::string session_control; // the session's, as written; may be empty
    // The announced parameter sets (VPS, SPS, PPS), each after a start code:
    // the decoder's configuration before the first key frame arrives.
    std::vector<std::uint8_t> parameter_sets;
    AudioTrack audio;

    static SessionDescription parse(const std::string& text);
};

// The "name=value" pairs of a format's parameters (an fmtp line after its
// payload type), names in lower case; base64 values may end in "=", so only
// the first "=" of a pair splits it.
std::map<std::string, std::string> format_parameters(const std::string& fmtp);

// Where a control attribute points, from the address the description came
// from (its Content-Base); an absolute control stands for itself.
std::string resolve_control(const std::string& base, const std::string& control);
