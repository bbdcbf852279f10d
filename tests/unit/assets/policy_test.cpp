/*
 * Feeds policies, pages and hashes through shell::complete_policy, which returns the finished
 * header and replaces the nonce placeholders in the page in place. The nonce source counts 1, 2, 3
 * and so on, which lets each row spell out the exact header and page it expects. The last test
 * uses a source that fails halfway and checks that the page is left untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configuracao.hpp"
#include "support.hpp"

namespace {

using shell::CspHash;
using Kind = CspHash::Kind;

// These two values only need to differ. Nothing is hashed here, and one row passes the style value
// with the script kind to show that the kind alone picks the directive.
constexpr std::string_view script_hash = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
constexpr std::string_view style_hash = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
constexpr std::string_view script_slot = shell::script_nonce_placeholder;
constexpr std::string_view style_slot = shell::style_nonce_placeholder;

// Joins literals and string_view constants, which the + operator does not do for two views.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

// policy, page and hashes go in; header and page_after are what must come out.
struct PolicyRow {
    std::string name;
    std::string policy;
    std::string page;
    std::vector<CspHash> hashes;
    std::string header;         // with nonces drawn as 1, 2, 3, ...
    std::string page_after;
};

void PrintTo(const PolicyRow& row, std::ostream* out) { *out << row.name; }

// The rows fix these rules: 'self' is added to a directive that gets a nonce or hash and lacks it,
// compared without regard to case. A needed directive that is missing is appended. Nonces come
// before hashes. Of repeated directives only the first is changed, the one browsers obey. Blank
// directives and extra white space vanish.
class CompletePolicy : public testing::TestWithParam<PolicyRow> {};

TEST_P(CompletePolicy, AddsNoncesAndHashesToTheirDirectives) {
    const PolicyRow& row = GetParam();
    // Works on a copy, since the call rewrites the page and the row is const.
    std::string page = row.page;
    const auto header = shell::complete_policy(row.policy, page, row.hashes, test_support::counting_nonces());
    ASSERT_TRUE(header.has_value()) << header.error().describe();
    EXPECT_EQ(*header, row.header);
    EXPECT_EQ(page, row.page_after);
}

// The program's real policy. The "OpeningPage" row writes its finished header out in full, so a
// change to the policy must be repeated there.
const std::string opening_policy(korvena::POLITICA_CONTEUDO);

// In "EachOccurrenceItsOwnNonceInPageOrder" the five placeholders draw 1 to 5 from left to right:
// the style ones get 1, 3 and 4, the script ones 2 and 5, and each directive lists its own. In
// "PartialPlaceholderLeftAlone" the first piece has a single closing brace and stays, while the
// whole placeholder right after it becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Policies, CompletePolicy,
    testing::Values(
        PolicyRow{"OpeningPage", opening_policy, cat({"<style nonce=\"", style_slot, "\">"}),
                  {{Kind::script, script_hash}},
                  cat({"default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-1'; "
                       "script-src 'self' ", script_hash,
                       "; connect-src https://www.korvena.tech https://app.korvena.tech"}),
                  "<style nonce=\"1\">"},
        PolicyRow{"NothingToAdd", opening_policy, "<p>plain</p>", {}, opening_policy, "<p>plain</p>"},
        PolicyRow{"SelfAddedWhenMissing", "script-src https://cdn.example", cat({"<script nonce=", script_slot, ">"}),
                  {}, "script-src https://cdn.example 'self' 'nonce-1'", "<script nonce=1>"},
        PolicyRow{"SelfNotRepeatedInAnotherCase", "SCRIPT-SRC 'SELF'", "", {{Kind::script, script_hash}},
                  cat({"SCRIPT-SRC 'SELF' ", script_hash}), ""},
        PolicyRow{"DirectiveCreatedWhenMissing", "default-src 'none'", cat({"<style nonce=", style_slot, ">"}),
                  {{Kind::style, style_hash}}, cat({"default-src 'none'; style-src 'self' 'nonce-1' ", style_hash}),
                  "<style nonce=1>"},
        PolicyRow{"EachOccurrenceItsOwnNonceInPageOrder", "style-src 'self'; script-src 'self'",
                  cat({"a", style_slot, "b", script_slot, "c", style_slot, style_slot, "d", script_slot}),
                  {{Kind::style, style_hash}, {Kind::script, script_hash}},
                  cat({"style-src 'self' 'nonce-1' 'nonce-3' 'nonce-4' ", style_hash,
                       "; script-src 'self' 'nonce-2' 'nonce-5' ", script_hash}),
                  "a1b2c34d5"},
        PolicyRow{"HashesOnlyOfTheirKind", "script-src 'self'; style-src 'self'", "",
                  {{Kind::script, script_hash}, {Kind::style, style_hash}, {Kind::script, style_hash}},
                  cat({"script-src 'self' ", script_hash, " ", style_hash, "; style-src 'self' ", style_hash}), ""},
        PolicyRow{"FirstOfRepeatedDirectives", "script-src 'self'; script-src 'none'", "",
                  {{Kind::script, script_hash}}, cat({"script-src 'self' ", script_hash, "; script-src 'none'"}), ""},
        PolicyRow{"LooseSeparators", " ; script-src\t'self' ;;\n img-src  data: ; ", cat({script_slot}), {},
                  "script-src 'self' 'nonce-1'; img-src data:", "1"},
        PolicyRow{"EmptyPolicy", "", cat({style_slot}), {}, "style-src 'self' 'nonce-1'", "1"},
        PolicyRow{"PartialPlaceholderLeftAlone", "style-src 'self'", "{{shell-style-nonce}{{shell-style-nonce}}}",
                  {}, "style-src 'self' 'nonce-1'", "{{shell-style-nonce}1}"}),
    [](const testing::TestParamInfo<PolicyRow>& info) { return info.param.name; });

TEST(CompletePolicy, LeavesThePageAsItWasWhenANonceFails) {
    int calls = 0;
    const shell::NonceSource second_fails = [&]() -> shell::Result<std::uint64_t> {
        // The first draw gives 7 and the second fails, so the failure comes when one nonce is
        // already known.
        if (++calls == 2) return shell::fail(shell::Error::Category::platform, "no entropy");
        return 7;
    };
    // Two placeholders are needed to reach the second draw. Replacing each one as soon as it was
    // drawn would leave a 7 in the page.
    const std::string original = cat({style_slot, " ", style_slot});
    std::string page = original;
    const auto header = shell::complete_policy("style-src 'self'", page, {}, second_fails);
    EXPECT_FALSE(header.has_value());
    EXPECT_EQ(page, original);
}

}  // namespace
