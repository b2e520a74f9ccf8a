#pragma once

class CVirtualListUI;
class QAccessibleInterface;

// Makes screen readers see every CVirtualListUI as a table: one row per item,
// on screen or not (only rows on screen have widgets), one column per column
// of the row layout (CVirtualListUI::GetAccessibleColumns). A cell reads the
// item's text, is described by the marks it shows, is selected with its row,
// and offers its row's actions: press (as a click on the row), toggle for a
// check box, and the buttons that belong to it by their names. The table
// selects rows through its selection. Installed once, by the first list.
void InstallVirtualListAccessibility();

// The cell interface at (row, column) of the list's table; nullptr out of range.
QAccessibleInterface* VirtualListCell(CVirtualListUI* list, int row, int column);
