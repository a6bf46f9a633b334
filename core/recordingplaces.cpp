#include "core/recordingplaces.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>

namespace recording_places
{

QString safe_name(const QString& name, const QString& otherwise)
{
    QString safe = name;
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    // A name of dots alone would name a folder.
    if (safe.isEmpty() || safe.count(QLatin1Char('.')) == safe.size())
        return otherwise;
    return safe;
}

QString default_folder()
{
    // The desktop's Videos folder, made with the recording's folder where a
    // new account has none yet.
    QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (videos.isEmpty())
        videos = QDir::homePath();
    return QDir(videos).filePath(QStringLiteral("Velmora"));
}

QString camera_folder(const QString& folder, const QString& camera)
{
    return QDir(folder).filePath(safe_name(camera));
}

QString clip_file_name(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".mkv");
}

bool too_full(std::int64_t free_bytes, std::int64_t total_bytes)
{
    const auto kept = std::min<std::int64_t>(ROOM_KEPT_BYTES,
                                             std::int64_t(double(total_bytes) * ROOM_KEPT_SHARE));
    return free_bytes < kept;
}

} // namespace recording_places
