/*
 * Picks which of a camera record's streams a view should play. The record is read into a list of
 * options on each call, and nothing is kept between calls. Paths are compared without one leading
 * slash, so a listed entry and the main path match either way they are written. A fixed choice is
 * looked at first, then the smallest stream that fills the view, then the largest by rank.
 */
#include "core/streamchoice.h"

#include <algorithm>
#include <limits>

namespace
{

std::string without_leading_slash(const std::string& path)
{
    return !path.empty() && path.front() == '/' ? path.substr(1) : path;
}

int size_member(const CameraConfig& stream, const char* key)
{
    const auto it = stream.find(key);
    if (it == stream.end() || !it->is_number_integer())
        return 0;
    const long long value = it->get<long long>();
    // Anything outside 1 to the largest int becomes 0, the mark of an unknown size, so the cast
    // loses nothing.
    return value > 0 && value <= std::numeric_limits<int>::max() ? int(value) : 0;
}

std::string main_path(const CameraConfig& record)
{
    return record_text(record, "stream_path", "");
}

// The result points into `options`, so it holds only while that vector lives unchanged; it is null
// when no path matches.
const StreamOption* option_of(const std::vector<StreamOption>& options, const std::string& path)
{
    for (const StreamOption& option : options)
        if (same_stream_path(option.path, path))
            return &option;
    return nullptr;
}

} // namespace

bool same_stream_path(const std::string& a, const std::string& b)
{
    return without_leading_slash(a) == without_leading_slash(b);
}

std::vector<StreamOption> stream_options(const CameraConfig& record)
{
    std::vector<StreamOption> options;
    const auto streams = record.find("streams");
    if (streams == record.end() || !streams->is_array())
        return options;
    for (const auto& stream : *streams) {
        if (!stream.is_object())
            continue;
        const auto path = stream.find("path");
        if (path == stream.end() || !path->is_string())
            continue;
        if (option_of(options, path->get<std::string>()))
            continue; // listed twice: the first entry counts
        options.push_back({path->get<std::string>(), record_text(stream, "label", ""),
                           size_member(stream, "width"), size_member(stream, "height")});
        // Half a size is of no use: 1920 x 0 becomes 0 x 0, so both sides are known or neither is.
        if (!options.back().size_known())
            options.back().width = options.back().height = 0;
    }
    // A list that is present but has no usable entry still gets the main stream here, so the
    // result is empty only when "streams" is missing or is no array.
    if (!option_of(options, main_path(record)))
        options.insert(options.begin(), StreamOption{main_path(record), {}, 0, 0});
    return options;
}

std::string grid_stream_choice(const CameraConfig& record)
{
    const auto it = record.find("grid_stream");
    if (it == record.end() || !it->is_string() || it->get<std::string>().empty())
        return AUTOMATIC_STREAM;
    return it->get<std::string>();
}

long long stream_rank(const CameraConfig& record, const std::string& path)
{
    const std::vector<StreamOption> options = stream_options(record);
    const StreamOption* option = option_of(options, path);
    if (option && option->size_known())
        return (long long)option->width * option->height;
    return same_stream_path(path, main_path(record)) ? std::numeric_limits<long long>::max() : 0;
}

std::string stream_for_view(const CameraConfig& record, int width, int height)
{
    const std::string main = main_path(record);
    const std::vector<StreamOption> options = stream_options(record);
    if (options.empty())
        return main;
    auto enough = [&](const StreamOption& option) {
        return option.width >= width && option.height >= height;
    };
    const std::string chosen = grid_stream_choice(record);
    if (chosen != AUTOMATIC_STREAM) {
        const StreamOption* fixed = option_of(options, chosen);
        // A chosen stream of unknown size is played as chosen, since nothing shows it to be too
        // small.
        if (fixed && fixed->size_known() && !enough(*fixed))
            return main;
        // A path that is none of the record's streams (any more) is ignored.
        return fixed ? fixed->path : main;
    }
    const StreamOption* best = nullptr;
    for (const StreamOption& option : options) {
        if (!option.size_known() || !enough(option))
            continue;
        // For a 900 x 500 view, 1280 x 720 (921600 pixels) wins over 1920 x 1080 (2073600), and
        // 640 x 360 was passed over above. On a tie the stream listed first stays.
        if (!best ||
            (long long)option.width * option.height < (long long)best->width * best->height)
            best = &option;
    }
    if (best)
        return best->path;
    // None is large enough: the largest, which the main one is while its
    // size is unknown.
    const StreamOption* largest = nullptr;
    // The options are not empty here, so one is sure to be found. A main stream of unknown size
    // ranks above any known pixel count, and a tie keeps the earlier entry.
    for (const StreamOption& option : options)
        if (!largest || stream_rank(record, option.path) > stream_rank(record, largest->path))
            largest = &option;
    return largest ? largest->path : main;
}
