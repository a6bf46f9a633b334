#pragma once

#include "sound/soundpacer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// The program's one stream of the desktop's sound server (PulseAudio, or
// PipeWire through its PulseAudio service), named and iconned as the
// program so that the desktop's mixer shows it, and its own mute and volume
// stay the desktop's. It plays whatever its pacer holds, at SOUND_RATE in
// stereo; a pull from the server's own thread asks the pacer for what is to
// be heard at the moment the samples will reach the loudspeaker. A server
// is never started on the program's behalf: without one, or when it goes
// away, the problem is told once (from the server's thread) and the output
// stays silent until made anew.
class SoundOutput
{
public:
    using Problem = std::function<void(const std::string& text)>;
    // What the server is asked to hold: little, so that sound is heard soon
    // after it came; the pacer keeps it steady.
    static constexpr std::chrono::milliseconds TARGET_LATENCY{60};

    struct Identity {
        std::string name;      // "Velmora"
        std::string icon_name; // "velmora"
        std::string stream;    // the stream's name in the mixer: the camera heard
    };

    SoundOutput(Identity identity, Problem on_problem);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Connects to the server and opens the stream (both in the background);
    // false when not even that could begin, the reason told through the
    // problem callback.
    bool start();
    bool failed() const { return _failed; }
    // True once the stream plays.
    bool playing() const { return _playing; }
    // The program's own volume, 0 to 1, applied to the samples; the
    // desktop's volume of the stream is left to the desktop.
    void set_volume(float volume) { _volume = volume; }
    float volume() const { return _volume; }
    // The name the mixer shows for the stream.
    void set_stream_name(const std::string& name);
    SoundPacer& pacer() { return _pacer; }
    // How long a sample written now takes to be heard: what the server
    // holds and its device's latency. TARGET_LATENCY until it tells.
    std::chrono::nanoseconds latency() const { return std::chrono::nanoseconds(_latency_ns); }

private:
    static void context_changed(pa_context* context, void* self);
    static void stream_changed(pa_stream* stream, void* self);
    static void write_wanted(pa_stream* stream, std::size_t bytes, void* self);
    void open_stream();
    void fail(const std::string& text);

    Identity _identity;
    Problem _on_problem;
    SoundPacer _pacer;
    pa_threaded_mainloop* _loop = nullptr;
    pa_context* _context = nullptr;
    pa_stream* _stream = nullptr;
    std::atomic<bool> _failed{false};
    std::atomic<bool> _playing{false};
    std::atomic<float> _volume{1.0f};
    std::atomic<std::int64_t> _latency_ns{0};
};
