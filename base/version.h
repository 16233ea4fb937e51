// The program's version text ("v" and the project version of the build files) and the commit
// the build was made from; the window title, the crash reports, the default User-Agent and the
// exported files show them.
#pragma once

#include <string_view>

#include "tf_version_text.h"  // generated from the project version: TF_VERSION_TEXT

namespace tf {

// "v1.2.3" for project version 1.2.3. TF_VERSION_TEXT is the same text as a string literal,
// for constants that join it with other literals.
inline constexpr std::string_view VERSION_TEXT = TF_VERSION_TEXT;

// The build's commit id: 7 hexadecimal digits ("0000000" outside a git checkout). Regenerated
// by every build, so a new commit recompiles this one definition and nothing else.
std::string_view commit_id();

}  // namespace tf
