#pragma once

#include <opencv2/core/mat.hpp>

#include <QMetaType>

// One decoded picture, 8 bits per channel, blue-green-red. Once emitted it is
// shared by reference count and never written again.
using Frame = cv::Mat;

Q_DECLARE_METATYPE(cv::Mat)
