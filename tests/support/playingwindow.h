#pragma once

#include <QByteArray>
#include <QSize>

#include <memory>

class MainWindow;

// A window over the camera list given (written to the list file first),
// shown at `size` (the window's own where empty), with every camera started
// and showing its first picture; null when one did not within 20 s.
std::unique_ptr<MainWindow> playing_window(const QByteArray& list, QSize size = {});
