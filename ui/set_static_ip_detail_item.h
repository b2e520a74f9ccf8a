#pragma once

#include "controller/device_item.h"

class CListContainerElementUI;
class CPaintManagerUI;
class QWidget;

// One row of the static IP progress list, built from
// "SetStaticIPStatusListItem.ui"; the row element owns it and it goes when
// the element is destroyed. Its status label shows the state's text, carries
// the state number as its tag and as the "state" property the skin colours by;
// a failed row's element carries "failed" so the whole row stands out.
class CSetStaticIPDetailItem {
public:
    static CSetStaticIPDetailItem* Create(const DEVICE_ITEM_T& device, int state, CPaintManagerUI* manager);
    virtual ~CSetStaticIPDetailItem();
    CSetStaticIPDetailItem(const CSetStaticIPDetailItem&) = delete;
    CSetStaticIPDetailItem& operator=(const CSetStaticIPDetailItem&) = delete;

    CListContainerElementUI* GetElement() const { return m_pElement; }
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }
    int GetState() const { return m_nState; }
    void SetState(int state);

    virtual void OnElementDestroy(QWidget* element);

private:
    CSetStaticIPDetailItem(const DEVICE_ITEM_T& device, CListContainerElementUI* element);

    int m_nState = 0;
    DEVICE_ITEM_T m_device;
    CListContainerElementUI* m_pElement;
    QWidget* m_pLabStatus = nullptr;
};
