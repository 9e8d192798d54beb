/*
 * Defines the workspace logging category; only warnings and above show by default.
 */
#include "workspace/core/WorkspaceLog.h"

namespace workspace {

Q_LOGGING_CATEGORY(lcWorkspace, "tarnwell.workspace", QtWarningMsg)

}  // namespace workspace
