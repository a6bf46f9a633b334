/*
 * Runs a private PulseAudio and listens to what it plays. The constructor points PULSE_SERVER at
 * the new socket, waits until a probe stream opens, then starts two threads: keep_running() feeds
 * silence into the sink, and record() copies the sink's monitor into two buffers. Through _steady,
 * record() tells the constructor that sound arrives in small steps. Tests take copies of the
 * buffers under _lock and measure them with tone_share() and level(). stop() ends the server
 * before it joins the threads, because a broken connection releases a thread blocked in a read or
 * write.
 */
#include "soundserver.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cmath>
#include <cstdlib>

namespace
{

constexpr std::size_t KEPT_SAMPLES = std::size_t(SoundServer::RATE) * 60;
// 300 seconds are 14,400,000 samples, about 58 MB of floats.
constexpr std::size_t ALL_SAMPLES_MAX = std::size_t(SoundServer::RATE) * 300;
constexpr const char* SINK = "velmora_test";
constexpr const char* MONITOR = "velmora_test.monitor";

} // namespace

SoundServer::SoundServer()
{
    // Kept apart from the value, since qgetenv() returns an empty array for an unset variable as
    // well as for an empty one. Both are saved before the first return, because the destructor
    // restores them in every case.
    _had_address = qEnvironmentVariableIsSet("PULSE_SERVER");
    _old_address = qgetenv("PULSE_SERVER");
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder");
        return;
    }
    const QString home = _dir.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), home + QStringLiteral("/state"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    _server.setProcessEnvironment(environment);
    _server.setProcessChannelMode(QProcess::MergedChannels);
    _server.setStandardOutputFile(home + QStringLiteral("/server.log"));
    const QString socket = home + QStringLiteral("/native");
    // Without daemonizing, the server stays this process's child, so _server.state() follows it.
    // The negative idle time keeps it running while no client is connected.
    _server.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--disallow-module-loading"), QStringLiteral("--log-target=stderr"),
         QStringLiteral("--log-level=error"), QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=%1 rate=%2").arg(SINK).arg(RATE),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket)});
    if (!_server.waitForStarted(5000)) {
        _error = QStringLiteral("pulseaudio did not start: ") + _server.errorString();
        return;
    }
    // Ready once its socket takes a client.
    QDeadlineTimer deadline(10000);
    // Must come before the probe: pa_simple_new() is given no server name and so takes the address
    // from the environment, here and in both threads.
    qputenv("PULSE_SERVER", address().toUtf8());
    while (!deadline.hasExpired()) {
        if (_server.state() != QProcess::Running) {
            _error = QStringLiteral("pulseaudio ended at its start");
            return;
        }
        if (QFileInfo::exists(socket)) {
            pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, RATE, 1};
            int error = 0;
            // Recording from the monitor shows that the sink exists as well as that the socket
            // answers. A failed probe is tried again after 50 ms.
            pa_simple* probe = pa_simple_new(nullptr, "velmora-test", PA_STREAM_RECORD, MONITOR,
                                             "probe", &sample_format, nullptr, nullptr, &error);
            if (probe) {
                pa_simple_free(probe);
                _started = true;
                break;
            }
        }
        QThread::msleep(50);
    }
    if (!_started) {
        _error = QStringLiteral("pulseaudio did not answer");
        return;
    }
    // Set before the threads start, as both loops end as soon as they find it false.
    _recording = true;
    _keeper = std::thread([this] { keep_running(); });
    _recorder = std::thread([this] { record(); });
    // Until the sink takes the keeper's small steps, a new stream would wait
    // for the end of the sink's long sleep.
    while (!deadline.hasExpired() && !_steady)
        QThread::msleep(10);
    // The wait above shares the ten seconds with the probe. On failure the threads keep running
    // until stop() ends them.
    if (!_steady) {
        _started = false;
        _error = QStringLiteral("the null sink did not start playing");
    }
}

SoundServer::~SoundServer()
{
    stop();
    if (_had_address)
        qputenv("PULSE_SERVER", _old_address);
    else
        qunsetenv("PULSE_SERVER");
}

QString SoundServer::address() const
{
    return QStringLiteral("unix:") + _dir.path() + QStringLiteral("/native");
}

void SoundServer::stop()
{
    _recording = false;
    if (_server.state() != QProcess::NotRunning) {
        _server.terminate();
        if (!_server.waitForFinished(5000)) {
            _server.kill();
            _server.waitForFinished(3000);
        }
    }
    // The joinable() checks let the destructor call stop() again after a test has done so.
    if (_recorder.joinable())
        _recorder.join();
    if (_keeper.joinable())
        _keeper.join();
}

void SoundServer::keep_running()
{
    pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, RATE, 1};
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    // 20 ms at 48000 Hz are 960 mono floats, 3840 bytes. So short a buffer makes the sink ask for
    // sound often; with prebuf at 0, playing starts without waiting for it to fill.
    buffer.tlength = std::uint32_t(pa_usec_to_bytes(20000, &sample_format));
    buffer.prebuf = 0;
    buffer.minreq = std::uint32_t(-1);
    int error = 0;
    pa_simple* out = pa_simple_new(nullptr, "velmora-test", PA_STREAM_PLAYBACK, SINK, "silence",
                                   &sample_format, nullptr, &buffer, &error);
    if (!out)
        return;
    // 240 samples, 5 ms. The write blocks while the buffer is full, which paces the loop without a
    // sleep.
    const std::vector<float> silence(RATE / 200, 0.0f);
    while (_recording)
        if (pa_simple_write(out, silence.data(), silence.size() * sizeof(float), &error) < 0)
            break;
    pa_simple_free(out);
}

void SoundServer::record()
{
    pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, RATE, 1};
    // Small fragments: the recording follows the sink closely.
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(pa_usec_to_bytes(10000, &sample_format));
    int error = 0;
    pa_simple* in = pa_simple_new(nullptr, "velmora-test", PA_STREAM_RECORD, MONITOR, "recording",
                                  &sample_format, nullptr, &buffer, &error);
    if (!in)
        return;
    // 480 samples, so each read brings 10 ms of sound.
    std::vector<float> chunk(RATE / 100);
    auto last_read = Clock::now();
    int steady_reads = 0;
    while (_recording) {
        if (pa_simple_read(in, chunk.data(), chunk.size() * sizeof(float), &error) < 0)
            break;
        const auto now = Clock::now();
        // Ten reads in a row, each less than 50 ms after the one before, count as steady. One
        // longer gap, such as the sink's long sleep, starts the count again.
        steady_reads = now - last_read < std::chrono::milliseconds(50) ? steady_reads + 1 : 0;
        last_read = now;
        if (steady_reads >= 10)
            _steady = true;
        const pa_usec_t latency = pa_simple_get_latency(in, &error);
        std::lock_guard<std::mutex> guard(_lock);
        _samples.insert(_samples.end(), chunk.begin(), chunk.end());
        // Drops the oldest samples, so this buffer slides along with the sound while _all keeps
        // the beginning.
        while (_samples.size() > KEPT_SAMPLES)
            _samples.pop_front();
        if (_all.size() < ALL_SAMPLES_MAX)
            _all.insert(_all.end(), chunk.begin(), chunk.end());
        // The newest sample was heard this long ago.
        _last_heard = Clock::now() - std::chrono::microseconds(latency);
    }
    pa_simple_free(in);
}

std::vector<float> SoundServer::recent(std::chrono::milliseconds span) const
{
    std::lock_guard<std::mutex> guard(_lock);
    // 200 ms ask for 9600 samples; early in a recording the result is shorter, with no padding.
    const std::size_t count =
        std::min(_samples.size(), std::size_t(span.count()) * std::size_t(RATE) / 1000);
    return std::vector<float>(_samples.end() - std::ptrdiff_t(count), _samples.end());
}

// With 96000 samples, `first` lies 2 seconds before _last_heard. While _all still grows, sample i
// was heard i / RATE seconds after `first`.
std::vector<float> SoundServer::recording(Clock::time_point& first) const
{
    std::lock_guard<std::mutex> guard(_lock);
    // Kept whole from the start (up to its bound): the newest sample was
    // heard at _last_heard.
    first = _last_heard - std::chrono::microseconds(std::int64_t(_all.size()) * 1000000 / RATE);
    return _all;
}

double SoundServer::tone_share(const std::vector<float>& samples, double frequency)
{
    if (samples.size() < 64)
        return 0;
    // Goertzel's filter for the one frequency, against the whole power.
    const double w = 2 * M_PI * frequency / RATE;
    // The filter needs only this factor and its last two values for each sample, so one frequency
    // is measured in a single pass without a full transform.
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (float x : samples) {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(x) * x;
    }
    // Near silence has no meaningful share, and dividing by its tiny total would blow up noise.
    if (total <= 1e-9)
        return 0;
    // For a pure tone the quotient below is 2 * (N^2 A^2 / 4) / (N * N A^2 / 2) = 1, whatever its
    // loudness or length. The cap at 1 takes off small overshoots.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    // A pure tone's Goertzel power is N^2 A^2 / 4, its total N A^2 / 2.
    return std::min(1.0, 2 * power / (double(samples.size()) * total));
}

// A sine of amplitude 0.5 gives about 0.354; an empty input gives 0 instead of a division by zero.
double SoundServer::level(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    double total = 0;
    for (float x : samples)
        total += double(x) * x;
    return std::sqrt(total / double(samples.size()));
}
