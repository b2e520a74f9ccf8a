#pragma once

#include <cstdint>

#include <QString>

#include "controller/core/device_item.h"

class CVirtualListItem;
class CVirtualListUI;

// One row of the static IP selection list: the list's element owns this
// object, which goes when the element is removed (the list emptied, the
// dialog closed). The element's tag, and so the row widget's and its check
// box's while the row is on screen, point back to it.
class CSetStaticIPItem {
public:
    // Appends a new element for the device to the list, ticked as given.
    CSetStaticIPItem(uint64_t id, const DEVICE_ITEM_T& device, bool ticked, CVirtualListUI* list);
    virtual ~CSetStaticIPItem();
    CSetStaticIPItem(const CSetStaticIPItem&) = delete;
    CSetStaticIPItem& operator=(const CSetStaticIPItem&) = delete;

    uint64_t Id() const { return m_id; }
    CVirtualListItem* GetElement() const { return m_pElement; }
    const DEVICE_ITEM_T& GetDevice() const { return m_device; }
    // Copies the device and rewrites the three labels.
    void SetDevice(const DEVICE_ITEM_T& device);
    // The plan's columns (empty texts without a plan).
    void SetPlanView(const std::wstring& planned, const std::wstring& check);
    bool IsTicked() const;
    void SetTicked(bool ticked);
    // A device the inventory holds as missing: greyed, with its last-seen
    // time, as the main window shows it.
    void SetMissing(bool missing, const std::wstring& lastSeen);

    virtual void OnElementDestroy(CVirtualListItem* element);

private:
    void WriteLabels();

    uint64_t m_id;
    DEVICE_ITEM_T m_device;
    CVirtualListItem* m_pElement;
};
