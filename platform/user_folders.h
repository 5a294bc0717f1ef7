// What the choice of the photos' folder asks of the system: the user's
// Pictures folder, whether a folder is one the system installs programs
// into, whether this user can write a folder, and where the user's settings
// files live. Paths are wide program paths
// ("\" separators, no trailing one).
//
// Threads: any thread, while no thread changes the environment.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The user's Pictures folder; empty when it cannot be found. Linux: the
// XDG_PICTURES_DIR entry of the XDG user-dirs file
// ($XDG_CONFIG_HOME/user-dirs.dirs, else ~/.config/user-dirs.dirs, the file
// that xdg-user-dir reads), else ~/Pictures. Windows: FOLDERID_Pictures.
// The folder need not exist.
std::u16string picturesFolder();

// The user's folder of settings files; empty when it cannot be found.
// Linux: $XDG_CONFIG_HOME when absolute, else ~/.config. Windows: %APPDATA%,
// else FOLDERID_RoamingAppData.
std::u16string userConfigFolder();

// True when `folder` is or lies under a place the system installs programs
// into, which users do not keep their files in: on Linux /usr, /opt, /bin,
// /sbin, /lib*, /snap, /app (Flatpak) and /nix/store; on Windows the
// Program Files folders and the per-user install folder
// %LOCALAPPDATA%\Programs\Fotoloom.
bool isSystemProgramFolder(std::u16string_view folder);

// True when this user can make a file in the existing folder `folder` now.
bool canWriteFolder(std::u16string_view folder);

// `typed` (UTF-8, as a user typed it: absolute, or relative to the working
// folder) as an absolute program path; empty when it cannot be made one.
std::u16string absoluteProgramPath(std::string_view typed);

} // namespace platform
