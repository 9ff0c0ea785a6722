#!/usr/bin/env bash
# Installs what the project needs on Debian 12, and nothing when it is all there.
#   scripts/setup.sh main    - what building and running the modules needs
#   scripts/setup.sh tests   - that, plus what every test stage needs
#   scripts/setup.sh bench   - that, plus the benchmark library
# As root it runs apt-get itself; otherwise it prints the exact command and stops.
set -euo pipefail

purpose=${1:-main}

main_packages=(cmake make g++-multilib binutils file help2man
    libjack-jackd2-dev:i386                 # modhost live: the 32-bit JACK client library
    lv2-dev                                 # the LV2 bridge's 64-bit plug-in: the LV2 headers
)
test_packages=(
    libgtest-dev:i386 libgmock-dev:i386     # unit tests, 32-bit
    valgrind libc6-dbg:i386                 # memory checks of 32-bit programs
    midicsv python3 python3-mido            # MIDI files checked against midicsv and mido
    sox                                     # WAV files read back by soxi and sox
    g++-mingw-w64-i686 wine wine32:i386     # the Windows build, its tests run under wine
    googletest                              # GoogleTest sources, built there with mingw
    lib32asan8 lib32ubsan1                  # the suite under gcc's sanitizers, 32-bit
    clang libclang-rt-14-dev                # the fuzzers: libFuzzer and i386 sanitizers
    jackd2                                  # the live tests' server: the 64-bit one, never jackd2:i386
    pkgconf                                 # the kit's pkg-config file, tried by test_kit.sh
    lilv-utils sordi                        # the LV2 bridge: lv2ls/lv2info, sord_validate
    libgtest-dev                            # the LV2 bridge's 64-bit probe
    jalv ardour                             # the bridge's real hosts: jalv on JACK, headless Ardour
)
bench_packages=(libbenchmark-dev:i386)

packages=("${main_packages[@]}")
case "$purpose" in
    main) ;;
    tests) packages+=("${test_packages[@]}") ;;
    bench) packages+=("${test_packages[@]}" "${bench_packages[@]}") ;;
    *) echo "setup.sh: unknown purpose '$purpose' (main, tests or bench)" >&2; exit 2 ;;
esac

need_arch=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    need_arch=1
fi

missing=()
for package in "${packages[@]}"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
        missing+=("$package")
    fi
done

if [ "$need_arch" = 0 ] && [ "${#missing[@]}" = 0 ]; then
    exit 0
fi

commands=()
[ "$need_arch" = 1 ] && commands+=("dpkg --add-architecture i386")
commands+=("apt-get update" "DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}")

if [ "$(id -u)" != 0 ]; then
    echo "setup.sh: missing packages; as root, run:" >&2
    printf '  %s\n' "${commands[@]}" >&2
    exit 1
fi

echo "setup.sh: installing ${missing[*]}"
for command in "${commands[@]}"; do
    env -S "$command" >/dev/null || { echo "setup.sh: failed: $command" >&2; exit 1; }
done
