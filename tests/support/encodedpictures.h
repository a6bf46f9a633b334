#pragma once

#include <QByteArray>
#include <QList>

// Pictures from FFmpeg's H.264 encoder (libx264), as a camera sends them:
// Annex-B access units, the first a key picture with its parameter sets in
// band, each picture of its own noise so that it needs many packets and no
// two decode alike. Empty when this FFmpeg has no H.264 encoder.
QList<QByteArray> encoded_h264_pictures(int width, int height, int count);

// The NAL units of an Annex-B byte stream, without their start codes.
QList<QByteArray> nal_units(const QByteArray& stream);

// A picture's RTP payloads as a camera packs them (RFC 6184): units up to
// `most` bytes whole, larger ones in FU-A fragments of that size.
QList<QByteArray> h264_payloads(const QByteArray& picture, int most);
