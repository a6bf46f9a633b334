// The RTSP client itself over a scripted connection: what a camera answers
// to each request (status lines, headers, session descriptions, sign-in
// challenges, Transport and Session headers, interleaved packets, requests
// of its own), in whatever pieces it sends them. The input is the camera's
// side: pieces separated by "@@@\n"; each request the client sends lets the
// next piece through, and so does a wait for more.
#include "rtsp/rtspclient.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

namespace
{

class ScriptedConnection : public RtspConnection
{
public:
    explicit ScriptedConnection(const std::string& script)
    {
        static const std::string separator = "@@@\n";
        std::size_t at = 0;
        for (;;) {
            const auto next = script.find(separator, at);
            _pieces.push_back(script.substr(at, next == std::string::npos ? next : next - at));
            if (next == std::string::npos)
                break;
            at = next + separator.size();
        }
    }
    OpenFailure connect(const std::atomic<bool>&, Clock::time_point) override
    {
        return OpenFailure::None;
    }
    void close() override {}
    long write(const char*, std::size_t size, int) override
    {
        release();
        return long(size);
    }
    long read(char* buffer, std::size_t size, int) override
    {
        if (_readable.empty() && !release())
            return -1; // the camera has said all it had: it hangs up
        const std::size_t count = std::min(size, _readable.size());
        std::memcpy(buffer, _readable.data(), count);
        _readable.erase(0, count);
        return long(count);
    }

private:
    bool release()
    {
        if (_pieces.empty())
            return false;
        _readable += _pieces.front();
        _pieces.pop_front();
        return true;
    }

    std::deque<std::string> _pieces;
    std::string _readable;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string script(reinterpret_cast<const char*>(data), size);
    // A session for the picture, or (an input that begins with 'S') one for
    // the sound alone.
    const bool sound = !script.empty() && script[0] == 'S';
    std::atomic<bool> running{true};
    auto opened =
        RtspClient::open(std::make_unique<ScriptedConnection>(sound ? script.substr(1) : script),
                         "rtsp://viewer:p%2Fa%23ss@camera:554/live", running,
                         std::chrono::steady_clock::now() + std::chrono::seconds(5), "fuzz", 100,
                         sound ? RtspClient::Media::Sound : RtspClient::Media::Video);
    if (opened.client) {
        RtpDepacketizer::AccessUnit unit;
        AudioFrame frame;
        for (int i = 0; i < 256; ++i)
            if ((sound ? opened.client->read(frame, 0) : opened.client->read(unit, 0)) ==
                RtspClient::Read::Ended)
                break;
        (void)opened.client->sender_report();
    }
    return 0;
}
