// Arbitrary policies and pages. Input: one byte of switches (which hashes to
// add), then the policy, a NUL, and the page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/serve.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t found = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t switches = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string_view policy = rest.substr(0, split);
    const std::string original_page(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));

    std::vector<shell::CspHash> hashes;
    if (switches & 4) hashes.push_back({shell::CspHash::Kind::script, "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"});
    if (switches & 8) hashes.push_back({shell::CspHash::Kind::style, "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"});

    std::uint64_t drawn = 0;
    const shell::NonceSource nonce = [&]() -> shell::Result<std::uint64_t> { return ++drawn; };
    std::string page = original_page;
    const auto header = shell::complete_policy(policy, page, hashes, nonce);
    check(header.has_value());

    // The header is one line, and every nonce drawn is admitted exactly once.
    check(header->find_first_of("\r\n") == std::string::npos);
    check(count(*header, "'nonce-") == count(policy, "'nonce-") + drawn);
    check(page.find(shell::script_nonce_placeholder) == std::string::npos);
    check(page.find(shell::style_nonce_placeholder) == std::string::npos);
    if (drawn == 0) check(page == original_page);

    // With nothing to add, a completed policy comes back as it is.
    std::string plain;
    const auto again = shell::complete_policy(*header, plain, {}, nonce);
    check(again.has_value() && *again == *header);
    return 0;
}
