# shellcheck shell=bash
# Service starters shared by scripts/test and scripts/demo. Source this file;
# every function is idempotent and leaves what it started running until the
# matching stop function is called.
#
# RabbitMQ runs as a private node (own name, ports and data folder under
# $ZELPATO_RUN) so tests can stop and restart it without touching anything
# else on the machine. CUPS is the system's cupsd with two PDF queues,
# "Cozinha" and "Balcao", whose output lands in $ZELPATO_PDF_DIR/<queue>/.

: "${ZELPATO_RUN:=/tmp/zelpato-run}"
: "${ZELPATO_AMQP_PORT:=5672}"
: "${ZELPATO_RABBIT_NODE:=zelpato-$ZELPATO_AMQP_PORT@localhost}"
: "${ZELPATO_PDF_DIR:=/var/spool/zelpato-pdf}"
export ZELPATO_RUN ZELPATO_AMQP_PORT ZELPATO_RABBIT_NODE ZELPATO_PDF_DIR

_zp_wait_port() { # host port tenths-of-a-second
  local i
  for ((i = 0; i < $3; i++)); do
    if (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

_zp_rabbit_env() {
  local base="$ZELPATO_RUN/rabbitmq-$ZELPATO_AMQP_PORT"
  mkdir -p "$base/mnesia" "$base/log"
  # rabbitmq-server switches to the rabbitmq user, which must own its folder.
  if id rabbitmq >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then chown -R rabbitmq:rabbitmq "$base"; fi
  export RABBITMQ_NODENAME="$ZELPATO_RABBIT_NODE"
  export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
  export RABBITMQ_NODE_PORT="$ZELPATO_AMQP_PORT"
  # Outside the range Linux picks client ports from (32768-60999): a client
  # retrying against a stopped node could otherwise take the port itself.
  export RABBITMQ_DIST_PORT=$((ZELPATO_AMQP_PORT + 1000))
  export RABBITMQ_BASE="$base"
  export RABBITMQ_MNESIA_BASE="$base/mnesia"
  export RABBITMQ_LOG_BASE="$base/log"
  export RABBITMQ_PID_FILE="$base/rabbit.pid"
  export RABBITMQ_ENABLED_PLUGINS_FILE="$base/enabled_plugins"
  # The management plugin is not needed; an empty plugin list starts faster.
  [ -f "$base/enabled_plugins" ] || echo '[].' >"$base/enabled_plugins"
}

start_rabbitmq() {
  _zp_rabbit_env
  if _zp_wait_port 127.0.0.1 "$ZELPATO_AMQP_PORT" 1; then
    echo "services: RabbitMQ already listening on $ZELPATO_AMQP_PORT"
    ZELPATO_RABBIT_STARTED=0
    return 0
  fi
  # Only a node started here is stopped by stop_rabbitmq_if_started.
  ZELPATO_RABBIT_STARTED=1
  echo "services: starting RabbitMQ node $RABBITMQ_NODENAME on port $ZELPATO_AMQP_PORT"
  # epmd is shared by all nodes of the machine and may already run.
  rabbitmq-server -detached >"$RABBITMQ_BASE/start.log" 2>&1 || true
  if _zp_wait_port 127.0.0.1 "$ZELPATO_AMQP_PORT" 600; then return 0; fi
  # Once in a while a detached node dies before it writes a log line (seen
  # while another node of the machine was killed and restarted at the same
  # moment); a second start then works.
  echo "services: RabbitMQ did not open port $ZELPATO_AMQP_PORT, starting it once more" >&2
  rabbitmqctl -n "$RABBITMQ_NODENAME" stop >/dev/null 2>&1 || true
  rabbitmq-server -detached >>"$RABBITMQ_BASE/start.log" 2>&1 || true
  if ! _zp_wait_port 127.0.0.1 "$ZELPATO_AMQP_PORT" 600; then
    echo "services: RabbitMQ did not open port $ZELPATO_AMQP_PORT" >&2
    tail -n 30 "$RABBITMQ_BASE/log/"*.log 2>/dev/null >&2 || true
    return 1
  fi
}

stop_rabbitmq() {
  _zp_rabbit_env
  rabbitmqctl -n "$RABBITMQ_NODENAME" stop >/dev/null 2>&1 || true
}

# Stops the node only when start_rabbitmq started it, so a run never takes
# down a broker that somebody else is using.
stop_rabbitmq_if_started() {
  if [ "${ZELPATO_RABBIT_STARTED:-0}" = 1 ]; then stop_rabbitmq; fi
}

# Certificates for tests of the broker link over TLS, made in DIR (kept
# when already there): a test CA (ca.pem) and, all on one key (server.key):
#   server.pem    localhost, signed by the test CA
#   expired.pem   localhost, signed by the test CA, expired in 2020
#   wrongname.pem elsewhere.invalid, signed by the test CA
#   unknownca.pem localhost, signed by another CA that nobody trusts
#   address.pem   the address 127.0.0.1 (no name), signed by the test CA
# Every file is readable by all, the rabbitmq user included.
make_test_certificates() {
  local dir="$1"
  if [ -f "$dir/ca.pem" ] && [ -f "$dir/server.pem" ] && [ -f "$dir/expired.pem" ] \
    && [ -f "$dir/wrongname.pem" ] && [ -f "$dir/unknownca.pem" ] && [ -f "$dir/address.pem" ] \
    && [ -f "$dir/server.key" ]; then
    return 0
  fi
  mkdir -p "$dir/ca-db/new"
  (
    set -e
    cd "$dir"
    local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Zelpato test CA" 2>/dev/null
    openssl req -x509 "${ec[@]}" -keyout other-ca.key -out other-ca.pem -days 3650 -subj "/CN=Unknown CA" 2>/dev/null
    openssl req -new "${ec[@]}" -keyout server.key -out localhost.csr -subj "/CN=localhost" 2>/dev/null
    openssl req -new -key server.key -out elsewhere.csr -subj "/CN=elsewhere.invalid" 2>/dev/null
    printf 'subjectAltName=DNS:localhost\n' >localhost.ext
    printf 'subjectAltName=DNS:elsewhere.invalid\n' >elsewhere.ext
    openssl req -new -key server.key -out address.csr -subj "/CN=127.0.0.1" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >address.ext
    openssl x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 825 \
      -extfile localhost.ext -out server.pem 2>/dev/null
    openssl x509 -req -in elsewhere.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 825 \
      -extfile elsewhere.ext -out wrongname.pem 2>/dev/null
    openssl x509 -req -in address.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 825 \
      -extfile address.ext -out address.pem 2>/dev/null
    openssl x509 -req -in localhost.csr -CA other-ca.pem -CAkey other-ca.key -set_serial 3 -days 825 \
      -extfile localhost.ext -out unknownca.pem 2>/dev/null
    # x509 -req cannot date a certificate in the past; the ca command can.
    : >ca-db/index.txt
    echo 06 >ca-db/serial
    printf '[ca]\ndefault_ca = test\n[test]\ndatabase = %s\nnew_certs_dir = %s\nserial = %s\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n' \
      "$PWD/ca-db/index.txt" "$PWD/ca-db/new" "$PWD/ca-db/serial" >ca-db/ca.conf
    openssl ca -batch -notext -config ca-db/ca.conf -cert ca.pem -keyfile ca.key -in localhost.csr \
      -startdate 20200101000000Z -enddate 20200201000000Z -extfile localhost.ext -out expired.pem 2>/dev/null
  ) || { echo "services: cannot make test certificates in $dir" >&2; return 1; }
  chmod 755 "$dir"
  chmod 644 "$dir"/*.pem "$dir"/*.key
}

# A private node like start_rabbitmq's, with plain AMQP on 127.0.0.1:PORT
# (node zelpato-PORT@localhost, folders under $ZELPATO_RUN/rabbitmq-PORT) and
# AMQP over TLS on 127.0.0.1:TLS_PORT, serving CERT and KEY with CA as the
# chain; clients are not asked for certificates. A node of that name that is
# already running is stopped first, so the certificate given is the one
# served. Usage: start_rabbitmq_tls PORT TLS_PORT CERT KEY CA
start_rabbitmq_tls() (
  ZELPATO_AMQP_PORT="$1"
  ZELPATO_RABBIT_NODE="zelpato-$1@localhost"
  _zp_rabbit_env
  if _zp_wait_port 127.0.0.1 "$1" 1 || _zp_wait_port 127.0.0.1 "$2" 1; then
    rabbitmqctl -n "$RABBITMQ_NODENAME" stop >/dev/null 2>&1 || true
  fi
  cat >"$RABBITMQ_BASE/rabbitmq.conf" <<CONF
listeners.ssl.1 = 127.0.0.1:$2
ssl_options.certfile = $3
ssl_options.keyfile = $4
ssl_options.cacertfile = $5
ssl_options.verify = verify_none
ssl_options.fail_if_no_peer_cert = false
CONF
  chmod 644 "$RABBITMQ_BASE/rabbitmq.conf"
  export RABBITMQ_CONFIG_FILE="$RABBITMQ_BASE/rabbitmq.conf"
  echo "services: starting RabbitMQ node $RABBITMQ_NODENAME on port $1, TLS on $2"
  rabbitmq-server -detached >"$RABBITMQ_BASE/start.log" 2>&1 || true
  if ! _zp_wait_port 127.0.0.1 "$2" 600; then
    echo "services: RabbitMQ did not open TLS port $2" >&2
    tail -n 30 "$RABBITMQ_BASE/log/"*.log 2>/dev/null >&2 || true
    return 1
  fi
)

# Stops the node that start_rabbitmq_tls PORT ... started.
stop_rabbitmq_tls() (
  ZELPATO_AMQP_PORT="$1"
  ZELPATO_RABBIT_NODE="zelpato-$1@localhost"
  _zp_rabbit_env
  rabbitmqctl -n "$RABBITMQ_NODENAME" stop >/dev/null 2>&1 || true
)

# The CUPS scheduler alone, when it is not running yet.
# A CUPS operation policy under which the printing system refuses to cancel
# jobs: the print-monitor test puts a queue of its own under it to see a
# refused cancel. No other queue uses it. scripts/test adds it (once) before
# it starts CUPS; a cupsd already running is restarted to read it.
add_cups_test_policy() {
  local conf=/etc/cups/cupsd.conf
  [ -w "$conf" ] || return 0
  grep -q '<Policy zelpato-sem-cancelar>' "$conf" && return 0
  cat >>"$conf" <<'EOF_POLICY'

# Added by the Zelpato station's test scripts: a policy no queue uses unless
# a test puts its own queue under it; every cancel is refused (root's too:
# it is not the one user allowed, who does not exist).
<Policy zelpato-sem-cancelar>
  <Limit Cancel-Job Cancel-Jobs Cancel-My-Jobs Cancel-Current-Job Purge-Jobs>
    AuthType Default
    Require user zelpato-ninguem
    Order deny,allow
    Deny from all
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF_POLICY
  if lpstat -r 2>/dev/null | grep -q 'is running'; then
    echo "services: restarting cupsd for the test policy"
    pkill -x cupsd || true
    local j
    for ((j = 0; j < 50; j++)); do pgrep -x cupsd >/dev/null || break; sleep 0.1; done
  fi
}

start_cupsd() {
  if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    echo "services: starting cupsd"
    cupsd
    local i
    for ((i = 0; i < 100; i++)); do
      lpstat -r 2>/dev/null | grep -q 'is running' && break
      sleep 0.1
    done
  fi
}

start_cups() {
  mkdir -p "$ZELPATO_PDF_DIR"
  start_cupsd
  local q
  for q in Cozinha Balcao; do
    mkdir -p "$ZELPATO_PDF_DIR/$q"
    chmod 0777 "$ZELPATO_PDF_DIR/$q"
    # cups-pdf reads /etc/cups/cups-pdf-<queue>.conf for a device URI
    # "cups-pdf:/<queue>", so each queue writes into its own folder.
    printf 'Out %s\nAnonDirName %s\nLabel 0\nTitlePref 0\n' \
      "$ZELPATO_PDF_DIR/$q" "$ZELPATO_PDF_DIR/$q" >"/etc/cups/cups-pdf-$q.conf"
    if ! lpstat -p "$q" >/dev/null 2>&1; then
      lpadmin -p "$q" -E -v "cups-pdf:/$q" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    fi
    cupsenable "$q" 2>/dev/null || true
    cupsaccept "$q" 2>/dev/null || true
  done
  echo "services: CUPS queues Cozinha and Balcao write PDFs under $ZELPATO_PDF_DIR"
}

# PulseAudio with one null sink "zelpato" (the default sink) and a socket of
# its own under $ZELPATO_PULSE_DIR (default $ZELPATO_RUN/pulse); exports
# PULSE_SERVER, which libpulse clients (the station's sound pipeline,
# parec) follow. As root the server needs -n (no default.pa),
# --exit-idle-time=-1 and a runtime folder of its own.
start_pulseaudio() {
  local dir="${ZELPATO_PULSE_DIR:-$ZELPATO_RUN/pulse}"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  export PULSE_SERVER="unix:$dir/native"
  if pactl info >/dev/null 2>&1; then
    echo "services: PulseAudio already running at $PULSE_SERVER"
    return 0
  fi
  rm -f "$dir/native"
  XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
    --log-target="file:$dir/pulseaudio.log" \
    --load="module-null-sink sink_name=zelpato" \
    --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" || true
  local i
  for ((i = 0; i < 100; i++)); do
    if pactl info >/dev/null 2>&1; then
      echo "services: PulseAudio with a null sink at $PULSE_SERVER"
      return 0
    fi
    sleep 0.1
  done
  echo "services: PulseAudio did not start (see $dir/pulseaudio.log)" >&2
  return 1
}

stop_pulseaudio() {
  local dir="${ZELPATO_PULSE_DIR:-$ZELPATO_RUN/pulse}"
  PULSE_SERVER="unix:$dir/native" pactl exit >/dev/null 2>&1 || true
}
