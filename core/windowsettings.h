#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// How the window was left, for the next start: its place and size (with the
// maximised state), grid or dock view, whether the cameras start by
// themselves, and which ones played at the close. Kept beside the camera
// list as "window.json"; a missing or unreadable file gives the defaults.
struct WindowSettings {
    QByteArray geometry; // as QWidget::saveGeometry gives it; empty for none
    bool dock_view = false;
    // "Start cameras when Velmora opens": the ones in `playing` start again.
    bool start_cameras = false;
    std::vector<int> playing; // places in the camera list
    // The grid's cells per page (0: as many as fit) and the tour's interval.
    int cells_per_page = 0;
    int tour_seconds = 10;
    // The program's sound volume, 0 to 100.
    int volume = 100;
    // Where recordings go (empty: the desktop's Videos folder), and after
    // how many minutes a new file begins.
    QString recordings_folder;
    int recording_minutes = 30;
    // The passwords of the last run that were not kept, in words for the
    // user; told once at the next start.
    QString passwords_lost;

    static WindowSettings load(const QString& path);
    // False when the file could not be written.
    bool save(const QString& path) const;
};
