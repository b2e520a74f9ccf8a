#pragma once

#include <string>

// Cells of the CSV files the program writes. A spreadsheet runs a cell that
// starts with '=', '+', '-' or '@' (or with a tab or carriage return before
// one) as a formula; a device's texts are anything its owner typed, so such a
// cell is written with a leading single quote, which spreadsheets show as
// plain text. The plan reader takes that quote off again, so a file written
// by the program reads back as the texts it was written from.

// True when the text is written with that quote: it starts with one of the
// characters above after any number of single quotes (so a text that itself
// starts with quotes reads back unchanged too).
bool CsvCellNeedsGuard(const std::string& utf8);
// The text as a cell holds it: with the leading quote where it needs one.
std::string GuardCsvCell(const std::string& utf8);
// A cell as read back: the quote GuardCsvCell put in front taken off.
std::string UnguardCsvCell(const std::string& utf8);
// The text as one cell in double quotes: guarded, inner double quotes doubled.
std::string QuotedCsvCell(const std::string& utf8);
