#pragma once

#include <QLabel>

#include "ui/toolkit/list_ui.h"

// The status cell of a progress row: the state's text in a coloured pill,
// chosen by the text shown ("Configuring" blue, "Success" green, "Failed"
// red), so the colour follows the row wherever the list rebinds the widget.
class CSetStaticIPStatusLabel : public QLabel {
public:
    explicit CSetStaticIPStatusLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The check cell of a selection row while an address plan is loaded: the
// row's check text, one line elided to the cell (the whole text as its tool
// tip), coloured by what it says: "OK" green, a warning amber, a problem red,
// "Checking...", "Probing the address..." and "Not in the plan" grey.
class CSetStaticIPCheckLabel : public QLabel {
public:
    explicit CSetStaticIPCheckLabel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// A progress row whose background turns red while its status shows "Failed",
// so failed rows stand out in a long list.
class CSetStaticIPStatusRow : public CListContainerElementUI {
public:
    explicit CSetStaticIPStatusRow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The classes above for the row layouts' "CSetStaticIPStatusLabel",
// "CSetStaticIPCheckLabel" and "CSetStaticIPStatusRow"; nullptr for any other class.
QWidget* CreateStaticIPStatusControl(const QString& className, QWidget* parent);
