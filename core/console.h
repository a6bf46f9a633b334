#pragma once

#include <string>

// One diagnostic line on standard output, flushed at once.
void print_console_line(const std::string& line);
