#pragma once
// Helpers shared by the asset tests: reading the source files the tables were
// built from, and deterministic nonce sources.

#include <glib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shell/assets.hpp"
#include "shell/serve.hpp"

namespace fixture {
const shell::AssetTable& table();  // generated from fixture/
}

namespace korvena {
const shell::AssetTable& tabela_de_ativos();  // generated from src/
}

namespace test_support {

// The exact bytes of a file; fails the calling test when it cannot be read.
inline std::string read_file(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
}

inline std::string fixture_file(const std::string& relative) { return read_file(std::string(FIXTURE_DIR) + "/" + relative); }

// 1, 2, 3, ... so that expected headers can be written out in full.
inline shell::NonceSource counting_nonces() {
    auto next = std::make_shared<std::uint64_t>(0);
    return [next]() -> shell::Result<std::uint64_t> { return ++*next; };
}

}  // namespace test_support
