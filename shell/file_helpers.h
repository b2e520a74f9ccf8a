#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// The folder of the running executable (no trailing '/'), "" when unknown.
std::wstring GetModulePath();
// GetModulePath() + "/" + name.
std::wstring GetModuleFilePath(const std::wstring& name);
bool FileExists(const std::wstring& path);

// Tests run programs' units from a folder of their own choosing; an empty
// text returns to the executable's folder.
void OverrideModulePath(const std::wstring& path);

// A file a user names (a plan, a device list), read whole and safely: looked
// at before it is opened, so a device is never opened at all; opened without
// blocking, so a named pipe cannot hang the open; looked at again once open,
// in case the path changed in between; never read past `maxBytes`, even when
// it grows meanwhile.
struct USER_FILE_T {
    enum class Outcome { Read, CannotRead, NotRegular, TooLarge };
    Outcome outcome = Outcome::CannotRead;
    std::string bytes;  // when Read
    int error = 0;      // errno, when CannotRead
    mode_t mode = 0;    // what it is, when NotRegular
};
USER_FILE_T ReadUserFile(const std::string& path, size_t maxBytes);
