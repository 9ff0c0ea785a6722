// The commands of modhost. Each takes the arguments after its own name and returns the exit
// code: 0 success, 1 a check failed, 2 bad input.
#ifndef TOOLS_MODHOST_CLI_COMMANDS_H
#define TOOLS_MODHOST_CLI_COMMANDS_H

namespace modhost {

int runInfo(int argc, char** argv);
int runPlay(int argc, char** argv);
int runCheck(int argc, char** argv);
int runLive(int argc, char** argv);
int runNew(int argc, char** argv);
int runLv2(int argc, char** argv);

}  // namespace modhost

#endif
