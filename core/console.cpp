/*
 * Writes by length, so a zero byte does not end the line.
 */
#include "core/console.h"

#include <cstdio>

void print_console_line(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
