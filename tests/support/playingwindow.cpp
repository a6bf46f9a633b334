/*
 * Writes the camera list before building the window, then processes events while it waits for the
 * window and the pictures.
 */
#include "support/playingwindow.h"

#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "support/fixtures.h"

#include <QTest>

std::unique_ptr<MainWindow> playing_window(const QByteArray& list, QSize size)
{
    if (!write_all(config_paths::cameras_json(), list))
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    if (size.isValid())
        window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    window->start_all();
    // Cameras are awaited in turn, each with its own 20 s, so three may take nearly 60 s.
    for (const auto& cam : window->cameras())
        if (!QTest::qWaitFor([&] { return !cam->current_frame.empty(); }, 20000))
            return nullptr;
    return window;
}
