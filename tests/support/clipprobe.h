#pragma once

#include <QList>
#include <QString>

// What ffprobe reads of a recorded clip: its picture track's codec and size,
// its length, and each picture packet's time and whether it is a key one.
struct ClipFacts {
    bool read = false; // ffprobe read the file at all
    QString codec;
    int width = 0;
    int height = 0;
    double duration = 0; // seconds, as the file says (or its last picture's time)
    QString sound_codec; // empty where it has no sound track
    struct Packet {
        double time = 0;
        bool key = false;
    };
    QList<Packet> pictures;
    int sound_packets = 0;
};

ClipFacts probe_clip(const QString& path);
