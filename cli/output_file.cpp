/*
 * Writes a command's output file in one call and returns an empty text on success, or else a
 * message for standard error.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli_io.h"

std::string OutputFileExistsText(const std::string& path) {
    return TerminalText(path) + " already exists: give --force to overwrite it";
}

std::string WriteOutputFile(const std::string& path, const std::string& text, bool force) {
    // The "x" flag makes fopen fail with EEXIST when the file already exists, so the check and the
    // creation happen in one step.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), force ? "wb" : "wbx"), &std::fclose);
    if (!file) {
        if (errno == EEXIST) return OutputFileExistsText(path);
        return "cannot write " + TerminalText(path) + ": " + std::strerror(errno);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // A full disk shows at the flush of the last bytes.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) return "cannot write " + TerminalText(path) + ": " + std::strerror(errno);
    return "";
}
