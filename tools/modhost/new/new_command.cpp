// modhost new NAME: a module folder that builds against the installed kit, passes the check and
// has a test of its own.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tools/modhost/cli/command_line.h"
#include "tools/modhost/cli/commands.h"
#include "tools/modhost/new/module_shape.h"
#include "tools/modhost/new/module_texts.h"
#include "tools/modhost/new/record_magic.h"

namespace modhost {
namespace {

namespace fs = std::filesystem;

// Printed by the callback that runNew hands to the option parser. The defaults, limits and pin
// order told here are set in runNew and ModuleShape, so a change there has to be made here as
// well.
const char kUsage[] =
    "usage: modhost new NAME [--dir DIR] [--midi-in N] [--midi-out N] [--outputs N]\n"
    "                        [--sample-in N] [--process]\n"
    "                        [--list NAME=A,B,...]... [--range NAME=MIN,MAX,DEFAULT]...\n"
    "Writes a module folder that builds against the installed kit for Linux and Windows,\n"
    "passes 'modhost check' and has a test of its own: CMakeLists.txt, the module's header\n"
    "and source, its deliverable (record magic and texts), a test program and a README.\n"
    "\n"
    "NAME (lower-case letters, digits and '_', such as note_gate) names the library, the\n"
    "target and the files; the module's texts are made from it ('Note Gate'). The record\n"
    "magic is a random word that no module of the kit has.\n"
    "\n"
    "Two shapes: by default the module works in its events (MIDI in, values out, the process\n"
    "routine only asks the host to sleep); with --process or --sample-in it makes or\n"
    "processes sound in its process routine, block by block: with sample inputs each output\n"
    "holds their sum times 0.5 (a gain), without them a sine of 1 Hz (an LFO).\n"
    "\n"
    "Options:\n"
    "  --dir DIR        the folder to write, new or empty (default: ./NAME)\n"
    "  --midi-in N      MIDI inputs, 0 to 16 (default 1; 0 with --process or --sample-in)\n"
    "  --sample-in N    sample inputs, 0 to 16 (default 0); more than 0 means --process\n"
    "  --outputs N      sample outputs, 0 to 16 (default 1)\n"
    "  --midi-out N     MIDI outputs, 0 to 16 (default 0)\n"
    "  --process        the module makes or processes sound in its process routine\n"
    "  --list NAME=A,B,...\n"
    "                   a list parameter; its items are numbered from 0, the default is the\n"
    "                   first (repeatable)\n"
    "  --range NAME=MIN,MAX,DEFAULT\n"
    "                   a range parameter of whole numbers from -32768 to 32767 (repeatable)\n"
    "The pins come in this order: the parameters as given, the MIDI inputs, the sample\n"
    "inputs, the sample outputs, the MIDI outputs.\n";

// A folder that may be written: new, or empty. False with `why` otherwise.
bool folderIsFree(const fs::path& folder, std::string* why) {
    // The overloads that take an error code are used so that a path that can't be read ends in a
    // false return, not an exception. A missing folder sets the code too, so the status is what is
    // tested.
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        // A bare name such as note_gate has an empty parent path, which stands for the current
        // folder.
        const fs::path parent = folder.parent_path().empty() ? fs::path(".") : folder.parent_path();
        // writeFiles makes one level of folder only, so the parent has to be there already.
        if (!fs::is_directory(parent, error)) {
            *why = "no folder " + parent.string() + " to make " + folder.string() + " in";
            return false;
        }
        return true;
    }
    if (!fs::is_directory(status)) {
        *why = folder.string() + " is a file, not a folder";
        return false;
    }
    if (!fs::is_empty(folder, error)) {
        *why = folder.string() + " is not empty";
        return false;
    }
    return true;
}

// All the files, or none: what was written is removed again on a failure.
bool writeFiles(const fs::path& folder, const std::vector<ModuleFile>& files, std::string* why) {
    std::error_code error;
    // An empty folder that is already there gives false with no error, so `made` tells whether the
    // folder is this run's own.
    const bool made = fs::create_directory(folder, error);
    if (error) {
        *why = "cannot make " + folder.string() + ": " + error.message();
        return false;
    }
    std::vector<fs::path> written;
    for (const ModuleFile& file : files) {
        const fs::path path = folder / file.name;
        // Binary mode keeps the line ends of the text as they are; text mode on Windows would turn
        // each \n into \r\n.
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        // Closing flushes what is still buffered, so a full disk shows in the stream's state
        // before it is tested below.
        out.close();
        // Noted before the test, so that a file written only in part is removed with the others.
        written.push_back(path);
        if (!out) {
            *why = "cannot write " + path.string();
            for (const fs::path& done : written) {
                fs::remove(done, error);
            }
            // The files go first, since fs::remove takes only an empty folder. A folder the user
            // had made beforehand stays.
            if (made) {
                fs::remove(folder, error);
            }
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads the options into a ModuleShape, settles the defaults that depend on each other, checks the
// name and pins, and only then touches the disk. Mistakes in the command line end in badUsage,
// trouble with the folder or its files in badInput.
int runNew(int argc, char** argv) {
    OptionParser parser([](FILE* out) { std::fputs(kUsage, out); });
    ModuleShape shape;
    std::string folder;
    // Unset until given: the default depends on the shape.
    int64_t midiInputs = -1;
    // The parser fills 64-bit integers while the shape holds 32-bit ones. Starting from the
    // shape's own values keeps its defaults for options not given.
    int64_t sampleInputs = shape.sampleInputs;
    int64_t sampleOutputs = shape.sampleOutputs;
    int64_t midiOutputs = shape.midiOutputs;
    parser.text("--dir", &folder);
    parser.integer("--midi-in", 0, kMostPinsOfAKind, &midiInputs);
    parser.integer("--sample-in", 0, kMostPinsOfAKind, &sampleInputs);
    parser.integer("--outputs", 0, kMostPinsOfAKind, &sampleOutputs);
    parser.flag("--process", &shape.process);
    parser.integer("--midi-out", 0, kMostPinsOfAKind, &midiOutputs);
    // Both this option and --range append to the one list, so parameters keep their command-line
    // order even when the two kinds are mixed; the pins follow that order.
    parser.option("--list", [&shape](const std::string& value, std::string* why) {
        ParameterShape parameter;
        const bool read = readListParameter(value, &parameter, why);
        shape.parameters.push_back(parameter);
        return read;
    });
    parser.option("--range", [&shape](const std::string& value, std::string* why) {
        ParameterShape parameter;
        const bool read = readRangeParameter(value, &parameter, why);
        shape.parameters.push_back(parameter);
        return read;
    });
    std::vector<std::string> operands;
    int exitCode = 0;
    if (!parser.parse(argc, argv, &operands, &exitCode)) {
        return exitCode;
    }
    if (operands.size() != 1) {
        return badUsage(operands.empty() ? "no module name given"
                                         : "takes one name, not '" + operands[0] + "' and '" +
                                               operands[1] + "'");
    }
    shape.name = operands[0];
    shape.sampleInputs = static_cast<int32_t>(sampleInputs);
    // Sample inputs are read in the process routine: they make the module of that shape.
    shape.process = shape.process || shape.sampleInputs > 0;
    // Needs `process` settled above. With no options -1 becomes 1; with --sample-in 2 it becomes
    // 0; a given --midi-in 0 stays 0, which is why the unset mark can't be 0.
    shape.midiInputs = midiInputs >= 0 ? static_cast<int32_t>(midiInputs) : shape.process ? 0 : 1;
    shape.sampleOutputs = static_cast<int32_t>(sampleOutputs);
    shape.midiOutputs = static_cast<int32_t>(midiOutputs);
    std::string why;
    if (!readModuleName(shape.name, &why)) {
        return badUsage("'" + shape.name + "': " + why);
    }
    // For example, --midi-in 0 --outputs 0 without any parameter leaves a sum of 0 and is refused;
    // a single --list or --range would be enough.
    if (shape.parameters.empty() &&
        shape.midiInputs + shape.sampleInputs + shape.sampleOutputs + shape.midiOutputs == 0) {
        return badUsage("a module needs at least one pin");
    }
    if (!checkPinNames(shape, &why)) {
        return badUsage(why);
    }
    const fs::path path = folder.empty() ? fs::path(shape.name) : fs::path(folder);
    // The order matters: nothing is written unless the folder is free, and all texts are made
    // before writeFiles creates the folder.
    if (!folderIsFree(path, &why) ||
        !writeFiles(path, moduleFiles(shape, newRecordMagic()), &why)) {
        return badInput(why);
    }
    // The one path fills all five places. PREFIX is printed as it stands, for the user to replace
    // with the folder of the installed kit.
    std::printf(
        "modhost new: wrote %s; build it with\n"
        "  cmake -S %s -B %s/build -DCMAKE_PREFIX_PATH=PREFIX "
        "-DCMAKE_TOOLCHAIN_FILE=PREFIX/share/ModuleKit/toolchains/linux-i386.cmake\n"
        "  cmake --build %s/build && ctest --test-dir %s/build\n",
        path.string().c_str(), path.string().c_str(), path.string().c_str(), path.string().c_str(),
        path.string().c_str());
    return 0;
}

}  // namespace modhost
