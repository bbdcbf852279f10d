#pragma once
// The addresses a window's top-level page may load, as plain data: the one
// statement of a program's trusted-origin rule, which its navigation hook
// answers from and every backend judges with. The GTK backend hands it to the
// web process, which applies it to each top-level request (and redirect)
// before the request leaves (gtk/web_extension/).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url.hpp"

namespace shell {

// True when `host` equals `domain` or ends with a dot and `domain`; byte for byte.
[[nodiscard]] bool host_in_domain(std::string_view host, std::string_view domain) noexcept;

class NavigationRules {
public:
    enum class HostMatch {
        any,     // every host, or none
        exact,   // the host equals the rule's, byte for byte
        domain,  // the host equals the rule's or ends with a dot and the rule's
    };
    struct Rule {
        std::string scheme;
        HostMatch match = HostMatch::any;
        std::string host;  // empty for `any`
        friend bool operator==(const Rule&, const Rule&) = default;
    };

    // Schemes and hosts as Url gives them: lower case, hosts in ASCII form.
    NavigationRules& allow(std::string scheme, HostMatch match = HostMatch::any, std::string host = {});

    [[nodiscard]] bool allows(const Url& url) const;
    [[nodiscard]] const std::vector<Rule>& rules() const noexcept { return rules_; }

    // One rule a line: "scheme any", "scheme exact host" or "scheme domain host".
    [[nodiscard]] std::string serialise() const;
    // Nothing when any line is malformed.
    [[nodiscard]] static std::optional<NavigationRules> parse(std::string_view text);

    friend bool operator==(const NavigationRules&, const NavigationRules&) = default;

private:
    std::vector<Rule> rules_;
};

}  // namespace shell
