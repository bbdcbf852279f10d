// A program with the single-instance facility and nothing else, for the
// hand-over tests: `si_first <identifier> <record file> [arguments...]`.
// As the first copy it appends each hand-over it receives to the record file
// as one JSON line, and ends when one carries the argument "--stop"; one that
// carries "--hang" holds the hand-over until the event si-first-hang-<its
// process id> is set. A later copy that could not hand over ends with 3.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/win32/text.hpp"
#include "single_instance/single_instance.hpp"

namespace {

std::vector<std::wstring> own_arguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result(arguments, arguments + (arguments ? count : 0));
    LocalFree(arguments);
    return result;
}

}  // namespace

int main() {
    auto arguments = own_arguments();
    if (arguments.size() < 3) return 2;
    std::wstring record = arguments[2];

    shell::Context context;
    context.config.identifier = shell::win32::to_utf8(arguments[1]);
    auto on_handover = [record](shell::App& app, std::vector<std::string> received, std::string directory) {
        nlohmann::json line = {{"arguments", received}, {"directory", directory}};
        std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
        if (FILE* file = _wfopen(record.c_str(), L"ab")) {
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        if (std::ranges::find(received, "--stop") != received.end()) app.exit(0);
        // A first copy that hangs: the hand-over is held until the test sets the event.
        if (std::ranges::find(received, "--hang") != received.end()) {
            const std::wstring name = L"si-first-hang-" + std::to_wstring(GetCurrentProcessId());
            if (HANDLE release = CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {
                WaitForSingleObject(release, 120000);
                CloseHandle(release);
            }
        }
    };
    shell::Builder builder;
    builder.facility(std::make_unique<single_instance::SingleInstance>(on_handover));
    auto app = builder.build(std::move(context));
    if (!app) return 3;
    auto status = (*app)->run();
    return status ? *status : 4;
}
