#include "rtsp/h264nalformat.h"

void H264NalFormat::rebuild_header(const std::uint8_t* payload, std::uint8_t fu,
                                   std::vector<std::uint8_t>& out) const
{
    // The indicator's F and NRI bits, the fragment header's type.
    out.push_back(std::uint8_t((payload[0] & 0xe0) | (fu & 0x1f)));
}

NalFormat::Slice H264NalFormat::slice_of(int type) const
{
    if (type < 1 || type > 5)
        return Slice::None;
    return type == 5 ? Slice::Key : Slice::Other; // IDR or not
}
