/*
 * Drives Tracker, monitor_holding_the_title_bar and update_from_window against FakeWindow, which
 * logs operations and can be told to fail one by name. A typical test seeds a tracker with a
 * Cache, calls apply, moved, resized, state_changed or update, and compares the whole Record with
 * the expected one. The calls follow a window's life: apply restores the record, later events keep
 * its geometry current, and update reads the window once more. Events carry their geometry as
 * arguments, so a test sets window.position and window.size separately where the window itself is
 * read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_window.hpp"
#include "window_state/restore.hpp"

namespace window_state {
namespace {

using testing::FakeWindow;
using Strings = std::vector<std::string>;

constexpr std::string_view label = "principal";

// The scale of 1.0 makes the title-bar band 32 pixels high and the required grip 100 pixels wide
// in the rows below.
shell::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
    return {"monitor", {x, y}, {width, height}, 1.0};
}

// ---- the title-bar check ----------------------------------------------------

struct TitleBarCase {
    const char* name;
    shell::Position top_left;
    shell::Size size;
    std::vector<shell::Monitor> monitors;
    // Index into monitors of the chosen one, or nullopt when none holds enough of the title bar,
    // in which case apply leaves the position alone.
    std::optional<std::size_t> expected;
    // GoogleTest prints the parameter of a failing test through this; without it the struct would
    // be dumped as raw bytes.
    friend void PrintTo(const TitleBarCase& row, std::ostream* out) { *out << row.name; }
};

class TitleBarCheck : public ::testing::TestWithParam<TitleBarCase> {};

TEST_P(TitleBarCheck, FindsTheFirstListedMonitorWhereTheTitleBarCanBeGrabbed) {
    const auto& row = GetParam();
    EXPECT_EQ(monitor_holding_the_title_bar(row.top_left, row.size, row.monitors), row.expected);
}

// The two share the edge x = 1920, which belongs to the second: the first covers x 0 to 1919 and y
// 0 to 1079, the second x 1920 to 3199 and y 0 to 1023.
const std::vector<shell::Monitor> side_by_side{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)};

// Takes a copy, so side_by_side keeps its scale of 1.0. The monitor's position and size in pixels
// stay the same; just the band and the grip grow with the scale.
shell::Monitor scaled(shell::Monitor monitor, double scale) {
    monitor.scale_factor = scale;
    return monitor;
}

// The threshold rows come in pairs one step apart. At x = -1300 a width of 1400 leaves exactly 100
// pixels on the first monitor, at -1301 only 99. At y = 1048 the band ends at 1080, the bottom
// edge, while from 1050 it would end at 1082. With scale 1.75, 1030 + 56 = 1086 is too low and
// -1230 + 1400 = 170 is short of 175. The last row's right edge, 6442450295, does not fit in 32
// bits, so the sums need a wider type.
INSTANTIATE_TEST_SUITE_P(
    Rows, TitleBarCheck,
    ::testing::Values(
        TitleBarCase{"inside_the_first", {100, 80}, {1400, 900}, side_by_side, 0},
        // A corner on the screen is not enough: the title bar is above it.
        TitleBarCase{"only_the_bottom_right_corner_on_a_monitor", {-1300, -800}, {1400, 900}, side_by_side,
                     std::nullopt},
        TitleBarCase{"only_the_bottom_left_corner_on_a_monitor", {1800, -880}, {1400, 900}, side_by_side,
                     std::nullopt},
        TitleBarCase{"a_grip_of_the_title_bar_on_the_left", {-1300, 500}, {1400, 900}, side_by_side, 0},
        TitleBarCase{"less_than_a_grip_on_the_left", {-1301, 500}, {1400, 900}, side_by_side, std::nullopt},
        TitleBarCase{"title_bar_below_the_bottom_edge", {100, 1050}, {1400, 900}, side_by_side, std::nullopt},
        TitleBarCase{"title_bar_just_above_the_bottom_edge", {100, 1048}, {1400, 900}, side_by_side, 0},
        TitleBarCase{"top_edge_above_the_monitor", {100, -1}, {1400, 900}, side_by_side, std::nullopt},
        // At 175 % the band is 56 pixels and the grip 175.
        TitleBarCase{"scaled_band", {100, 1030}, {1400, 900}, {scaled(side_by_side[0], 1.75)}, std::nullopt},
        TitleBarCase{"scaled_grip", {-1230, 100}, {1400, 900}, {scaled(side_by_side[0], 1.75)}, std::nullopt},
        TitleBarCase{"spanning_two_takes_the_first_listed", {1800, 100}, {400, 300}, side_by_side, 0},
        TitleBarCase{"listed_order_not_position_decides",
                     {1800, 100}, {400, 300}, {side_by_side[1], side_by_side[0]}, 0},
        TitleBarCase{"entirely_on_the_second", {2000, 100}, {400, 300}, side_by_side, 1},
        TitleBarCase{"a_narrow_window_needs_all_its_width", {1920, 2000}, {10, 10},
                     {monitor(1920, 1990, 100, 100), monitor(1820, 1990, 100, 100)}, 0},
        TitleBarCase{"right_edge_is_outside", {1920, 2000}, {10, 10}, {monitor(1820, 1990, 100, 100)}, std::nullopt},
        TitleBarCase{"on_a_detached_monitor", {3500, 200}, {1400, 900}, side_by_side, std::nullopt},
        TitleBarCase{"below_every_monitor", {100, 1100}, {1400, 900}, side_by_side, std::nullopt},
        TitleBarCase{"no_monitors", {0, 0}, {100, 100}, {}, std::nullopt},
        TitleBarCase{"far_corner_does_not_wrap", {2147483000, 2147483000}, {4294967295u, 4294967295u},
                     {monitor(-10, -10, 20, 20)}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- applying a record -----------------------------------------------------

struct ApplyCase {
    const char* name;
    Record record;
    std::vector<shell::Monitor> monitors;
    // Whether the platform supports window positions. When false, apply leaves out the position
    // step and still runs the others.
    bool positions;
    // Selects the properties that apply may touch. An untracked property gets no operation at all,
    // rather than a default value.
    StateFlags flags;
    // What changes() must return: the operations that alter the window. Reads such as "monitors"
    // appear in window.log but not here.
    Strings changes;
    friend void PrintTo(const ApplyCase& row, std::ostream* out) { *out << row.name; }
};

class Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, RunsTheOperationsInOrder) {
    const auto& row = GetParam();
    FakeWindow window;
    window.monitor_list = row.monitors;
    window.positions = row.positions;
    window.maximized = true;  // as the main window is created
    Tracker tracker({{std::string(label), row.record}}, row.flags);

    ASSERT_TRUE(tracker.apply(label, window).has_value());

    EXPECT_EQ(window.changes(), row.changes);
    // The fake now holds the restored geometry, but the record must stay as stored, including x
    // and y of a maximised record that was placed at prev.
    EXPECT_EQ(tracker.cache().at(std::string(label)), row.record) << "applying changes no record";
    // A mark left behind would make the tracker go on dropping the user's moves and resizes.
    EXPECT_FALSE(tracker.restoring(label));
}

const std::vector<shell::Monitor> one_monitor{monitor(0, 0, 1920, 1080)};

// A record that is not maximised is placed at x and y, a maximised one at prev: with x, y 0,0 and
// prev 100,80 the call is "position 100,80". The size and the maximize step do not depend on
// finding a monitor, so a detached one costs just the position. Maximize has to follow size,
// because setting the size un-maximises the window. A hidden record ends without show and focus.
INSTANTIATE_TEST_SUITE_P(
    Rows, Apply,
    ::testing::Values(
        ApplyCase{"normal_window_on_a_monitor",
                  {1400, 900, 100, 80, 3, 4, false, true, true, false}, one_monitor, true, StateFlags::all,
                  {"decorations on", "position 100,80", "size 1400x900", "fullscreen off", "show", "focus"}},
        ApplyCase{"maximised_window_goes_to_prev",
                  {1400, 900, 0, 0, 100, 80, true, true, true, false}, one_monitor, true, StateFlags::all,
                  {"decorations on", "position 100,80", "size 1400x900", "maximize", "fullscreen off", "show",
                   "focus"}},
        ApplyCase{"detached_monitor_keeps_placement_but_gets_size_and_maximised",
                  {1400, 900, 0, 0, 3500, 200, true, true, true, false}, one_monitor, true, StateFlags::all,
                  {"decorations on", "size 1400x900", "maximize", "fullscreen off", "show", "focus"}},
        ApplyCase{"a_corner_on_a_monitor_without_the_title_bar_keeps_placement",
                  {1400, 900, -1300, -800, 0, 0, false, true, true, false}, one_monitor, true, StateFlags::all,
                  {"decorations on", "size 1400x900", "fullscreen off", "show", "focus"}},
        ApplyCase{"a_grip_of_the_title_bar_on_a_monitor_is_enough",
                  {1400, 900, -1300, 500, 0, 0, false, true, true, false}, one_monitor, true, StateFlags::all,
                  {"decorations on", "position -1300,500", "size 1400x900", "fullscreen off", "show", "focus"}},
        ApplyCase{"hidden_undecorated_full_screen",
                  {800, 600, 10, 10, 0, 0, false, false, false, true}, one_monitor, true, StateFlags::all,
                  {"decorations off", "position 10,10", "size 800x600", "fullscreen on"}},
        ApplyCase{"no_positions_on_this_platform",
                  {1400, 900, 100, 80, 0, 0, false, true, true, false}, one_monitor, false, StateFlags::all,
                  {"decorations on", "size 1400x900", "fullscreen off", "show", "focus"}},
        ApplyCase{"only_the_tracked_properties",
                  {1400, 900, 100, 80, 0, 0, true, true, false, true}, one_monitor, true,
                  StateFlags::size | StateFlags::maximized, {"size 1400x900", "maximize"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Apply, FinalWindowMatchesTheRecord) {
    FakeWindow window;
    // The window starts out maximised and the record is not, yet apply has no un-maximise step:
    // the size step has that effect. Dropping or skipping it would leave the window maximised.
    window.maximized = true;
    Tracker tracker(Cache{{std::string(label), {1400, 900, 100, 80, 0, 0, false, true, true, false}}});
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    EXPECT_EQ(window.size, (shell::Size{1400, 900}));
    EXPECT_EQ(window.position, (shell::Position{100, 80}));
    EXPECT_FALSE(window.maximized) << "setting the size un-maximises, and the record says not maximised";
    EXPECT_TRUE(window.visible);
}

struct NoRecordCase {
    const char* name;
    // What the tracker starts with. Each row must lead to the same result, so an empty record or
    // one for another label must not be applied to this window.
    Cache cache;
    friend void PrintTo(const NoRecordCase& row, std::ostream* out) { *out << row.name; }
};

class ApplyWithoutRecord : public ::testing::TestWithParam<NoRecordCase> {};

TEST_P(ApplyWithoutRecord, RecordsTheCurrentStateThenShowsAndFocuses) {
    FakeWindow window;
    window.maximized = true;
    window.visible = false;
    window.size = {1920, 1050};
    window.position = {0, 30};
    Tracker tracker(GetParam().cache);

    ASSERT_TRUE(tracker.apply(label, window).has_value());

    // Neither size nor position is set, since there is nothing to restore; the window just becomes
    // visible where it is.
    EXPECT_EQ(window.changes(), (Strings{"show", "focus"}));
    // Visible is false because the state is read before the show step. The size of 1920x1050 is
    // taken although the window is maximised; a later update of an existing record would keep the
    // old size in that case.
    const Record expected{1920, 1050, 0, 30, 0, 0, true, false, true, false};
    EXPECT_EQ(tracker.cache().at(std::string(label)), expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ApplyWithoutRecord,
                         ::testing::Values(NoRecordCase{"no_record", {}},
                                           NoRecordCase{"empty_record_counts_as_none",
                                                        {{std::string(label), Record{}}}},
                                           NoRecordCase{"another_window_has_one",
                                                        {{"other", {1, 2, 3, 4, 5, 6, true, true, true, true}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyWithoutRecord, OnAPlatformWithoutPositionsLeavesXAndYAlone) {
    FakeWindow window;
    window.positions = false;
    Tracker tracker;
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    // Counts in log rather than changes(), which leaves reads out. The position must not even be
    // asked for, because the query itself may not be supported.
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "outer_position"), 0);
    EXPECT_EQ(tracker.cache().at(std::string(label)).x, 0);
}

// Every operation of the full sequence, failing in turn: nothing after it runs.
const Strings full_sequence{"decorations on", "monitors", "position 100,80", "size 1400x900",
                            "maximize",       "fullscreen off", "show", "focus"};

class ApplyFailure : public ::testing::TestWithParam<std::string> {};

TEST_P(ApplyFailure, TheFirstFailingOperationEndsTheProcedure) {
    FakeWindow window;
    window.failing = GetParam();
    // Decorated, maximised, visible and with a prev that lies on a monitor, so that each step of
    // full_sequence takes place and can be made to fail.
    const Record record{1400, 900, 0, 0, 100, 80, true, true, true, false};
    Tracker tracker({{std::string(label), record}});

    auto outcome = tracker.apply(label, window);

    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, GetParam() + " failed");
    const auto failing_at = std::find(full_sequence.begin(), full_sequence.end(), GetParam());
    // The failing operation is logged too, hence the + 1: when "size 1400x900" at index 3 fails,
    // the log holds the first four entries and nothing of the maximize or show steps.
    EXPECT_EQ(window.log, Strings(full_sequence.begin(), failing_at + 1));
    EXPECT_FALSE(tracker.restoring(label)) << "the mark ends even after a failure";
    // A failed restore must not cost the user the stored geometry, so the record is compared in
    // full.
    EXPECT_EQ(tracker.cache().at(std::string(label)), record);
}

// GoogleTest accepts letters, digits and underscores in parameter names, so "position 100,80"
// becomes "position_100_80". The results must also stay distinct, as duplicate names are rejected.
INSTANTIATE_TEST_SUITE_P(EachOperation, ApplyFailure, ::testing::ValuesIn(full_sequence),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 // The cast is needed because std::isalnum has undefined behaviour
                                 // for a negative char.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

struct ReadFailureCase {
    const char* failing;
    // The complete log up to and including the failing read. It shows that neither show nor focus
    // follows when the state could not be recorded.
    Strings log;
    friend void PrintTo(const ReadFailureCase& row, std::ostream* out) { *out << row.failing; }
};

class ApplyWithoutRecordFailure : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ApplyWithoutRecordFailure, StoresTheEmptyRecordWhenTheStateCannotBeRead) {
    FakeWindow window;
    window.failing = GetParam().failing;
    Tracker tracker;
    EXPECT_FALSE(tracker.apply(label, window).has_value());
    EXPECT_EQ(window.log, GetParam().log);
    // The call to at() throws if the label is absent, so this also checks that an entry was
    // created. An empty record counts as none, so the next apply reads the window again.
    EXPECT_TRUE(tracker.cache().at(std::string(label)).empty());
}

// The two rows fail the first and the last read. In the second, the size has already been read
// when outer_position fails, and the stored record must still be empty: a first reading is kept
// whole or not at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, ApplyWithoutRecordFailure,
    ::testing::Values(ReadFailureCase{"is_maximized", {"is_maximized"}},
                      ReadFailureCase{"outer_position",
                                      {"is_maximized", "is_fullscreen", "is_decorated", "is_visible", "inner_size",
                                       "outer_position"}}),
    [](const auto& info) { return std::string(info.param.failing); });

TEST(ApplyWithoutRecordFailure, KeepsTheRecordedStateWhenShowingFails) {
    FakeWindow window;
    window.failing = "show";
    Tracker tracker;
    EXPECT_FALSE(tracker.apply(label, window).has_value());
    // 1366 is the width the fake starts with, as the test sets none. It proves that the record is
    // stored before show is tried and survives its failure.
    EXPECT_EQ(tracker.cache().at(std::string(label)).width, 1366u);
}

// ---- the restoring mark ----------------------------------------------------

TEST(RestoringMark, EventsReportedDuringApplyAreDropped) {
    FakeWindow window;
    const Record record{1400, 900, 100, 80, 7, 8, false, true, true, false};
    Tracker tracker({{std::string(label), record}});
    bool saw_mark = false;
    // A backend that reports moves and resizes while the operations run.
    window.after_change = [&](const std::string&) {
        // Remembers that the callback ran at least once with the mark set. Without this the test
        // would also pass if the fake never reported anything.
        saw_mark = saw_mark || tracker.restoring(label);
        // The offset of 5 makes the reported geometry differ from the record, so an event that
        // slipped through would show up in the comparison.
        tracker.moved(label, window, {window.position.x + 5, window.position.y + 5});
        tracker.resized(label, window, {window.size.width + 5, window.size.height + 5});
    };

    ASSERT_TRUE(tracker.apply(label, window).has_value());

    EXPECT_TRUE(saw_mark);
    EXPECT_EQ(tracker.cache().at(std::string(label)), record);
    // Stops the callback, so that the events below are just the two sent by hand.
    window.after_change = nullptr;
    tracker.moved(label, window, {300, 200});
    tracker.resized(label, window, {1000, 700});
    // The move puts 300,200 into x and y and shifts the old 100,80 into prev, replacing 7,8. The
    // resize then sets 1000x700.
    EXPECT_EQ(tracker.cache().at(std::string(label)),
              (Record{1000, 700, 300, 200, 100, 80, false, true, true, false}))
        << "after the apply, events are followed again";
}

// ---- following moves and resizes -------------------------------------------

struct FollowCase {
    const char* name;
    bool maximized;
    bool minimized;
    // The query that the fake makes fail, if the row asks for one. A failing query must not stop
    // the event from being handled.
    std::string failing;
    bool positions;
    // A recorded move changes four fields: x and y take the new position and prev takes the old
    // one.
    bool move_recorded;
    bool resize_recorded;
    friend void PrintTo(const FollowCase& row, std::ostream* out) { *out << row.name; }
};

class Follow : public ::testing::TestWithParam<FollowCase> {};

TEST_P(Follow, RecordsMovesAndResizesOfANormalWindow) {
    const auto& row = GetParam();
    FakeWindow window;
    window.maximized = row.maximized;
    window.minimized = row.minimized;
    window.failing = row.failing;
    window.positions = row.positions;
    const Record before{1400, 900, 100, 80, 1, 2, false, true, true, false};
    Tracker tracker({{std::string(label), before}});

    tracker.moved(label, window, {300, 200});
    tracker.resized(label, window, {1000, 700});

    // Move and resize are judged separately, so expected starts as the old record and takes over
    // just the parts that the row says are recorded.
    Record expected = before;
    if (row.move_recorded) expected = {1400, 900, 300, 200, 100, 80, false, true, true, false};
    if (row.resize_recorded) {
        expected.width = 1000;
        expected.height = 700;
    }
    EXPECT_EQ(tracker.cache().at(std::string(label)), expected);
}

// Minimised windows are ignored altogether. While maximised, resizes are ignored because the
// record keeps the size to return to, but moves are still followed, with the normal position saved
// in prev. When a query fails, the window is treated as normal: the row with minimized true and a
// failing is_minimized records both events.
INSTANTIATE_TEST_SUITE_P(
    Rows, Follow,
    ::testing::Values(
        FollowCase{"normal", false, false, "", true, true, true},
        FollowCase{"maximised_moves_are_recorded_resizes_not", true, false, "", true, true, false},
        FollowCase{"minimised_not_recorded", false, true, "", true, false, false},
        FollowCase{"minimised_query_failing_counts_as_not_minimised", false, true, "is_minimized", true, true,
                   true},
        FollowCase{"maximised_query_failing_counts_as_not_maximised", true, false, "is_maximized", true, true,
                   true},
        FollowCase{"no_positions_on_this_platform", false, false, "", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Following starts with apply or a seeded cache. An event for an unknown label must not create an
// entry, or a window that was never applied would end up among the records.
TEST(Follow, EventsOfAWindowWithoutRecordAreIgnored) {
    FakeWindow window;
    Tracker tracker;
    tracker.moved("popup", window, {1, 2});
    tracker.resized("popup", window, {3, 4});
    EXPECT_TRUE(tracker.cache().empty());
}

// Window managers report more than one move on the way to the maximised state.
TEST(Follow, MovesWhileMaximisedKeepTheLastNormalPositionInPrev) {
    // The first move gives x, y 100,80 and prev 40,30. The first one while maximised, 99,79,
    // shifts 100,80 into prev; the second changes x and y alone. Shifting on each move would leave
    // 99,79 in prev, and the next restore would use it.
    FakeWindow window;
    Tracker tracker(Cache{{std::string(label), {1400, 900, 40, 30, 0, 0, false, true, true, false}}});
    tracker.moved(label, window, {100, 80});
    window.maximized = true;
    tracker.moved(label, window, {99, 79});
    tracker.moved(label, window, {0, 0});
    // The maximized field is still false, because moved does not write it; update does.
    EXPECT_EQ(tracker.cache().at(std::string(label)), (Record{1400, 900, 0, 0, 100, 80, false, true, true, false}));
}

// The record already holds the normal position in prev, so no move after the restore may shift x
// and y into it, not even the first. The last move returns to 0,0, which makes the whole record
// equal to the one restored.
TEST(Follow, AMaximisedRecordKeepsItsPrevThroughTheMovesAfterItsRestore) {
    FakeWindow window;
    const Record record{1400, 900, 0, 0, 100, 80, true, true, true, false};
    Tracker tracker(Cache{{std::string(label), record}});
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    // The window manager maximises the window where it was put, in steps.
    ASSERT_TRUE(window.maximized);
    tracker.moved(label, window, {0, 0});
    tracker.moved(label, window, {3, 3});
    tracker.moved(label, window, {0, 0});
    EXPECT_EQ(tracker.cache().at(std::string(label)), record);
}

// After the two moves x, y are 100,80 and prev is 277,178. The maximise was never reported as a
// move, so update has to copy 100,80 into prev itself; otherwise the next restore would place the
// window at 277,178, a spot it had merely passed through.
TEST(Follow, MaximisedAndClosedBeforeTheMoveIsReportedKeepsTheNormalPosition) {
    FakeWindow window;
    window.visible = true;
    Tracker tracker(Cache{{std::string(label), {1400, 900, 40, 30, 0, 0, false, true, true, false}}});
    tracker.moved(label, window, {277, 178});
    tracker.moved(label, window, {100, 80});
    window.maximized = true;
    ASSERT_TRUE(tracker.update(label, window).has_value());
    EXPECT_EQ(tracker.cache().at(std::string(label)), (Record{1400, 900, 100, 80, 100, 80, true, true, true, false}));
}

// The window manager maximises a restored window some time after the apply,
// and reports moves and resizes on the way before it reports the new state.
TEST(Follow, MovesAndResizesBeforeARestoredWindowIsMaximisedAreDropped) {
    FakeWindow window;
    // The fake accepts maximize but leaves its state unchanged, as when the window manager acts
    // later. At this point the window looks normal although the record says maximised.
    window.maximizes_at_once = false;
    const Record record{1400, 900, 0, 0, 100, 80, true, true, true, false};
    Tracker tracker(Cache{{std::string(label), record}});
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    ASSERT_FALSE(window.maximized);  // not carried out yet
    // If these were followed, the window would pass for a normal one: 0,0 would push the old x, y
    // into prev, losing 100,80, and 1366x820 would replace the size.
    tracker.moved(label, window, {0, 0});
    tracker.resized(label, window, {1366, 820});
    EXPECT_EQ(tracker.cache().at(std::string(label)), record);

    window.maximized = true;
    // The first event that finds the window maximised ends the wait, so the events after it count
    // again.
    tracker.moved(label, window, {0, 0});
    window.maximized = false;  // the user un-maximises it
    tracker.moved(label, window, {100, 80});
    tracker.resized(label, window, {1200, 800});
    // The move back shifts 0,0 into prev. Maximized stays true, since no update has run since the
    // window was un-maximised.
    EXPECT_EQ(tracker.cache().at(std::string(label)), (Record{1200, 800, 100, 80, 0, 0, true, true, true, false}));
}

// However the maximise of a restored window is carried out, the user's later
// un-maximise, move, resize and maximise end up in the record.
// What the window manager reports after the apply, before the user acts.
enum class Report { nothing, move_while_maximised, maximised_state, normal_state };

struct SettleCase {
    const char* name;
    bool maximizes_at_once;
    // What ends the wait for the maximise. With nothing, the maximise completed inside apply and
    // no further report may be needed.
    Report report;
    friend void PrintTo(const SettleCase& row, std::ostream* out) { *out << row.name; }
};

class Settle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(Settle, TheUsersGeometryAfterAMaximisedRestoreIsRecorded) {
    const auto& row = GetParam();
    FakeWindow window;
    window.visible = true;
    window.maximizes_at_once = row.maximizes_at_once;
    Tracker tracker(Cache{{std::string(label), {1400, 900, 0, 0, 100, 80, true, true, true, false}}});
    // A synchronous backend reports the maximise's moves inside the apply.
    window.after_change = [&](const std::string& operation) {
        if (operation != "maximize" || !window.maximized) return;
        tracker.moved(label, window, {0, 0});
        tracker.resized(label, window, {1920, 1050});
    };
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    window.after_change = nullptr;
    EXPECT_EQ(window.maximized, row.maximizes_at_once);
    switch (row.report) {
        case Report::nothing: break;
        case Report::move_while_maximised:
            window.maximized = true;
            tracker.moved(label, window, {0, 0});
            break;
        case Report::maximised_state:
            window.maximized = true;
            // Here no move arrives while the window is maximised, so state_changed alone has to
            // end the wait.
            tracker.state_changed(label);
            break;
        // The window is still normal, which means the maximise was declined. The wait has to end
        // here too, or the user's geometry would be dropped from then on.
        case Report::normal_state: tracker.state_changed(label); break;
    }

    window.maximized = false;  // the user un-maximises
    // This move may bring 0,0 into prev. The next one replaces it with 100,80, and the one after
    // maximising again with 300,200.
    tracker.moved(label, window, {100, 80});
    tracker.moved(label, window, {300, 200});
    tracker.resized(label, window, {1000, 700});
    window.maximized = true;  // and maximises again
    tracker.moved(label, window, {0, 0});
    // Ignored because the window is maximised, so 1000x700 stays the size to return to.
    tracker.resized(label, window, {1920, 1050});
    window.position = {0, 0};
    window.size = {1920, 1050};
    // Unlike the case where no move was reported, x and y are already the maximised 0,0 here, so
    // update must leave prev at 300,200.
    ASSERT_TRUE(tracker.update(label, window).has_value());

    EXPECT_EQ(tracker.cache().at(std::string(label)), (Record{1000, 700, 0, 0, 300, 200, true, true, true, false}));
}

// Each row reaches the maximised or declined state by a different route, and the same user actions
// must then give the same record.
INSTANTIATE_TEST_SUITE_P(
    Rows, Settle,
    ::testing::Values(
        SettleCase{"backend_maximises_within_the_call", true, Report::nothing},
        SettleCase{"window_manager_reports_a_move_while_maximised", false, Report::move_while_maximised},
        SettleCase{"window_manager_reports_only_the_maximised_state", false, Report::maximised_state},
        SettleCase{"window_manager_declines_the_maximise", false, Report::normal_state}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is awaited after restoring a record that is not maximised, so the very first move
// counts.
TEST(Follow, ARestoredNormalWindowIsFollowedAtOnce) {
    FakeWindow window;
    Tracker tracker(Cache{{std::string(label), {1400, 900, 100, 80, 0, 0, false, true, true, false}}});
    ASSERT_TRUE(tracker.apply(label, window).has_value());
    tracker.moved(label, window, {300, 200});
    EXPECT_EQ(tracker.cache().at(std::string(label)).x, 300);
}

// Un-maximised at (100, 80) and 1400 x 900, then maximised and closed: the
// next start puts it back there before maximising it.
TEST(Follow, AMaximisedWindowComesBackWhereItWasBeforeMaximising) {
    FakeWindow window;
    window.visible = true;
    window.size = {1400, 900};
    window.position = {100, 80};
    Tracker tracker(Cache{{std::string(label), {1366, 820, 40, 30, 0, 0, false, true, true, false}}});
    tracker.moved(label, window, {100, 80});
    tracker.resized(label, window, {1400, 900});
    window.maximized = true;
    // Set by hand because update reads the window, while moved and resized use their arguments. In
    // the maximised state update must not store this size.
    window.position = {0, 0};
    window.size = {1920, 1050};
    tracker.moved(label, window, {0, 0});
    tracker.resized(label, window, {1920, 1050});
    ASSERT_TRUE(tracker.update(label, window).has_value());
    const Record saved = tracker.cache().at(std::string(label));
    EXPECT_EQ(saved, (Record{1400, 900, 0, 0, 100, 80, true, true, true, false}));

    FakeWindow next_run;
    // A second tracker and a fresh window stand for the next start; the saved record is all that
    // passes between them.
    Tracker restored({{std::string(label), saved}});
    ASSERT_TRUE(restored.apply(label, next_run).has_value());
    EXPECT_EQ(next_run.changes(), (Strings{"decorations on", "position 100,80", "size 1400x900", "maximize",
                                           "fullscreen off", "show", "focus"}));
}

// ---- updating a record from the window -------------------------------------

struct UpdateCase {
    const char* name;
    bool maximized;
    bool minimized;
    shell::Size size;
    bool positions;
    std::string failing;
    // The full record after the call, with prev still 1,2 in each row: update_from_window never
    // touches prev. Tracker::update takes care of that.
    Record expected;
    friend void PrintTo(const UpdateCase& row, std::ostream* out) { *out << row.name; }
};

class Update : public ::testing::TestWithParam<UpdateCase> {};

// Differs from what the window reports in decorated and fullscreen, so a row shows whether those
// two were read.
const Record old_record{1400, 900, 100, 80, 1, 2, false, true, true, false};

TEST_P(Update, CopiesWhatTheWindowReports) {
    const auto& row = GetParam();
    FakeWindow window;
    window.maximized = row.maximized;
    window.minimized = row.minimized;
    window.size = row.size;
    window.position = {300, 200};
    window.visible = true;
    window.decorated = false;
    window.fullscreen = true;
    window.positions = row.positions;
    window.failing = row.failing;
    // Works on a copy, since old_record is shared by the rows and is also the expected value of
    // one.
    Record record = old_record;

    const auto outcome = update_from_window(record, window);

    EXPECT_EQ(outcome.has_value(), row.failing.empty());
    EXPECT_EQ(record, row.expected);
}

// Fields are stored as they are read, without rolling back. When is_decorated fails, fullscreen is
// already true and the rest is old; when outer_position fails, the new size stays. The size is
// taken as a pair, so 0x700 keeps 1400x900 while the position still changes. The maximised state
// is read first, so its failure leaves the record as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, Update,
    ::testing::Values(
        UpdateCase{"normal", false, false, {1000, 700}, true, "", {1000, 700, 300, 200, 1, 2, false, true, false, true}},
        UpdateCase{"maximised_keeps_size_and_position", true, false, {1920, 1050}, true, "",
                   {1400, 900, 100, 80, 1, 2, true, true, false, true}},
        UpdateCase{"minimised_keeps_size_and_position", false, true, {0, 0}, true, "",
                   {1400, 900, 100, 80, 1, 2, false, true, false, true}},
        UpdateCase{"zero_width_keeps_the_old_size", false, false, {0, 700}, true, "",
                   {1400, 900, 300, 200, 1, 2, false, true, false, true}},
        UpdateCase{"zero_height_keeps_the_old_size", false, false, {1000, 0}, true, "",
                   {1400, 900, 300, 200, 1, 2, false, true, false, true}},
        UpdateCase{"no_positions_on_this_platform", false, false, {1000, 700}, false, "",
                   {1000, 700, 100, 80, 1, 2, false, true, false, true}},
        UpdateCase{"failing_maximised_query_changes_nothing", false, false, {1000, 700}, true, "is_maximized",
                   old_record},
        UpdateCase{"failing_read_keeps_what_was_stored_before", false, false, {1000, 700}, true, "is_decorated",
                   {1400, 900, 100, 80, 1, 2, false, true, true, true}},
        UpdateCase{"failing_position_keeps_the_new_size", false, false, {1000, 700}, true, "outer_position",
                   {1000, 700, 100, 80, 1, 2, false, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace window_state
