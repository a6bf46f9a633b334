/*
 * Plays sound through the desktop's PulseAudio-compatible server, on a thread that the client
 * library runs. start() begins the connection and returns; the ready context then opens the
 * stream, and the server's requests for data are met from the pacer. The library calls the
 * callbacks on its own thread with the main loop's lock held, so other threads must take that lock
 * before touching the context or stream. Failures from either side end in fail(), which reports
 * the first one only.
 */
#include "sound/soundoutput.h"

#include "sound/soundformat.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

SoundOutput::SoundOutput(Identity identity, Problem on_problem)
    : _identity(std::move(identity)), _on_problem(std::move(on_problem)),
      _pacer(SOUND_RATE, SOUND_CHANNELS),
      _latency_ns(std::chrono::nanoseconds(TARGET_LATENCY).count())
{
}

SoundOutput::~SoundOutput()
{
    if (!_loop)
        return;
    pa_threaded_mainloop_lock(_loop);
    if (_stream) {
        // The callbacks are removed before disconnecting, or the termination that follows would be
        // reported as a problem to an owner that is closing the output.
        pa_stream_set_state_callback(_stream, nullptr, nullptr);
        pa_stream_set_write_callback(_stream, nullptr, nullptr);
        pa_stream_disconnect(_stream);
        pa_stream_unref(_stream);
        _stream = nullptr;
    }
    if (_context) {
        pa_context_set_state_callback(_context, nullptr, nullptr);
        pa_context_disconnect(_context);
        pa_context_unref(_context);
        _context = nullptr;
    }
    // The lock must be released before the stop, which waits for the loop's thread; that thread
    // may need the lock to finish.
    pa_threaded_mainloop_unlock(_loop);
    pa_threaded_mainloop_stop(_loop);
    pa_threaded_mainloop_free(_loop);
}

// True means only that connecting has begun; a server that cannot be reached shows up later
// through the problem handler. The loop's thread starts last, so the set-up before it needs no
// lock. After a failure the destructor releases what was made.
bool SoundOutput::start()
{
    _loop = pa_threaded_mainloop_new();
    if (!_loop) {
        fail("the sound server's client could not start");
        return false;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, _identity.name.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, _identity.icon_name.c_str());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, _identity.icon_name.c_str());
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "video");
    _context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(_loop),
                                            _identity.name.c_str(), properties);
    pa_proplist_free(properties);
    if (!_context) {
        fail("the sound server's client could not start");
        return false;
    }
    pa_context_set_state_callback(_context, &SoundOutput::context_changed, this);
    // Never a server of the program's own: the desktop's, or none.
    if (pa_context_connect(_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(pa_strerror(pa_context_errno(_context)));
        return false;
    }
    if (pa_threaded_mainloop_start(_loop) < 0) {
        fail("the sound server's client could not start");
        return false;
    }
    return true;
}

void SoundOutput::fail(const std::string& text)
{
    // The exchange lets one caller through, whether the failure comes from start() or the loop's
    // thread. One broken connection can fail both stream and context, and the user hears of it
    // once.
    if (_failed.exchange(true))
        return;
    _playing = false;
    if (_on_problem)
        _on_problem(text);
}

void SoundOutput::set_stream_name(const std::string& name)
{
    // Before start() there is no second thread, so the name is simply kept for open_stream().
    // Afterwards the loop's thread may be reading it, hence the lock.
    if (!_loop) {
        _identity.stream = name;
        return;
    }
    pa_threaded_mainloop_lock(_loop);
    _identity.stream = name;
    if (_stream && pa_stream_get_state(_stream) == PA_STREAM_READY)
        pa_operation_unref(pa_stream_set_name(_stream, name.c_str(), nullptr, nullptr));
    pa_threaded_mainloop_unlock(_loop);
}

void SoundOutput::context_changed(pa_context* context, void* self)
{
    auto* output = static_cast<SoundOutput*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        output->open_stream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        output->fail(pa_strerror(pa_context_errno(context)));
        break;
    default:
        break;
    }
}

// Called from the context's callback, so the lock is already held and taking it here would be
// wrong.
void SoundOutput::open_stream()
{
    const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, SOUND_RATE, SOUND_CHANNELS};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "video");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ICON_NAME, _identity.icon_name.c_str());
    // Without a stream name the program's name is shown.
    const std::string name = _identity.stream.empty() ? _identity.name : _identity.stream;
    _stream =
        pa_stream_new_with_proplist(_context, name.c_str(), &sample_format, nullptr, properties);
    pa_proplist_free(properties);
    if (!_stream) {
        fail(pa_strerror(pa_context_errno(_context)));
        return;
    }
    pa_stream_set_state_callback(_stream, &SoundOutput::stream_changed, this);
    pa_stream_set_write_callback(_stream, &SoundOutput::write_wanted, this);
    // A little held by the server, asked for in small steps.
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(
        std::chrono::duration_cast<std::chrono::microseconds>(TARGET_LATENCY).count(),
        &sample_format));
    // Playing from the first sample, never held for a fuller buffer: the
    // pacer always writes, silence where there is no sound.
    buffer.prebuf = 0;
    // 30000 microseconds are 1440 frames at 48000 a second; at 8 bytes a frame the server asks for
    // at least 11520 bytes at a time.
    buffer.minreq = std::uint32_t(pa_usec_to_bytes(30000, &sample_format));
    buffer.fragsize = std::uint32_t(-1);
    // The two timing flags keep a running latency estimate, which write_wanted reads without
    // asking the server. ADJUST_LATENCY makes the target length cover the device's own buffer as
    // well.
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(_stream, nullptr, &buffer, flags, nullptr, nullptr) < 0)
        fail(pa_strerror(pa_context_errno(_context)));
}

void SoundOutput::stream_changed(pa_stream* stream, void* self)
{
    auto* output = static_cast<SoundOutput*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        output->_playing = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        output->fail(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        break;
    default:
        break;
    }
}

void SoundOutput::write_wanted(pa_stream* stream, std::size_t bytes, void* self)
{
    auto* output = static_cast<SoundOutput*>(self);
    // Heard once what the server holds has played: written now, out then.
    pa_usec_t latency = 0;
    int negative = 0;
    // Microseconds become nanoseconds. Until timing data has arrived the call fails and the last
    // value stands, at first the target latency.
    if (pa_stream_get_latency(stream, &latency, &negative) == 0)
        output->_latency_ns = negative ? 0 : std::int64_t(latency) * 1000;
    auto heard = SoundPacer::Clock::now() + output->latency();
    while (bytes > 0) {
        void* memory = nullptr;
        std::size_t room = bytes;
        if (pa_stream_begin_write(stream, &memory, &room) < 0 || !memory || room == 0)
            return;
        const std::size_t frame_bytes = sizeof(float) * SOUND_CHANNELS;
        // Only whole frames are written, or left and right would change places. Of 1003 bytes,
        // 1000 are used, which is 125 frames; the 3 left over end the loop on its next round.
        room -= room % frame_bytes;
        if (room == 0) {
            // A begun write must be either written or cancelled.
            pa_stream_cancel_write(stream);
            return;
        }
        const std::size_t frames = room / frame_bytes;
        output->_pacer.fill(static_cast<float*>(memory), frames, heard, output->_volume);
        if (pa_stream_write(stream, memory, room, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // The server may offer more room than was asked for; the minimum keeps the unsigned count
        // from wrapping round.
        bytes -= std::min(bytes, room);
        // The next piece is heard after this one: 960 frames move the time on by 20 milliseconds.
        heard += std::chrono::nanoseconds(std::int64_t(frames) * 1000000000 / SOUND_RATE);
    }
}
