#pragma once
// The one value a program hands the shell at start-up: its configuration,
// package information, asset table, default window icon and the authority
// that decides which native commands pages may call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/interface_texts.hpp"
#include "shell/permissions.hpp"

namespace shell {

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::string pre_release;  // empty when absent
    std::string build;        // empty when absent

    // Semantic version text "1.0.1", "2.0.0-rc.1+abc"; nothing when malformed.
    [[nodiscard]] static std::optional<Version> parse(std::string_view text);
    friend bool operator==(const Version&, const Version&) = default;
};

// The program's identity, part of its context: the program and its
// facilities read it through App::context().
struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// RGBA, 8 bits a channel, rows top to bottom without padding.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Pages served with a policy get nonces and hashes added to its script-src
// and style-src.
struct SecurityConfig {
    std::optional<std::string> content_security_policy;
};

struct Config {
    std::string identifier;       // reverse-DNS id: names per-user folders and IPC objects
    std::string product_name;     // window titles, package information
    // Where the local pages are served (shell::local_pages): "example" and "localhost".
    std::string local_scheme;
    std::string local_host;
    SecurityConfig security;
    // Languages of the engine's spell checker ("pt_BR"); where the engine
    // follows the system's own spelling settings, or none of these
    // dictionaries is installed, they are not used.
    std::vector<std::string> spell_checking_languages;
    // The language of the engine's own menus and dialogs, and the one it asks
    // sites for, as a BCP 47 tag ("pt-BR"); empty: the system's (WebView2 only).
    std::string interface_language;
    // https origins the local pages reach first ("https://www.example.org"):
    // their names are looked up as the engine starts.
    std::vector<std::string> preconnect_origins;
    // What the shell's own controls say, in the program's language.
    InterfaceTexts texts;
};

struct Context {
    Config config;
    PackageInfo package;
    AssetTable assets;
    // Several sizes of the same icon; empty when none could be loaded.
    std::vector<Image> default_window_icon;
    Authority authority;
};

}  // namespace shell
