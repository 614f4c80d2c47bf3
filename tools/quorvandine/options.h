// The command line: every option declared once, with the CLI11 validator that
// checks its value, its range and what it excludes, then converted once into
// the run's settings (settings.h). Nothing here touches the process (threads,
// environment): Run() applies what needs applying.
#ifndef QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H
#define QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H

#include "tools/quorvandine/settings.h"

namespace cli {

// Parses the command line into *s. Returns -1 when the run goes on, else the exit
// status (0 after --help, 2 for a bad command line, its one line printed). Clips
// and options come in any order; -o takes exactly one name and may repeat; "--"
// ends the options.
int ParseCommandLine(int argc, char** argv, Settings* s);

}  // namespace cli

#endif  // QUORVANDINE_TOOLS_QUORVANDINE_OPTIONS_H
