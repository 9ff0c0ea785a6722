// The commands under `modhost lv2`, each taking the arguments after its own name.
#ifndef TOOLS_MODHOST_LV2_LV2_COMMANDS_H
#define TOOLS_MODHOST_LV2_LV2_COMMANDS_H

namespace modhost::lv2 {

int runInstall(int argc, char** argv);
int runList(int argc, char** argv);
int runRemove(int argc, char** argv);

}  // namespace modhost::lv2

#endif
