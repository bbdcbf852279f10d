#include <gtest/gtest.h>

#include <string>

#include "configuracao.hpp"
#include "politica.hpp"
#include "shell/local_pages.hpp"

namespace {

shell::Url parsed(const std::string& text) {
    auto url = shell::Url::parse(text);
    if (!url) throw std::invalid_argument("test URL does not parse: " + text);
    return *url;
}

struct DomainCase {
    const char* host;
    const char* domain;
    bool matches;
};

void PrintTo(const DomainCase& c, std::ostream* out) { *out << '"' << c.host << "\" in " << c.domain; }

class CasaDominio : public testing::TestWithParam<DomainCase> {};

TEST_P(CasaDominio, MatchesTheDomainAndItsSubdomainsByteForByte) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::casa_dominio(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
}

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

struct UrlCase {
    const char* text;
    bool allowed;
};

void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.text; }

class UrlPermitida : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPermitida, FollowsTheTrustedList) {
    const auto& c = GetParam();
    EXPECT_EQ(korvena::url_permitida(parsed(c.text)), c.allowed) << c.text;
}

// The opening page is shown wherever the shell serves it, and the local
// shell host is trusted under both web schemes on every platform.
TEST(PaginasLocais, TrustedWhereverTheShellServesThem) {
    EXPECT_EQ(local_pages.host, "korvena.localhost");
    EXPECT_EQ(korvena::decidir_navegacao(parsed(local_pages.url("index.html"))), korvena::Decisao::mostrar);
    for (const char* scheme : {"http://", "https://"})
        EXPECT_TRUE(korvena::url_permitida(parsed(scheme + local_pages.host + "/abertura.js"))) << scheme;
}

// What the web process receives is the rule itself, unchanged by the crossing.
TEST(RegrasDeNavegacao, CrossToTheWebProcessUnchanged) {
    const auto& regras = korvena::regras_de_navegacao();
    EXPECT_EQ(shell::NavigationRules::parse(regras.serialise()), regras);
}

INSTANTIATE_TEST_SUITE_P(
    PlatformHosts, UrlPermitida,
    testing::Values(UrlCase{"https://korvena.tech/", true},
                    UrlCase{"https://app.korvena.tech/projetos?id=1", true},
                    UrlCase{"https://www.korvena.tech/pos-login", true},
                    UrlCase{"https://api.korvena.tech/", false},
                    UrlCase{"https://a.www.korvena.tech/", false},
                    UrlCase{"https://korvena.tech./", false},
                    UrlCase{"https://evilkorvena.tech/", false},
                    UrlCase{"https://WWW.KORVENA.TECH/", true},
                    UrlCase{"HTTPS://app.korvena.tech/", true},
                    UrlCase{"https://ana@app.korvena.tech:8443/", true},
                    UrlCase{"https://app.korvena.tech@evil.example/", false},
                    UrlCase{"http://www.korvena.tech/", false},
                    UrlCase{"http://korvena.tech/", false},
                    UrlCase{"http://korvena.localhost/index.html", true},
                    UrlCase{"http://korvena.localhost:8080/", true},
                    UrlCase{"https://korvena.localhost/", true},
                    UrlCase{"http://a.korvena.localhost/", false},
                    UrlCase{"http://127.0.0.1/", false},
                    UrlCase{"http://[::1]/", false},
                    UrlCase{"https://127.0.0.1/", false}));

INSTANTIATE_TEST_SUITE_P(
    Providers, UrlPermitida,
    testing::Values(UrlCase{"https://google.com/", true},
                    UrlCase{"https://accounts.google.com/o/oauth2", true},
                    UrlCase{"https://a.b.google.com/", true},
                    UrlCase{"https://evilgoogle.com/", false},
                    UrlCase{"https://google.com.evil.example/", false},
                    UrlCase{"https://www.google.com.br/", true},
                    UrlCase{"https://accounts.youtube.com/accounts/SetSID", true},
                    UrlCase{"https://x.accounts.youtube.com/", false},
                    UrlCase{"https://youtube.com/", false},
                    UrlCase{"https://www.youtube.com/", false},
                    UrlCase{"https://fonts.gstatic.com/s/a.woff2", true},
                    UrlCase{"https://js.stripe.com/v3", true},
                    UrlCase{"https://m.stripe.network/inner.html", true},
                    UrlCase{"https://projeto.supabase.co/auth/v1", true},
                    UrlCase{"https://supabase.com/", false},
                    UrlCase{"http://accounts.google.com/", false},
                    UrlCase{"https://news.example/", false}));

INSTANTIATE_TEST_SUITE_P(
    Schemes, UrlPermitida,
    testing::Values(UrlCase{"data:text/html,<script>alert(1)</script>", true},
                    UrlCase{"blob:https://evil.example/0f1e", true},
                    UrlCase{"blob:null/0f1e", true},
                    UrlCase{"about:blank", true},
                    UrlCase{"about:srcdoc", true},
                    UrlCase{"korvena://localhost/index.html", shell_scheme},
                    UrlCase{"korvena://elsewhere/", shell_scheme},
                    UrlCase{"KORVENA://localhost/", shell_scheme},
                    UrlCase{"mailto:ana@example.com", false},
                    UrlCase{"tel:+5511999999999", false},
                    UrlCase{"file:///etc/passwd", false},
                    UrlCase{"ftp://www.korvena.tech/", false},
                    UrlCase{"javascript:alert(1)", false},
                    UrlCase{"ws://www.korvena.tech/", false},
                    UrlCase{"wss://www.korvena.tech/", false},
                    // Four and five letters that are none of the trusted ones.
                    UrlCase{"view://www.korvena.tech/", false},
                    UrlCase{"httpx://www.korvena.tech/", false},
                    UrlCase{"https1://www.korvena.tech/", false},
                    UrlCase{"x:www.korvena.tech", false},
                    UrlCase{"foo:///", false}));

using korvena::Decisao;
constexpr auto mostrar = Decisao::mostrar;
constexpr auto entregar = Decisao::entregar;
constexpr auto recusar = Decisao::recusar;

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
