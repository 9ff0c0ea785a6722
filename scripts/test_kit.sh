#!/usr/bin/env bash
# Test stage: the kit as a module author meets it. For Linux and for Windows, the tree's own
# build is installed into a fresh prefix, and the example module examples/note_gate is built on
# its own against that prefix alone; each such build passes the example's tests (the tree's
# tests/examples, loading the library built outside) and modhost check (where the platform has
# a modhost). On Linux the example is also built from an author's tree that adds this checkout
# with add_subdirectory, and from pkg-config alone. On both, the modules the guide holds whole
# (docs/writing-a-module.md: Velocity, and Gain LFO of its section on sound) and four modules
# made by `modhost new` (MIDI in to sample outputs; MIDI in to MIDI outputs with a list and a
# range parameter; an LFO and a gain, made and processed in the process routine) are built
# against the prefix alone and pass their own tests and modhost check. On Linux the LFO and the
# gain are then played by the installed modhost (tests/kit/signal_renders.py): the LFO without a
# MIDI file, the gain fed a WAV and, in a chain, the decoder's output, each WAV compared sample
# for sample with what the module must give; in live on a JACK server of the stage's own
# (tests/kit/signal_live.py, through the tree's tests/support/jack/record_live), the LFO's output
# and the gain's, fed a JACK signal, compared sample for sample with play's renders; and in jalv
# through the LV2 bridge, compared with play (tests/kit/signal_jalv.sh). Everything goes to
# build/kit.
#   JOBS caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
kit="$root/build/kit"
example="$root/examples/note_gate"
rm -rf "$kit"
mkdir -p "$kit"

step() { echo "--- test_kit.sh: $*"; }

# The example's two sources, for the builds that do not use its CMakeLists.
example_sources="$example/note_gate_module.cpp $example/note_gate_deliverable.cpp"

# configure_example BUILD PREFIX TOOLCHAIN [BUILD_TYPE]: the example's folder alone, with only
# PREFIX to find the kit in, and the kit's own installed toolchain file; built Release unless
# BUILD_TYPE says otherwise.
configure_example() {
    configure_folder "$example" "$1" "$2" "$3" -DCMAKE_BUILD_TYPE="${4:-Release}"
}

# configure_folder SOURCE BUILD PREFIX TOOLCHAIN [CMAKE_ARGS...]: as configure_example, for any
# folder, with the build type the folder chooses unless CMAKE_ARGS give one.
configure_folder() {
    local source=$1 build=$2 prefix=$3 toolchain=$4
    shift 4
    cmake -S "$source" -B "$build" "$@" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/share/ModuleKit/toolchains/$toolchain" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$build.configure.log" ||
        { cat "$build.configure.log" >&2; return 1; }
    cmake --build "$build" -j"$jobs" >/dev/null
}

# author_modules PLATFORM PREFIX TOOLCHAIN NEW...: the guide's modules and four made by NEW (the
# command line of a `modhost new`, run in the folder the modules go to), each built against
# PREFIX alone, Release by its own CMakeLists, and each library passing its two CTest tests:
# modhost check and its own test program.
author_modules() {
    local platform=$1 prefix=$2 toolchain=$3 folder="$kit/$1-authors"
    shift 3
    mkdir -p "$folder"
    python3 "$root/scripts/guide_files.py" "$root/docs/writing-a-module.md" "$folder/guide" >/dev/null
    (cd "$folder" && "$@" to_samples --midi-in 1 --outputs 2 >/dev/null &&
        "$@" to_midi --midi-in 1 --outputs 0 --midi-out 2 --list "Mode=Off,Notes,All" \
            --range "Amount=-12,100,50" >/dev/null &&
        "$@" lfo --process >/dev/null &&
        "$@" gain --sample-in 1 --range "Gain=0,200,100" >/dev/null)
    local module tests
    for module in guide to_samples to_midi lfo gain; do
        # The guide holds two libraries, each with its check and its test.
        tests=2
        [ "$module" = guide ] && tests=4
        step "$platform: $module, a module of an author, against the installed kit"
        if [ "$module" = guide ]; then
            configure_folder "$folder/$module" "$folder/$module-build" "$prefix" "$toolchain" \
                -DCMAKE_BUILD_TYPE=Release
        else
            configure_folder "$folder/$module" "$folder/$module-build" "$prefix" "$toolchain"
            grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$folder/$module-build/CMakeCache.txt" ||
                { echo "test_kit.sh: $module is not built Release by default" >&2; return 1; }
        fi
        (cd "$folder/$module-build" && ctest --output-on-failure &&
            ctest -N | grep -q "^Total Tests: $tests\$") ||
            { echo "test_kit.sh: $module did not pass its check and its own test" >&2; return 1; }
    done
}

# The pins of the MIDI-out shape, as a host reads them (modhost info --json, read by Python).
expect_to_midi_pins() {
    "$1" info --json "$2" | python3 -c '
import json, sys
pins = [(d["name"], d["direction"], d["dataType"], d.get("listText"), d.get("default"))
        for d in json.load(sys.stdin)["descriptions"]]
expected = [("Mode", "input", "Int16", "Off,Notes,All", "0"),
            ("Amount", "input", "Int16", "range: -12,100", "50"),
            ("MIDI In", "input", "Midi", None, None),
            ("MIDI Out 1", "output", "Midi", None, None),
            ("MIDI Out 2", "output", "Midi", None, None)]
sys.exit(0 if pins == expected else "test_kit.sh: pins of to_midi: %r" % (pins,))'
}

# expect_refused BUILD TEXT CMAKE_ARGS...: configuring the example so fails, saying TEXT.
expect_refused() {
    local build=$1 text=$2
    shift 2
    if cmake -S "$example" -B "$build" "$@" >"$build.log" 2>&1; then
        echo "test_kit.sh: the kit was taken for $build" >&2
        return 1
    fi
    grep -q -- "$text" "$build.log" || { cat "$build.log" >&2; return 1; }
}

# install_kit TREE PREFIX: the tree's kit, installed elsewhere first and then moved to PREFIX, so
# that a path of the install or of the tree left in its files would show.
install_kit() {
    cmake --install "$1" --prefix "$2.staged" >/dev/null
    mv "$2.staged" "$2"
    if grep -rlI -e "$2.staged" -e "$1" -e "$root/cmake" -e "$root/include" -e "$root/module_base" \
        "$2/lib" "$2/share/ModuleKit"; then
        echo "test_kit.sh: the files above name the tree or the install folder" >&2
        return 1
    fi
}

# host_test BUILD PREFIX TOOLCHAIN: an author's test that links ModuleKit::module_host from PREFIX
# alone (tests/kit), built into BUILD.
host_test() {
    cmake -S "$root/tests/kit" -B "$1" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$2" \
        -DCMAKE_TOOLCHAIN_FILE="$2/share/ModuleKit/toolchains/$3" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$1.configure.log" ||
        { cat "$1.configure.log" >&2; return 1; }
    cmake --build "$1" -j"$jobs" >/dev/null
}

# A link of this module that went through link-time optimisation.
expect_lto() {
    grep -q -- "-flto" "$1" ||
        { echo "test_kit.sh: no link-time optimisation in $1" >&2; return 1; }
}

linux() {
    local prefix="$kit/linux-prefix" build="$kit/linux-example"
    step "Linux: the tree's build, installed into $prefix"
    "$root/scripts/build.sh" -DMODULES_BUILD_TESTS=ON >/dev/null
    install_kit "$root/build/linux" "$prefix"
    step "Linux: examples/note_gate on its own against the installed kit"
    configure_example "$build" "$prefix" linux-i386.cmake
    expect_lto "$build/CMakeFiles/note_gate.dir/link.txt"
    (cd "$build" && ctest --output-on-failure)
    MODULE_LIBRARY_DIR="$build" "$root/build/linux/tests/examples/note_gate_test" --gtest_brief=1
    step "Linux: an author's test on the installed module host library"
    host_test "$kit/linux-host-test" "$prefix" linux-i386.cmake
    "$kit/linux-host-test/kit_host_test" "$build/note_gate.so"
    author_modules Linux "$prefix" linux-i386.cmake "$prefix/bin/modhost" new
    expect_to_midi_pins "$prefix/bin/modhost" "$kit/Linux-authors/to_midi-build/to_midi.so"
    step "Linux: the LFO and the gain of modhost new played by the installed modhost, sample for sample"
    /usr/bin/python3 "$root/tests/kit/signal_renders.py" "$prefix/bin/modhost" \
        "$root/build/linux/decoder/quorvel.so" "$kit/Linux-authors/lfo-build/lfo.so" \
        "$kit/Linux-authors/gain-build/gain.so" "$root/examples/midi" "$kit"
    step "Linux: the LFO and the gain of modhost new in live on a real jackd, against play"
    /usr/bin/python3 "$root/tests/kit/signal_live.py" \
        "$root/build/linux/tests/support/jack/record_live" "$prefix/bin/modhost" \
        "$kit/Linux-authors/lfo-build/lfo.so" "$kit/Linux-authors/gain-build/gain.so" "$kit"
    "$root/tests/kit/signal_jalv.sh" "$prefix/bin/modhost" "$kit/Linux-authors"
    step "Linux: a Debug build against the Release kit (the layer's machine code, no LTO)"
    configure_example "$kit/linux-example-debug" "$prefix" linux-i386.cmake Debug
    (cd "$kit/linux-example-debug" && ctest --output-on-failure)
    MODULE_LIBRARY_DIR="$kit/linux-example-debug" \
        "$root/build/linux/tests/examples/note_gate_test" --gtest_brief=1
    step "Linux: the kit refuses a 64-bit build"
    expect_refused "$kit/linux-64-bit" "(32bit)" -DCMAKE_PREFIX_PATH="$prefix"

    step "Linux: an author's tree that adds this checkout with add_subdirectory"
    local author="$kit/author-tree"
    mkdir -p "$author"
    cat >"$author/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(author_modules LANGUAGES CXX)
enable_testing()
add_subdirectory("$root" module_kit)
add_module_plugin(note_gate $example_sources)
add_modhost_check(note_gate)
EOF
    cmake -S "$author" -B "$author/build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" \
        >"$author/configure.log" || { cat "$author/configure.log" >&2; return 1; }
    cmake --build "$author/build" -j"$jobs" --target note_gate modhost >/dev/null
    expect_lto "$author/build/CMakeFiles/note_gate.dir/link.txt"
    # The layer's and the interface's headers reach the author, the checkout's root does not.
    if grep -E -e "-I$root( |\$)" "$author/build/CMakeFiles/note_gate.dir/flags.make"; then
        echo "test_kit.sh: the checkout's root is on the author's include path" >&2
        return 1
    fi
    # The checkout's own tests stay out of the author's.
    (cd "$author/build" && ctest --output-on-failure && ctest -N | grep -q '^Total Tests: 1$')
    MODULE_LIBRARY_DIR="$author/build" "$root/build/linux/tests/examples/note_gate_test" \
        --gtest_brief=1

    step "Linux: the example built with pkg-config alone"
    local pc="$kit/pkg-config" flags map
    mkdir -p "$pc"
    flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs modulekit)
    map=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --variable=exportmap modulekit)
    # shellcheck disable=SC2086
    g++ -m32 -O2 -shared -o "$pc/note_gate.so" $example_sources $flags \
        -Wl,--version-script="$map" -Wl,--no-undefined -static-libgcc
    "$prefix/bin/modhost" check "$pc/note_gate.so" >"$pc/check.log" ||
        { cat "$pc/check.log" >&2; return 1; }
    tail -n 1 "$pc/check.log"
    MODULE_LIBRARY_DIR="$pc" "$root/build/linux/tests/examples/note_gate_test" --gtest_brief=1
    # A host, in C, takes the interface headers alone.
    flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags modulekit-abi)
    # shellcheck disable=SC2086
    printf '#include "module_abi/entry_points.h"\n#include "module_abi/pin_description.h"\n' |
        gcc -m32 -std=c11 -pedantic-errors -x c -fsyntax-only $flags -
}

windows() {
    local prefix="$kit/windows-prefix" build="$kit/windows-example" tree="$root/build/windows"
    step "Windows: the tree's build, installed into $prefix"
    cmake -S "$root" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-i686.cmake" \
        -DMODULES_BUILD_TESTS=ON >/dev/null
    cmake --build "$tree" -j"$jobs" >/dev/null
    install_kit "$tree" "$prefix"
    step "Windows: the Linux kit refuses a Windows build"
    expect_refused "$kit/windows-with-linux-kit" "built for Linux, not for Windows" \
        -DCMAKE_PREFIX_PATH="$kit/linux-prefix" \
        -DCMAKE_TOOLCHAIN_FILE="$prefix/share/ModuleKit/toolchains/mingw-i686.cmake"
    step "Windows: examples/note_gate on its own against the installed kit"
    configure_example "$build" "$prefix" mingw-i686.cmake
    cmake -DOBJDUMP=i686-w64-mingw32-objdump -DLIBRARY="$build/note_gate.dll" \
        -P "$root/tests/windows/check_dll_tables.cmake"
    local status=0
    step "Windows: an author's test on the installed module host library"
    host_test "$kit/windows-host-test" "$prefix" mingw-i686.cmake
    WINEPREFIX="$tree/wineprefix" "$root/cmake/toolchains/wine-run.sh" \
        "$kit/windows-host-test/kit_host_test.exe" "$build/note_gate.dll" || status=$?
    # modhost check where the installed kit has a Windows modhost; none yet otherwise.
    if [ -e "$prefix/bin/modhost.exe" ]; then
        (cd "$build" && WINEPREFIX="$tree/wineprefix" ctest --output-on-failure) || status=$?
    else
        echo "test_kit.sh: no modhost.exe in the Windows kit: no modhost check of the DLL"
    fi
    MODULE_LIBRARY_DIR="$build" WINEPREFIX="$tree/wineprefix" \
        "$root/cmake/toolchains/wine-run.sh" "$tree/tests/examples/note_gate_test.exe" \
        --gtest_brief=1 || status=$?
    # The modules are made by the Windows kit's own modhost.exe, under wine.
    WINEPREFIX="$tree/wineprefix" author_modules Windows "$prefix" mingw-i686.cmake \
        "$root/cmake/toolchains/wine-run.sh" "$prefix/bin/modhost.exe" new || status=$?
    WINEPREFIX="$tree/wineprefix" wineserver --kill >/dev/null 2>&1 || true
    return "$status"
}

linux
windows
step "passed"
