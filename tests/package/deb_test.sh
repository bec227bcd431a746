#!/usr/bin/env bash
# The Debian packages (cmake/debian.cmake), made by CPack from a build of
# their own for /usr, looked into as a user of Debian would. One step per
# call; the steps after `build` use the packages it made (STATE/packages):
#
#   deb_test.sh build     configure and build for /usr without the tests,
#                         then cpack -G DEB
#   deb_test.sh contents  each package's files and dependencies; together
#                         the packages hold every file the install puts in
#                         place, each once
#   deb_test.sh lintian   lintian over every package, where it is installed:
#                         an error fails (exit 77, skipped, without lintian)
#   deb_test.sh run       corvane --version, corvane-sim and the Python
#                         module from the unpacked packages alone
#   deb_test.sh cleanup   remove the build and the packages
#
# Settings (from CMake): SOURCE, STATE, GENERATOR, CC, CXX, VERSION, GUI
# (ON or OFF), PYTHON; CORVANE_JOBS the build's job count (default: the
# processor count).
set -euo pipefail
step=${1:?step}
: "${SOURCE:?}" "${STATE:?}" "${VERSION:?}"

fail() {
  echo "deb_test.sh $step: $*" >&2
  exit 1
}

packages_of_state() {
  [[ -s "$STATE/packages" ]] || fail "no packages (the test deb.build makes them)"
  cat "$STATE/packages"
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
arch=$(dpkg --print-architecture)
release="$VERSION-1"
# package: what its file list must hold (a few files that say it is the right
# one) and what it must depend on.
declare -A holds=(
  [libwce-corvane0]="usr/lib/$multiarch/libWCE_Corvane.so.$VERSION usr/lib/$multiarch/libWCE_Corvane.so.${VERSION%%.*} usr/lib/$multiarch/corvane/libcorvane_wince_window.so.$VERSION"
  [libwce-corvane-dev]="usr/include/wce_corvane.h usr/lib/$multiarch/libWCE_Corvane.so usr/lib/$multiarch/pkgconfig/wce_corvane.pc usr/lib/$multiarch/cmake/WCE_Corvane/WCE_CorvaneConfig.cmake"
  [corvane]="usr/bin/corvane usr/bin/corvane-sim usr/share/man/man1/corvane.1.gz usr/share/man/man1/corvane-sim.1.gz usr/share/bash-completion/completions/corvane usr/share/bash-completion/completions/corvane-sim usr/lib/$multiarch/wireshark/plugins/corvane.lua usr/share/corvane/scenarios/default.json"
  [python3-corvane]="usr/lib/python3/dist-packages/corvane/__init__.py usr/lib/python3/dist-packages/corvane/_install.py"
  [corvane-tapora]="usr/bin/Tapora usr/libexec/tapora/Tapora usr/libexec/tapora/libRcm2API32.so usr/share/bash-completion/completions/Tapora"
  [corvane-ifd]="usr/lib/pcsc/drivers/serial/libifd-corvane.so usr/share/corvane/reader.conf.d/corvane"
)
declare -A needs=(
  [libwce-corvane0]="libc6 libstdc++6"
  [libwce-corvane-dev]="libwce-corvane0 (= $release)"
  [corvane]="libwce-corvane0 (= $release) libc6"
  [python3-corvane]="python3 libwce-corvane0"
  [corvane-tapora]="libwce-corvane0 (= $release) libqt6widgets6"
  [corvane-ifd]="libwce-corvane0 (= $release) libc6"
)
expected=(libwce-corvane0 libwce-corvane-dev corvane python3-corvane)
[[ "${GUI:-ON}" == ON ]] && expected+=(corvane-tapora)
[[ "${PCSC:-OFF}" == ON ]] && expected+=(corvane-ifd)

case "$step" in
build)
  rm -f "$STATE/packages"
  mkdir -p "$STATE"
  build="$STATE/build"
  rm -rf "$build"
  cmake -S "$SOURCE" -B "$build" -G "$GENERATOR" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCORVANE_DEB=ON -DBUILD_TESTING=OFF -DCORVANE_BUILD_GUI="${GUI:-ON}" -DCMAKE_C_COMPILER="$CC" \
    -DCMAKE_CXX_COMPILER="$CXX" >"$STATE/configure.log" 2>&1 ||
    { cat "$STATE/configure.log" >&2; fail "configuring for /usr failed"; }
  cmake --build "$build" -j "${CORVANE_JOBS:-$(nproc)}" --target package >"$STATE/build.log" 2>&1 ||
    { tail -50 "$STATE/build.log" >&2; fail "building the packages failed"; }
  ls "$build"/packages/*.deb >/dev/null 2>&1 || fail "cpack made no .deb in $build/packages"
  echo "$build/packages" >"$STATE/packages"
  ls -l "$build"/packages/*.deb
  ;;

contents)
  dir=$(packages_of_state)
  made=$(for f in "$dir"/*.deb; do dpkg-deb -f "$f" Package; done | sort)
  [[ "$made" == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
    fail "the packages are [$(echo $made)], not [${expected[*]}]"
  all=()
  for package in "${expected[@]}"; do
    deb="$dir/${package}_${release}_$arch.deb"
    [[ "$package" == python3-corvane ]] && deb="$dir/${package}_${release}_all.deb"
    [[ -f "$deb" ]] || fail "no $deb"
    files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | grep -v '/$')
    for file in ${holds[$package]}; do
      grep -qx "$file" <<<"$files" || fail "$package does not hold $file; it holds:
$files"
    done
    # Each package has its copyright and changelog.
    for file in "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.Debian.gz"; do
      grep -qx "$file" <<<"$files" || fail "$package has no $file"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    # Each need is a package name, optionally with its version in parentheses.
    while read -r need; do
      [[ -z "$need" ]] && continue
      [[ ", $depends," == *", $need"[,\ ]* ]] || fail "$package depends on '$depends', not on $need"
    done < <(sed -E 's/([^ ]+( \([^)]*\))?) ?/\1\n/g' <<<"${needs[$package]}")
    [[ "$(dpkg-deb -f "$deb" Version)" == "$release" ]] || fail "$package has version $(dpkg-deb -f "$deb" Version)"
    echo "$package: $(wc -l <<<"$files") files; Depends: $depends"
    while read -r file; do all+=("$file"); done <<<"$files"
  done
  # The library offers its soname to programs built against it.
  dpkg-deb --ctrl-tarfile "$dir/libwce-corvane0_${release}_$arch.deb" | tar -xO ./shlibs 2>/dev/null |
    grep -q "^libWCE_Corvane ${VERSION%%.*} libwce-corvane0 " || fail "libwce-corvane0 has no shlibs line for its soname"
  # No file in two packages, and none of the install left out.
  doubled=$(printf '%s\n' "${all[@]}" | sort | uniq -d)
  [[ -z "$doubled" ]] || fail "files in more than one package: $doubled"
  staged=$(mktemp -d "${TMPDIR:-/tmp}/corvane-deb-install.XXXXXX")
  trap 'rm -rf "$staged"' EXIT
  DESTDIR="$staged" cmake --install "$STATE/build" >/dev/null || fail "cmake --install of the package build failed"
  installed=$(cd "$staged" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
  missing=$(comm -23 <(echo "$installed") <(printf '%s\n' "${all[@]}" | sort))
  [[ -z "$missing" ]] || fail "installed but in no package (an install() without a COMPONENT the packages take?): $missing"
  ;;

lintian)
  dir=$(packages_of_state)
  if ! command -v lintian >/dev/null; then
    echo "lintian is not installed: the packages are not checked with it"
    exit 77
  fi
  status=0
  report=$(lintian --tag-display-limit 0 "$dir"/*.deb 2>&1) || status=$?
  echo "$report"
  errors=$(grep -c '^E: ' <<<"$report" || true)
  ((errors == 0)) || fail "lintian finds $errors error(s)"
  ((status == 0 || status == 1)) || fail "lintian itself failed ($status)"
  ;;

run)
  dir=$(packages_of_state)
  root=$(mktemp -d "${TMPDIR:-/tmp}/corvane-deb-root.XXXXXX")
  trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$root"' EXIT
  for package in libwce-corvane0 corvane python3-corvane; do
    dpkg-deb -x "$dir/${package}_${release}_$([[ $package == python3-corvane ]] && echo all || echo "$arch").deb" "$root"
  done
  # The unpacked programs find the unpacked library through their RUNPATH.
  out=$(env -u LD_LIBRARY_PATH "$root/usr/bin/corvane" --version) || fail "corvane --version from the package failed: $out"
  grep -q "$VERSION" <<<"$out" || fail "corvane --version says '$out', not $VERSION"
  echo "corvane --version: $out"
  lib=$(env -u LD_LIBRARY_PATH ldd "$root/usr/bin/corvane" | sed -n 's/.*libWCE_Corvane[^ ]* => \([^ ]*\).*/\1/p')
  [[ "$lib" == "$root"/* ]] || fail "the packaged corvane loads $lib, not the packaged library"
  # The simulator and a scan against it; the module finds the library of
  # its own packages.
  "$root/usr/bin/corvane-sim" --devices "$root/devices" --scenario "$root/usr/share/corvane/scenarios/default.json" \
    >"$root/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 500); do [[ -L "$root/devices/SER1" ]] && break; sleep 0.01; done
  [[ -L "$root/devices/SER1" ]] || fail "the packaged corvane-sim did not start: $(cat "$root/sim.log")"
  CORVANE_DEVICES="$root/devices" "$root/usr/bin/corvane" scan >"$root/scan.out" ||
    fail "corvane scan from the package: $(cat "$root/scan.out")"
  grep -q 'ISO/IEC 14443 Type B' "$root/scan.out" || fail "corvane scan read: $(cat "$root/scan.out")"
  out=$(env -u CORVANE_LIBRARY PYTHONPATH="$root/usr/lib/python3/dist-packages" "${PYTHON:-python3}" -c \
    'import corvane, corvane._library as l; print(corvane.version(), l.candidates()[0][1])') ||
    fail "the packaged Python module: $out"
  [[ "$out" == "$VERSION $root/usr/lib/$multiarch/libWCE_Corvane.so.${VERSION%%.*}" ]] ||
    fail "the packaged module says '$out'"
  echo "python3-corvane: $out"
  ;;

cleanup)
  rm -rf "$STATE/build" "$STATE/packages"
  ;;

*) fail "unknown step" ;;
esac
