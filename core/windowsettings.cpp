/*
 * Reads and writes the window's state as one JSON object. Loading starts from the defaults and
 * replaces a member only when its key is there with the expected type, so one bad entry does not
 * cost the others. Numbers are brought into range on loading, while saving writes them as they
 * stand. The keys must be spelled alike in both functions.
 */
#include "core/windowsettings.h"

#include <nlohmann/json.hpp>

#include <QFile>

#include <QSaveFile>
#include <algorithm>

WindowSettings WindowSettings::load(const QString& path)
{
    WindowSettings settings;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return settings;
    // With exceptions turned off, a broken text gives a discarded value, which is no object, and
    // so the defaults are returned below.
    const nlohmann::ordered_json form =
        nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
    if (!form.is_object())
        return settings;
    // The geometry is binary, which JSON text cannot hold, so it is kept as base64.
    if (const auto it = form.find("geometry"); it != form.end() && it->is_string())
        settings.geometry =
            QByteArray::fromBase64(QByteArray::fromStdString(it->get<std::string>()));
    if (const auto it = form.find("view"); it != form.end() && it->is_string())
        settings.dock_view = it->get<std::string>() == "dock";
    if (const auto it = form.find("start_cameras"); it != form.end() && it->is_boolean())
        settings.start_cameras = it->get<bool>();
    // Entries that are no integer from 0 to 99999 are dropped one by one, and the rest keep their
    // order. Whether a place still exists in the camera list is not checked here.
    if (const auto it = form.find("playing"); it != form.end() && it->is_array())
        for (const auto& place : *it)
            if (place.is_number_integer() && place.get<long long>() >= 0 &&
                place.get<long long>() < 100000)
                settings.playing.push_back(place.get<int>());
    // Clamped before the cast to int: 5000 becomes 1000, and -3 becomes 0, which means as many as
    // fit.
    if (const auto it = form.find("cells_per_page"); it != form.end() && it->is_number_integer())
        settings.cells_per_page = int(std::clamp<long long>(it->get<long long>(), 0, 1000));
    if (const auto it = form.find("tour_seconds"); it != form.end() && it->is_number_integer())
        settings.tour_seconds = int(std::clamp<long long>(it->get<long long>(), 1, 3600));
    if (const auto it = form.find("volume"); it != form.end() && it->is_number_integer())
        settings.volume = int(std::clamp<long long>(it->get<long long>(), 0, 100));
    if (const auto it = form.find("recordings_folder"); it != form.end() && it->is_string())
        settings.recordings_folder = QString::fromStdString(it->get<std::string>());
    if (const auto it = form.find("recording_minutes"); it != form.end() && it->is_number_integer())
        settings.recording_minutes = int(std::clamp<long long>(it->get<long long>(), 1, 24 * 60));
    if (const auto it = form.find("passwords_lost"); it != form.end() && it->is_string())
        settings.passwords_lost = QString::fromStdString(it->get<std::string>());
    return settings;
}

bool WindowSettings::save(const QString& path) const
{
    nlohmann::ordered_json form = nlohmann::ordered_json::object();
    form["geometry"] = geometry.toBase64().toStdString();
    form["view"] = dock_view ? "dock" : "grid";
    form["start_cameras"] = start_cameras;
    form["playing"] = playing;
    form["cells_per_page"] = cells_per_page;
    form["tour_seconds"] = tour_seconds;
    form["volume"] = volume;
    if (!recordings_folder.isEmpty())
        form["recordings_folder"] = recordings_folder.toStdString();
    form["recording_minutes"] = recording_minutes;
    if (!passwords_lost.isEmpty())
        form["passwords_lost"] = passwords_lost.toStdString();
    // QSaveFile writes to a temporary file and replaces the old one on commit, so a failed save
    // leaves the earlier settings whole. A failed write also makes commit return false, so that
    // one result covers both.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const std::string text = form.dump(4) + "\n";
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}
