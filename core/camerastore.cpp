/*
 * Keeps the camera list file, the records in memory and the password store in step. load()
 * remembers the bytes it read, outside_change() compares the file with them, and a successful
 * save() replaces them with the text it wrote. Both ways of reading pass through take_elements(),
 * which checks and completes records one by one and, at the first bad one, sets the rest aside for
 * save() to write back.
 */
#include "core/camerastore.h"

#include "core/console.h"

#include <QFile>

CameraStore::CameraStore(const QString& list_file, std::unique_ptr<PasswordStore> passwords)
    : _list_file(list_file), _passwords(std::move(passwords))
{
}

CameraStore::Loaded CameraStore::load()
{
    Loaded loaded;
    CameraListFile::ReadResult file = _list_file.read();
    // Remembered even when parsing failed, so that outside_change() does not report the same bad
    // bytes again.
    _known = file.bytes;
    _known_exists = file.exists;
    if (!file.exists)
        return loaded;
    if (!file.error.empty()) {
        print_console_line("Failed to load cameras.json: " + file.error);
        loaded.list_problem = file.error;
        return loaded;
    }
    // Of five elements with a bad third, two records come back and complete stays false; an empty
    // array counts as complete.
    const std::size_t total = file.elements.size();
    loaded.records = take_elements(file.elements, &loaded.password_problem,
                                   &loaded.credentials_taken, &loaded.passwords_locked);
    _base = loaded.records;
    loaded.complete = loaded.records.size() == total;
    return loaded;
}

std::vector<CameraConfig> CameraStore::take_elements(CameraConfig& elements,
                                                     std::string* password_problem,
                                                     bool* credentials_taken,
                                                     bool* passwords_locked)
{
    std::vector<CameraConfig> records;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        CameraConfig& element = elements[i];
        const std::string problem = check_camera_record(element);
        if (!problem.empty()) {
            print_console_line("Failed to load cameras.json: element " + std::to_string(i + 1) +
                               ": " + problem);
            // Kept, and written back after the cameras at the next save.
            _list_file.keep_unread(
                CameraConfig(elements.begin() + std::ptrdiff_t(i), elements.end()));
            return records;
        }
        const Resolution res = record_resolution(element);
        element["resolution"] = CameraConfig::array({res.width, res.height});
        // Has to come before the password lookup, because a stored password is keyed by ip, port
        // and user.
        if (take_credentials_from_address(element) && credentials_taken)
            *credentials_taken = true;
        std::string error;
        // A failure is told only for a record that names a user, and the first one told stands for
        // the whole list.
        if (_passwords && !_passwords->complete(element, &error) &&
            !record_text(element, "user", "").empty() && password_problem->empty()) {
            *password_problem =
                "Camera passwords could not be read from the desktop's secret store (" + error +
                ").";
            if (passwords_locked && error == PasswordStore::LOCKED)
                *passwords_locked = true;
        }
        records.push_back(std::move(element));
    }
    // The whole list was taken, so a tail left from an earlier read must not be written again.
    _list_file.keep_unread(CameraConfig::array());
    return records;
}

CameraStore::OutsideChange CameraStore::outside_change()
{
    OutsideChange change;
    QFile file(_list_file.path());
    const bool exists = file.exists();
    QByteArray bytes;
    if (exists && file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // A file that went away is written anew: no one removes every camera
    // by deleting the list (a sync tool may, for a moment).
    if (!exists || (exists == _known_exists && bytes == _known))
        return change;
    change.changed = true;
    CameraListFile::ReadResult read = _list_file.read();
    // Taken from this second read, so that it matches the records returned even if the file
    // changed after the comparison. _base keeps the earlier records, from which a merge can tell
    // both sides' changes.
    _known = read.bytes;
    _known_exists = read.exists;
    if (!read.error.empty()) {
        change.changed = false;
        change.problem = read.error;
        print_console_line("Failed to load cameras.json: " + read.error);
        return change;
    }
    std::string password_problem;
    change.records = take_elements(read.elements, &password_problem);
    return change;
}

CameraStore::Saved CameraStore::save(const std::vector<const CameraConfig*>& records)
{
    Saved saved;
    const std::string text = CameraListFile::render(records, _list_file.unread_tail());
    std::string error;
    const bool handed = _passwords && _passwords->store(records, &error);
    if (_passwords && !handed && !PasswordStore::wanted(records).empty())
        saved.password_problem =
            "Camera passwords could not be stored in the desktop's secret store (" + error +
            "). They are kept in memory until Velmora closes and are not written to any file.";
    saved.outcome_due = handed && _passwords->tells_outcome();
    saved.written = _list_file.write(text, &saved.error);
    if (!saved.written) {
        print_console_line("Failed to save cameras: " + saved.error);
        return saved;
    }
    // A failed write returns before this, leaving the remembered bytes and _base as they were,
    // like the file itself.
    _known = QByteArray::fromStdString(text);
    _known_exists = true;
    _base.clear();
    for (const CameraConfig* record : records)
        _base.push_back(*record);
    return saved;
}
