#include "rtsp/sessiondescription.h"

#include <algorithm>
#include <cctype>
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
        std::vector<std::uint8_t> nal(AV_BASE64_DECODE_SIZE(item.size()));
        const int size = av_base64_decode(nal.data(), item.c_str(), int(nal.size()));
        if (size <= 0)
            continue;
        static constexpr std::uint8_t start_code[] = {0, 0, 0, 1};
        out.insert(out.end(), std::begin(start_code), std::end(start_code));
        out.insert(out.end(), nal.begin(), nal.begin() + size);
    }
}

} // namespace

SessionDescription SessionDescription::parse(const std::string& text)
{
    SessionDescription description;
    std::stringstream lines(text);
    std::string line;
    enum class Section { Session, Video, Other } section = Section::Session;
    bool found = false; // the first video section is the one played
    std::string fmtp;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.rfind("m=", 0) == 0) {
            const bool video = line.rfind("m=video ", 0) == 0 && !found;
            section = video ? Section::Video : Section::Other;
            if (video) {
                found = true;
                std::stringstream fields(line.substr(2));
                std::string media, port, protocol;
                fields >> media >> port >> protocol >> description.payload_type;
                if (!fields)
                    description.payload_type = -1;
            }
            continue;
        }
        if (line.rfind("a=control:", 0) == 0) {
            const std::string control = trimmed(line.substr(10));
            if (section == Section::Session)
                description.session_control = control;
            else if (section == Section::Video)
                description.control = control;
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
    if (!found)
        return description;

    const std::string name = lower(description.codec_name);
    description.codec = name == "h264"                     ? Codec::H264
                        : name == "h265" || name == "hevc" ? Codec::H265
                                                           : Codec::Other;
    // The parameters are "name=value" pairs separated by semicolons; base64
    // values may end in "=", so only the first "=" splits.
    std::string vps, sps, pps, sets;
    std::stringstream parameters(fmtp);
    std::string parameter;
    while (std::getline(parameters, parameter, ';')) {
        const auto equals = parameter.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = lower(trimmed(parameter.substr(0, equals)));
        const std::string value = trimmed(parameter.substr(equals + 1));
        if (key == "sprop-parameter-sets")
            sets = value;
        else if (key == "sprop-vps")
            vps = value;
        else if (key == "sprop-sps")
            sps = value;
        else if (key == "sprop-pps")
            pps = value;
    }
    if (description.codec == Codec::H264) {
        add_parameter_sets(sets, description.parameter_sets);
    } else if (description.codec == Codec::H265) {
        add_parameter_sets(vps, description.parameter_sets);
        add_parameter_sets(sps, description.parameter_sets);
        add_parameter_sets(pps, description.parameter_sets);
    }
    return description;
}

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
