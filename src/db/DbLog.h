#pragma once

#include <QLoggingCategory>

namespace db {

// The database's diagnostic log: every statement with its time and outcome, and every
// connection made, refused or silently re-established. Off by default; a support person turns
// it on with QT_LOGGING_RULES="tarnwell.db.debug=true". Passwords are never written.
Q_DECLARE_LOGGING_CATEGORY(lcDb)

}  // namespace db
