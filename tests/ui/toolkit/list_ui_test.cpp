/*
 * Tests CListUI from the fixture: selection notifications, sorting by a comparison callback, and
 * how rows are torn down. ROW_T keeps an object in its element's tag and deletes it from the
 * element's destroy subscription. This lets the tests log the order in which row objects and their
 * buttons go.
 */
#include "ui/toolkit/list_ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/toolkit/control_ui.h"

namespace {

using ListTest = ToolkitFixture;

TEST_F(ListTest, SelectRaisesItemSelectOnlyWhenAskedAndWhenTheSelectionChanges) {
    for (const char* name : {"a", "b", "c"}) AddRow(QString::fromLatin1(name));

    // Selecting without notification still moves GetCurSel.
    EXPECT_TRUE(list->SelectItem(1, false, false));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_TRUE(recorder.Of(QStringLiteral("itemselect")).empty());

    EXPECT_TRUE(list->SelectItem(2));
    // Reselecting the current row returns true but raises nothing, and index 3 is past the end.
    EXPECT_TRUE(list->SelectItem(2));  // unchanged: nothing raised
    EXPECT_FALSE(list->SelectItem(3));
    const auto selects = recorder.Of(QStringLiteral("itemselect"));
    ASSERT_EQ(selects.size(), 1u);
    // wParam is the new index and lParam the previous one.
    EXPECT_EQ(selects[0].wParam, 2u);
    EXPECT_EQ(selects[0].lParam, 1u);
    EXPECT_TRUE(list->GetItemAt(2)->IsSelected());
    EXPECT_FALSE(list->GetItemAt(1)->IsSelected());
}

TEST_F(ListTest, SortOrdersByTheCallbackAndTheSelectionStaysWithItsElement) {
    // Rows are tagged 3, 1, 2 in that order, so index 1 holds key 1.
    for (int key : {3, 1, 2}) SetTag(AddRow(QString::number(key)), static_cast<quintptr>(key));
    list->SelectItem(1, false, false);  // key 1
    int descending = 1;
    // Compares tag differences, negated when data points to a nonzero value.
    auto byKey = [](CListElementUI* a, CListElementUI* b, void* data) {
        const int sign = *static_cast<int*>(data) ? -1 : 1;
        return sign * (static_cast<int>(GetTag(a)) - static_cast<int>(GetTag(b)));
    };

    ASSERT_TRUE(list->SortItems(byKey, &descending));
    EXPECT_EQ(GetTag(list->GetItemAt(0)), 3u);
    EXPECT_EQ(GetTag(list->GetItemAt(2)), 1u);
    // Descending gives 3, 2, 1, so key 1's element sits at index 2 and the selection moves with
    // it.
    EXPECT_EQ(list->GetCurSel(), 2);

    descending = 0;
    list->SortItems(byKey, &descending);
    EXPECT_EQ(GetTag(list->GetItemAt(0)), 1u);
    EXPECT_EQ(GetTag(list->GetItemAt(1)), 2u);
    EXPECT_EQ(GetTag(list->GetItemAt(2)), 3u);
    EXPECT_EQ(list->GetCurSel(), 0);
    // The layout shows them in the same order.
    EXPECT_LT(list->GetItemAt(0)->y(), list->GetItemAt(1)->y());
}

// A row object owned by its element, as windows keep them.
struct ROW_T {
    // Stores itself in the element's tag and asks to be deleted when the element is destroyed.
    explicit ROW_T(QWidget* rowElement, std::vector<QString>* destroyLog) : element(rowElement), log(destroyLog) {
        SetTag(element, reinterpret_cast<quintptr>(this));
        SubscribeDestroy(element, this, [](QWidget* e) { delete GetTagPointer<ROW_T>(e); });
    }
    // Unsubscribes and clears the tag so the element no longer points at this row once it is
    // deleted.
    ~ROW_T() {
        UnsubscribeDestroy(element, this);
        SetTag(element, 0);
        log->push_back(QStringLiteral("row"));
    }
    QWidget* element;
    std::vector<QString>* log;
};

TEST_F(ListTest, RemoveAllDestroysEveryRowParentsBeforeTheirControls) {
    std::vector<QString> log;
    QList<QPointer<QWidget>> elements;
    for (const char* name : {"a", "b"}) {
        CListContainerElementUI* element = AddRow(QString::fromLatin1(name));
        new ROW_T(element, &log);
        QWidget* button = element->findChild<QWidget*>(QStringLiteral("btn_row"));
        SubscribeDestroy(button, &log, [&log](QWidget*) { log.push_back(QStringLiteral("button")); });
        elements.append(element);
    }

    list->RemoveAll();

    // Each row object is logged before its own button, element by element.
    EXPECT_EQ(log, (std::vector<QString>{"row", "button", "row", "button"}));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
    EXPECT_EQ(pm->FindControl(QStringLiteral("btn_row")), nullptr);
    // The elements survive RemoveAll until posted deferred deletes run, as the QPointers show.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& element : elements) EXPECT_TRUE(element.isNull());
}

TEST_F(ListTest, RowsLearnOfTheirEndWhenTheWindowGoes) {
    std::vector<QString> log;
    // Only the window reset below deletes this row, through its element's destroy subscription.
    new ROW_T(AddRow(QStringLiteral("a")), &log);
    pm->RemoveNotifier(&recorder);
    pm = nullptr;
    window.reset();
    EXPECT_EQ(log, std::vector<QString>{"row"});
}

TEST_F(ListTest, RemovingAllFromTheClickOfARowsOwnButtonIsSafe) {
    AddRow(QStringLiteral("a"));
    AddRow(QStringLiteral("b"));
    // The handler empties the list while the click on that row's button is still being delivered.
    SubscribeNotify(list->GetItemAt(0)->findChild<QWidget*>(QStringLiteral("btn_row")), this,
                    [this](TNotifyUI&) { list->RemoveAll(); });
    list->GetItemAt(0)->findChild<QPushButton*>(QStringLiteral("btn_row"))->click();
    // Deletes are deferred, so they are run here before the count is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->GetCount(), 0);
}

}  // namespace
