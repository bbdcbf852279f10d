// URLs kept out of the window reach the system's real default handlers: a
// private desktop whose browser and mail client log what they were given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handoff_world.hpp"
#include "opener/opener.hpp"
#include "politica.hpp"

namespace {

using handoff::Launch;
using handoff::world;
using Launches = std::vector<Launch>;

// Throws because a function that returns a value cannot use the ASSERT macros; a mistyped table
// entry then fails its own test with the text in the message.
shell::Url parsed(const std::string& text) {
    auto url = shell::Url::parse(text);
    if (!url) throw std::invalid_argument("test URL does not parse: " + text);
    return *url;
}

// The expected log for one launch: the handler's role and the URL as its single argument, compared
// byte for byte.
Launches browser(const std::string& url) { return {{"browser", {url}}}; }
Launches mail(const std::string& url) { return {{"mail", {url}}}; }

// An empty `launches` means that nothing may be started for the URL.
struct OutsideCase {
    std::string url;
    Launches launches;
};

// GoogleTest finds this by argument-dependent lookup and names the failing case by its URL instead
// of dumping its bytes.
void PrintTo(const OutsideCase& c, std::ostream* out) { *out << c.url; }

// The fixture puts each case on the main bus with an empty log, so launches of one case cannot
// show up in the next.
class AbrirFora : public handoff::Test, public testing::WithParamInterface<OutsideCase> {};

TEST_P(AbrirFora, HandsWebAndMailAddressesWholeToTheirHandler) {
    const auto& c = GetParam();
    korvena::abrir_fora(parsed(c.url));
    // `observed` waits for the expected number and then settles, so a surplus launch also fails
    // the comparison. With 0 expected it settles at once: the marker has to reach the browser,
    // which shows that an empty log is not just a handler setup that does not work.
    EXPECT_EQ(world().observed(c.launches.size()), c.launches);
}

// Queries, fragments and percent escapes must arrive as written: "Relat%C3%B3rio" may not be
// decoded on the way. The last five addresses have schemes other than http, https and mailto, and
// must start nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AbrirFora,
    testing::Values(
        OutsideCase{"https://news.example/artigo?id=7&lang=pt#secao-2",
                    browser("https://news.example/artigo?id=7&lang=pt#secao-2")},
        OutsideCase{"http://news.example/", browser("http://news.example/")},
        OutsideCase{"mailto:suporte@korvena.tech?subject=Relat%C3%B3rio&body=Ol%C3%A1",
                    mail("mailto:suporte@korvena.tech?subject=Relat%C3%B3rio&body=Ol%C3%A1")},
        OutsideCase{"tel:+5511999999999", {}},
        OutsideCase{"file:///etc/hostname", {}},
        OutsideCase{"ftp://files.example/a.zip", {}},
        OutsideCase{"javascript:alert(1)", {}},
        OutsideCase{"data:text/html,oi", {}}));

// `proceeds` is the answer to the window. When it is false, `launches` tells a handed-out address
// from one that is simply refused.
struct NavigationCase {
    std::string url;
    bool proceeds;
    Launches launches;
};

void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.url; }

class AoNavegar : public handoff::Test, public testing::WithParamInterface<NavigationCase> {};

TEST_P(AoNavegar, KeepsTheWindowOnTrustedSitesAndHandsOutTheRest) {
    const auto& c = GetParam();
    // The call gives the answer and also does the launching, so it has to come before the log is
    // read.
    EXPECT_EQ(korvena::ao_navegar(parsed(c.url)), c.proceeds);
    EXPECT_EQ(world().observed(c.launches.size()), c.launches);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AoNavegar,
    testing::Values(
        NavigationCase{"korvena://localhost/index.html", true, {}},
        NavigationCase{"https://www.korvena.tech/pos-login", true, {}},
        NavigationCase{"https://checkout.stripe.com/c/pay", true, {}},
        NavigationCase{"https://news.example/artigo?x=1#topo", false,
                       browser("https://news.example/artigo?x=1#topo")},
        NavigationCase{"http://www.korvena.tech/", false, browser("http://www.korvena.tech/")},
        NavigationCase{"mailto:suporte@korvena.tech?subject=Ajuda", false,
                       mail("mailto:suporte@korvena.tech?subject=Ajuda")},
        NavigationCase{"tel:+5511999999999", false, {}},
        NavigationCase{"file:///etc/hostname", false, {}}));

// `deny` covers two outcomes, told apart by `launches`: the address went to the browser, or it was
// dropped.
struct NewWindowCase {
    std::string url;
    shell::NewWindowAnswer answer;
    Launches launches;
};

void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.url; }

class AoAbrirJanela : public handoff::Test, public testing::WithParamInterface<NewWindowCase> {};

TEST_P(AoAbrirJanela, OpensTrustedPopupsAndHandsOutTheRest) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::ao_abrir_janela(parsed(c.url), shell::WindowFeatures{}), c.answer);
    EXPECT_EQ(world().observed(c.launches.size()), c.launches);
}

constexpr auto allow = shell::NewWindowAnswer::allow;
constexpr auto deny = shell::NewWindowAnswer::deny;

// The supabase.co host is denied as a popup although it is a trusted address for navigation. Its
// https URL goes to the browser, while wss is no scheme to hand out and so starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, AoAbrirJanela,
    testing::Values(
        NewWindowCase{"https://accounts.google.com/signin", allow, {}},
        NewWindowCase{"about:blank", allow, {}},
        NewWindowCase{"https://projeto.supabase.co/auth/v1/authorize?provider=google", deny,
                      browser("https://projeto.supabase.co/auth/v1/authorize?provider=google")},
        NewWindowCase{"https://news.example/", deny, browser("https://news.example/")},
        NewWindowCase{"wss://projeto.supabase.co/realtime", deny, {}},
        NewWindowCase{"tel:+5511999999999", deny, {}}));

using Open = handoff::Test;

TEST_F(Open, ReportsAUrlThatNoHandlerTakes) {
    const auto result = opener::open("korvena-test-nobody:anything");
    EXPECT_FALSE(result.has_value());
    // `settle` throws unless its own marker gets through, so an empty list here means the handlers
    // worked and the refused URL started none of them.
    EXPECT_EQ(world().settle(), Launches{});
}

TEST_F(Open, RefusesAnEmptyTarget) {
    EXPECT_FALSE(opener::open("").has_value());
}

}  // namespace
