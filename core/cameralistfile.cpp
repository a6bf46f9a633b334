#include "core/cameralistfile.h"

#include "core/console.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace
{

struct TooDeep {
};

} // namespace

CameraListFile::CameraListFile(QString path) : _path(std::move(path)) {}

CameraListFile::ReadResult CameraListFile::read()
{
    ReadResult result;
    QFile file(_path);
    if (!file.exists())
        return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString().toStdString();
        _keep_original = true;
        return result;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    ReadResult parsed = parse(bytes.constData(), std::size_t(bytes.size()));
    parsed.exists = true;
    parsed.bytes = bytes;
    _keep_original = !parsed.error.empty();
    return parsed;
}

CameraListFile::ReadResult CameraListFile::parse(const char* data, std::size_t size)
{
    ReadResult result;
    result.exists = true;
    try {
        // A list is a few levels deep; far deeper nesting is no camera list
        // and would take every later step (copy, write) into deep recursion.
        const auto depth_guard = [](int depth, CameraConfig::parse_event_t event, CameraConfig&) {
            if ((event == CameraConfig::parse_event_t::array_start ||
                 event == CameraConfig::parse_event_t::object_start) &&
                depth >= MAX_NESTING_DEPTH)
                throw TooDeep();
            return true;
        };
        CameraConfig parsed = CameraConfig::parse(data, data + size, depth_guard);
        if (!parsed.is_array()) {
            result.error = "the top-level value is not an array";
            return result;
        }
        result.elements = std::move(parsed);
    } catch (const TooDeep&) {
        result.error =
            "the list is nested deeper than " + std::to_string(MAX_NESTING_DEPTH) + " levels";
    } catch (const nlohmann::json::exception& e) {
        result.error = e.what();
    }
    return result;
}

void CameraListFile::keep_unread(CameraConfig tail)
{
    _unread_tail = std::move(tail);
}

std::string CameraListFile::render(const std::vector<const CameraConfig*>& records,
                                   const CameraConfig& unread_tail)
{
    CameraConfig array = CameraConfig::array();
    for (const CameraConfig* record : records) {
        CameraConfig written = *record;
        if (written.contains("password"))
            written["password"] = "";
        if (written.contains("url")) {
            CameraConfig without_credentials = written;
            without_credentials["user"] = "";
            without_credentials["password"] = "";
            written["url"] = build_url(without_credentials);
        }
        array.push_back(std::move(written));
    }
    // Bytes that are not UTF-8 are replaced rather than failing the save.
    constexpr auto replace = nlohmann::json::error_handler_t::replace;
    std::string text = array.dump(2, ' ', true, replace);
    if (unread_tail.empty())
        return text;
    // Unread elements follow, one compact line each: a nested one keeps about
    // its size instead of growing with its depth when indented.
    text.erase(text.size() - (array.empty() ? 1 : 2)); // "]" or "\n]"
    for (std::size_t i = 0; i < unread_tail.size(); ++i)
        text += std::string(i == 0 && array.empty() ? "" : ",") + "\n  " +
                unread_tail[i].dump(-1, ' ', true, replace);
    return text + "\n]";
}

bool CameraListFile::keep_original(std::string* error)
{
    if (!_keep_original)
        return true;
    if (!QFileInfo::exists(_path)) {
        _keep_original = false;
        return true;
    }
    QString target = kept_original_path();
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = kept_original_path() + QLatin1Char('.') + QString::number(n);
    // A hard link keeps the old content even when it cannot be read.
    const QByteArray from = QFile::encodeName(_path);
    const QByteArray to = QFile::encodeName(target);
    if (::link(from.constData(), to.constData()) != 0 && !QFile::copy(_path, target)) {
        *error = "cannot keep the unreadable list file as " + target.toStdString();
        return false;
    }
    print_console_line("Kept the unreadable camera list as " + target.toStdString());
    _keep_original = false;
    return true;
}

bool CameraListFile::write(const std::string& text, std::string* error)
{
    if (!keep_original(error))
        return false;
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString().toStdString();
        return false;
    }
    // The write is buffered: only the flush shows a full disk. Checked here,
    // as the commit would otherwise replace the list with a short file.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        *error = file.errorString().toStdString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString().toStdString();
        return false;
    }
    return true;
}
