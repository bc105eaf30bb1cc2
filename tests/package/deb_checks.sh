#!/usr/bin/env bash
# Checks of the Debian package, one per run:
#   deb_checks.sh CHECK DEB VERSION WORKDIR
# CHECK is one of: fields, files, shlibdeps, lintian, desktop-entry, cli.
# WORKDIR is emptied and used for the unpacked package.
set -euo pipefail
check=$1 deb=$2 version=$3 work=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package at $deb"
rm -rf "$work"
mkdir -p "$work"
root=$work/root

unpack() { dpkg-deb -x "$deb" "$root"; }

expect_field() {
  local actual
  actual=$(dpkg-deb -f "$deb" "$1")
  [ "$actual" = "$2" ] || fail "field $1 is '$actual', expected '$2'"
}

check_fields() {
  expect_field Package tarnwick
  expect_field Version "$version"
  expect_field Architecture "$(dpkg --print-architecture)"
  expect_field Section devel
  expect_field Priority optional
  local maintainer description
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  [[ $maintainer =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$maintainer' is not 'Name <address>'"
  description=$(dpkg-deb -f "$deb" Description)
  [ "$(head -n1 <<<"$description")" = "operator's console for the Veltrane daemon and the Roblox Studio bridge" ] ||
    fail "Description synopsis: $(head -n1 <<<"$description")"
  [ "$(wc -l <<<"$description")" -gt 3 ] || fail "Description has no extended text"
  grep -q '&apos;\|&quot;' <<<"$description" && fail "Description holds XML entities: $description"
  echo "fields ok"
}

# Every file with its mode and owner; directories are implied.
check_files() {
  local listed expected
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)
  expected=$(sort -k3 <<'EOF'
-rwxr-xr-x root/root ./usr/bin/tarnwick
-rwxr-xr-x root/root ./usr/bin/tarnwick-cli
-rw-r--r-- root/root ./usr/share/applications/com.ostrovane.tarnwick.desktop
-rw-r--r-- root/root ./usr/share/doc/tarnwick/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/tarnwick/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/com.ostrovane.tarnwick.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/com.ostrovane.tarnwick.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/com.ostrovane.tarnwick.png
-rw-r--r-- root/root ./usr/share/man/man1/tarnwick-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/tarnwick.1.gz
EOF
)
  [ "$listed" = "$expected" ] || fail "file list differs:$(diff <(echo "$expected") <(echo "$listed") || true)"
  unpack
  # Each icon is the size its hicolor folder says.
  local size
  for size in 32 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/com.ostrovane.tarnwick.png" | grep -q "PNG image data, $size x $size" ||
      fail "the ${size}x${size} icon is not a $size pixel PNG"
  done
  echo "files ok"
}

# Every shared library the programs load comes from a package that Depends
# names, so the package installs with all it needs.
check_shlibdeps() {
  unpack
  local depends names libraries library owners
  depends=$(dpkg-deb -f "$deb" Depends)
  names=" $(sed 's/([^)]*)//g; s/|/,/g' <<<"$depends" | tr ',' '\n' | awk '{ print $1 }' | tr '\n' ' ')"
  libraries=$(for program in "$root"/usr/bin/*; do readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u)
  [ -n "$libraries" ] || fail "the programs need no shared library at all?"
  for library in $libraries; do
    # The installed packages that ship it, from dpkg's file lists (the
    # library may sit under /lib or /usr/lib).
    owners=$(grep -lF -e "/x86_64-linux-gnu/$library" /var/lib/dpkg/info/*.list | sed 's|.*/||; s/\.list$//; s/:.*//')
    [ -n "$owners" ] || fail "no installed package ships $library"
    for owner in $owners; do
      [[ $names == *" $owner "* ]] && continue 2
    done
    fail "the programs need $library from $(tr '\n' ' ' <<<"$owners"), which Depends lacks: $depends"
  done
  [[ $depends == *"libc6 (>= "* ]] || fail "Depends carries no versioned libc6: $depends"
  echo "shlibdeps ok: $depends"
}

check_lintian() {
  # lintian refuses nothing as root but says so; keep its tags only.
  local output status=0
  output=$(lintian --fail-on error --display-info "$deb" 2>&1) || status=$?
  grep -v 'running with root privileges' <<<"$output" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors (exit $status)"
  grep -q '^E: ' <<<"$output" && fail "lintian reports errors"
  echo "lintian ok"
}

check_desktop_entry() {
  unpack
  local entry=$root/usr/share/applications/com.ostrovane.tarnwick.desktop output program icon
  output=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $output"
  [ -z "$output" ] || fail "desktop-file-validate: $output"
  program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$root/usr/bin/$program" ] || fail "Exec=$program is not in /usr/bin of the package"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$root/usr/share/icons/hicolor/128x128/apps/$icon.png" ] || fail "Icon=$icon has no hicolor icon in the package"
  echo "desktop entry ok"
}

# The unpacked cli runs with nothing but the package's own files and the
# libraries it depends on, and answers with a status built from HOME.
check_cli() {
  unpack
  local cli=$root/usr/bin/tarnwick-cli home=$work/home output
  mkdir -p "$home"
  [ "$(env -i HOME="$home" "$cli" --version)" = "tarnwick-cli $version" ] || fail "--version: $(env -i HOME="$home" "$cli" --version)"
  output=$(env -i HOME="$home" "$cli" app_status) || fail "app_status exited $?: $output"
  jq -e --arg home "$home" '
    .installDir == ($home + "/AppData/Local/Programs/Veltrane") and
    .dataDir == ($home + "/AppData/Roaming/Veltrane") and
    .daemonInstalled == false and (.daemonReachable | type) == "boolean"' <<<"$output" >/dev/null ||
    fail "unexpected status: $output"
  echo "cli ok: $output"
}

case $check in
  fields) check_fields ;;
  files) check_files ;;
  shlibdeps) check_shlibdeps ;;
  lintian) check_lintian ;;
  desktop-entry) check_desktop_entry ;;
  cli) check_cli ;;
  *) fail "unknown check $check" ;;
esac
