/*
 * Turns device rows into CSV text and writes it to a file: each data line starts with its unquoted
 * number, then five cells, each converted to UTF-8, quoted through QuotedCsvCell and joined by a
 * comma. The write checks every fwrite and the final close, and reports an open failure apart from
 * a write failure.
 */
#include "ui/logic/csv_export.h"

#include <cstdio>
#include <memory>

#include "shell/csv_cells.h"
#include "shell/text_helpers.h"
#include "ui/logic/text_fold.h"

namespace {

void AppendQuoted(std::string& line, const std::wstring& value) {
    line += "," + QuotedCsvCell(WideToUtf8String(value));
}

struct FILE_CLOSER_T {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string CsvHeaderLine() { return "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r\n"; }

std::string CsvDataLine(int number, const DEVICE_ITEM_T& device) {
    std::string line = std::to_string(number);
    AppendQuoted(line, device.IP);
    AppendQuoted(line, device.MAC);
    AppendQuoted(line, device.Model);
    AppendQuoted(line, device.DeviceID);
    AppendQuoted(line, device.FW);
    line += "\r\n";
    return line;
}

std::wstring CsvExportPath(const std::wstring& path) {
    // Only the last four characters are upper-cased for the test, so "list.Csv" stays as is while
    // "list" becomes "list.csv".
    if (path.size() >= 4 && ToUpperAscii(path.substr(path.size() - 4)) == L".CSV") return path;
    return path + L".csv";
}

CsvWriteResult WriteCsvFile(const std::string& utf8Path, const std::vector<const DEVICE_ITEM_T*>& rows) {
    std::unique_ptr<FILE, FILE_CLOSER_T> file(std::fopen(utf8Path.c_str(), "wb"));
    if (!file) return CSV_OPEN_FAILED;
    bool ok = true;
    auto write = [&](const std::string& line) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
    };
    write(CsvHeaderLine());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]) write(CsvDataLine(static_cast<int>(i) + 1, *rows[i]));
    }
    // A full disk shows up at the flush of the last bytes.
    FILE* raw = file.release();
    ok = (std::fclose(raw) == 0) && ok;
    return ok ? CSV_WRITE_OK : CSV_WRITE_FAILED;
}
