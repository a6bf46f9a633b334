#include "rtsp/h265nalformat.h"

void H265NalFormat::rebuild_header(const std::uint8_t* payload, std::uint8_t fu,
                                   std::vector<std::uint8_t>& out) const
{
    // The payload header's F bit and layer, the fragment header's type; then
    // the layer's rest and the temporal id as they stand.
    out.push_back(std::uint8_t((payload[0] & 0x81) | ((fu & 0x3f) << 1)));
    out.push_back(payload[1]);
}

NalFormat::Slice H265NalFormat::slice_of(int type) const
{
    if (type >= 32)
        return Slice::None; // parameter sets, SEI, delimiters, ...
    return type >= 16 && type <= 21 ? Slice::Key : Slice::Other; // IRAP or not
}
