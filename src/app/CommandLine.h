#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdio>
#include <optional>

namespace app {

// The verbs for the people who install and set up desks: --version, --help, --hash-password,
// --check-server, --migrate. They need no display.
//
// Runs the verb that `arguments` (the program's, name first) asks for, writing to `out` and
// `err`, and returns its exit status; nullopt when the arguments ask for the window. `input`
// is where --hash-password and --migrate read a password (--hash-password's when it is not
// given after the verb); a terminal there does not echo it.
std::optional<int> RunCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err,
                                  FILE* input = stdin);

// What --help prints.
QString HelpText();

// The program's version, as the build sets it.
QString VersionText();

}  // namespace app
