#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the RTP payload format of one video codec says about its NAL units:
// how their headers read, which payloads aggregate or fragment units, and
// which units begin a picture. The depacketizer does the rest alike for
// every codec.
class NalFormat
{
public:
    enum class Slice { None, Other, Key };

    virtual ~NalFormat() = default;
    // Bytes of a NAL unit header (and of a payload header).
    virtual std::size_t header_size() const = 0;
    // The type in a NAL unit (or payload) header.
    virtual int type_of(const std::uint8_t* header) const = 0;
    virtual bool aggregates(int type) const = 0;
    virtual bool fragments(int type) const = 0;
    // Appends the header of the unit that a fragment carries, rebuilt from
    // the payload header and the fragment's own header `fu`.
    virtual void rebuild_header(const std::uint8_t* payload, std::uint8_t fu,
                                std::vector<std::uint8_t>& out) const = 0;
    // Whether a unit of `type` is a picture's slice, and of which kind.
    virtual Slice slice_of(int type) const = 0;
};
