// Placeholder until the asset pipeline lands.
#include "shell/assets.hpp"

namespace shell {

std::optional<std::string> AssetTable::lookup(std::string_view) const { return std::nullopt; }
std::vector<CspHash> AssetTable::hashes_for(std::string_view) const { return {}; }

}  // namespace shell
