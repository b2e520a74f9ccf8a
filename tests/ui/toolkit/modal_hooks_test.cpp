/*
 * Checks ToQtFileFilter, which turns name|pattern pairs ended by || into Qt's ;;-joined filters. A
 * bare name gets its patterns added in parentheses, with ';' becoming spaces.
 */
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(FileFilterTest, ListsOfNameAndPatternBecomeQtFilters) {
    struct CASE_T {
        const char* in;
        const char* out;
    } cases[] = {
        {"CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||", "CSV Files(*.csv);;All Files(*.*)"},
        {"Text|*.txt;*.log||", "Text (*.txt *.log)"},
        {"", ""},
    };
    for (const CASE_T& c : cases)
        EXPECT_EQ(ToQtFileFilter(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

}  // namespace
