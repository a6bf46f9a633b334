#pragma once

#include "gui/cameraentry.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

// Holds the pictures of the camera being heard until they are due, so that
// they reach the screen with their sound (see CameraTiming); the pictures of
// every other camera, and of one heard before its sound plays, go to the
// screen at once. At most HELD_MAX pictures wait: a late timer never grows
// the delay.
class PictureHolder : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t HELD_MAX = 50;

    explicit PictureHolder(QObject* parent = nullptr);

    // Presents the frame in the camera's views now, or when it is due.
    void present(const std::shared_ptr<CameraEntry>& cam, const Frame& frame);
    // Pictures waiting, for tests.
    std::size_t held() const { return _held.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        std::weak_ptr<CameraEntry> cam;
        Frame frame;
        Clock::time_point due;
    };
    // Presents what is due, and waits for the next.
    void release();

    std::deque<Held> _held;
    QTimer _timer;
};
