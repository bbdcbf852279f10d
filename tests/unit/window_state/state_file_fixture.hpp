/*
 * Supplies a fixture that gives each test its own randomly named root and paths below it, plus
 * helpers that read, write and list files there. SetUp creates just the root, so a test starts
 * without the config folder or the state file.
 */
#pragma once
// A scratch folder per test for the state file, and helpers to look at it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "window_state/record.hpp"

namespace window_state::testing {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_bytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces existing contents; the parent folder must already exist. The temporary stream closes
// the file before the function returns.
inline void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Large enough that writing it takes many write calls' worth of time.
inline Cache large_cache(std::int32_t seed) {
    // Different seeds give different x and prev_x under the same keys.
    Cache cache;
    for (std::int32_t index = 0; index < 1500; ++index) {
        cache["window-" + std::to_string(index)] =
            Record{1000u + static_cast<std::uint32_t>(index), 700, seed, index, -seed, -index, index % 2 == 0,
                   true, index % 3 != 0, false};
    }
    return cache;
}

class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root = fs::temp_directory_path() / ("window-state-test-" + std::to_string(random()) + std::to_string(random()));
        // False for an existing folder, so a name clash fails the test.
        ASSERT_TRUE(fs::create_directory(root));
        folder = root / "config" / "com.example.app";
        file = folder / ".window-state.json";
    }
    void TearDown() override {
        std::error_code ignored;
        // Restores permissions a test may have removed, root first, since remove_all needs them.
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
        if (fs::exists(folder)) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }

    fs::path root;
    fs::path folder;
    fs::path file;
    const Cache cache{{"principal", {1400, 900, 100, 80, 0, 0, false, true, true, false}}};
};

}  // namespace window_state::testing
