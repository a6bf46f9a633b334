#pragma once

#include <QByteArray>
#include <QList>

// Pictures from FFmpeg's H.264 encoder (libx264), as a camera sends them:
// Annex-B access units, the first a key picture with its parameter sets in
// band, each picture of its own noise so that it needs many packets and no
// two decode alike. Empty when this FFmpeg has no H.264 encoder.
QList<QByteArray> encoded_h264_pictures(int width, int height, int count);
