#pragma once

#include <QString>

namespace app {

// The product's title: the main window's caption and the caption of plain message boxes.
inline QString AppTitle()
{
    return QStringLiteral("学生资助管理系统");
}

}  // namespace app
