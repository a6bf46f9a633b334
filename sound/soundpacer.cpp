/*
 * Queues timed chunks of sound and cuts or pads them to keep to their due times. add() appends at
 * the back; fill() works from the front, comparing when the next frame would be heard with when it
 * is due, then drops, waits or plays. Methods that touch the queue from outside take the lock,
 * while next_due() and drop_frames() rely on their caller holding it. _held_frames matches the
 * unused frames of all chunks, and a used-up chunk leaves at once, so the front one has something
 * left.
 */
#include "sound/soundpacer.h"

#include <algorithm>
#include <cstring>

SoundPacer::SoundPacer(int rate, int channels) : _rate(rate), _channels(channels) {}

// Rounds up, so that a span above zero gives at least one frame and a correction in fill() moves
// on. At 48000 frames a second, 4 ms gives 192. The 128-bit product keeps long spans from
// overflowing.
std::size_t SoundPacer::frames_of(Clock::duration span) const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(span).count();
    return ns <= 0 ? 0 : std::size_t((__int128(ns) * _rate + 999999999) / 1000000000);
}

void SoundPacer::add(std::vector<float> samples, Clock::time_point due)
{
    const std::size_t frames = samples.size() / std::size_t(_channels);
    if (frames == 0)
        return;
    std::lock_guard<std::mutex> guard(_lock);
    // Cuts off an incomplete last frame, since all later arithmetic counts whole frames.
    samples.resize(frames * std::size_t(_channels));
    _chunks.push_back({std::move(samples), due, 0});
    _held_frames += frames;
    // A camera far ahead of its clock holds no more than this; the oldest
    // sound goes first.
    const std::size_t most = frames_of(HELD_MAX);
    if (_held_frames > most)
        drop_frames(_held_frames - most);
}

void SoundPacer::clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    _chunks.clear();
    _held_frames = 0;
    // Otherwise a repeat in fill() could bring back sound from before the clear.
    _last.clear();
}

SoundPacer::Clock::duration SoundPacer::held() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return std::chrono::nanoseconds(std::int64_t(_held_frames) * 1000000000 / _rate);
}

SoundPacer::Counts SoundPacer::counts() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _counts;
}

SoundPacer::Clock::time_point SoundPacer::next_due() const
{
    // The queue must not be empty here. With 480 frames used at 48000 a second, the result is 10
    // ms after the chunk's due time.
    const Chunk& chunk = _chunks.front();
    return chunk.due + std::chrono::nanoseconds(std::int64_t(chunk.used) * 1000000000 / _rate);
}

void SoundPacer::drop_frames(std::size_t frames)
{
    // fill() may ask for more than is held, so only what really goes is counted.
    _counts.dropped += std::int64_t(std::min(frames, _held_frames));
    while (frames > 0 && !_chunks.empty()) {
        Chunk& chunk = _chunks.front();
        const std::size_t left = chunk.samples.size() / std::size_t(_channels) - chunk.used;
        const std::size_t taken = std::min(left, frames);
        chunk.used += taken;
        frames -= taken;
        _held_frames -= taken;
        if (chunk.used * std::size_t(_channels) >= chunk.samples.size())
            _chunks.pop_front();
    }
}

void SoundPacer::fill(float* out, std::size_t frames, Clock::time_point heard, float volume)
{
    std::lock_guard<std::mutex> guard(_lock);
    const std::size_t channels = std::size_t(_channels);
    const std::size_t step = std::max<std::size_t>(1, frames_of(STEP));
    std::size_t at = 0;
    auto silence = [&](std::size_t count) {
        std::memset(out + at * channels, 0, count * channels * sizeof(float));
        at += count;
    };
    while (at < frames) {
        if (_chunks.empty()) {
            silence(frames - at);
            break;
        }
        const auto when = heard + std::chrono::nanoseconds(std::int64_t(at) * 1000000000 / _rate);
        const Clock::duration late = when - next_due();
        // 200 ms late at 48000 a second drops 9600 frames, across chunks if need be. The next pass
        // measures again, as the queue may now be empty or its front chunk due at another time.
        if (late > JUMP) {
            drop_frames(frames_of(late));
            continue;
        }
        if (late > TOLERANCE) {
            drop_frames(std::min(step, frames_of(late)));
            continue;
        }
        if (-late > TOLERANCE) {
            // Early: silence until it is due, or, close to it, the last few
            // milliseconds again, which the ear does not notice.
            const std::size_t count = std::min(frames - at, -late > JUMP ? frames_of(-late) : step);
            const std::size_t repeat = std::min(count, _last.size() / channels);
            if (-late <= JUMP && repeat > 0) {
                // These samples were scaled by the volume when first played, so they are copied as
                // they are. When fewer are kept than wanted, silence fills the rest.
                std::memcpy(out + at * channels, _last.data() + _last.size() - repeat * channels,
                            repeat * channels * sizeof(float));
                at += repeat;
                silence(count - repeat);
            } else {
                silence(count);
            }
            _counts.waited += std::int64_t(count);
            continue;
        }
        Chunk& chunk = _chunks.front();
        const std::size_t left = chunk.samples.size() / channels - chunk.used;
        const std::size_t count = std::min(left, frames - at);
        const float* from = chunk.samples.data() + chunk.used * channels;
        for (std::size_t i = 0; i < count * channels; ++i)
            out[at * channels + i] = from[i] * volume;
        // The last frames played, for a repeat.
        const std::size_t kept = std::min(count, step);
        // Taken from the output, not the chunk, as the chunk may be removed below.
        _last.assign(out + (at + count - kept) * channels, out + (at + count) * channels);
        at += count;
        chunk.used += count;
        _held_frames -= count;
        _counts.played += std::int64_t(count);
        if (chunk.used * channels >= chunk.samples.size())
            _chunks.pop_front();
    }
}
