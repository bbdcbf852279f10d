// The portable decisions of a long day: the recovery budget over a sliding
// stretch, the question about an unresponsive page, the notice pages.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/notice_pages.hpp"
#include "shell/recovery_budget.hpp"
#include "shell/unresponsive_question.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const Clock::time_point t0{};

TEST(RecoveryBudget, SpendsAttemptsWithinTheStretchAndGetsThemBackAsItSlides) {
    struct Step {
        std::chrono::seconds at;
        bool granted;
    };
    // Three attempts in any ten minutes.
    const Step steps[] = {
        {0s, true},  {10s, true}, {20s, true},
        {30s, false},  // a page that fails on every load runs out
        {599s, false},
        {600s, true},  // the first attempt is ten minutes old: it came back
        {601s, false},
        {610s, true},  {620s, true},
        {7 * 24 * 3600s, true},  // next week is recovered like today
    };
    shell::RecoveryBudget budget(3, 10min);
    for (const Step& step : steps) EXPECT_EQ(budget.spend(t0 + step.at), step.granted) << step.at.count();
}

TEST(RecoveryBudget, NoAttemptsOrNoStretch) {
    shell::RecoveryBudget none(0, 10min);
    EXPECT_FALSE(none.spend(t0));
    // A zero stretch gives every attempt back at once.
    shell::RecoveryBudget always(1, 0s);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(always.spend(t0 + std::chrono::seconds(i / 2)));
}

TEST(UnresponsiveQuestion, AsksOnceTheStretchHasPassedSinceTheFirstReport) {
    shell::UnresponsiveQuestion question(15s);
    EXPECT_FALSE(question.due_at());
    question.unresponsive(t0);
    question.unresponsive(t0 + 5s);  // WebView2 repeats its report every few seconds
    question.unresponsive(t0 + 10s);
    EXPECT_EQ(question.due_at(), t0 + 15s);
    EXPECT_FALSE(question.ask(t0 + 14s));
    EXPECT_TRUE(question.ask(t0 + 15s));
    EXPECT_TRUE(question.asked());
    EXPECT_FALSE(question.ask(t0 + 16s)) << "asked once while up";
    EXPECT_FALSE(question.due_at());
}

TEST(UnresponsiveQuestion, WaitAsksAgainOnlyAfterAnotherStretch) {
    shell::UnresponsiveQuestion question(15s);
    question.unresponsive(t0);
    ASSERT_TRUE(question.ask(t0 + 15s));
    question.wait(t0 + 40s);  // the user took a while to answer
    EXPECT_FALSE(question.asked());
    question.unresponsive(t0 + 45s);  // a report during the new stretch keeps its start
    EXPECT_EQ(question.due_at(), t0 + 55s);
    EXPECT_FALSE(question.ask(t0 + 54s));
    EXPECT_TRUE(question.ask(t0 + 55s));
}

TEST(UnresponsiveQuestion, APageThatRespondsWithdrawsTheQuestionAndStartsOver) {
    shell::UnresponsiveQuestion question(15s);
    question.unresponsive(t0);
    EXPECT_FALSE(question.responsive()) << "nothing up to withdraw";
    EXPECT_FALSE(question.due_at());
    question.unresponsive(t0 + 20s);
    ASSERT_TRUE(question.ask(t0 + 35s));
    EXPECT_TRUE(question.responsive()) << "the question is withdrawn";
    EXPECT_FALSE(question.asked());
    EXPECT_FALSE(question.ask(t0 + 100s));
    question.unresponsive(t0 + 100s);
    EXPECT_EQ(question.due_at(), t0 + 115s);
    question.wait(t0 + 101s);  // no question up: waiting changes nothing
    EXPECT_EQ(question.due_at(), t0 + 115s);
}

TEST(UnresponsiveQuestion, ReloadStartsAfresh) {
    shell::UnresponsiveQuestion question(15s);
    question.unresponsive(t0);
    ASSERT_TRUE(question.ask(t0 + 15s));
    question.reload();
    EXPECT_FALSE(question.asked());
    EXPECT_FALSE(question.due_at());
}

TEST(LoadFailure, OnlyFailuresWithoutAnAnswerBringTheNotice) {
    using shell::LoadFailure;
    const std::pair<LoadFailure, bool> cases[] = {
        {LoadFailure::no_network, true}, {LoadFailure::name_not_found, true}, {LoadFailure::refused, true},
        {LoadFailure::reset, true},      {LoadFailure::timed_out, true},      {LoadFailure::tls, true},
        {LoadFailure::cancelled, false}, {LoadFailure::other, false},
    };
    for (auto [failure, notice] : cases) EXPECT_EQ(shell::is_without_answer(failure), notice) << int(failure);
}

TEST(NoticePages, CarryTheProgramsWordsEscapedAndNoAddress) {
    shell::InterfaceTexts texts;
    texts.connection_lost_title = "Sem conexão <b>";
    texts.connection_retry = "Tentar \"agora\"";
    texts.page_failed_title = "Parou & falhou";
    const std::string notice = shell::connection_notice_page(texts);
    EXPECT_NE(notice.find("Sem conexão &lt;b&gt;"), std::string::npos);
    EXPECT_NE(notice.find("Tentar &quot;agora&quot;"), std::string::npos);
    EXPECT_NE(notice.find("setTimeout(conectar, 10000)"), std::string::npos);
    EXPECT_NE(notice.find("\"online\""), std::string::npos);
    // The one way on is the address the notice is shown under: nothing a page could name.
    EXPECT_NE(notice.find("location.reload()"), std::string::npos);
    EXPECT_EQ(notice.find("location.href"), std::string::npos);
    EXPECT_EQ(notice.find("location.replace"), std::string::npos);
    EXPECT_EQ(notice.find("postMessage"), std::string::npos);
    EXPECT_EQ(notice.find("nonce"), std::string::npos) << "marked for a policy nobody gave it";
    const std::string failure = shell::failure_notice_page(texts);
    EXPECT_NE(failure.find("Parou &amp; falhou"), std::string::npos);
    EXPECT_NE(failure.find("location.reload()"), std::string::npos);
    EXPECT_EQ(failure.find("setTimeout"), std::string::npos) << "a failed page is loaded again only on request";
    EXPECT_EQ(shell::escape_html("a<'&'>b"), "a&lt;&#39;&amp;&#39;&gt;b");
}

// Served under a policy, a notice's own style and script carry its nonce, and
// the policy lets nothing else in.
TEST(NoticePages, UnderAPolicyOnlyTheirOwnStyleAndScriptRun) {
    const shell::InterfaceTexts texts;
    for (const std::string& page : {shell::connection_notice_page(texts, "4711"),
                                    shell::failure_notice_page(texts, "4711")}) {
        EXPECT_NE(page.find("<style nonce=\"4711\">"), std::string::npos);
        EXPECT_NE(page.find("<script nonce=\"4711\">"), std::string::npos);
        EXPECT_EQ(page.find("<style>"), std::string::npos);
        EXPECT_EQ(page.find("<script>"), std::string::npos);
    }
    EXPECT_EQ(shell::notice_content_security_policy("4711"),
              "default-src 'none'; style-src 'nonce-4711'; script-src 'nonce-4711'; base-uri 'none'; "
              "form-action 'none'");
}

}  // namespace
