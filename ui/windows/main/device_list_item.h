#pragma once

#include <QString>

#include "controller/core/control.h"
#include "controller/core/device_item.h"
#include "ui/logic/compare_rows.h"

class CVirtualListItem;
class CVirtualListUI;

// One row of the main window's device list: its own copy of a device, shown
// in the row's labels, and its position number. The list owns the row's
// element and the element owns the row: the row is deleted exactly when its
// element goes (the list emptied, the window gone). The element's tag and the
// tags of the row's buttons (the two copy buttons) point back to the row.
class CDeviceListItem {
public:
    // Appends a new element for the device to the list.
    CDeviceListItem(const DEVICE_ITEM_T& device, CVirtualListUI* list);
    virtual ~CDeviceListItem();
    CDeviceListItem(const CDeviceListItem&) = delete;
    CDeviceListItem& operator=(const CDeviceListItem&) = delete;

    CVirtualListItem* GetElement() const { return m_pElement; }

    int GetIndex() const { return m_nIndex; }
    void SetIndex(int index);

    void ReplaceDevice(const DEVICE_ITEM_T& device);
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }
    const SORT_KEY_T& GetSortKey() const { return m_sortKey; }

    // Marks the row when another device uses its IP address too.
    void SetSharedIp(bool shared);
    // Marks the row when more than one host answers for its MAC (empty: one does).
    void SetContested(const std::vector<CControl::DEVICE_CLAIM_T>& claims);

    // A device the inventory holds as missing (it did not answer the last
    // discovery): the row is greyed and shows `lastSeen`; it opens no device
    // view. A row made from the inventory alone (the device is not in the
    // registry) is an inventory row.
    void SetMissing(bool missing, const std::wstring& lastSeen = L"");
    bool IsMissing() const { return m_missing; }
    void SetInventoryRow() { m_inventoryRow = true; }
    bool IsInventoryRow() const { return m_inventoryRow; }

    // What the row's lab_ip and lab_mac labels show.
    QString GetIpText() const;
    QString GetMacText() const;

    // The element is going: the row goes with it.
    virtual void OnElementDestroy(CVirtualListItem* element);

    // The key a row is found by: its MAC in upper case.
    static QString KeyOf(const std::wstring& mac);

private:
    void WriteLabels();

    int m_nIndex = 0;
    DEVICE_ITEM_T m_device;
    SORT_KEY_T m_sortKey;
    CVirtualListItem* m_pElement = nullptr;
    bool m_contested = false;
    bool m_missing = false;
    bool m_inventoryRow = false;
};

// Order of two rows for the list's sort: negative when a goes first. The
// states are those of the two sort buttons (0 off, 1 ascending, 2 descending).
int CompareRows(const CDeviceListItem* a, const CDeviceListItem* b, int ipSort, int modelSort);
