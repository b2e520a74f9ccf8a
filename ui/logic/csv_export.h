#pragma once

#include <string>
#include <vector>

#include "controller/core/device_item.h"

// The device list as a CSV file: UTF-8 without a byte-order mark, CR LF line
// ends, the header ID,"IP","MAC","MODEL","ROOM","FIRMWARE", then one line per
// row numbered by its position in the list (from 1). Values are quoted, and a
// double quote inside a value is doubled so that every reader of the file
// keeps the columns in place; a value a spreadsheet would run as a formula
// gets a leading single quote (QuotedCsvCell).
std::string CsvHeaderLine();
std::string CsvDataLine(int number, const DEVICE_ITEM_T& device);

// The path the export writes to: the chosen one, with ".csv" appended unless
// it already ends in ".csv" in any letter case.
std::wstring CsvExportPath(const std::wstring& path);

enum CsvWriteResult { CSV_WRITE_OK, CSV_OPEN_FAILED, CSV_WRITE_FAILED };

// Creates (or truncates) the file and writes the header and one line for each
// row; a null row writes no line but still takes its position number.
CsvWriteResult WriteCsvFile(const std::string& utf8Path, const std::vector<const DEVICE_ITEM_T*>& rows);
