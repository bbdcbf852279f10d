/*
 * Checks the reasons given when a page's command request is turned down, and the reply that
 * carries such a reason back. Raw request text goes through refuse_bridge_request together with a
 * sender and an authority, and the reason is compared word for word. The replies are parsed as
 * JSON again, so key order and spacing do not matter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"

namespace {

struct Row {
    const char* name;
    std::string request;
    std::string refusal;
};

class BridgeRequests : public testing::TestWithParam<Row> {};

// Even the granted command has a reason here: app.version passes the authority and is then "not
// found", while window.close is known but stops earlier with "not allowed".
TEST_P(BridgeRequests, AreRefusedWithTheReason) {
    // The catalogue knows two commands, one of them granted.
    shell::Authority authority({"app.version", "window.close"}, {"app.version"});
    const auto& row = GetParam();
    EXPECT_EQ(shell::refuse_bridge_request(row.request, {"principal", "principal", "korvena://localhost"}, authority),
              row.refusal);
}

// The oversized row is otherwise well-formed JSON naming the granted command, so its 70000 filler
// characters alone account for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, BridgeRequests,
    testing::Values(Row{"granted, yet no command code", R"({"cmd":"app.version","args":{}})",
                        "command app.version not found"},
                    Row{"known, not granted", R"({"cmd":"window.close"})", "command window.close not allowed"},
                    Row{"unknown", R"({"cmd":"x.y"})", "command x.y not found"},
                    Row{"not json", "{cmd", "malformed command request"},
                    Row{"not an object", "[1,2]", "malformed command request"},
                    Row{"no name", R"({"args":{}})", "command request without a command name"},
                    Row{"empty name", R"({"cmd":""})", "command request without a command name"},
                    Row{"name not text", R"({"cmd":["app.version"]})", "command request without a command name"},
                    Row{"too large", R"({"cmd":"app.version","args":")" + std::string(70000, 'x') + "\"}",
                        "command request too large"}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in these names, and they must stay
        // unique after the replacement: "not json" becomes "not_json".
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(BridgeRequests, NothingIsGrantedByAnEmptyAuthority) {
    // The known commands are passed but none granted, hence "not allowed" and not "not found".
    shell::Authority authority(shell::core_commands(), {});
    for (const auto& command : shell::core_commands())
        EXPECT_EQ(shell::refuse_bridge_request(nlohmann::json{{"cmd", command}}.dump(), {}, authority),
                  "command " + command + " not allowed");
}

TEST(BridgeReplies, EncodeAsThePageReadsThem) {
    using nlohmann::json;
    EXPECT_EQ(json::parse(shell::encode_bridge_refusal("command x not found")),
              (json{{"ok", false}, {"error", "command x not found"}}));
    // Page input quoted in an error may be invalid UTF-8; it must not break the reply.
    EXPECT_EQ(json::parse(shell::encode_bridge_refusal("command \xff not found")),
              (json{{"ok", false}, {"error", "command \xEF\xBF\xBD not found"}}));
}

}  // namespace
