// The compiled-in opening screen, served as the Windows build serves it: the
// bodies go through the Brotli decoder built for this target, the nonces come
// from the system's cryptographic source (BCryptGenRandom).
#include <gtest/gtest.h>

#include <string>

#include "configuracao.hpp"
#include "shell/serve.hpp"

namespace korvena {
// Must agree in name, namespace and signature with the definition the test is linked to.
const shell::AssetTable& tabela_de_ativos();
}

namespace {

TEST(CompiledInAssets, EveryEntryDecompresses) {
    const shell::AssetTable& table = korvena::tabela_de_ativos();
    // A fixed count, so an asset added to the table fails here until it gets a row below.
    ASSERT_EQ(table.entries().size(), 3u);
    const std::pair<const char*, const char*> rows[] = {
        {"/icone.svg", "<svg"}, {"/index.html", "abertura.js"}, {"/abertura.js", "favicon.ico"}};
    // Each part is plain text expected inside the decompressed body, so finding it shows that
    // decoding gave the real content.
    for (const auto& [key, part] : rows) {
        auto body = table.lookup(key);
        ASSERT_TRUE(body.has_value()) << key;
        EXPECT_NE(body->find(part), std::string::npos) << key;
    }
}

// Serves the page twice from one table: only a second response can show that the nonce is made per
// request.
TEST(CompiledInAssets, ThePageGoesOutWithAFreshNonceInPageAndPolicy) {
    const shell::AssetTable& table = korvena::tabela_de_ativos();
    auto first = shell::serve_local(table, "/", korvena::POLITICA_CONTEUDO, shell::system_random_u64);
    auto second = shell::serve_local(table, "/", korvena::POLITICA_CONTEUDO, shell::system_random_u64);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->media_type, "text/html");
    ASSERT_TRUE(first->content_security_policy.has_value());
    const std::string& policy = *first->content_security_policy;
    auto at = policy.find("'nonce-");
    ASSERT_NE(at, std::string::npos) << policy;
    // The 7 is the length of `'nonce-`. With the match at 10 and the closing quote at 30, the
    // nonce starts at 17 and has 30 - 10 - 7 = 13 characters.
    std::string nonce = policy.substr(at + 7, policy.find('\'', at + 7) - at - 7);
    EXPECT_NE(first->body.find("nonce=\"" + nonce + "\""), std::string::npos);
    // The second page must not carry the first page's nonce.
    EXPECT_EQ(second->body.find("nonce=\"" + nonce + "\""), std::string::npos);
    for (const shell::CspHash& hash : table.hashes_for("/index.html"))
        EXPECT_NE(policy.find(hash.source), std::string::npos) << hash.source;
}

}  // namespace
