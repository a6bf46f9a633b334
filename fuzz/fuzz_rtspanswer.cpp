// The RTSP probe's answer test and its lenient UTF-8 decoding.
#include "discovery/rtspprobe.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)rtsp_answer_acknowledges(bytes);
    const std::string text = decode_utf8_dropping_invalid(bytes);
    if (text.size() > bytes.size())
        __builtin_trap();
    return 0;
}
