/*
 * Points descriptors 1 and 2 at a temporary file, which also catches output that bypasses stdio,
 * until finish() or the destructor restores them.
 */
#include "outputcapture.h"

#include <cstdio>
#include <unistd.h>

OutputCapture::OutputCapture()
{
    if (!_file.open())
        return;
    // Text buffered earlier must still reach the old output, not the file.
    std::fflush(stdout);
    std::fflush(stderr);
    _saved_out = ::dup(1);
    _saved_err = ::dup(2);
    ::dup2(_file.handle(), 1);
    ::dup2(_file.handle(), 2);
}

OutputCapture::~OutputCapture()
{
    finish();
}

QByteArray OutputCapture::finish()
{
    if (_saved_out < 0)
        return {};
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(_saved_out, 1);
    ::dup2(_saved_err, 2);
    ::close(_saved_out);
    ::close(_saved_err);
    _saved_out = _saved_err = -1;
    _file.seek(0);
    return _file.readAll();
}
