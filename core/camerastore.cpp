#include "core/camerastore.h"

#include "core/console.h"

CameraStore::CameraStore(const QString& list_file, std::unique_ptr<PasswordStore> passwords)
    : _list_file(list_file), _passwords(std::move(passwords))
{
}

CameraStore::Loaded CameraStore::load()
{
    Loaded loaded;
    CameraListFile::ReadResult file = _list_file.read();
    if (!file.exists)
        return loaded;
    if (!file.error.empty()) {
        print_console_line("Failed to load cameras.json: " + file.error);
        loaded.list_problem = file.error;
        return loaded;
    }
    CameraConfig& elements = file.elements;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        CameraConfig& element = elements[i];
        const std::string problem = check_camera_record(element);
        if (!problem.empty()) {
            print_console_line("Failed to load cameras.json: element " + std::to_string(i + 1) +
                               ": " + problem);
            // Kept, and written back after the cameras at the next save.
            _list_file.keep_unread(
                CameraConfig(elements.begin() + std::ptrdiff_t(i), elements.end()));
            return loaded;
        }
        const Resolution res = record_resolution(element);
        element["resolution"] = CameraConfig::array({res.width, res.height});
        std::string error;
        if (_passwords && !_passwords->complete(element, &error) &&
            !record_text(element, "user", "").empty() && loaded.password_problem.empty())
            loaded.password_problem =
                "Camera passwords could not be read from the desktop's secret store (" + error +
                ").";
        loaded.records.push_back(std::move(element));
    }
    loaded.complete = true;
    return loaded;
}

CameraStore::Saved CameraStore::save(const std::vector<const CameraConfig*>& records)
{
    Saved saved;
    const std::string text = CameraListFile::render(records, _list_file.unread_tail());
    std::string error;
    if (_passwords && !_passwords->store(records, &error) &&
        !PasswordStore::wanted(records).empty())
        saved.password_problem =
            "Camera passwords could not be stored in the desktop's secret store (" + error +
            "). They are kept in memory until Velmora closes and are not written to any file.";
    saved.written = _list_file.write(text, &saved.error);
    if (!saved.written)
        print_console_line("Failed to save cameras: " + saved.error);
    return saved;
}
