#pragma once

#include <string>

// The folder of the running executable (no trailing '/'), "" when unknown.
std::wstring GetModulePath();
// GetModulePath() + "/" + name.
std::wstring GetModuleFilePath(const std::wstring& name);
bool FileExists(const std::wstring& path);

// Tests run programs' units from a folder of their own choosing; an empty
// text returns to the executable's folder.
void OverrideModulePath(const std::wstring& path);
