/*
 * Keeps a list of rules, each pairing a scheme with a way of matching the host, and answers
 * whether a URL satisfies at least one of them. allow appends to the list, allows searches it, and
 * serialise and parse carry it to and from text with one rule per line. parse checks the words it
 * reads, while allow stores its arguments as given. Comparisons are case-sensitive, so rules need
 * the lower-case form that Url::parse gives to scheme and host.
 */
#include "shell/navigation_rules.hpp"

#include <algorithm>

namespace shell {
namespace {

bool host_matches(const NavigationRules::Rule& rule, std::string_view host) {
    switch (rule.match) {
        case NavigationRules::HostMatch::any:
            return true;
        case NavigationRules::HostMatch::exact:
            return host == rule.host;
        case NavigationRules::HostMatch::domain:
            return host_in_domain(host, rule.host);
    }
    return false;
}

std::string_view match_name(NavigationRules::HostMatch match) {
    switch (match) {
        case NavigationRules::HostMatch::exact: return "exact";
        case NavigationRules::HostMatch::domain: return "domain";
        case NavigationRules::HostMatch::any: break;
    }
    return "any";
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !(scheme[0] >= 'a' && scheme[0] <= 'z')) return false;
    return std::ranges::all_of(scheme, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// Upper case is refused because URL hosts arrive lowered, so such a rule could not match.
bool valid_host(std::string_view host) {
    return !host.empty() &&
           std::ranges::none_of(host, [](char c) { return c <= ' ' || c == 0x7f || (c >= 'A' && c <= 'Z'); });
}

// Splits at runs of spaces into views of the line, which stay valid as long as the text behind it.
// A tab or carriage return remains part of its word, and parse then refuses the line.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    while (!line.empty()) {
        auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        line.remove_prefix(start);
        auto end = line.find(' ');
        out.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return out;
}

}  // namespace

bool host_in_domain(std::string_view host, std::string_view domain) noexcept {
    if (host == domain) return true;
    // The dot test makes the match end at a label boundary. For the domain example.com,
    // a.example.com has '.' at index 13 - 11 - 1 = 1 and passes, while notexample.com has 't' at
    // index 2 and fails. The size test comes first so that the index cannot wrap.
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

NavigationRules& NavigationRules::allow(std::string scheme, HostMatch match, std::string host) {
    // The host plays no part in such a rule, and serialise writes none for it.
    if (match == HostMatch::any) host.clear();
    rules_.push_back({std::move(scheme), match, std::move(host)});
    return *this;
}

bool NavigationRules::allows(const Url& url) const {
    const std::string_view host = url.host_or_empty();
    // With no rules the search finds nothing, so an empty list refuses every URL.
    return std::ranges::any_of(rules_, [&](const Rule& rule) {
        return rule.scheme == url.scheme() && host_matches(rule, host);
    });
}

std::string NavigationRules::serialise() const {
    std::string out;
    for (const Rule& rule : rules_) {
        out += rule.scheme;
        out += ' ';
        out += match_name(rule.match);
        if (rule.match != HostMatch::any) {
            out += ' ';
            out += rule.host;
        }
        out += '\n';
    }
    return out;
}

std::optional<NavigationRules> NavigationRules::parse(std::string_view text) {
    NavigationRules rules;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        auto parts = words(line);
        if (parts.empty()) continue;
        if (!valid_scheme(parts[0])) return std::nullopt;
        if (parts.size() == 2 && parts[1] == "any") {
            rules.allow(std::string(parts[0]));
        } else if (parts.size() == 3 && (parts[1] == "exact" || parts[1] == "domain") && valid_host(parts[2])) {
            rules.allow(std::string(parts[0]), parts[1] == "exact" ? HostMatch::exact : HostMatch::domain,
                        std::string(parts[2]));
        } else {
            // One malformed line rejects the whole text, so a caller never gets part of a rule
            // list; blank lines are skipped above.
            return std::nullopt;
        }
    }
    return rules;
}

}  // namespace shell
