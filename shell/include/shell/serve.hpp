#pragma once
// Serving the asset table on the shell's local origin: path to key, the
// lookup chain, media types and completion of the content security policy.
// Portable and free of engine types so both backends and the tests share it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/error.hpp"
#include "shell/random.hpp"  // system_random_u64, the production nonce source

namespace shell {

struct LocalResponse {
    std::string body;
    std::string media_type;                              // "text/html", ...
    std::optional<std::string> content_security_policy;  // set for pages when a policy is configured
    std::string key;                                     // the asset that answered: "/index.html"
};

// Source of 64-bit nonces; production uses the system's cryptographic source.
// A source that fails makes the page fail rather than go out with a weak nonce.
using NonceSource = std::function<Result<std::uint64_t>()>;

// The asset key for a URL path ("/a%20b/" -> "/a b"); empty paths map to "/index.html".
[[nodiscard]] std::string path_to_key(std::string_view url_path);

// By the key's extension; application/octet-stream when unknown.
[[nodiscard]] std::string_view media_type_for(std::string_view key);

// Whether the key names a page, the only kind of asset that gets a policy.
[[nodiscard]] bool is_page(std::string_view key);

// Completes `policy` for a page: replaces the nonce placeholders in `page`
// with fresh nonces and returns the header text with the nonces and the
// page's hash sources added to script-src / style-src. On error `page` is
// left as it was.
[[nodiscard]] Result<std::string> complete_policy(std::string_view policy, std::string& page,
                                                  std::span<const CspHash> hashes,
                                                  const NonceSource& nonce);

// The whole request: key lookup chain, decompression, media type and, for
// pages, the completed policy. Fails with not_found when no candidate is
// found, or with the nonce source's error.
[[nodiscard]] Result<LocalResponse> serve_local(const AssetTable& table, std::string_view url_path,
                                                std::optional<std::string_view> policy,
                                                const NonceSource& nonce);

}  // namespace shell
