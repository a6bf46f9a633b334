// The fake ONVIF camera as a program, for looking at the window by hand and
// for the screenshots: listens on 127.0.0.1, prints "PORT {port}", and runs
// until its standard input closes, printing each PTZ call it was asked for.
//   fake_onvif_device PASSWORD STREAM_URI [PRESET ...]
#include "fakeonvifdevice.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PASSWORD STREAM_URI [PRESET ...]\n", argv[0]);
        return 2;
    }
    FakeOnvifDevice::Options options;
    options.password = argv[1];
    options.ptz = true;
    options.profiles = {{"main", "MainStream", 0, 0, argv[2]}};
    for (int i = 3; i < argc; ++i)
        options.presets.emplace_back(std::to_string(i - 2), argv[i]);
    FakeOnvifDevice device(options);
    if (!device.listening())
        return 1;
    // "http://127.0.0.1:{port}/onvif/device_service"
    const std::string address = device.device_address();
    const std::size_t colon = address.rfind(':');
    std::printf("PORT %s\n",
                address.substr(colon + 1, address.find('/', colon) - colon - 1).c_str());
    std::fflush(stdout);
    std::size_t told = 0;
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 200);
        char byte;
        if (ready > 0 && ::read(STDIN_FILENO, &byte, 1) <= 0)
            break;
        const auto calls = device.ptz_calls();
        for (; told < calls.size(); ++told)
            std::printf("%s\n", calls[told].c_str());
        std::fflush(stdout);
    }
    return 0;
}
