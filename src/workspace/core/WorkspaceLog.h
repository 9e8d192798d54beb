#pragma once

#include <QLoggingCategory>

namespace workspace {

// "tarnwell.workspace": table loads, summaries and uploads with their row counts and times.
// Off by default; QT_LOGGING_RULES="tarnwell.workspace.debug=true" turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcWorkspace)

}  // namespace workspace
