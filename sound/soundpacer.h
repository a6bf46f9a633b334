#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Holds the decoded sound of the camera being heard until it is due, and
// hands it to the sound server so that each sample is heard when it was
// meant to be: in step with the camera's pictures, whatever the network's
// jitter and the drift between the camera's clock and the desktop's. What
// comes too late is dropped, what is early waits (the output plays silence
// meanwhile); small errors are left alone, and past TOLERANCE they are taken
// back a little at a time, so the delay never grows and corrections stay
// inaudible. Chunks are added from the thread that decodes and taken from
// the sound server's, under a lock of its own.
class SoundPacer
{
public:
    using Clock = std::chrono::steady_clock;
    // Errors this small are not corrected.
    static constexpr std::chrono::milliseconds TOLERANCE{15};
    // Past this the pacer jumps to the right place at once (a start, a
    // stall), rather than catching up slowly.
    static constexpr std::chrono::milliseconds JUMP{120};
    // The most one fill corrects: a few milliseconds of sound dropped or
    // repeated.
    static constexpr std::chrono::milliseconds STEP{4};
    // The most sound that waits; more is a camera far ahead of its clock.
    static constexpr std::chrono::milliseconds HELD_MAX{2000};

    // `rate` samples a second of `channels` interleaved floats.
    SoundPacer(int rate, int channels);

    // Samples whose first is due to be heard at `due`.
    void add(std::vector<float> samples, Clock::time_point due);
    // Fills `frames` frames of `out` with what is to be heard from `heard`
    // on, scaled by `volume` (0 to 1); silence where there is none.
    void fill(float* out, std::size_t frames, Clock::time_point heard, float volume);
    // Drops everything held (the camera heard changed, or stopped).
    void clear();
    // How much sound waits, in time.
    Clock::duration held() const;

    // What the corrections did since the start, for tests and figures.
    struct Counts {
        std::int64_t played = 0;  // frames of sound played
        std::int64_t dropped = 0; // frames dropped as late
        std::int64_t waited = 0;  // frames of silence or repeats while early
    };
    Counts counts() const;

private:
    struct Chunk {
        std::vector<float> samples;
        Clock::time_point due;
        std::size_t used = 0; // frames already played or dropped
    };
    // When the next frame of the held sound is due; the lock is held.
    Clock::time_point next_due() const;
    std::size_t frames_of(Clock::duration span) const;
    void drop_frames(std::size_t frames);

    const int _rate;
    const int _channels;
    mutable std::mutex _lock;
    std::deque<Chunk> _chunks;
    std::size_t _held_frames = 0;
    std::vector<float> _last; // the last frames played, to repeat
    Counts _counts;
};
