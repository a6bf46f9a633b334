#pragma once

#include <QString>

// The per-user configuration directory ".velmora" and the files in it.
namespace config_paths
{

// $HOME, or the user database's home directory when the environment has none.
QString home_directory();
QString config_dir();
QString cameras_json();
QString dock_state_file();
QString window_settings_file();

// Creates the configuration directory with its parents and checks that files
// can be made in it; false with the path and the reason when not.
bool ensure_config_dir(QString* error);

} // namespace config_paths
