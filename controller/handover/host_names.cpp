/*
 * Turns free text into DNS host labels. NextCodePoint decodes UTF-8 one code point at a time,
 * AsciiFor spells accented Latin letters in ASCII, and LabelFromText joins the results into a
 * lower-case label with single hyphens. DeviceHostLabel chooses between the room and the model
 * plus a MAC tail, and UniqueHostNames then suffixes repeats across one export. No state is kept
 * between calls.
 */
#include "controller/handover/host_names.h"

#include <cctype>
#include <set>

namespace {

// The next code point of UTF-8 text, or U+FFFD for a byte that starts no
// valid sequence (it is skipped alone).
char32_t NextCodePoint(const std::string& text, size_t& at) {
    // The lead byte sets the length (1 to 4), and the mask 0x7F >> length keeps its payload bits:
    // "é" as C3 A9 decodes to 0xE9. A bad lead, a sequence cut off by the end of the text or a bad
    // continuation byte advances only one byte, so the following byte is read afresh.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t value = length == 1 ? first : first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return value;
}

// The ASCII a Latin-1 letter is written as in a host name; nullptr for
// anything else (a separator).
const char* AsciiFor(char32_t c) {
    // ASCII code points are handled by the caller, so anything below 0x80 that reaches here is a
    // separator.
    if (c < 0x80) return nullptr;
    switch (c) {
    case U'ä':
    case U'Ä':
    case U'æ':
    case U'Æ':
        return "ae";
    case U'ö':
    case U'Ö':
    case U'œ':
    case U'Œ':
        return "oe";
    case U'ü':
    case U'Ü':
        return "ue";
    case U'ß':
        return "ss";
    case U'à':
    case U'á':
    case U'â':
    case U'ã':
    case U'å':
    case U'À':
    case U'Á':
    case U'Â':
    case U'Ã':
    case U'Å':
        return "a";
    case U'ç':
    case U'Ç':
        return "c";
    case U'è':
    case U'é':
    case U'ê':
    case U'ë':
    case U'È':
    case U'É':
    case U'Ê':
    case U'Ë':
        return "e";
    case U'ì':
    case U'í':
    case U'î':
    case U'ï':
    case U'Ì':
    case U'Í':
    case U'Î':
    case U'Ï':
        return "i";
    case U'ñ':
    case U'Ñ':
        return "n";
    case U'ò':
    case U'ó':
    case U'ô':
    case U'õ':
    case U'ø':
    case U'Ò':
    case U'Ó':
    case U'Ô':
    case U'Õ':
    case U'Ø':
        return "o";
    case U'ù':
    case U'ú':
    case U'û':
    case U'Ù':
    case U'Ú':
    case U'Û':
        return "u";
    case U'ý':
    case U'ÿ':
    case U'Ý':
        return "y";
    default:
        return nullptr;
    }
}

std::string TrimHyphens(std::string label) {
    while (!label.empty() && label.back() == '-') label.pop_back();
    size_t start = 0;
    while (start < label.size() && label[start] == '-') ++start;
    return label.substr(start);
}

// Trimming after the cut drops a hyphen the cut left at the end: "door-7" cut to 5 becomes "door".
std::string CutLabel(const std::string& label, size_t max) { return TrimHyphens(label.substr(0, max)); }

// What dnsmasq's dhcp-host reads as a lease time ("300", "45m", "1h") or a keyword.
bool LooksLikeNumberOrKeyword(const std::string& label) {
    // Matches a run of digits with at most one unit letter after it: "45m" and "300" match, "4m5"
    // and "m" do not.
    if (label == "infinite" || label == "ignore") return true;
    size_t digits = 0;
    while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
    if (digits == 0) return false;
    if (digits == label.size()) return true;
    return digits + 1 == label.size() && std::string("smhdw").find(label.back()) != std::string::npos;
}

// The last six hexadecimal digits of a MAC text, in lower case ("" without six).
std::string MacTail(const std::string& mac) {
    // Every hex digit anywhere in the text counts, so separators of any kind are ignored.
    std::string digits;
    for (char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::tolower(c));
    }
    return digits.size() >= 6 ? digits.substr(digits.size() - 6) : "";
}

}  // namespace

std::string LabelFromText(const std::string& utf8) {
    std::string label;
    for (size_t at = 0; at < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, at);
        // Each unusable code point, U+FFFD from bad bytes included, adds at most one hyphen, and
        // none before the first kept character. So "Room 1.04 Süd" gives "room-1-04-sued".
        if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
            label += static_cast<char>(c);
        } else if (c >= U'A' && c <= U'Z') {
            label += static_cast<char>(c - U'A' + U'a');
        } else if (const char* ascii = AsciiFor(c)) {
            label += ascii;
        } else if (!label.empty() && label.back() != '-') {
            label += '-';
        }
        // Stops once the label passes 63 characters; the cut below brings it back to 63 and drops
        // any hyphen left at its end.
        if (label.size() > HOST_LABEL_MAX) break;
    }
    return CutLabel(TrimHyphens(label), HOST_LABEL_MAX);
}

std::string DeviceHostLabel(const std::string& room, const std::string& model, const std::string& mac) {
    const std::string fromRoom = LabelFromText(room);
    if (!fromRoom.empty()) {
        // Room "101" gives "room-101", while room "B 12" gives "b-12" untouched.
        return LooksLikeNumberOrKeyword(fromRoom) ? CutLabel("room-" + fromRoom, HOST_LABEL_MAX) : fromRoom;
    }
    const std::string tail = MacTail(mac);
    std::string base = LabelFromText(model);
    if (base.empty()) base = "device";
    if (tail.empty()) return base;
    // The base is cut to 56 so that base, hyphen and six digits fit in 63. Model "Door 7" with a
    // MAC ending 44:AA:55 gives "door-7-44aa55".
    return CutLabel(base, HOST_LABEL_MAX - tail.size() - 1) + "-" + tail;
}

std::vector<std::string> UniqueHostNames(const std::vector<std::string>& labels) {
    // taken holds every input label, so no suffixed name can equal a label some device brings,
    // earlier or later; given holds the names already handed out.
    std::set<std::string> taken(labels.begin(), labels.end());
    std::set<std::string> given;
    std::vector<std::string> names;
    names.reserve(labels.size());
    for (const std::string& label : labels) {
        if (given.insert(label).second) {
            names.push_back(label);
            continue;
        }
        // A suffixed name never takes a label that a later device brings itself.
        for (int n = 2;; ++n) {
            const std::string suffix = "-" + std::to_string(n);
            const std::string name = CutLabel(label, HOST_LABEL_MAX - suffix.size()) + suffix;
            if (taken.count(name) == 0 && given.insert(name).second) {
                names.push_back(name);
                break;
            }
        }
    }
    return names;
}
