#pragma once

// What the program hands the sound server, whatever the camera sends: one
// stream of interleaved 32-bit float samples at this rate, in stereo.
inline constexpr int SOUND_RATE = 48000;
inline constexpr int SOUND_CHANNELS = 2;
