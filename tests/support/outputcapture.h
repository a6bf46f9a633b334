#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Collects what this process writes to standard output and standard error
// from construction until finish(), the libraries' own lines included.
class OutputCapture
{
public:
    OutputCapture();
    ~OutputCapture();
    QByteArray finish();

private:
    QTemporaryFile _file;
    int _saved_out = -1;
    int _saved_err = -1;
};
