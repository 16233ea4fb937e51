// The spdlog side of the loggers, shared by the program's log and the engine's own log.
#pragma once

#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

#include "base/log.h"

namespace tf {

spdlog::level::level_enum to_spdlog(LogLevel level);

// A logger over `sinks` that writes every level, each line as formatted by log_format_line
// (coloured by level on a console), flushed at once.
std::shared_ptr<spdlog::logger> make_logger(const std::string& name,
                                            std::vector<spdlog::sink_ptr> sinks);

}  // namespace tf
