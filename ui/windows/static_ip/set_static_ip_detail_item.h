#pragma once

#include <string>

#include "controller/core/device_item.h"

class CVirtualListItem;
class CVirtualListUI;

// One row of the static IP progress list: the list's element owns it and it
// goes when the element is removed. Its status label (lab_status) shows the
// state's text, whose colour the row layout's status classes draw.
class CSetStaticIPDetailItem {
public:
    // Appends a new element for the device to the list.
    CSetStaticIPDetailItem(const DEVICE_ITEM_T& device, int state, CVirtualListUI* list);
    virtual ~CSetStaticIPDetailItem();
    CSetStaticIPDetailItem(const CSetStaticIPDetailItem&) = delete;
    CSetStaticIPDetailItem& operator=(const CSetStaticIPDetailItem&) = delete;

    CVirtualListItem* GetElement() const { return m_pElement; }
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }
    int GetState() const { return m_nState; }
    void SetState(int state);
    // The address a planned batch moves the device to.
    void SetPlannedAddress(const std::wstring& address);

    virtual void OnElementDestroy(CVirtualListItem* element);

private:
    int m_nState = 0;
    DEVICE_ITEM_T m_device;
    CVirtualListItem* m_pElement;
};
