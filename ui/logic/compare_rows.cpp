/*
 * Orders device rows for the list and maps sort button states to their next state and icon. A key
 * is built once per device, then compared by IP, by model and finally by MAC, each of the first
 * two only while its button is on.
 */
#include "ui/logic/compare_rows.h"

#include "shell/ipv4_address.h"
#include "ui/logic/text_fold.h"

namespace {

// Any state other than ascending reverses the sign.
int Directed(int sign, int state) { return state == SORT_ASCENDING ? sign : -sign; }

}  // namespace

SORT_KEY_T MakeSortKey(const DEVICE_ITEM_T& device) {
    SORT_KEY_T key;
    const auto ip = Ipv4Address::Parse(device.IP);
    key.ipValid = ip.has_value();
    key.ip = ip ? ip->Value() : 0;
    key.model = &device.Model;
    key.mac = &device.MAC;
    return key;
}

int CompareSortKeys(const SORT_KEY_T& a, const SORT_KEY_T& b, int ipSort, int modelSort) {
    if (ipSort > 0 && a.ipValid && b.ipValid && a.ip != b.ip) return Directed(a.ip < b.ip ? -1 : 1, ipSort);
    if (modelSort > 0) {
        const int order = CompareNoCase(*a.model, *b.model);
        if (order != 0) return Directed(order, modelSort);
    }
    return CompareNoCase(*a.mac, *b.mac);
}

int CompareDevices(const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b, int ipSort, int modelSort) {
    return CompareSortKeys(MakeSortKey(a), MakeSortKey(b), ipSort, modelSort);
}

int NextSortState(int current) { return current == SORT_ASCENDING ? SORT_DESCENDING : SORT_ASCENDING; }

const wchar_t* SortIconDescription(int state) {
    switch (state) {
    case SORT_NONE:
        return L"file='img/normal.png' dest='11,15,26,32'";
    case SORT_ASCENDING:
        return L"file='img/inc.png' dest='11,15,26,32'";
    case SORT_DESCENDING:
        return L"file='img/dec.png' dest='11,15,26,32'";
    default:
        return L"";
    }
}
