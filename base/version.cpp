#include "base/version.h"

#include "tf_commit_id.h"  // generated at build time: TF_COMMIT_ID

namespace tf {

std::string_view commit_id() {
    return TF_COMMIT_ID;
}

}  // namespace tf
