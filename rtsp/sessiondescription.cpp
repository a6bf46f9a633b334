/*
 * Turns the text of a session description into the facts of one video and one audio track.
 * SessionDescription::parse walks the lines once, and each m= line decides where the attribute
 * lines after it go. The video's fmtp text is held back until the walk is over, because the codec
 * decides which of its parameters carry the parameter sets. AudioTrack words its codec, rate and
 * channels as text, and resolve_control turns a control value into an address.
 */
#include "rtsp/sessiondescription.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

extern "C" {
#include <libavutil/base64.h>
}

namespace
{

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Appends the NAL units of a comma-separated list of base64 texts.
void add_parameter_sets(const std::string& list, std::vector<std::uint8_t>& out)
{
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        item = trimmed(item);
        if (item.empty())
            continue;
        // The buffer has the largest size the text can decode to; `size` is the real count, so
        // only decoded bytes are appended below.
        std::vector<std::uint8_t> nal(AV_BASE64_DECODE_SIZE(item.size()));
        const int size = av_base64_decode(nal.data(), item.c_str(), int(nal.size()));
        if (size <= 0)
            continue;
        // The Annex B start code, which marks where each unit begins once they are joined in one
        // byte string.
        static constexpr std::uint8_t start_code[] = {0, 0, 0, 1};
        out.insert(out.end(), std::begin(start_code), std::end(start_code));
        out.insert(out.end(), nal.begin(), nal.begin() + size);
    }
}

// A count written in a description, held to [0, ceiling]; 0 when it is none.
int count_of(const std::string& text, long ceiling)
{
    // Clamped as a long before the cast, so a huge number becomes the ceiling and does not wrap;
    // text without digits gives 0.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return int(std::clamp(value, 0L, ceiling));
}

// The audio payload types of RFC 3551 that need no rtpmap line.
void take_static_payload(AudioTrack& audio)
{
    struct Static {
        int type;
        const char* name;
        int rate;
        int channels;
    };
    static const Static table[] = {
        {0, "PCMU", 8000, 1},  {3, "GSM", 8000, 1},   {8, "PCMA", 8000, 1},  {9, "G722", 8000, 1},
        {10, "L16", 44100, 2}, {11, "L16", 44100, 1}, {14, "MPA", 90000, 1}, {18, "G729", 8000, 1}};
    for (const Static& known : table)
        if (known.type == audio.payload_type) {
            audio.codec_name = known.name;
            audio.clock_rate = known.rate;
            audio.channels = known.channels;
        }
}

} // namespace

std::string AudioTrack::codec_label() const
{
    // Compared in lower case, since encoding names have no fixed case; a name not listed here is
    // returned in the server's own spelling.
    const std::string name = lower(codec_name);
    return name == "mpeg4-generic" || name == "mp4a-latm" ? "AAC"
           : name == "opus"                               ? "Opus"
           : name.rfind("g726", 0) == 0                   ? "G.726"
           : name == "g722"                               ? "G.722"
           : name == "g729"                               ? "G.729"
                                                          : codec_name;
}

std::string AudioTrack::facts_text() const
{
    std::string text = codec_label();
    if (clock_rate > 0) {
        // 8000 is "8 kHz", 44100 "44.1 kHz", 22050 "22.05 kHz".
        std::string rate = std::to_string(clock_rate / 1000);
        int rest = clock_rate % 1000;
        if (rest) {
            // Adding 1000 keeps the leading zeros: for 22050 the rest 50 becomes "1050", then
            // "050", then "05" without its trailing zero. `rest` is not 0 here, so a digit
            // remains.
            std::string fraction = std::to_string(1000 + rest).substr(1);
            fraction.erase(fraction.find_last_not_of('0') + 1);
            rate += "." + fraction;
        }
        text += " " + rate + " kHz";
    }
    text += channels == 1   ? " mono"
            : channels == 2 ? " stereo"
                            : " " + std::to_string(channels) + " channels";
    return text;
}

SessionDescription SessionDescription::parse(const std::string& text)
{
    SessionDescription description;
    std::stringstream lines(text);
    std::string line;
    enum class Section { Session, Video, Audio, Other } section = Section::Session;
    bool found = false; // the first video section is the one played
    bool found_audio = false;
    std::string fmtp;
    AudioTrack& audio = description.audio;
    while (std::getline(lines, line)) {
        // Takes off the CR that getline leaves of a CRLF ending.
        line = trimmed(line);
        if (line.rfind("m=", 0) == 0) {
            // A further video or audio section counts as Other, so its attributes cannot overwrite
            // those of the first.
            const bool video = line.rfind("m=video ", 0) == 0 && !found;
            const bool first_audio = line.rfind("m=audio ", 0) == 0 && !found_audio;
            section = video ? Section::Video : first_audio ? Section::Audio : Section::Other;
            if (first_audio) {
                found_audio = true;
                // The first format listed is the one the server sends.
                std::stringstream fields(line.substr(2));
                std::string media, port, protocol;
                int type = -1;
                fields >> media >> port >> protocol >> type;
                // An RTP payload type has 7 bits; with an unreadable or larger number the track
                // keeps its initial type.
                if (fields && type >= 0 && type <= 127) {
                    audio.payload_type = type;
                    // Done before the attribute lines are read, so an rtpmap line for the same
                    // type replaces these values.
                    take_static_payload(audio);
                }
            }
            if (video) {
                found = true;
                std::stringstream fields(line.substr(2));
                std::string media, port, protocol;
                // "m=video 0 RTP/AVP 96 97" gives 96, the first format; the others are left
                // unread.
                fields >> media >> port >> protocol >> description.payload_type;
                if (!fields)
                    description.payload_type = -1;
            }
            continue;
        }
        // Control lines carry no payload type, so they are handled before the code that expects
        // one.
        if (line.rfind("a=control:", 0) == 0) {
            const std::string control = trimmed(line.substr(10));
            if (section == Section::Session)
                description.session_control = control;
            else if (section == Section::Video)
                description.control = control;
            else if (section == Section::Audio)
                audio.control = control;
            continue;
        }
        if (section == Section::Audio) {
            // The payload type follows the colon. In a line without a colon npos + 1 is 0 and the
            // whole line is read, which the prefix checks below then drop.
            std::stringstream fields(line.substr(line.find(':') + 1));
            int type = -1;
            fields >> type;
            if (type < 0 || type != audio.payload_type)
                continue;
            if (line.rfind("a=rtpmap:", 0) == 0) {
                // "PCMA/8000", "MPEG4-GENERIC/44100/2"
                std::string encoding;
                fields >> encoding;
                std::stringstream parts(encoding);
                std::string name, rate, channels;
                std::getline(parts, name, '/');
                std::getline(parts, rate, '/');
                std::getline(parts, channels, '/');
                audio.codec_name = name;
                audio.clock_rate = count_of(rate, 1000000);
                // The third part may be left out, as in "PCMA/8000", and then means mono; a
                // written 0 is raised to 1.
                audio.channels = channels.empty() ? 1 : std::max(1, count_of(channels, 255));
            } else if (line.rfind("a=fmtp:", 0) == 0) {
                std::getline(fields, audio.fmtp);
                audio.fmtp = trimmed(audio.fmtp);
            }
            continue;
        }
        if (section != Section::Video)
            continue;
        if (line.rfind("a=rtpmap:", 0) == 0) {
            std::stringstream fields(line.substr(9));
            int type = -1;
            std::string encoding;
            fields >> type >> encoding;
            if (type == description.payload_type)
                description.codec_name = encoding.substr(0, encoding.find('/'));
        } else if (line.rfind("a=fmtp:", 0) == 0) {
            std::stringstream fields(line.substr(7));
            int type = -1;
            fields >> type;
            if (type == description.payload_type)
                std::getline(fields, fmtp);
        }
    }
    // The audio track and session control read so far are still returned.
    if (!found)
        return description;

    const std::string name = lower(description.codec_name);
    description.codec = name == "h264"                     ? Codec::H264
                        : name == "h265" || name == "hevc" ? Codec::H265
                                                           : Codec::Other;
    std::map<std::string, std::string> parameters = format_parameters(fmtp);
    if (description.codec == Codec::H264) {
        // operator[] gives an empty text for a missing parameter, which adds nothing.
        add_parameter_sets(parameters["sprop-parameter-sets"], description.parameter_sets);
    } else if (description.codec == Codec::H265) {
        // In the order VPS, SPS, PPS a set comes before the one that refers to it, however the
        // description lists them.
        add_parameter_sets(parameters["sprop-vps"], description.parameter_sets);
        add_parameter_sets(parameters["sprop-sps"], description.parameter_sets);
        add_parameter_sets(parameters["sprop-pps"], description.parameter_sets);
    }
    return description;
}

std::map<std::string, std::string> format_parameters(const std::string& fmtp)
{
    std::map<std::string, std::string> parameters;
    std::stringstream pairs(fmtp);
    std::string pair;
    while (std::getline(pairs, pair, ';')) {
        // Only the first = divides, so base64 padding stays in the value: "a=bc==" gives "a" and
        // "bc==".
        const auto equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        // Names are put in lower case to match the lookups in parse(); a repeated name keeps its
        // last value.
        parameters[lower(trimmed(pair.substr(0, equals)))] = trimmed(pair.substr(equals + 1));
    }
    return parameters;
}

// Joins by text, not by the rules for relative URLs: a base ending in "/live" with "track1" gives
// "/live/track1", where those rules would drop "live".
std::string resolve_control(const std::string& base, const std::string& control)
{
    if (control.empty() || control == "*")
        return base;
    if (lower(control.substr(0, 7)) == "rtsp://" || lower(control.substr(0, 8)) == "rtsps://")
        return control;
    if (!base.empty() && base.back() == '/')
        return base + control;
    return base + "/" + control;
}
