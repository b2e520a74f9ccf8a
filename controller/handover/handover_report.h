#pragma once

#include <string>
#include <vector>

#include "controller/handover/handover_record.h"
#include "controller/records/journal.h"

// The as-built report: one HTML file with no outside resources, readable on
// screen and printable, that says what the site holds and what was done to it.

struct HANDOVER_RUN_T {
    JOURNAL_RUN_T run;
    std::vector<JOURNAL_CHANGE_T> changes;
    std::vector<int64_t> revertedBy;  // the runs that revert this one
};

// A MAC more than one host answered for, with each claim ("WORKMAC at IP").
struct HANDOVER_CONTESTED_T {
    std::string mac;
    std::vector<std::string> claims;
};

struct HANDOVER_REPORT_T {
    std::string site;       // its title; "" for none
    std::string generated;  // when, as text
    std::string source;     // what the devices were read from ("discovery on eth0", "run 4 of the journal")
    std::vector<HANDOVER_DEVICE_T> devices;
    std::vector<HANDOVER_RUN_T> runs;
    std::vector<HANDOVER_CONTESTED_T> contested;
};

// Every text escaped for HTML (& < > " '), controls other than tab and line
// ends replaced by U+FFFD, so a text is always shown as the text it is.
std::string HtmlText(const std::string& utf8);

// The report. Devices are listed with the host name the reservations give
// them (none for a device no reservation can hold); devices that share an
// address and the contested identities are listed as open conflicts.
std::string ExportHtmlReport(const HANDOVER_REPORT_T& report);
