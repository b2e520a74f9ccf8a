#pragma once

#include <string>

// Puts the text on the system clipboard; false when the clipboard did not take it.
bool CopyToClipboard(const std::wstring& text);
