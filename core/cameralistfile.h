#pragma once

#include "core/cameraconfig.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// The camera list file: its exact text form, an atomic replace, and keeping
// whatever a failed load could not take in so that no save destroys it.
class CameraListFile
{
public:
    struct ReadResult {
        bool exists = false;
        // The top-level array's elements when the file parsed as an array.
        CameraConfig elements = CameraConfig::array();
        // Why the file could not be read or parsed; empty on success.
        std::string error;
        // The file's bytes as read.
        QByteArray bytes;
    };

    // Deeper nesting fails the load (a camera record needs three levels).
    static constexpr int MAX_NESTING_DEPTH = 64;

    explicit CameraListFile(QString path);

    const QString& path() const { return _path; }

    // Reads and parses the whole file before anything is added. A file that
    // cannot be read or parsed is kept aside at the next save.
    ReadResult read();

    // The parse of a list file's bytes: the elements, or why they cannot be
    // taken (not JSON, not an array, nested too deep).
    static ReadResult parse(const char* data, std::size_t size);

    // Elements from a failed one onward; they are written after the cameras.
    void keep_unread(CameraConfig tail);
    const CameraConfig& unread_tail() const { return _unread_tail; }

    // The exact text: an array of the records (password written empty, url
    // without credentials), then the unread tail.
    static std::string render(const std::vector<const CameraConfig*>& records,
                              const CameraConfig& unread_tail = CameraConfig::array());

    // Replaces the file whole by a rename, or leaves it as it was.
    bool write(const std::string& text, std::string* error);

    // Where an unreadable list file is kept before the first save replaces it.
    QString kept_original_path() const { return _path + QStringLiteral(".unread"); }

private:
    bool keep_original(std::string* error);

    QString _path;
    CameraConfig _unread_tail = CameraConfig::array();
    bool _keep_original = false;
};
