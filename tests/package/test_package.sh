#!/usr/bin/env bash
# The station's Debian package, installed as a technician installs it.
#
#   test_package.sh PACKAGE.deb DEVPLATFORM
#
# As root: installs the package, runs the installed zelpato-station against
# a development platform process, a RabbitMQ node and two CUPS queues of the
# test's own, first with everything right, then with one thing broken at a
# time, starts the installed station once and times its log-in, and purges
# the package, checking that none of its files remain. Registered with CTest
# as tst_package (label "package") when ZELPATO_PACKAGE names a .deb.
#
# The broker's port is picked free from 26600-26699 (ZELPATO_PACKAGE_AMQP_PORT
# chooses one); the platform takes any free port.
set -euo pipefail

deb=$(realpath "${1:?usage: test_package.sh PACKAGE.deb DEVPLATFORM}")
devplatform=$(realpath "${2:?usage: test_package.sh PACKAGE.deb DEVPLATFORM}")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
package=zelpato-station

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
[ -f "$deb" ] || fail "no package at $deb"
[ -x "$devplatform" ] || fail "no development platform at $devplatform"
for tool in lintian desktop-file-validate rabbitmq-server lpadmin; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
# A station installed by someone else is not ours to replace and purge.
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
  fail "$package is already installed; purge it first (dpkg --purge $package)"
fi

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
amqp_port=${ZELPATO_PACKAGE_AMQP_PORT:-}
if [ -z "$amqp_port" ]; then
  for p in $(seq 26600 26699); do
    # The node's distribution port is the AMQP port + 1000.
    if port_free "$p" && port_free $((p + 1000)); then amqp_port=$p; break; fi
  done
fi
[ -n "$amqp_port" ] || fail "no free broker port in 26600-26699"

tmp=$(mktemp -d /tmp/zelpato-package-test.XXXXXX)
# The RabbitMQ node runs as the rabbitmq user and must reach its folder.
chmod 755 "$tmp"
work=$tmp/station
queue1=ZpPackage${amqp_port}a
queue2=ZpPackage${amqp_port}b
installed=0
devplatform_pid=
station_pid=

# The node's name too: the suite's environment names the shared test node,
# which this test's checks and clean-up would otherwise stop.
export ZELPATO_AMQP_PORT=$amqp_port ZELPATO_RUN=$tmp/run ZELPATO_RABBIT_NODE=zelpato-$amqp_port@localhost
# shellcheck source-path=SCRIPTDIR/../.. source=scripts/lib/services.sh
source "$root/scripts/lib/services.sh"

cleanup() {
  local status=$?
  [ -z "$station_pid" ] || kill "$station_pid" 2>/dev/null || true
  [ -z "$devplatform_pid" ] || kill "$devplatform_pid" 2>/dev/null || true
  stop_rabbitmq_if_started
  lpadmin -x "$queue1" 2>/dev/null || true
  lpadmin -x "$queue2" 2>/dev/null || true
  if [ "$installed" = 1 ]; then dpkg --purge "$package" >/dev/null 2>&1 || true; fi
  if [ "$status" -eq 0 ]; then rm -rf "$tmp"; else echo "test files kept in $tmp" >&2; fi
}
trap cleanup EXIT

# --- the package itself -------------------------------------------------
# Lintian's verdict, errors and warnings alike. The one tag left is about
# Debian's archive: a first upload there closes its "intent to package" bug,
# which a package outside the archive has not got.
note "lintian"
lint_status=0
lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" \
  >"$tmp/lintian.out" 2>&1 || lint_status=$?
grep -v 'running with root privileges' "$tmp/lintian.out" || true
[ "$lint_status" -eq 0 ] || fail "lintian finds errors or warnings in $deb"

# --- services of the test's own -------------------------------------------
note "services: RabbitMQ node on $amqp_port, the development platform, CUPS queues $queue1 and $queue2"
start_rabbitmq >/dev/null
"$devplatform" --port 0 --no-broker >"$tmp/devplatform.log" 2>&1 &
devplatform_pid=$!
dev_port=
for _ in $(seq 100); do
  dev_port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/prj.*|\1|p' "$tmp/devplatform.log")
  [ -n "$dev_port" ] && break
  sleep 0.1
done
[ -n "$dev_port" ] || fail "the development platform did not start (see $tmp/devplatform.log)"
export ZELPATO_DEV_PORT=$dev_port
# The internet item must ask the development platform, not an address the
# caller's environment names.
unset ZELPATO_PROBE_URL ZELPATO_BROKER_TLS ZELPATO_BROKER_CA

if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
  cupsd
  for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -q 'is running' && break; sleep 0.1; done
fi
for q in "$queue1" "$queue2"; do
  lpadmin -p "$q" -E -v "cups-pdf:/$q" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null \
    || fail "cannot add the CUPS queue $q"
done

# --- install ----------------------------------------------------------------
note "installing $deb"
installed=1
install_start=$(now_ms)
if ! dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1; then
  # Only when a dependency is missing: apt brings it and finishes the install.
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q >>"$tmp/dpkg.log" 2>&1 \
    || { cat "$tmp/dpkg.log" >&2; fail "the package does not install"; }
fi
install_end=$(now_ms)
dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' || fail "the package is not installed"

write_config() { # platform password
  printf '%s\n' "$1" | /usr/bin/zelpato-config --output "$work/config.conf" \
    --user demo --password - --host localhost \
    --broker-user guest --broker-password guest --virtual-host / --broker-port "$amqp_port" \
    --api-key ZP-DEV-KEY-0001 --printer1 "$queue1" --printer2 "$queue2"
}

mkdir -p "$work"
write_config demo

# The installed station with its window, from the installed package to its
# log-in to the development platform ("initZelpato ok" in its log).
note "starting the installed station"
station_start=$(now_ms)
QT_QPA_PLATFORM=offscreen /usr/bin/zelpato-station --workdir "$work" >"$tmp/station.out" 2>&1 &
station_pid=$!
logged_in=
for _ in $(seq 600); do
  if grep -qs "initZelpato ok" "$work"/logs/station-*.log; then logged_in=$(now_ms); break; fi
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.05
done
[ -n "$logged_in" ] || { cat "$tmp/station.out" "$work"/logs/station-*.log >&2 2>/dev/null || true; fail "the installed station did not log in"; }
kill "$station_pid"
wait "$station_pid" 2>/dev/null || true
station_pid=
echo "package: dpkg -i $((install_end - install_start)) ms; station started to logged in $((logged_in - station_start)) ms;" \
  "dpkg -i to logged in $((logged_in - install_start)) ms"

# Every path the package put on the system, its conffiles included.
dpkg-query -L "$package" | sort >"$tmp/files"
dpkg-query -W -f='${Conffiles}\n' "$package" | awk 'NF { print $1 }' >>"$tmp/files"

version=$(dpkg-deb -f "$deb" Version)
/usr/bin/zelpato-station --version | grep -qx "zelpato-station ${version%-*}" \
  || fail "zelpato-station --version does not give ${version%-*}"
# The end-to-end tests' control socket belongs to test builds only.
if grep -q ZELPATO_TEST_CONTROL /usr/bin/zelpato-station; then
  fail "the installed station has the test hook compiled in"
fi
for entry in /usr/share/applications/zelpato-station.desktop /usr/share/zelpato/zelpato-station-autostart.desktop; do
  desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
done
for page in zelpato-station zelpato-config; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man $page does not find its page"
done

# --- the check --------------------------------------------------------------
check_status=0
run_check() { # what this run shows
  note "check: $1"
  check_status=0
  /usr/bin/zelpato-station --check --workdir "$work" >"$tmp/check.out" 2>"$tmp/check.err" || check_status=$?
  sed 's/^/   /' "$tmp/check.out"
}

# expect_line ok|FALHA NAME [TEXT]: the check's line for NAME has that verdict
# (and shows TEXT).
expect_line() {
  local verdict=$1 name=$2 text=${3:-} line
  line=$(grep -E "^\[(ok|FALHA)\] *${name}: " "$tmp/check.out" || true)
  [ "$(printf '%s' "$line" | grep -c .)" = 1 ] || fail "no single line for \"$name\" in the check's output"
  if [ "$verdict" = ok ]; then
    [[ $line == "[ok]"* ]] || fail "\"$name\" should be right: $line"
  else
    [[ $line == "[FALHA]"* ]] || fail "\"$name\" should fail: $line"
  fi
  [ -z "$text" ] || [[ $line == *"$text"* ]] || fail "\"$name\" should show \"$text\": $line"
}

expect_failure() {
  [ "$check_status" -ne 0 ] || fail "the check exits with 0 although an item failed"
}

run_check "everything right"
[ "$check_status" -eq 0 ] || { cat "$tmp/check.err" >&2; fail "the check exits with $check_status"; }
[ "$(grep -c . "$tmp/check.out")" = 7 ] || fail "the check should give 7 lines"
expect_line ok "configuração"
expect_line ok plataforma "Pizzaria Demo Zelpato"
expect_line ok broker "localhost:$amqp_port"
expect_line ok "impressora $queue1"
expect_line ok "impressora $queue2"
# The working folder has no sound/ nor images/: the installed copies serve.
if [ -e "$work/sound" ] || [ -e "$work/images" ]; then fail "the working folder should have no sound nor pictures"; fi
expect_line ok "som e imagens" "/usr/share/zelpato/sound/fone.mp3, /usr/share/zelpato/images/zp_pq.png, /usr/share/zelpato/images/selo_zelpato.png"
expect_line ok internet "127.0.0.1:$dev_port"

write_config wrong-password
run_check "wrong password"
expect_failure
expect_line FALHA plataforma "log-in recusado"
expect_line ok "configuração"
expect_line ok broker
write_config demo

cupsdisable "$queue1"
run_check "printer $queue1 disabled"
expect_failure
expect_line FALHA "impressora $queue1"
expect_line ok "impressora $queue2"
expect_line ok plataforma
cupsenable "$queue1"

rabbitmqctl -n "$RABBITMQ_NODENAME" stop_app >/dev/null
run_check "broker stopped"
expect_failure
expect_line FALHA broker "localhost:$amqp_port"
expect_line ok plataforma
expect_line ok "impressora $queue1"

rm "$work/config.conf"
# Without settings the probe would ask its public address; keep to loopback.
export ZELPATO_PROBE_URL="http://127.0.0.1:$dev_port/prj/"
run_check "config.conf missing"
expect_failure
expect_line FALHA "configuração" "não encontrado"
expect_line FALHA plataforma "sem configuração"
expect_line FALHA broker "sem configuração"
expect_line ok "som e imagens"
expect_line ok internet

# --- purge ------------------------------------------------------------------
note "purging"
dpkg --purge "$package" >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log" >&2; fail "dpkg --purge fails"; }
installed=0
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
[[ -z $status || $status == *" not-installed" ]] || fail "$package is \"$status\" after the purge, not gone"
left=0
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay while another package owns it or it holds others' files.
    if dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ]; then continue; fi
  fi
  echo "left after the purge: $path" >&2
  left=1
done <"$tmp/files"
[ "$left" = 0 ] || fail "the purge left files of the package"
note "ok"
