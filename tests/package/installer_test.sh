#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own:
#   installer_test.sh SETUP.EXE STAGE_DIR STILL_RUNNING.EXE WORKDIR VERSION
# STAGE_DIR holds the programs as the installer should install them. The steps
# build on each other: install, run the installed cli, refuse while Tarnwick
# runs, upgrade in place, uninstall; then an install to a folder of the
# user's choice, upgraded and uninstalled there.
set -euo pipefail
setup=$1 stage=$2 still_running=$3 work=$4 version=$5

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
[ -f "$setup" ] || fail "no installer at $setup"

. "$(dirname "$0")/../lib/wine_prefix.sh"
unset DISPLAY WAYLAND_DISPLAY

# settle also waits for the uninstaller, which runs a copy of itself and
# returns at once.
step "fresh prefix in $work/prefix"
fresh_wine_prefix "$work"

local_app_data=$(unix_path "$(windows_env LOCALAPPDATA)")
roaming_app_data=$(unix_path "$(windows_env APPDATA)")
[ -d "$local_app_data" ] && [ -d "$roaming_app_data" ] || fail "no AppData folders in the prefix"
install_dir=$local_app_data/Programs/Tarnwick
install_dir_win=$(windows_env LOCALAPPDATA)\\Programs\\Tarnwick
shortcut="$roaming_app_data/Microsoft/Windows/Start Menu/Programs/Tarnwick.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'

programs=()
for program in "$stage"/*.exe; do programs+=("$(basename "$program")"); done
[ ${#programs[@]} -gt 0 ] || fail "nothing staged in $stage"

# The user's data and the toolchain's folders, which no step may touch.
user_files=(
  "$local_app_data/Tarnwick/settings.json"
  "$local_app_data/Programs/Veltrane/veltrane-daemon.exe"
  "$roaming_app_data/Veltrane/places/123/scripts.json"
  "$local_app_data/Roblox/Plugins/VeltranePlugin_Bundled.lua"
)
for file in "${user_files[@]}"; do
  mkdir -p "$(dirname "$file")"
  echo "kept: $file" >"$file"
done
check_user_files() {
  for file in "${user_files[@]}"; do
    [ "$(cat "$file" 2>/dev/null)" = "kept: $file" ] || fail "$1 touched $file"
  done
}

# One value of the uninstall key (empty when the key or value is missing).
reg_value() {
  win reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
check_key() {
  local dir=$1
  local -A expected=(
    [DisplayName]=Tarnwick [DisplayVersion]=$version [Publisher]=ostrovane
    [InstallLocation]=$dir [UninstallString]="\"$dir\\Uninstall.exe\""
    [QuietUninstallString]="\"$dir\\Uninstall.exe\" /S"
  )
  local name value
  for name in "${!expected[@]}"; do
    value=$(reg_value "$name")
    [ "$value" = "${expected[$name]}" ] || fail "uninstall key: $name is '$value', expected '${expected[$name]}'"
  done
  value=$(reg_value DisplayIcon)
  [[ $value == "$dir\\tarnwick"*".exe,0" ]] || fail "uninstall key: DisplayIcon is '$value'"
  value=$(reg_value EstimatedSize)
  [[ $value =~ ^0x[0-9a-f]+$ ]] && [ $((value)) -gt 100 ] || fail "uninstall key: EstimatedSize is '$value'"
}
check_installed() {
  local dir=$1 dir_win=$2 program
  for program in "${programs[@]}"; do
    cmp -s "$stage/$program" "$dir/$program" || fail "$dir/$program is not the packaged $program"
  done
  [ -f "$dir/Uninstall.exe" ] || fail "no uninstaller in $dir"
  [ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
  check_key "$dir_win"
}
check_removed() {
  local dir=$1 program
  for program in "${programs[@]}" Uninstall.exe; do
    [ ! -e "$dir/$program" ] || fail "$dir/$program is still there"
  done
  [ ! -e "$shortcut" ] || fail "the Start-menu shortcut is still there"
  win reg query "$key" >/dev/null 2>&1 && fail "the uninstall key is still there"
  check_user_files uninstall
}
uninstall() {
  local quiet path
  quiet=$(reg_value QuietUninstallString)
  path=${quiet#\"}
  path=${path%%\"*}
  [ "$quiet" = "\"$path\" /S" ] || fail "QuietUninstallString '$quiet'"
  win "$path" /S
  settle
}

step "silent install"
win "$setup" /S || fail "the installer exited $?"
settle
check_installed "$install_dir" "$install_dir_win"
check_user_files install

step "the installed cli answers"
cli_win="$install_dir_win\\tarnwick-cli.exe"
[ "$(win "$cli_win" --version | tr -d '\r')" = "tarnwick-cli $version" ] || fail "installed tarnwick-cli.exe --version"
status=$(win "$cli_win" app_status) || fail "installed tarnwick-cli.exe app_status exited $?: $status"
jq -e --arg dir "$(windows_env LOCALAPPDATA)\\Programs\\Veltrane" \
  '.installDir == $dir and .daemonInstalled == true' <<<"$status" >/dev/null ||
  fail "installed tarnwick-cli.exe app_status: $status"

step "while Tarnwick runs, install and uninstall change nothing"
# A stand-in holds the installed cli's file in use, as a running program does.
cp "$still_running" "$install_dir/tarnwick-cli.exe"
before=$(cd "$install_dir" && md5sum ./*)
win "$install_dir_win\\tarnwick-cli.exe" 'C:\running-started' 'C:\running-stop' &
running=$!
for _ in $(seq 600); do [ -f "$WINEPREFIX/drive_c/running-started" ] && break; sleep 0.1; done
[ -f "$WINEPREFIX/drive_c/running-started" ] || fail "the stand-in did not start"
code=0
win "$setup" /S || code=$?
[ "$code" -eq 3 ] || fail "the installer exited $code while Tarnwick ran, expected 3"
# _?= runs the uninstaller in place, so that its exit code comes back.
code=0
win "$install_dir_win\\Uninstall.exe" /S "_?=$install_dir_win" || code=$?
[ "$code" -eq 3 ] || fail "the uninstaller exited $code while Tarnwick ran, expected 3"
[ "$(cd "$install_dir" && md5sum ./*)" = "$before" ] || fail "files changed while Tarnwick ran"
[ -f "$shortcut" ] && [ "$(reg_value DisplayName)" = Tarnwick ] || fail "shortcut or key removed while Tarnwick ran"
touch "$WINEPREFIX/drive_c/running-stop"
wait "$running"

step "a second install upgrades in place"
win reg add "$key" /v DisplayVersion /d 0.0.1 /f >/dev/null
echo "the user's note" >"$install_dir/notes.txt"
win "$setup" /S || fail "the upgrade exited $?"
settle
check_installed "$install_dir" "$install_dir_win"
[ "$(cat "$install_dir/notes.txt")" = "the user's note" ] || fail "the upgrade touched a file of the user's"
[ "$(find "$roaming_app_data" "$local_app_data" -name 'Tarnwick*.lnk' | wc -l)" -eq 1 ] || fail "more than one shortcut"

step "silent uninstall"
uninstall
check_removed "$install_dir"
[ "$(cat "$install_dir/notes.txt")" = "the user's note" ] || fail "the uninstaller removed a file of the user's"

step "install to a chosen folder, upgrade there, uninstall"
chosen_win='C:\Apps\Tarnwick'
chosen=$WINEPREFIX/drive_c/Apps/Tarnwick
win "$setup" /S "/D=$chosen_win" || fail "the install to $chosen_win exited $?"
settle
check_installed "$chosen" "$chosen_win"
win "$setup" /S || fail "the upgrade exited $?"
settle
check_installed "$chosen" "$chosen_win"
[ ! -e "$install_dir/tarnwick-cli.exe" ] || fail "the upgrade installed into the default folder instead of $chosen_win"
uninstall
check_removed "$chosen"
[ ! -e "$chosen" ] || fail "the emptied folder $chosen is still there"

echo "installer ok"
