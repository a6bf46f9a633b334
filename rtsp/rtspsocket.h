#pragma once

#include "rtsp/rtspconnection.h"

#include <string>

// An RTSP session's TCP connection to the camera: non-blocking, without
// Nagle's delay (requests are small and waited for).
class RtspSocket : public RtspConnection
{
public:
    RtspSocket(std::string host, std::string port);
    ~RtspSocket() override;
    RtspSocket(const RtspSocket&) = delete;
    RtspSocket& operator=(const RtspSocket&) = delete;

    OpenFailure connect(const std::atomic<bool>& running, Clock::time_point deadline) override;
    void close() override;
    long write(const char* data, std::size_t size, int wait_ms) override;
    long read(char* buffer, std::size_t size, int wait_ms) override;

private:
    std::string _host, _port;
    int _fd = -1;
};
