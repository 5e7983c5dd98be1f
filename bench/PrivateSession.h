// A benchmark that runs the app under a real X server starts itself again inside a private
// D-Bus session with an unlocked keyring (tests/support/with-keyring.sh), under Xvfb, with
// the same arguments. `marker` names the environment variable that tells the second run it
// is inside.
#pragma once

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

/// Whether this run is the one inside the private session.
inline bool insidePrivateSession(const char* marker) {
    return qEnvironmentVariableIsSet(marker);
}

/// Replaces this process with the same program inside the private session; answers only
/// when that could not be started (with an exit code).
inline int rerunInPrivateSession(const char* keyringScript, const char* marker, int argc,
                                 char** argv) {
    qputenv(marker, "1");
    std::vector<std::string> arguments{keyringScript, "xvfb-run", "-a", "-s",
                                       "-screen 0 1280x1024x24"};
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execvp(pointers[0], pointers.data());
    std::perror("cannot start the private session");
    return 1;
}

} // namespace bench
