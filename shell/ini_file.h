#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Settings files in the usual INI form ("[section]", "key=value", ";" comments),
// read and written with the semantics of the classic profile functions:
// section and key names match without regard to letter case, a missing file,
// section or key reads as the default, and a write changes one key while
// keeping every other section, key and comment. Files are UTF-8. Only a
// regular file of at most 1 MiB is read; anything else in its place (a
// folder, a FIFO, a device, a bigger file) reads as unreadable: the defaults,
// and a log line. Nothing here throws.

// The value of `key` in `section`, or `defaultValue` when the file, the
// section or the key is missing. At most `maxChars` characters are returned;
// a longer value is cut, as a read into a fixed buffer would.
std::wstring ReadIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                           const std::wstring& defaultValue, size_t maxChars);

// Every entry of `section` as a "key=value" line, in file order, duplicates
// included. `maxChars` is the size of the reader's buffer in characters: each
// line takes its length plus a terminator, and one more terminator ends the
// list. Lines that do not fit whole are left out with everything behind them,
// so no line is ever returned cut.
std::vector<std::wstring> ReadIniSection(const std::wstring& path, const std::wstring& section, size_t maxChars);

// Sets `key` in `section` to `value`, creating the file and the section when
// needed. The new content is written to a temporary file beside the target
// and renamed over it, so readers see either the old or the new file.
// Returns 0, or -1 when the file cannot be read or written, or when a name or
// the value holds a line break (or a name is empty, or holds "=", "[" or "]").
// A symbolic link at `path` stays a link: the file it leads to is replaced.
[[nodiscard]] int WriteIniString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                                 const std::wstring& value);

// Sets several keys of `section` in one replace of the file: a reader, or a
// process killed during the write, sees all of the old values or all of the
// new ones. Same results and rules as WriteIniString.
[[nodiscard]] int WriteIniStrings(const std::wstring& path, const std::wstring& section,
                                  const std::vector<std::pair<std::wstring, std::wstring>>& entries);
