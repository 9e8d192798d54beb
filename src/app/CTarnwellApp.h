#pragma once

#include <QString>

class QApplication;

namespace app {

// Prepares the process and runs the main window; the process ends when it closes.
class CTarnwellApp {
public:
    // Writes the skin style sheet carried in the program to "default.dll" in the current folder
    // (any failure is ignored), then loads the style sheet from that file if it can.
    static void WriteAndLoadSkin(QApplication& app);

    // The whole start-up; returns the process's exit code.
    static int Run(int argc, char** argv);

    // The lock that keeps a second process of the program from running.
    static QString InstanceLockName();
};

}  // namespace app
