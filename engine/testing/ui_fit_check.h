// The fit check of the UI tests: finds the labels of the last laid-out tree that a person
// would see cut. A label is cut when its text, measured by the engine the UI runs on, is
// wider than its box (the engine then draws it with "..."), or when the box reaches past a
// clipping ancestor or the window. Labels meant to shrink (a width strictness below 1, as
// names in rows have) may be cut; wrapped labels, the labels inside text inputs and what
// lies in a scrolling row or in a hidden tooltip are not judged.
#pragma once

#include <string>
#include <vector>

#include "engine/testing/ui_test_driver.h"

namespace quarn::test {

struct CutLabel {
    const Box* box = nullptr;
    std::string text;
    std::string why;  // "wider than its box by 12 px", "past the window's right edge", ...
};

std::vector<CutLabel> find_cut_labels(UiDriver& ui);

// One line per cut label, for a test's failure message.
std::string describe(const std::vector<CutLabel>& cut);

}  // namespace quarn::test
