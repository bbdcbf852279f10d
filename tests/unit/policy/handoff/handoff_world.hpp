#pragma once
// A private desktop for tests of hand-offs to the system: a temporary home
// whose default handlers (http, https, mailto, pdf, office documents, folders)
// are a script that logs what it was given, and a private session bus where a
// stand-in file manager can answer ShowItems. Set up once per test process,
// before the first GIO call, so GIO's caches see only this desktop.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace handoff {

// One logged launch: the handler's role ("browser", "mail", "pdf", "office",
// "folder", "showitems") and the arguments it received.
struct Launch {
    std::string role;
    std::vector<std::string> arguments;
    friend bool operator==(const Launch&, const Launch&) = default;
};

class World {
public:
    [[nodiscard]] const std::filesystem::path& downloads() const { return downloads_; }

    // Forgets every launch logged so far.
    void clear();
    // Waits until `count` launches are logged (or half a minute passes) and
    // gives them in log order.
    [[nodiscard]] std::vector<Launch> wait_for(std::size_t count) const;
    // Gives every launch the action under test caused: hands a marker URL to
    // the browser through the production opener, waits until every launched
    // program has ended and leaves the marker out.
    [[nodiscard]] std::vector<Launch> settle();
    // Waits for the `expected` launches first, then settles.
    [[nodiscard]] std::vector<Launch> observed(std::size_t expected);

    // The stand-in file manager answers on the session bus from now on.
    void start_file_manager();
    // Points the process at a bus where nobody owns the file manager's name.
    void use_bus_without_file_manager();
    // Points the process at a bus address where nothing listens.
    void use_unreachable_bus();
    // Back to the bus of the stand-in file manager.
    void use_main_bus();

    // A file in the downloads folder with some bytes in it (GIO takes empty
    // files for plain text).
    std::filesystem::path make_file(const std::string& name) const;

    void set_up();
    void tear_down();

private:
    std::filesystem::path root_;
    std::filesystem::path downloads_;
    std::filesystem::path log_;
    std::string main_bus_;
    std::string empty_bus_;
    pid_t main_bus_pid_ = -1;
    pid_t empty_bus_pid_ = -1;
    pid_t file_manager_pid_ = -1;
};

World& world();

// Each test starts on the main bus with an empty log.
class Test : public testing::Test {
protected:
    void SetUp() override {
        world().use_main_bus();
        world().clear();
    }
    void TearDown() override { world().use_main_bus(); }
};

void PrintTo(const Launch& launch, std::ostream* out);

// "file://" + the path, for paths made only of characters URIs keep as they are.
std::string plain_file_uri(const std::filesystem::path& path);

}  // namespace handoff
