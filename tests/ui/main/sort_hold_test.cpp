#include "ui/logic/sort_hold.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

// Steps: 'E' pointer enters, 'L' leaves (the result: a waiting sort is due),
// 'T' a tick asks to sort, 'U' the user asks; each step's answer in order.
TEST(SortHoldTest, ATickWaitsWhileThePointerIsOverTheListAndSortsWhenItLeaves) {
    const struct {
        const char* steps;
        std::vector<bool> answers;  // of T, U and L steps
    } cases[] = {
        {"T", {true}},
        {"ETL", {false, true}},
        {"ETTL", {false, false, true}},
        {"EL", {false}},  // nothing waited: nothing due
        {"ETLTL", {false, true, true, false}},
        {"EU", {true}},                  // the user's sort never waits
        {"ETUL", {false, true, false}},  // the user's sort did what waited
        {"ELT", {false, true}},
    };
    for (const auto& c : cases) {
        CSortHold hold;
        std::vector<bool> answers;
        for (const char* step = c.steps; *step; ++step) {
            switch (*step) {
            case 'E':
                hold.OnPointerEnter();
                break;
            case 'L':
                answers.push_back(hold.OnPointerLeave());
                break;
            case 'T':
                answers.push_back(hold.MaySort(CSortHold::Cause::Tick));
                break;
            case 'U':
                answers.push_back(hold.MaySort(CSortHold::Cause::User));
                break;
            }
        }
        EXPECT_EQ(answers, c.answers) << c.steps;
    }
}
