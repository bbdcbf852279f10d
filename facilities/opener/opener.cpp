// Placeholder until the opener facility lands.
#include "opener/opener.hpp"

namespace opener {

shell::Result<> open(std::string_view) { return shell::fail(shell::Error::Category::state, "not built"); }
shell::Result<> open_path(const std::filesystem::path&) { return shell::fail(shell::Error::Category::state, "not built"); }
shell::Result<> reveal(const std::filesystem::path&) { return shell::fail(shell::Error::Category::state, "not built"); }
shell::Result<shell::SetupOutcome> Opener::setup(shell::App&) { return shell::SetupOutcome::proceed; }

}  // namespace opener
