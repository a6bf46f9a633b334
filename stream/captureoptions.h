#pragma once

// Process-wide options of the capture library, which opens what is not a
// network stream: its own work runs on one thread (its caller's). Called
// once, before any capture exists.
void apply_capture_options();
