#pragma once

#include <string>

// `length` characters from A-Z a-z 0-9, drawn from a cryptographically secure source.
std::wstring RandomString(int length);
