// Replacing the state file on Windows when the write itself fails: the old
// file stays and the temporary file beside it is gone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "window_state/state_file.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> names_in(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
    std::ranges::sort(names);
    return names;
}

std::string read_bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class StateFileReplace : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / (L"replace-file-test-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder_);
        ASSERT_TRUE(fs::create_directories(folder_));
        file_ = folder_ / L".window-state.json";
        std::ofstream(file_, std::ios::binary) << old_;
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path file_;
    const std::string old_ = R"({"principal":{}})";
};

TEST_F(StateFileReplace, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    // Reserved, never committed memory: the system cannot read it, so the
    // write into the temporary file fails after the file exists.
    constexpr std::size_t length = 1 << 16;
    void* unreadable = VirtualAlloc(nullptr, length, MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(unreadable, nullptr);

    const auto replaced =
        window_state::replace_file_atomically(file_, std::string_view(static_cast<const char*>(unreadable), length));
    VirtualFree(unreadable, 0, MEM_RELEASE);

    ASSERT_FALSE(replaced.has_value());
    EXPECT_NE(replaced.error().message.find("cannot write"), std::string::npos) << replaced.error().message;
    EXPECT_EQ(names_in(folder_), std::vector<std::wstring>{L".window-state.json"});
    EXPECT_EQ(read_bytes(file_), old_);
}

TEST_F(StateFileReplace, ASuccessfulWriteLeavesOnlyTheNewFile) {
    ASSERT_TRUE(window_state::replace_file_atomically(file_, "{}").has_value());
    EXPECT_EQ(names_in(folder_), std::vector<std::wstring>{L".window-state.json"});
    EXPECT_EQ(read_bytes(file_), "{}");
}

}  // namespace
