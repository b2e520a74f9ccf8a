#pragma once

#include <string>

// Where the user's settings file lives. When this user may write to the
// program folder's config/ (a build tree, a copy unpacked anywhere) the file
// stays there, beside the program. An installed program folder is not
// writable, so the file then lives in the user's configuration folder:
// $XDG_CONFIG_HOME/fennick/, or $HOME/.config/fennick/ when that variable is
// unset, empty or not an absolute path. Read-only data (the model catalogue,
// the skin) always comes from the program folder.
//
// A config/ folder that grants no write permission to anyone counts as
// read-only for root as well, although root could write there: an installed
// program folder is root's, and settings written into it would outlive the
// package.

// The folder that holds the settings file for a program in `programFolder`
// (no trailing '/'). `xdgConfigHome` and `home` are the values of the
// variables (null when unset). "" when neither the program folder nor a
// user folder can be named.
std::string ResolveSettingsFolder(const std::string& programFolder, const char* xdgConfigHome, const char* home);

// The full path of the settings file `name` for this process: its program
// folder, its environment, and its user's home folder from the user database
// when HOME is unset. Nothing is created.
std::wstring GetSettingsFilePath(const std::wstring& name);

// Creates the folder of the file `path` and any missing parents (mode 0700, as
// the user's own), so that a first write can succeed. 0 when the folder
// exists afterwards, -1 otherwise.
int PrepareSettingsFolder(const std::wstring& path);
