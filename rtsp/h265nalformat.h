#pragma once

#include "rtsp/nalformat.h"

// H.265 over RTP (RFC 7798): AP aggregates, FU fragments, IRAP pictures
// (BLA, IDR, CRA) are key pictures.
class H265NalFormat : public NalFormat
{
public:
    std::size_t header_size() const override { return 2; }
    int type_of(const std::uint8_t* header) const override { return (header[0] >> 1) & 0x3f; }
    bool aggregates(int type) const override { return type == AP; }
    bool fragments(int type) const override { return type == FU; }
    void rebuild_header(const std::uint8_t* payload, std::uint8_t fu,
                        std::vector<std::uint8_t>& out) const override;
    Slice slice_of(int type) const override;

private:
    static constexpr int AP = 48;
    static constexpr int FU = 49;
};
