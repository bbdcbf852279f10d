// Arbitrary bytes as an engine URL: parsing, the trusted-origin rule and the
// new-window decision must never crash and must keep their invariants. The
// same bytes also go through the download extension rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "baixar.hpp"
#include "configuracao.hpp"
#include "politica.hpp"
#include "shell/local_pages.hpp"

namespace {

// Aborts by itself instead of using assert, so the checks also hold in builds with NDEBUG; the
// fuzzer records the abort as a finding along with its input.
void require(bool condition) {
    if (!condition) std::abort();
}

const shell::LocalPages& local_pages() {
    // Built on the first call and kept, since the fuzzer runs the target again and again in one
    // process.
    static const shell::LocalPages pages = shell::local_pages(korvena::configuracao_do_shell());
    return pages;
}

bool lower_ascii(std::string_view text) {
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return false;
    }
    return true;
}

void check_url(std::string_view text) {
    const auto url = shell::Url::parse(text);
    // Refusing the text is a valid outcome; the rules below bind only what was parsed.
    if (!url) return;

    const auto scheme = url->scheme();
    const auto host = url->host_or_empty();
    require(!scheme.empty() && lower_ascii(scheme) && lower_ascii(host));
    require(url->text() == text);
    require(host.find('@') == std::string_view::npos && host.find('/') == std::string_view::npos);
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        require(!host.empty());
    }
    // Only a bracketed IPv6 host such as [::1] may hold colons; elsewhere one would mean that the
    // port had leaked into the host.
    if (!host.starts_with('[')) require(host.find(':') == std::string_view::npos);

    const bool allowed = korvena::url_permitida(*url);
    if (allowed) {
        require(scheme == "http" || scheme == "https" || scheme == "data" || scheme == "blob" ||
                scheme == "about" || local_pages().scheme == scheme);
        if (scheme == "http") require(host == local_pages().host);
        // A name with a final dot reaches the same host but compares as different text, so it must
        // not be allowed.
        if (scheme == "https") require(!host.empty() && host.back() != '.');
    }

    using korvena::Decisao;
    const auto navigation = korvena::decidir_navegacao(*url);
    // Navigation shows exactly what url_permitida allows; a new window is stricter and also turns
    // away hosts under DOMINIO_SUPABASE.
    require((navigation == Decisao::mostrar) == allowed);
    const auto decision = korvena::decidir_nova_janela(*url);
    if (decision == Decisao::mostrar) {
        require(allowed);
        require(!korvena::casa_dominio(host, korvena::DOMINIO_SUPABASE));
    }
    for (auto refused : {navigation, decision}) {
        // A refused URL goes to the system exactly when entregavel_ao_sistema accepts it,
        // whichever decision refused it.
        if (refused != Decisao::mostrar)
            require((refused == Decisao::entregar) == korvena::entregavel_ao_sistema(*url));
    }
    if (korvena::entregavel_ao_sistema(*url)) {
        require(scheme == "http" || scheme == "https" || scheme == "mailto");
    }
}

void check_extension(std::string_view text) {
    const auto extension = korvena::extensao_documento(std::filesystem::path(text));
    require(lower_ascii(extension));
    require(extension.find('/') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_url(text);
    check_extension(text);
    return 0;
}
