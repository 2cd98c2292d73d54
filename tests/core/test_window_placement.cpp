/*
 * Checks how a window rectangle is fitted to a screen area: its size is cut to the area, and its
 * position changes only if too little of it could be reached. One parameterised test runs each row
 * of the table through KeepOnScreen and compares the whole rectangle, so a row also fixes what
 * must stay untouched.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "app/window_placement.h"

// How gtest shows a rectangle that differs.
void PrintTo(const ScreenRect& r, std::ostream* out) {
    *out << r.left << "," << r.top << " " << r.width << "x" << r.height;
}

namespace {

constexpr ScreenRect FullHd{0, 0, 1920, 1040};
constexpr ScreenRect RightMonitor{1920, 0, 1280, 1024};
constexpr int Grip = 40;

// `name` becomes part of the gtest test name, so it must be unique and hold no spaces or
// punctuation.
struct PlacementCase {
    const char* name;
    ScreenRect window;
    ScreenRect area;
    ScreenRect shown;
};

class KeepOnScreenTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(KeepOnScreenTest, ShownWhereTheOperatorCanReachIt) {
    const PlacementCase& c = GetParam();
    EXPECT_EQ(KeepOnScreen(c.window, c.area, Grip), c.shown);
}

// With a grip of 40, a left edge at 1880 leaves 40 visible and stays; 1881 leaves 39, and the
// window moves fully inside, to 1920 - 600 = 1320. A window narrower than the grip must show its
// whole width. The extreme rows rule out plain int sums for the edges, since INT_MAX + INT_MAX
// overflows. An empty area returns the window unchanged instead of cutting it to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeepOnScreenTest,
    testing::Values(
        PlacementCase{"Inside", {100, 100, 600, 400}, FullHd, {100, 100, 600, 400}},
        PlacementCase{"AtTheOrigin", {0, 0, 533, 267}, FullHd, {0, 0, 533, 267}},
        PlacementCase{"PartlyOffTheRightEdgeStays", {1800, 100, 600, 400}, FullHd, {1800, 100, 600, 400}},
        PlacementCase{"GripJustOnTheRightStays", {1880, 100, 600, 400}, FullHd, {1880, 100, 600, 400}},
        PlacementCase{"LessThanTheGripMovesIn", {1881, 100, 600, 400}, FullHd, {1320, 100, 600, 400}},
        PlacementCase{"GripJustOnTheLeftStays", {-560, 100, 600, 400}, FullHd, {-560, 100, 600, 400}},
        PlacementCase{"OffTheLeftEdgeMovesIn", {-561, 100, 600, 400}, FullHd, {0, 100, 600, 400}},
        PlacementCase{"CaptionAboveTheTopMovesDown", {100, -1, 600, 400}, FullHd, {100, 0, 600, 400}},
        PlacementCase{"CaptionJustAboveTheBottomStays", {100, 1000, 600, 400}, FullHd, {100, 1000, 600, 400}},
        PlacementCase{"CaptionBelowTheBottomMovesUp", {100, 1001, 600, 400}, FullHd, {100, 640, 600, 400}},
        PlacementCase{
            "FarOutsideMovesToTheNearestCorner", {1666, 1066, 901, 657}, FullHd, {1019, 383, 901, 657}},
        PlacementCase{"NarrowerThanTheGripNeedsAllOfIt", {1901, 100, 20, 20}, FullHd, {1900, 100, 20, 20}},
        PlacementCase{"WiderThanTheScreenIsCut", {0, 0, 300000, 2000}, FullHd, {0, 0, 1920, 1040}},
        PlacementCase{
            "LargestValuesOfTheFile", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, FullHd, {0, 0, 1920, 1040}},
        PlacementCase{"SmallestValues", {INT_MIN, INT_MIN, 600, 400}, FullHd, {0, 0, 600, 400}},
        PlacementCase{
            "LargerThanTheScreenIsCutAndStays", {50, 50, 901, 657}, {0, 0, 800, 600}, {50, 50, 800, 600}},
        PlacementCase{"LargerThanTheScreenAndOffItGoesToItsCorner",
                      {5000, 50, 901, 657},
                      {0, 0, 800, 600},
                      {0, 0, 800, 600}},
        PlacementCase{"NegativeSizeIsEmpty", {10, 10, -5, -5}, FullHd, {10, 10, 0, 0}},
        PlacementCase{"OnASecondMonitorStays", {2000, 100, 600, 400}, RightMonitor, {2000, 100, 600, 400}},
        PlacementCase{"OntoASecondMonitor", {100, 100, 600, 400}, RightMonitor, {1920, 100, 600, 400}},
        PlacementCase{
            "NoScreenChangesNothing", {25000, 16000, 600, 400}, {0, 0, 0, 0}, {25000, 16000, 600, 400}}),
    [](const testing::TestParamInfo<PlacementCase>& p) { return std::string(p.param.name); });

} // namespace
