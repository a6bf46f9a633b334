#pragma once

#include <string>

// Undoes percent-encoding ("%XX" for a byte); a "%" not followed by two hex
// digits stands for itself. Header-only and free of Qt, so that the RTSP
// layer reads addresses by the same rule as the camera record.
inline std::string percent_decode(const std::string& text)
{
    auto value = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && value(text[i + 1]) >= 0 &&
            value(text[i + 2]) >= 0) {
            decoded += char(value(text[i + 1]) << 4 | value(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}
