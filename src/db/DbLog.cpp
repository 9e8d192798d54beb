#include "db/DbLog.h"

namespace db {

Q_LOGGING_CATEGORY(lcDb, "tarnwell.db", QtInfoMsg)

}  // namespace db
