#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "single_instance/linux/endpoint.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace single_instance::linux_transport;
using single_instance_test::ScratchDirectory;

namespace {

TEST(EndpointPaths, AppendsTheSuffixesToTheIdentifier) {
    auto paths = endpoint_paths("com.example.app", "/run/user/1000");
    ASSERT_TRUE(paths.has_value()) << paths.error().describe();
    EXPECT_EQ(paths->lock, "/run/user/1000/com.example.app-sim");
    EXPECT_EQ(paths->socket, "/run/user/1000/com.example.app-siw");
}

class EndpointPathsRefused : public testing::TestWithParam<std::string> {};

TEST_P(EndpointPathsRefused, WhenTheIdentifierIsNotAPlainName) {
    EXPECT_FALSE(endpoint_paths(GetParam(), "/run/user/1000").has_value());
}

INSTANTIATE_TEST_SUITE_P(Rows, EndpointPathsRefused,
                         testing::Values("", ".", "..", "a/b", "/abs", std::string("a\0b", 3)));

TEST(EndpointPaths, RefusesASocketPathLongerThanAUnixAddress) {
    EXPECT_FALSE(endpoint_paths("com.example.app", "/tmp/" + std::string(100, 'x')).has_value());
}

// How a scratch entry is prepared, and whether it passes as private.
struct DirectoryRow {
    std::string name;
    void (*prepare)(const fs::path& entry);
    bool (*owner_is_us)();
    bool accepted;
};

void PrintTo(const DirectoryRow& row, std::ostream* out) { *out << row.name; }

const DirectoryRow directory_rows[] = {
    {"Private", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0700); },
     [] { return true; }, true},
    {"GroupReadable", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0750); },
     [] { return true; }, false},
    {"WorldWritable", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0777); },
     [] { return true; }, false},
    {"OtherOwner", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0700); },
     [] { return false; }, false},
    {"LinkToPrivate",
     [](const fs::path& p) {
         fs::create_directory(p.string() + "-target");
         ::chmod((p.string() + "-target").c_str(), 0700);
         fs::create_directory_symlink(p.string() + "-target", p);
     },
     [] { return true; }, false},
    {"RegularFile", [](const fs::path& p) { std::ofstream(p) << "x"; ::chmod(p.c_str(), 0600); },
     [] { return true; }, false},
    {"Missing", [](const fs::path&) {}, [] { return true; }, false},
};

class PrivateDirectoryCheck : public testing::TestWithParam<DirectoryRow> {};

TEST_P(PrivateDirectoryCheck, AcceptsOnlyOurOwnClosedFolder) {
    ScratchDirectory scratch;
    const auto entry = scratch.path() / "entry";
    GetParam().prepare(entry);
    const uid_t owner = GetParam().owner_is_us() ? ::getuid() : ::getuid() + 1;
    EXPECT_EQ(check_private_directory(entry, owner).has_value(), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Rows, PrivateDirectoryCheck, testing::ValuesIn(directory_rows),
                         [](const auto& info) { return info.param.name; });

class PrivateDirectory : public testing::Test {
protected:
    ScratchDirectory scratch;
    fs::path fallback() const {
        return scratch.path() / ("single-instance-" + std::to_string(::getuid()));
    }
};

TEST_F(PrivateDirectory, UsesTheRuntimeDirectoryWhenItIsPrivate) {
    const auto runtime = scratch.path() / "runtime";
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    auto chosen = private_directory(runtime.c_str(), scratch.path());
    ASSERT_TRUE(chosen.has_value()) << chosen.error().describe();
    EXPECT_EQ(*chosen, runtime);
    EXPECT_FALSE(fs::exists(fallback()));
}

TEST_F(PrivateDirectory, FallsBackToAClosedFolderOfItsOwn) {
    const auto open_runtime = scratch.path() / "open";
    fs::create_directory(open_runtime);
    ::chmod(open_runtime.c_str(), 0755);
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/run",
                                open_runtime.c_str()}) {
        auto chosen = private_directory(runtime, scratch.path());
        ASSERT_TRUE(chosen.has_value()) << chosen.error().describe();
        EXPECT_EQ(*chosen, fallback());
        struct stat status {};
        ASSERT_EQ(::lstat(chosen->c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        EXPECT_EQ(status.st_uid, ::getuid());
    }
}

TEST_F(PrivateDirectory, RefusesAFallbackFolderThatIsNotClosedOrNotAFolder) {
    fs::create_directory(fallback());
    ::chmod(fallback().c_str(), 0777);
    EXPECT_FALSE(private_directory(nullptr, scratch.path()).has_value());
    // The folder is left as found: it may not be ours to change.
    struct stat status {};
    ASSERT_EQ(::stat(fallback().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0777u);

    fs::remove(fallback());
    const auto elsewhere = scratch.path() / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    fs::create_directory_symlink(elsewhere, fallback());
    EXPECT_FALSE(private_directory(nullptr, scratch.path()).has_value());
}

TEST(InstanceLock, IsExclusiveUntilReleased) {
    ScratchDirectory scratch;
    const auto path = scratch.path() / "app-sim";
    auto first = InstanceLock::try_acquire(path);
    ASSERT_TRUE(first.has_value()) << first.error().describe();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE((*first)->held());

    // flock conflicts between open files, even within one process.
    auto second = InstanceLock::try_acquire(path);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());

    (*first)->release();
    EXPECT_FALSE((*first)->held());
    auto third = InstanceLock::try_acquire(path);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->has_value());
    // The file stays: removing it would let two copies lock two files.
    EXPECT_TRUE(fs::exists(path));
}

TEST(InstanceLock, ReportsALockFileThatCannotBeOpened) {
    ScratchDirectory scratch;
    auto missing = InstanceLock::try_acquire(scratch.path() / "no-such-folder" / "app-sim");
    EXPECT_FALSE(missing.has_value());

    // A link planted under the lock's name is not followed.
    fs::create_symlink(scratch.path() / "target", scratch.path() / "app-sim");
    auto planted = InstanceLock::try_acquire(scratch.path() / "app-sim");
    EXPECT_FALSE(planted.has_value());
    EXPECT_FALSE(fs::exists(scratch.path() / "target"));
}

}  // namespace
