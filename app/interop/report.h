// What one import or export of a file tells the user and the log. Interop itself neither
// logs nor shows anything: the command that ran it writes `log` in order, then shows
// `toasts` in order, so that a tool can print the same texts without the program around it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/log.h"

namespace tf {

struct InteropLogLine {
    LogLevel level = LogLevel::Info;
    std::string text;
    bool operator==(const InteropLogLine&) const = default;
};

struct InteropToast {
    bool error = false;  // false: a success toast
    std::string text;    // already translated
    bool operator==(const InteropToast&) const = default;
};

struct InteropReport {
    // Every line the command logs, in order: the readers' warnings (level Warning), then
    // the outcome's own line when there is one.
    std::vector<InteropLogLine> log;
    std::vector<InteropToast> toasts;

    // The warning texts alone, in order.
    std::vector<std::string> warnings() const;
    // The text of the first error toast; empty when none.
    std::string error_toast() const;
};

// Writes every line of `report.log` through the program's log.
void interop_write_log(const InteropReport& report);

}  // namespace tf
