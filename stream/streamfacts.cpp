/*
 * Turns a stream's facts into one readable line and measures picture and bit rates over a sliding
 * window. Each added picture is queued with its arrival time, and those too old for the window
 * ending at that arrival are dropped. The rate queries change nothing: they skip pictures that
 * have aged since, and both rest on the same covered span. Nothing here locks, so StreamThread
 * guards adding and asking with one mutex.
 */
#include "stream/streamfacts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

std::string describe_stream(const StreamFacts& facts)
{
    if (!facts.playing)
        return "Not playing";
    std::string line;
    auto part = [&line](const std::string& text) {
        if (text.empty())
            return;
        if (!line.empty())
            line += ", ";
        line += text;
    };
    std::string codec = facts.codec;
    std::transform(codec.begin(), codec.end(), codec.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // With no codec name the size stands alone, without a leading space.
    if (facts.width > 0 && facts.height > 0)
        codec += (codec.empty() ? "" : " ") + std::to_string(facts.width) + "x" +
                 std::to_string(facts.height);
    part(codec);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f fps", facts.frames_per_second);
    part(rate);
    if (facts.kilobits_per_second > 0)
        part(std::to_string(std::lround(facts.kilobits_per_second)) + " kbit/s");
    part(facts.transport);
    part(std::to_string(facts.dropped) + " dropped");
    return line;
}

void StreamRates::add(Clock::time_point at, std::int64_t bytes, long long stream_us)
{
    _pictures.push_back({at, bytes, stream_us});
    forget_before(at - WINDOW);
}

void StreamRates::forget_before(Clock::time_point start)
{
    // Stopping at the first recent picture relies on arrival times never decreasing.
    while (!_pictures.empty() && _pictures.front().at < start)
        _pictures.pop_front();
}

double StreamRates::seconds_covered(Clock::time_point now) const
{
    const auto start = now - WINDOW;
    const auto first = std::find_if(_pictures.begin(), _pictures.end(),
                                    [start](const Picture& p) { return p.at >= start; });
    // A lone picture spans no time, so no rate can be had from it.
    if (first == _pictures.end() || std::next(first) == _pictures.end())
        return 0;
    // The span ends at the last arrival, not at `now`, so a pause in delivery does not by itself
    // lower the rates.
    return std::chrono::duration<double>(_pictures.back().at - first->at).count();
}

double StreamRates::frames_per_second(Clock::time_point now) const
{
    const double seconds = seconds_covered(now);
    if (seconds <= 0)
        return 0;
    const auto start = now - WINDOW;
    std::int64_t in_window = 0;
    long long earliest = 0;
    long long latest = 0;
    bool timed = true;
    for (const Picture& p : _pictures) {
        if (p.at < start)
            continue;
        // One picture without a stream time sends the whole window back to arrival times.
        timed = timed && p.stream_us >= 0;
        // Minimum and maximum, since stream times need not rise in arrival order.
        earliest = in_window == 0 ? p.stream_us : std::min(earliest, p.stream_us);
        latest = in_window == 0 ? p.stream_us : std::max(latest, p.stream_us);
        ++in_window;
    }
    // n pictures span n - 1 intervals. The stream's clock is believed where
    // its span is one the window can hold (not reset or jumping).
    const double stream_seconds = double(latest - earliest) / 1e6;
    // 51 pictures spanning 2 s of stream time but arriving within 1.6 s give 50 / 2 = 25, not
    // 31.25.
    if (timed && stream_seconds > 0 &&
        stream_seconds <= 2 * std::chrono::duration<double>(WINDOW).count())
        return double(in_window - 1) / stream_seconds;
    return double(in_window - 1) / seconds;
}

double StreamRates::bits_per_second(Clock::time_point now) const
{
    const double seconds = seconds_covered(now);
    if (seconds <= 0)
        return 0;
    const auto start = now - WINDOW;
    std::int64_t bytes = 0;
    bool first = true;
    for (const Picture& p : _pictures) {
        if (p.at < start)
            continue;
        // The first picture's bytes came before the span began.
        if (!first)
            bytes += p.bytes;
        first = false;
    }
    // Three pictures of 50,000 bytes, one second apart, give 100,000 * 8 / 2 = 400,000.
    return double(bytes) * 8 / seconds;
}
