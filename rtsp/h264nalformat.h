/*
 * Gives the shared NAL handling H.264's one-byte header and its type numbers, so that the same
 * questions can be asked of either codec.
 */
#pragma once

#include "rtsp/nalformat.h"

// H.264 over RTP (RFC 6184): STAP-A aggregates, FU-A fragments, IDR slices
// are key pictures.
class H264NalFormat : public NalFormat
{
public:
    std::size_t header_size() const override { return 1; }
    // The type is the low five bits: 0x65 gives 5, an IDR slice.
    int type_of(const std::uint8_t* header) const override { return header[0] & 0x1f; }
    bool aggregates(int type) const override { return type == STAP_A; }
    bool fragments(int type) const override { return type == FU_A; }
    void rebuild_header(const std::uint8_t* payload, std::uint8_t fu,
                        std::vector<std::uint8_t>& out) const override;
    Slice slice_of(int type) const override;

private:
    static constexpr int STAP_A = 24;
    static constexpr int FU_A = 28;
};
