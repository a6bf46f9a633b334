#include "core/configpaths.h"

#include <QDir>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace config_paths
{

QString home_directory()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::rootPath();
}

QString config_dir()
{
    return home_directory() + QStringLiteral("/.velmora");
}

QString cameras_json()
{
    return config_dir() + QStringLiteral("/cameras.json");
}

QString dock_state_file()
{
    return config_dir() + QStringLiteral("/dock_state.bin");
}

bool ensure_config_dir(QString* error)
{
    const QString dir = config_dir();
    if (QDir().mkpath(dir) && QFileInfo(dir).isDir())
        return true;
    *error = QStringLiteral("Cannot create the configuration directory %1").arg(dir);
    return false;
}

} // namespace config_paths
