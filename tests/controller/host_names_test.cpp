/*
 * Checks the two host-name helpers. DeviceHostLabel builds a lower-case label from a room text,
 * falling back to the model plus the MAC's last six hex digits, or "device-" plus those digits.
 * UniqueHostNames then gives repeated labels numbered suffixes that stay within 63 characters.
 */
#include "controller/handover/host_names.h"

#include <gtest/gtest.h>

namespace {

TEST(HostNamesTest, RoomTextsBecomeValidLabels) {
    const std::string longRoom(70, 'a');
    // Each row names its case, gives the room, model and MAC passed in, and the label expected
    // back.
    const struct {
        const char* what;
        std::string room, model, mac, label;
    } cases[] = {
        {"plain", "Lobby", "DS-1", "02AA00000001", "lobby"},
        {"spaces and case", "  Haus 3  Eingang ", "DS-1", "02AA00000001", "haus-3-eingang"},
        {"umlauts and sharp s", "Tür Süd, Straße", "DS-1", "02AA00000001", "tuer-sued-strasse"},
        {"accents", "Entrée Ñ", "DS-1", "02AA00000001", "entree-n"},
        {"other scripts are separators", "楼 A 号", "DS-1", "02AA00000001", "a"},
        {"leading and trailing hyphens", "--9-101--", "DS-1", "02AA00000001", "9-101"},
        {"symbols only: model and MAC tail", "#!/* ?", "IP Door 7", "02:AA:00:44:aa:55", "ip-door-7-44aa55"},
        {"empty room", "", "DS-1", "02-aa-00-00-00-0f", "ds-1-00000f"},
        {"nothing usable at all", "§", "+++", "02AA000000FF", "device-0000ff"},
        {"too long: cut to 63", longRoom, "DS-1", "02AA00000001", std::string(63, 'a')},
        {"cut leaves no hyphen at the end", std::string(62, 'b') + " c", "DS-1", "02AA00000001", std::string(62, 'b')},
        {"long model leaves room for the MAC tail", "", std::string(70, 'm'), "02AA00000001",
         std::string(56, 'm') + "-000001"},
        {"a number reads as a lease time", "101", "DS-1", "02AA00000001", "room-101"},
        {"so does a number with a unit", "5M", "DS-1", "02AA00000001", "room-5m"},
        {"and the keywords", "Ignore", "DS-1", "02AA00000001", "room-ignore"},
        {"digits first are fine otherwise", "9-101", "DS-1", "02AA00000001", "9-101"},
        {"broken UTF-8 is a separator", "a\xC3(b", "DS-1", "02AA00000001", "a-b"},
    };
    // The row's name is streamed into the failure message, so a failing case shows which rule
    // broke.
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceHostLabel(c.room, c.model, c.mac), c.label) << c.what;
    }
}

TEST(HostNamesTest, RepeatedLabelsGetTheFirstFreeSuffix) {
    // Exactly 63 characters, the longest a label may be, so any suffix forces the base to be cut.
    const std::string long63(63, 'x');
    // Counting goes per base: the third "a" takes "a-2" and the fourth "a-3", while the second "b"
    // starts again at "b-2".
    EXPECT_EQ(UniqueHostNames({"a", "b", "a", "a", "b"}), (std::vector<std::string>{"a", "b", "a-2", "a-3", "b-2"}));
    // A suffix never takes a name a later device has of its own.
    EXPECT_EQ(UniqueHostNames({"a", "a", "a-2"}), (std::vector<std::string>{"a", "a-3", "a-2"}));
    // The base is cut so the whole stays a label of at most 63.
    EXPECT_EQ(UniqueHostNames({long63, long63}), (std::vector<std::string>{long63, std::string(61, 'x') + "-2"}));
    // The 63-character base is cut to its first 61 characters, all 'y', so that "-2" brings it
    // back to exactly 63.
    EXPECT_EQ(UniqueHostNames({std::string(61, 'y') + "-z", std::string(61, 'y') + "-z"})[1],
              std::string(61, 'y') + "-2");
}

}  // namespace
