#pragma once

#include <string>
#include <vector>

// Host names for the devices handed over to a DHCP server or an inventory:
// one DNS label each (RFC 1123: lower-case letters, digits and hyphens, 1 to
// 63 characters, no hyphen first or last), unique within one export.

constexpr size_t HOST_LABEL_MAX = 63;

// The label a text makes: letters and digits kept in lower case, the Latin
// letters with accents and the German umlauts written in ASCII ("ä" -> "ae",
// "ß" -> "ss"), every run of anything else one hyphen, hyphens at either end
// dropped, cut to 63 characters. "" when nothing usable is left.
std::string LabelFromText(const std::string& utf8);

// A device's label: from its room; a room that gives a label a DHCP server's
// configuration could read as a number or lease time ("101", "5m") or as a
// keyword ("infinite", "ignore") gets "room-" in front. Without a usable room
// it is the model's label and the last six digits of the MAC ("door-7-44aa55"),
// or "device-" and those digits without a usable model.
std::string DeviceHostLabel(const std::string& room, const std::string& model, const std::string& mac);

// The labels made unique in their order: a label met before gets the first
// free suffix of "-2", "-3", ... (its base cut so the whole stays within 63).
std::vector<std::string> UniqueHostNames(const std::vector<std::string>& labels);
