#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "controller/core/control.h"
#include "shell/file_helpers.h"
#include "shell/ini_file.h"

namespace {

namespace fs = std::filesystem;

// The catalogue's file lives in config/ beside the program; the tests point
// the program folder at a folder of their own before the first load.
class ModelNameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("fennick_model_" + std::to_string(getpid()));
        fs::create_directories(dir_ / "config");
        OverrideModulePath(dir_.wstring());
    }
    static void TearDownTestSuite() {
        OverrideModulePath(L"");
        fs::remove_all(dir_);
    }

    CControl* Load(const std::string& content) {
        {
            std::ofstream file(dir_ / "config" / "ModelName.ini", std::ios::binary);
            file << content;
        }
        CControl::GetInstance()->LoadModelName();
        return CControl::GetInstance();
    }

    static fs::path dir_;
};

fs::path ModelNameTest::dir_;

TEST_F(ModelNameTest, FirmwareCodeGivesTheCatalogueName) {
    CControl* control = Load("[ModelName]\n110=ModelA\n");
    struct Case {
        const wchar_t* fw;
        const wchar_t* expected;
    } cases[] = {{L"110.30.1.23", L"ModelA"}, {L"999.1", L""}, {L"110", L""}, {L".110", L""}, {L"", L""}};
    for (const auto& c : cases) EXPECT_EQ(control->GetModelName(L"", c.fw), c.expected) << c.fw;
    EXPECT_EQ(control->FindModelName(L"110"), L"ModelA");
    EXPECT_EQ(control->FindModelName(L"999"), L"");
}

TEST_F(ModelNameTest, ReportedModelWinsAndIsLearned) {
    CControl* control = Load("[ModelName]\n110=ModelA\n");
    EXPECT_EQ(control->GetModelName(L"ModelB", L"110.30.1.23"), L"ModelB");
    const auto names = control->GetModelNameMap();
    EXPECT_EQ(names, (std::map<std::wstring, std::wstring>{{L"ModelA", L"110"}, {L"ModelB", L"ModelB"}}));
    // A name from the file keeps its code when a device reports it.
    EXPECT_EQ(control->GetModelName(L"ModelA", L""), L"ModelA");
    EXPECT_EQ(control->GetModelNameMap().at(L"ModelA"), L"110");
    // Learned names are not in the file.
    EXPECT_EQ(control->ReadModelNameMap(), (std::map<std::wstring, std::wstring>{{L"ModelA", L"110"}}));
    // A name of 24 characters or more is returned as it is; the registry decides whether it fits.
    const std::wstring longName(30, L'N');
    EXPECT_EQ(control->GetModelName(longName, L""), longName);
}

TEST_F(ModelNameTest, FileLinesFollowTheCatalogueRules) {
    CControl* control = Load(
        "; sample\n"
        "[Other]\n"
        "200=NotACatalogueLine\n"
        "[ModelName]\n"
        " 110 = ModelA \n"
        "110=ModelC\n"
        "code=\n"
        "=NoCode\n"
        "120=Name=WithEquals\n"
        "130 =\t \n"
        "140=Model D\n");
    EXPECT_EQ(control->FindModelName(L"110"), L"ModelC");  // the later line wins
    EXPECT_EQ(control->FindModelName(L"120"), L"");
    EXPECT_EQ(control->FindModelName(L"130"), L"");
    EXPECT_EQ(control->FindModelName(L"200"), L"");
    EXPECT_EQ(control->FindModelName(L"140"), L"Model D");
    const std::map<std::wstring, std::wstring> expected = {
        {L"ModelA", L"110"}, {L"ModelC", L"110"}, {L"Model D", L"140"}};
    EXPECT_EQ(control->GetModelNameMap(), expected);
    EXPECT_EQ(control->ReadModelNameMap(), expected);
}

TEST_F(ModelNameTest, MissingFileLeavesTheCatalogueEmpty) {
    CControl* control = Load("[ModelName]\n110=ModelA\n");
    fs::remove(dir_ / "config" / "ModelName.ini");
    control->LoadModelName();
    EXPECT_EQ(control->GetModelName(L"", L"110.1"), L"");
    EXPECT_TRUE(control->GetModelNameMap().empty());
    EXPECT_TRUE(control->ReadModelNameMap().empty());
}

TEST_F(ModelNameTest, NamesAreLearnedWhileTheMapIsCopied) {
    CControl* control = Load("[ModelName]\n110=ModelA\n");
    std::thread worker([control] {
        for (int i = 0; i < 500; ++i) control->GetModelName(L"Learned" + std::to_wstring(i), L"");
    });
    size_t largest = 0;
    for (int i = 0; i < 200; ++i) largest = std::max(largest, control->GetModelNameMap().size());
    worker.join();
    EXPECT_EQ(control->GetModelNameMap().size(), 501u);
    EXPECT_LE(largest, 501u);
}

TEST(ModelNameSampleTest, ShippedCatalogueIsReadWhole) {
    // Tests run in the program folder, where config/ModelName.ini is laid out.
    const auto lines = ReadIniSection(L"config/ModelName.ini", L"ModelName", 10240);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(std::count(line.begin(), line.end(), L'='), 1) << line;
        EXPECT_NE(line.front(), L'=') << line;
        EXPECT_NE(line.back(), L'=') << line;
        // A name that does not fit the registry's model field would show as empty.
        const size_t name = line.size() - line.find(L'=') - 1;
        EXPECT_LT(name, static_cast<size_t>(DEVICE_MODEL_CHARS)) << line;
    }
}

}  // namespace
