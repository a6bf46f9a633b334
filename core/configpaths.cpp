/*
 * Builds the paths of the per-user files, each from config_dir(), which in turn rests on
 * home_directory(). The path functions touch no disk; ensure_config_dir() is what creates the
 * directory and tests it.
 */
#include "core/configpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace config_paths
{

QString home_directory()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    // An empty HOME counts as unset. The entry belongs to the C library and a later lookup may
    // overwrite it, so its path is decoded into a QString at once.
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

QString window_settings_file()
{
    return config_dir() + QStringLiteral("/window.json");
}

bool ensure_config_dir(QString* error)
{
    const QString dir = config_dir();
    std::error_code made;
    // With an error code passed in, a failure of the file system is reported through it instead of
    // thrown; a directory already there is no error.
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), made);
    if (made || !QFileInfo(dir).isDir()) {
        *error = QStringLiteral("Cannot create the configuration directory %1: %2")
                     .arg(dir, made ? QString::fromStdString(made.message())
                                    : QStringLiteral("it is not a directory"));
        return false;
    }
    // The list is replaced through a new file beside it: that must be possible.
    QTemporaryFile probe(dir + QStringLiteral("/.write-test-XXXXXX"));
    // Opening creates the file under a unique name, and the destructor removes it on return.
    if (!probe.open()) {
        *error = QStringLiteral("Cannot write in the configuration directory %1: %2")
                     .arg(dir, probe.errorString());
        return false;
    }
    return true;
}

} // namespace config_paths
