// A stand-in for the program around the Linux transport, for tests with real
// processes: it settles its role exactly as the facility does, then
//   first copy: prints "first", then one JSON line per hand-over received,
//               until SIGTERM, when it releases the endpoint and exits 0;
//   later copy: prints "later <delivery>" and exits 0.
// Usage: single_instance_peer <folder> [--wait-fd N] [extra arguments...]
//        single_instance_peer --send <socket>   (only the sender's half)
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "single_instance/frame.hpp"
#include "single_instance/handover.hpp"
#include "single_instance/linux/instance.hpp"
#include "single_instance/linux/process.hpp"

using namespace single_instance;
using namespace single_instance::linux_transport;

namespace {

const char* describe(Delivery delivery) {
    switch (delivery) {
        case Delivery::no_endpoint: return "no_endpoint";
        case Delivery::refused: return "refused";
        case Delivery::timed_out: return "timed_out";
        case Delivery::acknowledged: return "acknowledged";
    }
    return "?";
}

void print(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "--send") == 0 && argc >= 3) {
        const auto outgoing = outgoing_from_process(activation_token_from_environment());
        const auto frame = encode_frame(current_payload_kind, outgoing.activation_token,
                                        encode_handover(outgoing.working_directory, outgoing.arguments));
        print(std::string("later ") + describe(hand_over(argv[2], frame)));
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[2], "--wait-fd") == 0) {
        // A start line for several copies at once.
        char go = 0;
        if (::read(std::atoi(argv[3]), &go, 1) != 1) return 2;
    }
    auto paths = endpoint_paths("com.example.peer", argv[1]);
    if (!paths) {
        print("error " + paths.error().describe());
        return 2;
    }
    auto on_handover = [](Received received) {
        nlohmann::json line{{"cwd", received.handover.working_directory},
                            {"args", received.handover.arguments},
                            {"token", received.activation_token}};
        print(line.dump());
    };
    auto role = settle(*paths, nullptr, on_handover,
                       [] { return outgoing_from_process(activation_token_from_environment()); });
    if (!role) {
        print("error " + role.error().describe());
        return 2;
    }
    if (auto* later = std::get_if<LaterCopy>(&*role)) {
        print(std::string("later ") + describe(later->delivery));
        return 0;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, [](gpointer data) {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return gboolean(G_SOURCE_REMOVE);
    }, loop);
    print("first");
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    std::get<FirstCopy>(*role).release();
    print("released");
    return 0;
}
