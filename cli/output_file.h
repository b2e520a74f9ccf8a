#pragma once

#include <string>

// Writes a file a command produces; "" when it was written whole, else why
// not (for standard error). Without `force` a file that exists is refused,
// even one made while the command ran.
std::string WriteOutputFile(const std::string& path, const std::string& text, bool force);
// The refusal of an existing file, as WriteOutputFile words it.
std::string OutputFileExistsText(const std::string& path);
