#pragma once

#include <cstddef>
#include <cstdint>

// Reads fields of up to 32 bits, most significant bit first, from bytes it
// does not own. Reading past the end gives zeros and sets `overrun`.
class BitReader
{
public:
    BitReader(const std::uint8_t* data, std::size_t size) : _data(data), _bits(size * 8) {}

    std::uint32_t read(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value <<= 1;
            if (_at >= _bits) {
                overrun = true;
                continue;
            }
            value |= (_data[_at / 8] >> (7 - _at % 8)) & 1u;
            ++_at;
        }
        return value;
    }
    std::size_t position() const { return _at; }
    std::size_t left() const { return _at < _bits ? _bits - _at : 0; }
    bool overrun = false;

private:
    const std::uint8_t* _data;
    std::size_t _bits;
    std::size_t _at = 0;
};
