// The main window as assistive technologies and a user's hands meet it: what
// the accessibility interfaces expose, rows that hold still under the
// pointer, and the keys and clicks a user expects to work.
#include <QAccessible>
#include <QClipboard>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/main_wnd_fixture.h"
#include "ui/windows/dialogs/about_dlg.h"

namespace {

using namespace main_wnd_test;

QAccessibleInterface* Accessible(QWidget* widget) {
    return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

QString CellName(QAccessibleTableInterface* table, int row, int column) {
    QAccessibleInterface* cell = table->cellAt(row, column);
    return cell ? cell->text(QAccessible::Name) : QStringLiteral("<no cell>");
}

TEST_F(MainWndTest, AssistiveTechnologiesReadRowsSelectionCountAndTheDeviceShown) {
    Open();
    registry = {Device(L"10.0.0.2", L"001B7C0000BB", L"IS-700", L"1-02", L"V2"),
                Device(L"10.0.0.1", L"001B7C0000AA", L"DS-4210", L"Entrance A", L"V1"),
                Device(L"10.0.0.1", L"001B7C0000CC", L"GW-100")};
    for (int i = 0; i < 60; ++i) {
        const std::wstring mac = L"001B7C1000" + std::to_wstring(10 + i);
        registry.push_back(Device((L"10.0.1." + std::to_wstring(i + 1)).c_str(), mac.c_str(), L"IS-720"));
    }
    Tick();
    window->GetHWND()->resize(1180, 720);
    QCoreApplication::processEvents();

    QAccessibleInterface* count = Accessible(pm->FindControl(QStringLiteral("lab_device_count")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(QAccessible::Name), QStringLiteral("Devices: 63"));

    QAccessibleInterface* table = Accessible(list);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(table->text(QAccessible::Name), QStringLiteral("Devices"));
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    // Every row, also those off screen that have no widgets.
    EXPECT_EQ(cells->rowCount(), 63);
    // The last column is a missing device's last-seen time (empty on live rows).
    ASSERT_EQ(cells->columnCount(), 7);
    EXPECT_EQ(table->childCount(), 63 * 7);
    QStringList heads;
    for (int column = 0; column < 7; ++column) heads.append(cells->columnDescription(column));
    EXPECT_EQ(heads, (QStringList{QStringLiteral("Number"), QStringLiteral("IP address"), QStringLiteral("MAC address"),
                                  QStringLiteral("Model"), QStringLiteral("Room"), QStringLiteral("Firmware"),
                                  QStringLiteral("Last seen")}));
    // In IP order: AA and CC share 10.0.0.1, then BB.
    EXPECT_EQ(CellName(cells, 0, 2), QStringLiteral("001B7C0000AA"));
    EXPECT_EQ(CellName(cells, 0, 4), QStringLiteral("Entrance A"));
    EXPECT_EQ(CellName(cells, 2, 0), QStringLiteral("3"));
    EXPECT_EQ(CellName(cells, 2, 1), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(CellName(cells, 2, 5), QStringLiteral("V2"));
    EXPECT_EQ(CellName(cells, 62, 1), QStringLiteral("10.0.1.60"));
    EXPECT_EQ(cells->cellAt(62, 1)->role(), QAccessible::Cell);
    EXPECT_TRUE(cells->cellAt(62, 1)->state().offscreen);
    EXPECT_FALSE(cells->cellAt(0, 1)->state().offscreen);
    EXPECT_EQ(table->indexOfChild(cells->cellAt(2, 1)), 2 * 7 + 1);

    // The shared-address warning is there for the rows that share one, and only there.
    EXPECT_TRUE(cells->cellAt(0, 1)->text(QAccessible::Description).startsWith(QStringLiteral("Shared IP address")));
    EXPECT_TRUE(cells->cellAt(2, 1)->text(QAccessible::Description).isEmpty());
    auto markOf = [&](int row) {
        return list->GetItemWidget(row)->findChild<QWidget*>(QStringLiteral("lab_ip_shared"));
    };
    ASSERT_NE(list->GetItemWidget(2), nullptr);
    EXPECT_TRUE(markOf(0)->isVisible());
    EXPECT_FALSE(markOf(2)->isVisible());
    EXPECT_TRUE(Accessible(markOf(2))->state().invisible);

    // The selection, both ways.
    EXPECT_TRUE(cells->selectedRows().isEmpty());
    ASSERT_TRUE(cells->selectRow(1));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_TRUE(cells->cellAt(1, 3)->state().selected);
    EXPECT_FALSE(cells->cellAt(0, 3)->state().selected);
    list->SelectItem(2);
    EXPECT_EQ(cells->selectedRows(), QList<int>{2});
    EXPECT_TRUE(cells->isRowSelected(2));
    EXPECT_FALSE(cells->cellAt(1, 3)->state().selected);
    EXPECT_TRUE(cells->cellAt(2, 0)->tableCellInterface()->isSelected());
    ASSERT_TRUE(cells->unselectRow(2));
    EXPECT_EQ(list->GetCurSel(), -1);

    // A cell offers its row's buttons by name, and press opens the device.
    QAccessibleActionInterface* ipActions = cells->cellAt(0, 1)->actionInterface();
    ASSERT_NE(ipActions, nullptr);
    ASSERT_TRUE(ipActions->actionNames().contains(QStringLiteral("Copy IP address")));
    ipActions->doAction(QStringLiteral("Copy IP address"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.1"));
    cells->cellAt(2, 3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(list->GetCurSel(), 2);
    ASSERT_TRUE(IsControlVisible(View()));
    EXPECT_EQ(GetShownDevice(View()).MAC, L"001B7C0000BB");

    // The view names the device it shows, on screen and to screen readers.
    const QString identity = QStringLiteral("001B7C0000BB \u00B7 IS-700 \u00B7 Room\u00A01-02");
    EXPECT_EQ(Text("lab_info_device"), identity);
    EXPECT_TRUE(IsControlVisible(pm->FindControl(QStringLiteral("lab_info_device"))));
    EXPECT_EQ(Accessible(View())->text(QAccessible::Name), QStringLiteral("Device information: ") + identity);

    // Rows sorted anew: the cells a screen reader held stand for old positions.
    const QAccessible::Id held = QAccessible::uniqueId(cells->cellAt(0, 2));
    Click("btn_ip_sort");
    QAccessibleInterface* stale = QAccessible::accessibleInterface(held);
    EXPECT_TRUE(!stale || !stale->isValid());
    EXPECT_EQ(CellName(cells, 0, 1), QStringLiteral("10.0.1.60"));

    // The search box's clear button has a name.
    QAccessibleInterface* search = Accessible(pm->FindControl(QStringLiteral("edit_search")));
    ASSERT_NE(search, nullptr);
    QStringList searchButtons;
    for (int i = 0; i < search->childCount(); ++i) {
        if (search->child(i)->role() == QAccessible::Button || search->child(i)->role() == QAccessible::PushButton) {
            searchButtons.append(search->child(i)->text(QAccessible::Name));
        }
    }
    EXPECT_EQ(searchButtons, QStringList{QStringLiteral("Clear")});
}

TEST_F(MainWndTest, DialogsWithoutATitleOfTheirOwnAreNamedByTheTitleTheyShow) {
    const struct {
        const char* layout;
        const char* title;
    } cases[] = {
        {"AboutDlg.ui", "About Fennick"},
        {"SetStaticIPDlg.ui", "Static IP"},
        {"SetStaticIPStatusDlg.ui", "Static IP Progress"},
    };
    class CSkinWnd : public WindowImplBase {
    public:
        explicit CSkinWnd(QString layout) : m_layout(std::move(layout)) {}
        QString GetWindowClassName() const override { return QStringLiteral("SkinWnd"); }
        QString GetSkinFile() override { return m_layout; }

    private:
        QString m_layout;
    };
    TestApp();
    for (const auto& c : cases) {
        CSkinWnd dialog(QString::fromLatin1(c.layout));
        ASSERT_TRUE(dialog.Create(nullptr, QString(), UI_WND_DIALOG, false)) << c.layout;
        QAccessibleInterface* accessible = Accessible(dialog.GetHWND());
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(c.title)) << c.layout;
    }
}

TEST_F(MainWndTest, RowsHoldStillWhileThePointerIsOverTheListAndSortWhenItLeaves) {
    Open();
    registry = {Device(L"10.0.0.1", L"aa", L"M"), Device(L"10.0.0.3", L"bb", L"M")};
    Tick();
    ASSERT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"bb"}));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(list, &enter);
    registry[0].IP = L"10.0.0.9";
    registry.push_back(Device(L"10.0.0.2", L"cc", L"M"));
    Tick();
    Tick();
    // Nothing moved under the pointer; the new device came at the end.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"bb", L"cc"}));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_ip")), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("3"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list, &leave);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"cc", L"bb", L"aa"}));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_index")), QStringLiteral("1"));

    // The order the user asks for comes at once, pointer or not.
    QCoreApplication::sendEvent(list, &enter);
    Click("btn_ip_sort");
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"bb", L"cc"}));
}

TEST_F(MainWndTest, SmallThingsAUserMeets) {
    Open();
    window->GetHWND()->resize(1180, 720);
    registry = {Device(L"10.0.0.1", L"01", L"xAB-1", L"101", L"V1.8.20"), Device(L"10.0.0.2", L"02", L"M"),
                Device(L"10.0.0.3", L"03", L"Gate")};
    Tick();

    // Enter in the search box searches.
    auto* edit = pm->FindControl<QLineEdit>(QStringLiteral("edit_search"));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(Shown(), std::vector<std::wstring>{L"01"});
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(list->GetCount(), 3);

    // The sort icon beside a head's text sorts as the head does.
    QTest::mouseClick(pm->FindControl(QStringLiteral("lab_ip_sort_icon")), Qt::LeftButton);
    EXPECT_EQ(SortState("btn_ip_sort"), 2u);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"03", L"02", L"01"}));
    QTest::mouseClick(pm->FindControl(QStringLiteral("lab_model_sort_icon")), Qt::LeftButton);
    EXPECT_EQ(SortState("btn_model_sort"), 1u);
    EXPECT_EQ(SortState("btn_ip_sort"), 0u);

    // With the device view open at the window's own size, the firmware column
    // shows its head and its cells whole, inside the list.
    ASSERT_EQ(Shown(), (std::vector<std::wstring>{L"03", L"02", L"01"}));  // Gate, M, xAB-1
    list->SelectItem(2);                                                   // the longest firmware
    Click("btn_show_device_info");
    ASSERT_TRUE(IsControlVisible(View()));
    QCoreApplication::processEvents();
    QWidget* head = pm->FindControl(QStringLiteral("label_head_fw"));
    QWidget* row = list->GetItemWidget(list->GetCurSel());
    ASSERT_TRUE(head && row);
    auto* cell = row->findChild<QWidget*>(QStringLiteral("lab_firmware"));
    const int listRight = list->viewport()->mapTo(window->GetHWND(), QPoint(list->viewport()->width(), 0)).x();
    for (QWidget* control : {head, cell}) {
        const QString text = GetText(control);
        EXPECT_GE(control->contentsRect().width(), QFontMetrics(control->font()).horizontalAdvance(text))
            << text.toStdString();
        EXPECT_LE(control->mapTo(window->GetHWND(), QPoint(control->width(), 0)).x(), listRight + 8)
            << text.toStdString();
    }
}

}  // namespace
