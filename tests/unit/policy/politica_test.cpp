/*
 * Checks the policy that sorts addresses into shown, handed to the system or refused. The tables
 * build up from the parts: first the comparison of a host with a domain, then the trusted list,
 * then the decisions for navigation and for new windows, and last the schemes that may be handed
 * out. Apart from the domain table, which passes plain strings, addresses are parsed into
 * `shell::Url` first. Expectations for the korvena scheme depend on whether the shell reports a
 * scheme of its own, so they differ between platforms.
 */
#include <gtest/gtest.h>

#include <string>

#include "configuracao.hpp"
#include "politica.hpp"
#include "shell/local_pages.hpp"

namespace {

// Throws on text that does not parse, so a bad table entry is not mistaken for an address the
// policy refused.
shell::Url parsed(const std::string& text) {
    auto url = shell::Url::parse(text);
    if (!url) throw std::invalid_argument("test URL does not parse: " + text);
    return *url;
}

// Host and domain go to `casa_dominio` as plain strings, so the table can hold values that are
// unusual in a URL, such as an empty host or one that starts with a dot.
struct DomainCase {
    const char* host;
    const char* domain;
    bool matches;
};

// The host is quoted so that the empty one stays visible in a failure message.
void PrintTo(const DomainCase& c, std::ostream* out) { *out << '"' << c.host << "\" in " << c.domain; }

class CasaDominio : public testing::TestWithParam<DomainCase> {};

TEST_P(CasaDominio, MatchesTheDomainAndItsSubdomainsByteForByte) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::casa_dominio(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
}

// A host matches if it equals the domain or ends in a dot plus the domain. "evilgoogle.com" has an
// "l" where the dot should be, and "oogle.com" is shorter than the domain. The same rule explains
// the empty domain: "" is equal to it, "a." ends in the dot alone, and "a" does neither. Letter
// case is not folded here, so callers need to pass lower-case hosts.
INSTANTIATE_TEST_SUITE_P(
    Table, CasaDominio,
    testing::Values(DomainCase{"google.com", "google.com", true},
                    DomainCase{"www.google.com", "google.com", true},
                    DomainCase{"a.b.google.com", "google.com", true},
                    DomainCase{"evilgoogle.com", "google.com", false},
                    DomainCase{".google.com", "google.com", true},
                    DomainCase{"google.com.", "google.com", false},
                    DomainCase{"google.com.br", "google.com", false},
                    DomainCase{"oogle.com", "google.com", false},
                    DomainCase{"", "google.com", false},
                    DomainCase{"WWW.GOOGLE.COM", "google.com", false},
                    DomainCase{"www.Google.com", "google.com", false},
                    DomainCase{"", "", true},
                    DomainCase{"a.", "", true},
                    DomainCase{"a", "", false}));

// Where the shell serves the local pages, as the shell states it.
const shell::LocalPages local_pages = shell::local_pages(korvena::configuracao_do_shell());
// Only where the shell has a scheme of its own is that scheme trusted.
const bool shell_scheme = local_pages.scheme.has_value();

// `allowed` may be a value known only at run time, as in the rows that use `shell_scheme`.
struct TrustCase {
    const char* text;
    bool allowed;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.text; }

class UrlPermitida : public testing::TestWithParam<TrustCase> {};

TEST_P(UrlPermitida, FollowsTheTrustedList) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::url_permitida(parsed(c.text)), c.allowed) << c.text;
}

// The opening page is shown wherever the shell serves it, and the local
// shell host is trusted under both web schemes on every platform.
TEST(PaginasLocais, TrustedWhereverTheShellServesThem) {
    EXPECT_EQ(local_pages.host, "korvena.localhost");
    // The address comes from the shell's own answer rather than a fixed string, so the test
    // follows the shell to whichever scheme it uses on this platform.
    EXPECT_EQ(korvena::decidir_navegacao(parsed(local_pages.url("index.html"))), korvena::Decisao::mostrar);
    for (const char* scheme : {"http://", "https://"})
        EXPECT_TRUE(korvena::url_permitida(parsed(scheme + local_pages.host + "/abertura.js"))) << scheme;
}

// What the web process receives is the rule itself, unchanged by the crossing.
TEST(RegrasDeNavegacao, CrossToTheWebProcessUnchanged) {
    const auto& regras = korvena::regras_de_navegacao();
    // `parse` gives an optional, which equals `regras` only if it holds a value and that value is
    // the same set.
    EXPECT_EQ(shell::NavigationRules::parse(regras.serialise()), regras);
}

INSTANTIATE_TEST_SUITE_P(
    PlatformHosts, UrlPermitida,
    testing::Values(TrustCase{"https://korvena.tech/", true},
                    TrustCase{"https://app.korvena.tech/projetos?id=1", true},
                    TrustCase{"https://www.korvena.tech/pos-login", true},
                    TrustCase{"https://api.korvena.tech/", false},
                    TrustCase{"https://a.www.korvena.tech/", false},
                    TrustCase{"https://korvena.tech./", false},
                    TrustCase{"https://evilkorvena.tech/", false},
                    TrustCase{"https://WWW.KORVENA.TECH/", true},
                    TrustCase{"HTTPS://app.korvena.tech/", true},
                    TrustCase{"https://ana@app.korvena.tech:8443/", true},
                    TrustCase{"https://app.korvena.tech@evil.example/", false},
                    TrustCase{"http://www.korvena.tech/", false},
                    TrustCase{"http://korvena.tech/", false},
                    TrustCase{"http://korvena.localhost/index.html", true},
                    TrustCase{"http://korvena.localhost:8080/", true},
                    TrustCase{"https://korvena.localhost/", true},
                    TrustCase{"http://a.korvena.localhost/", false},
                    TrustCase{"http://127.0.0.1/", false},
                    TrustCase{"http://[::1]/", false},
                    TrustCase{"https://127.0.0.1/", false}));

INSTANTIATE_TEST_SUITE_P(
    Providers, UrlPermitida,
    testing::Values(TrustCase{"https://google.com/", true},
                    TrustCase{"https://accounts.google.com/o/oauth2", true},
                    TrustCase{"https://a.b.google.com/", true},
                    TrustCase{"https://evilgoogle.com/", false},
                    TrustCase{"https://google.com.evil.example/", false},
                    TrustCase{"https://www.google.com.br/", true},
                    TrustCase{"https://accounts.youtube.com/accounts/SetSID", true},
                    TrustCase{"https://x.accounts.youtube.com/", false},
                    TrustCase{"https://youtube.com/", false},
                    TrustCase{"https://www.youtube.com/", false},
                    TrustCase{"https://fonts.gstatic.com/s/a.woff2", true},
                    TrustCase{"https://js.stripe.com/v3", true},
                    TrustCase{"https://m.stripe.network/inner.html", true},
                    TrustCase{"https://projeto.supabase.co/auth/v1", true},
                    TrustCase{"https://supabase.com/", false},
                    TrustCase{"http://accounts.google.com/", false},
                    TrustCase{"https://news.example/", false}));

// For data, blob and about the scheme alone decides, whatever follows it; the same goes for
// korvena where the shell has that scheme, hence the row with the host "elsewhere". The near
// misses use trusted hosts or similar spellings, such as "httpx" and "https1", to show that the
// scheme is compared whole and that a trusted host does not make up for a wrong scheme.
INSTANTIATE_TEST_SUITE_P(
    Schemes, UrlPermitida,
    testing::Values(TrustCase{"data:text/html,<script>alert(1)</script>", true},
                    TrustCase{"blob:https://evil.example/0f1e", true},
                    TrustCase{"blob:null/0f1e", true},
                    TrustCase{"about:blank", true},
                    TrustCase{"about:srcdoc", true},
                    TrustCase{"korvena://localhost/index.html", shell_scheme},
                    TrustCase{"korvena://elsewhere/", shell_scheme},
                    TrustCase{"KORVENA://localhost/", shell_scheme},
                    TrustCase{"mailto:ana@example.com", false},
                    TrustCase{"tel:+5511999999999", false},
                    TrustCase{"file:///etc/passwd", false},
                    TrustCase{"ftp://www.korvena.tech/", false},
                    TrustCase{"javascript:alert(1)", false},
                    TrustCase{"ws://www.korvena.tech/", false},
                    TrustCase{"wss://www.korvena.tech/", false},
                    // Four and five letters that are none of the trusted ones.
                    TrustCase{"view://www.korvena.tech/", false},
                    TrustCase{"httpx://www.korvena.tech/", false},
                    TrustCase{"https1://www.korvena.tech/", false},
                    TrustCase{"x:www.korvena.tech", false},
                    TrustCase{"foo:///", false}));

using korvena::Decisao;
// The three outcomes: `mostrar` keeps the address in the program, `entregar` passes it to the
// system's handler, `recusar` does neither.
constexpr auto mostrar = Decisao::mostrar;
constexpr auto entregar = Decisao::entregar;
constexpr auto recusar = Decisao::recusar;

// Shared by the navigation and the new-window tables, whose answers differ for some of the same
// addresses.
struct DecisionCase {
    const char* text;
    Decisao decisao;
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.text; }

class DecidirNavegacao : public testing::TestWithParam<DecisionCase> {};

TEST_P(DecidirNavegacao, ShowsTrustedHandsOutWebAndMailRefusesTheRest) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::decidir_navegacao(parsed(c.text)), c.decisao) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecidirNavegacao,
    testing::Values(DecisionCase{"https://www.korvena.tech/pos-login", mostrar},
                    DecisionCase{"https://projeto.supabase.co/auth", mostrar},
                    DecisionCase{"about:blank", mostrar},
                    DecisionCase{"https://news.example/a?b=1#c", entregar},
                    DecisionCase{"http://www.korvena.tech/", entregar},
                    DecisionCase{"mailto:ana@example.com?subject=x", entregar},
                    DecisionCase{"tel:+5511999999999", recusar},
                    DecisionCase{"file:///etc/passwd", recusar},
                    DecisionCase{"ftp://www.korvena.tech/", recusar},
                    DecisionCase{"korvena://localhost/index.html", shell_scheme ? mostrar : recusar}));

// A separate fixture although the cases have the same type, because a suite's tables run against
// all of its TEST_P bodies and these rows expect answers from another function.
class NovaJanela : public testing::TestWithParam<DecisionCase> {};

TEST_P(NovaJanela, AllowsTrustedAddressesButNeverTheHostedBackEnd) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::decidir_nova_janela(parsed(c.text)), c.decisao) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NovaJanela,
    testing::Values(DecisionCase{"https://accounts.google.com/signin", mostrar},
                    DecisionCase{"about:blank", mostrar},
                    DecisionCase{"https://app.korvena.tech/relatorio", mostrar},
                    DecisionCase{"https://projeto.supabase.co/auth", entregar},
                    DecisionCase{"https://supabase.co/", entregar},
                    DecisionCase{"http://projeto.supabase.co/", entregar},
                    DecisionCase{"wss://projeto.supabase.co/", recusar},
                    DecisionCase{"foo://projeto.supabase.co/", recusar},
                    DecisionCase{"https://evilsupabase.co/", entregar},
                    DecisionCase{"https://news.example/", entregar},
                    DecisionCase{"tel:+5511999999999", recusar},
                    DecisionCase{"data:text/html,x", mostrar},
                    // Refused where the shell has no scheme of its own, and never handed out.
                    DecisionCase{"korvena://localhost/index.html", shell_scheme ? mostrar : recusar}));

// `handed` says only whether the scheme qualifies. Whether an address is trusted is not asked at
// this step.
struct HandOutCase {
    const char* text;
    bool handed;
};

void PrintTo(const HandOutCase& c, std::ostream* out) { *out << c.text; }

class EntregavelAoSistema : public testing::TestWithParam<HandOutCase> {};

TEST_P(EntregavelAoSistema, OnlyWebAndMailSchemes) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::entregavel_ao_sistema(parsed(c.text)), c.handed) << c.text;
}

// The scheme is compared whole and without regard to case: "HTTP" qualifies, while "mailtx", as
// long as "mailto", and "httpx", which starts with "http", do not. The korvena row is a plain
// false on all platforms, unlike in the tables above, so an address of the shell itself is not
// handed to the system even where the shell has no such scheme.
INSTANTIATE_TEST_SUITE_P(
    Table, EntregavelAoSistema,
    testing::Values(HandOutCase{"https://news.example/", true},
                    HandOutCase{"HTTP://news.example/", true},
                    HandOutCase{"mailto:ana@example.com", true},
                    HandOutCase{"tel:+551199", false},
                    HandOutCase{"file:///tmp/a", false},
                    HandOutCase{"ftp://files.example/", false},
                    HandOutCase{"mailtx:ana@example.com", false},
                    HandOutCase{"httpx://news.example/", false},
                    HandOutCase{"javascript:alert(1)", false},
                    HandOutCase{"korvena://localhost/", false}));

}  // namespace
