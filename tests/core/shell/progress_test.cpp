/*
 * Tests the progress and status-bar functions by having each fixture test install a recording view
 * through set_progress_view and detach it afterwards. The recorder keeps the last text, gauge
 * style and position, lists every percent-style position, and counts pumps. The tests cover
 * progress_percent rounding and clamping, then the begin, total, step and end sequence,
 * indeterminate mode, status text layout, and a tprogress_scope left by an exception.
 */
#include "core/shell/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Records what the status bar would show.
class trecorder : public tprogress_view {
public:
    std::string text = "untouched";
    gauge_style style = gauge_style::plain;
    int position = -1;
    std::vector<int> positions;
    int pumps = 0;

    void show_text(const std::string& shown) override { text = shown; }
    void show_gauge(gauge_style shown_style, int shown_position) override
    {
        style = shown_style;
        position = shown_position;
        // Only percent-style gauge updates are listed, so `positions` holds the percentages an
        // operation passed through and nothing from plain or indeterminate gauges.
        if (shown_style == gauge_style::percent)
            positions.push_back(shown_position);
    }
    void pump() override { ++pumps; }
};

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override { set_progress_view(&view); }
    void TearDown() override
    {
        // Ends any operation a test left open while the recorder is still attached, and only then
        // detaches it.
        progress_end();
        set_progress_view(nullptr);
    }
    trecorder view;
};

TEST(ProgressPercent, RoundsHalfToEvenAndStaysInRange)
{
    struct tcase {
        std::int32_t counter, total;
        int expected;
    };
    // Halves go to the even neighbour: 1/8 = 12.5 gives 12, 3/8 = 37.5 gives 38, 1/200 = 0.5 gives
    // 0. A counter above the total gives 100, a negative counter 0, a zero or negative total 0.
    // The INT32_MAX rows take operands whose product with 100 does not fit in 32 bits; 1073741823
    // of 2147483647 is 49.99…, which gives 50.
    const tcase cases[] = {
        {1, 3, 33},
        {2, 3, 67},
        {3, 3, 100},
        {1, 8, 12} /* 12.5 */,
        {3, 8, 38} /* 37.5 */,
        {1, 200, 0} /* 0.5 */,
        {3, 200, 2} /* 1.5 */,
        {5, 3, 100},
        {-1, 3, 0},
        {1, 0, 0},
        {1, -4, 0},
        {INT32_MAX, INT32_MAX, 100},
        {INT32_MAX / 2, INT32_MAX, 50},
    };
    for (const tcase& c : cases)
        EXPECT_EQ(progress_percent(c.counter, c.total), c.expected) << c.counter << " of " << c.total;
}

TEST_F(ProgressTest, OperationShowsTextGaugeAndEndsPlain)
{
    progress_begin("Filtering...");
    EXPECT_EQ(view.text, "  Filtering...");
    EXPECT_EQ(view.style, tprogress_view::gauge_style::percent);
    EXPECT_EQ(view.position, 0);
    progress_set_total(3);
    progress_step();
    progress_step();
    progress_step();
    EXPECT_EQ(view.positions, (std::vector<int>{0, 33, 67, 100}));
    // Begin and three steps must pump the view at least three times.
    EXPECT_GE(view.pumps, 3);
    progress_end();
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.style, tprogress_view::gauge_style::plain);
}

TEST_F(ProgressTest, AddedTotalAndSetPositionCountTogether)
{
    progress_begin("Stretching...");
    progress_set_total(2);
    // The added total sums with the set one: 2 + 2 = 4, so one step gives 25.
    progress_add_total(2);
    progress_step(1);
    EXPECT_EQ(view.position, 25);
    // The position is absolute: 3 of 4 is 75. The next two steps bring it to 5 of 4, which shows
    // as 100.
    progress_set_position(3);
    EXPECT_EQ(view.position, 75);
    progress_step(2);
    EXPECT_EQ(view.position, 100);
}

TEST_F(ProgressTest, NewOperationRestartsFromZero)
{
    progress_begin("first");
    progress_set_total(4);
    progress_step(3);
    progress_begin("second");
    progress_set_total(10);
    progress_step();
    // Begin resets the counter: 1 of 10 shows 10, not (3 + 1) of 10.
    EXPECT_EQ(view.position, 10);
}

TEST_F(ProgressTest, StepWithoutTotalShowsEmptyGauge)
{
    progress_begin("x");
    progress_step(5);
    // With no total set, the total is zero and the gauge shows 0 however far it steps.
    EXPECT_EQ(view.position, 0);
}

TEST_F(ProgressTest, IndeterminateAndBack)
{
    progress_indeterminate(true);
    EXPECT_EQ(view.style, tprogress_view::gauge_style::indeterminate);
    progress_indeterminate(false);
    EXPECT_EQ(view.style, tprogress_view::gauge_style::plain);
}

TEST_F(ProgressTest, StatusTextWithAndWithoutDetail)
{
    status_text("Paint tools", "Paintbrush");
    EXPECT_EQ(view.text, "  Paint tools : Paintbrush");
    status_text("Paint tools");
    EXPECT_EQ(view.text, "  Paint tools");
}

TEST_F(ProgressTest, ScopeEndsOnEveryExitPath)
{
    try {
        tprogress_scope scope("Rotating...", 10);
        progress_step(5);
        EXPECT_EQ(view.position, 50);
        // Leaving the try block destroys the scope, which must end the operation as progress_end
        // does.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(view.text, "");
    EXPECT_EQ(view.style, tprogress_view::gauge_style::plain);
}

} // namespace
} // namespace velmora
