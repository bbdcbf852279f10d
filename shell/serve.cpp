// Placeholder until the asset pipeline lands.
#include "shell/serve.hpp"

namespace shell {

std::uint64_t system_random_u64() { return 0; }
std::string path_to_key(std::string_view path) { return std::string(path); }
std::string_view media_type_for(std::string_view) { return "application/octet-stream"; }
std::string complete_policy(std::string_view policy, std::string&, const std::vector<CspHash>&,
                            const NonceSource&) {
    return std::string(policy);
}
std::optional<LocalResponse> serve_local(const AssetTable&, std::string_view,
                                         std::optional<std::string_view>, const NonceSource&) {
    return LocalResponse{"<!doctype html><title>KORVENA</title>", "text/html", std::nullopt};
}

}  // namespace shell
