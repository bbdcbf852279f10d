#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"

namespace {

struct Row {
    const char* name;
    std::string request;
    bool ok;
    std::string text;
};

class BridgeRequests : public testing::TestWithParam<Row> {};

TEST_P(BridgeRequests, AreDecidedBeforeAnyCommandRuns) {
    // The catalogue knows two commands, one of them granted and implemented.
    shell::Authority authority({"app.version", "window.close"}, {"app.version"});
    int ran = 0;
    shell::CommandHandlers handlers{
        {"app.version", [&](std::string_view) { ++ran; return shell::BridgeReply{true, "\"1.0.1\""}; }},
        {"window.close", [&](std::string_view) { ++ran; return shell::BridgeReply{true, "null"}; }},
    };
    const auto& row = GetParam();
    auto reply = shell::handle_bridge_request(row.request, {"principal", "principal", "korvena://localhost"},
                                              authority, handlers);
    EXPECT_EQ(reply.ok, row.ok);
    EXPECT_EQ(reply.value, row.text);
    EXPECT_EQ(ran, row.ok ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BridgeRequests,
    testing::Values(Row{"granted", R"({"cmd":"app.version","args":{}})", true, "\"1.0.1\""},
                    Row{"known, not granted", R"({"cmd":"window.close"})", false, "command window.close not allowed"},
                    Row{"unknown", R"({"cmd":"x.y"})", false, "command x.y not found"},
                    Row{"not json", "{cmd", false, "malformed command request"},
                    Row{"not an object", "[1,2]", false, "malformed command request"},
                    Row{"no name", R"({"args":{}})", false, "command request without a command name"},
                    Row{"empty name", R"({"cmd":""})", false, "command request without a command name"},
                    Row{"name not text", R"({"cmd":["app.version"]})", false,
                        "command request without a command name"},
                    Row{"too large", R"({"cmd":"app.version","args":")" + std::string(70000, 'x') + "\"}",
                        false, "command request too large"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(BridgeRequests, NothingIsGrantedByAnEmptyAuthority) {
    shell::Authority authority(shell::core_commands(), {});
    for (const auto& command : shell::core_commands()) {
        auto reply = shell::handle_bridge_request(nlohmann::json{{"cmd", command}}.dump(), {}, authority, {});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "command " + command + " not allowed");
    }
}

TEST(BridgeReplies, EncodeAsThePageReadsThem) {
    using nlohmann::json;
    EXPECT_EQ(json::parse(shell::encode_bridge_reply({true, "{\"a\":1}"})),
              (json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(json::parse(shell::encode_bridge_reply({false, "command x not found"})),
              (json{{"ok", false}, {"error", "command x not found"}}));
    // Page input quoted in an error may be invalid UTF-8; it must not break the reply.
    EXPECT_EQ(json::parse(shell::encode_bridge_reply({false, "command \xff not found"})),
              (json{{"ok", false}, {"error", "command \xEF\xBF\xBD not found"}}));
}

}  // namespace
