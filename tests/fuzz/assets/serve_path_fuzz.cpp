// Arbitrary request paths against the program's own table: every path gets
// a well-formed key and some answer, and pages always go out completed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configuracao.hpp"
#include "shell/serve.hpp"

namespace korvena {
const shell::AssetTable& tabela_de_ativos();
}

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const std::string key = shell::path_to_key(path);
    check(!key.empty() && key.front() == '/');
    check(key.size() == 1 || key[1] != '/');
    check(key.size() <= std::max<std::size_t>(size + 1, 11));

    std::uint64_t next = 0;
    const auto served = shell::serve_local(korvena::tabela_de_ativos(), path, korvena::POLITICA_CONTEUDO,
                                           [&]() -> shell::Result<std::uint64_t> { return ++next; });
    check(served.has_value());  // the opening page answers whatever names no asset
    check(!served->media_type.empty());
    check(served->content_security_policy.has_value() == shell::is_page(served->key));
    if (served->content_security_policy) {
        check(served->body.find(shell::style_nonce_placeholder) == std::string::npos);
        check(served->body.find(shell::script_nonce_placeholder) == std::string::npos);
    }
    return 0;
}
