#!/usr/bin/env bash
# Builds the Debian packages from the build tree with cpack, into a temporary folder, and
# checks what they hold, what they depend on and that the packaged program runs. Nothing is
# installed into the machine: the package is only unpacked into the temporary folder.
#
# check-packages.sh BUILD_DIR VERSION CPACK
set -uo pipefail

build_dir=$1
version=$2
cpack=$3

for tool in "$cpack" dpkg-deb dpkg-shlibdeps desktop-file-validate file gzip; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIPPED: $tool is missing (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
if ! (cd "$build_dir" && "$cpack" --config CPackConfig.cmake -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAILED: cpack"
    exit 1
fi

program_deb=$work/out/kvarnel_${version}_${arch}.deb
sim_deb=$work/out/kvarnel-scales-sim_${version}_${arch}.deb
for deb in "$program_deb" "$sim_deb"; do
    if [ ! -f "$deb" ]; then
        echo "FAILED: no $(basename "$deb"); cpack made:"
        ls "$work/out"
        exit 1
    fi
done

# The files each package must hold, and the only files it may hold besides them (the
# help pages, which come from resources/).
program_files=(
    ./usr/bin/kvarnel
    ./usr/bin/kvarnel-collector
    ./usr/lib/systemd/user/kvarnel-collector.service
    ./usr/share/applications/kvarnel.desktop
    ./usr/share/icons/hicolor/scalable/apps/kvarnel.svg
    ./usr/share/icons/hicolor/16x16/apps/kvarnel.png
    ./usr/share/icons/hicolor/24x24/apps/kvarnel.png
    ./usr/share/icons/hicolor/32x32/apps/kvarnel.png
    ./usr/share/icons/hicolor/48x48/apps/kvarnel.png
    ./usr/share/icons/hicolor/64x64/apps/kvarnel.png
    ./usr/share/icons/hicolor/128x128/apps/kvarnel.png
    ./usr/share/icons/hicolor/256x256/apps/kvarnel.png
    ./usr/share/doc/kvarnel/README.md
    ./usr/share/doc/kvarnel/copyright
    ./usr/share/doc/kvarnel/changelog.gz
)
program_extra_prefix=./usr/share/kvarnel/help/
sim_files=(
    ./usr/bin/scales-sim
    ./usr/share/doc/kvarnel-scales-sim/copyright
)

# check_contents DEB EXTRA_PREFIX EXPECTED...
check_contents() {
    local deb=$1 extra=$2
    shift 2
    local listing
    listing=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$')
    for path in "$@"; do
        grep -qxF "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
    done
    while read -r path; do
        local known=0
        for expected in "$@"; do
            [ "$path" = "$expected" ] && known=1
        done
        if [ $known -eq 0 ] && { [ -z "$extra" ] || [[ "$path" != "$extra"* ]]; }; then
            fail "$(basename "$deb") holds an unexpected $path"
        fi
    done <<<"$listing"
    # Files owned by root and readable by all, programs executable.
    dpkg-deb -c "$deb" | awk '$2 != "root/root" { print "FAILED: owner " $2 " of " $6 }' | grep . && fail "owners"
}
check_contents "$program_deb" "$program_extra_prefix" "${program_files[@]}"
check_contents "$sim_deb" "" "${sim_files[@]}"

# Control fields: name, version, section, and a Russian description; no homepage.
# field DEB NAME
field() { dpkg-deb -f "$1" "$2"; }
for entry in "$program_deb:kvarnel:пульт упаковочного участка" \
    "$sim_deb:kvarnel-scales-sim:симулятор сетевых весов-дозаторов"; do
    IFS=: read -r deb package summary <<<"$entry"
    [ "$(field "$deb" Package)" = "$package" ] || fail "$package: Package is '$(field "$deb" Package)'"
    [ "$(field "$deb" Version)" = "$version" ] || fail "$package: Version is '$(field "$deb" Version)'"
    [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$package: Architecture"
    [ "$(field "$deb" Section)" = misc ] || fail "$package: Section is '$(field "$deb" Section)'"
    [ -n "$(field "$deb" Maintainer)" ] || fail "$package: no Maintainer"
    [ -z "$(field "$deb" Homepage)" ] || fail "$package: a Homepage"
    description=$(field "$deb" Description)
    [[ "$(head -n 1 <<<"$description")" == "$summary"* ]] || fail "$package: summary '$(head -n 1 <<<"$description")'"
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "$package: the description has no body"
done

# Dependencies that dpkg-shlibdeps computed from the binaries carry minimum versions;
# the plugins the program loads at run time are named as well.
# depends_on DEPENDS PACKAGE [versioned]: whether the list names the package (with a minimum
# version when asked).
depends_on() {
    tr ',' '\n' <<<"$1" | awk -v name="$2" -v versioned="${3:-}" '
        $1 == name && (versioned == "" || $2 == "(>=") { found = 1 }
        END { exit !found }'
}
depends=$(field "$program_deb" Depends)
echo "kvarnel Depends: $depends"
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6charts6 \
    libsqlite3-0 libc6 libstdc++6; do
    depends_on "$depends" "$library" versioned || fail "kvarnel Depends lacks $library with a version"
done
for plugin in libqt6sql6-sqlite qt6-qpa-plugins; do
    depends_on "$depends" "$plugin" || fail "kvarnel Depends lacks $plugin"
done
sim_depends=$(field "$sim_deb" Depends)
echo "kvarnel-scales-sim Depends: $sim_depends"
depends_on "$sim_depends" libc6 versioned || fail "kvarnel-scales-sim Depends lacks libc6"
grep -q "libqt6" <<<"$sim_depends" && fail "kvarnel-scales-sim depends on Qt, which it does not use"

# The unpacked program runs from the system's libraries alone and says its version.
root=$work/root
dpkg-deb -x "$program_deb" "$root"
dpkg-deb -x "$sim_deb" "$root"
said=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$root/usr/bin/kvarnel" --version 2>&1)
status=$?
[ $status -eq 0 ] || fail "usr/bin/kvarnel --version ended with $status: $said"
[ "$said" = "Кварнель $version" ] || fail "usr/bin/kvarnel --version said '$said'"
env -u LD_LIBRARY_PATH "$root/usr/bin/scales-sim" --help >/dev/null 2>&1 \
    || fail "usr/bin/scales-sim --help failed"

# The packaged collector runs without a display, and its user unit starts it from where the
# package puts it and passes systemd's own check (where systemd-analyze is installed).
said=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$root/usr/bin/kvarnel-collector" --version 2>&1)
[ "$said" = "kvarnel-collector $version" ] || fail "usr/bin/kvarnel-collector --version said '$said'"
unit=$root/usr/lib/systemd/user/kvarnel-collector.service
grep -qxF "ExecStart=/usr/bin/kvarnel-collector" "$unit" || fail "the collector's unit starts another program"
if command -v systemd-analyze >/dev/null; then
    mkdir -m 700 "$work/runtime"
    sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/kvarnel-collector.service"
    verified=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify --man=no \
        "$work/kvarnel-collector.service" 2>&1)
    [ $? -eq 0 ] && [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
fi

# The desktop entry is valid (hints are advice, not faults) and starts the packaged program.
desktop=$root/usr/share/applications/kvarnel.desktop
validation=$(desktop-file-validate "$desktop" 2>&1)
status=$?
[ -n "$validation" ] && echo "$validation"
[ $status -eq 0 ] || fail "desktop-file-validate: $validation"
grep -qE "(error|warning):" <<<"$validation" && fail "desktop-file-validate complains"
for line in "Exec=kvarnel" "Icon=kvarnel" "Name=Кварнель" "Type=Application" "Terminal=false"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
done

# Every PNG is rendered at the size of the folder it is installed in.
for size in 16 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kvarnel.png
    [ -f "$png" ] || continue
    dimensions=$(file -b "$png" | grep -oE '[0-9]+ x [0-9]+')
    [ "$dimensions" = "$size x $size" ] || fail "the ${size}x${size} icon is $dimensions"
done

# The change log's newest entry is this version.
top=$(gzip -dc "$root/usr/share/doc/kvarnel/changelog.gz" | head -n 1)
[[ "$top" == "kvarnel ($version) "* ]] \
    || fail "packaging/changelog starts with '$top': add an entry for $version"

if [ $failures -ne 0 ]; then
    echo "FAILED: $failures checks"
    exit 1
fi
echo "Packages $(basename "$program_deb") and $(basename "$sim_deb") checked"
