#pragma once

#include <cstdint>

#include "controller/device_item.h"

class CListContainerElementUI;
class CPaintManagerUI;
class QAbstractButton;
class QWidget;

// One row of the static IP selection list: the row element built from
// "SetStaticIPListItem.ui" owns this object, which goes when the element is
// destroyed (the list emptied, the dialog closed). The element's and the check
// box's tags point back to it.
class CSetStaticIPItem {
public:
    // Null when the layout cannot be built or its root is not a list element.
    static CSetStaticIPItem* Create(uint64_t id, const DEVICE_ITEM_T& device, bool ticked, CPaintManagerUI* manager);
    virtual ~CSetStaticIPItem();
    CSetStaticIPItem(const CSetStaticIPItem&) = delete;
    CSetStaticIPItem& operator=(const CSetStaticIPItem&) = delete;

    uint64_t Id() const { return m_id; }
    CListContainerElementUI* GetElement() const { return m_pElement; }
    QAbstractButton* GetCheckBox() const { return m_pCheckBox; }
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }
    // Copies the device and rewrites the three labels.
    void SetDevice(const DEVICE_ITEM_T& device);

    virtual void OnElementDestroy(QWidget* element);

private:
    CSetStaticIPItem(uint64_t id, const DEVICE_ITEM_T& device, CListContainerElementUI* element);
    void WriteLabels();

    uint64_t m_id;
    DEVICE_ITEM_T m_device;
    CListContainerElementUI* m_pElement;
    QAbstractButton* m_pCheckBox = nullptr;
    QWidget* m_pLabIp = nullptr;
    QWidget* m_pLabMac = nullptr;
    QWidget* m_pLabModel = nullptr;
};
