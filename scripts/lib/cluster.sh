# shellcheck shell=bash
# Each node's variables are set in a subshell of its own on purpose (they
# are exported by services.sh): SC2030/SC2031 do not apply.
# shellcheck disable=SC2030,SC2031
# A RabbitMQ cluster of three private nodes on loopback, for the tests and
# benchmarks of the per-restaurant lanes. Source this file (it sources
# services.sh). Each node is a start_rabbitmq node of its own port
# (zelpato-PORT@localhost, files under $ZELPATO_RUN/rabbitmq-PORT, dist port
# PORT+1000); the 2nd and 3rd join the 1st.
#
#   start_rabbitmq_cluster PORT1 PORT2 PORT3
#   stop_rabbitmq_cluster PORT1 PORT2 PORT3
#   rabbitmq_cluster_running PORT  # how many nodes PORT's node sees running
#
# Both are idempotent: nodes already listening are left running, nodes
# already joined are not reset, so a test may call start again after it
# killed or stopped one node. A node that was killed comes back into the
# cluster by being started again: it kept its membership on disk.

# shellcheck source-path=SCRIPTDIR source=services.sh
source "$(dirname "${BASH_SOURCE[0]}")/services.sh"

_zp_node_of() { echo "zelpato-$1@localhost"; }

# rabbitmqctl against the node of PORT, with that node's environment.
_zp_cluster_ctl() { # port arguments...
  local port="$1"
  shift
  (
    ZELPATO_AMQP_PORT="$port"
    ZELPATO_RABBIT_NODE="$(_zp_node_of "$port")"
    _zp_rabbit_env
    rabbitmqctl -n "$RABBITMQ_NODENAME" "$@"
  )
}

# Starts (or finds running) the node of PORT; prints what start_rabbitmq says,
# prefixed with the port.
_zp_cluster_start_node() { # port
  (
    ZELPATO_AMQP_PORT="$1"
    ZELPATO_RABBIT_NODE="$(_zp_node_of "$1")"
    start_rabbitmq
  ) 2>&1 | sed "s/^/[$1] /"
  return "${PIPESTATUS[0]}"
}

rabbitmq_cluster_running() { # port
  local json
  json=$(_zp_cluster_ctl "$1" cluster_status --formatter json 2>/dev/null) || { echo 0; return 0; }
  jq -r '.running_nodes | length' <<<"$json" 2>/dev/null || echo 0
}

# Whether the node of PORT has the node of FIRST among its cluster's members.
_zp_cluster_member() { # port first
  local json
  json=$(_zp_cluster_ctl "$1" cluster_status --formatter json 2>/dev/null) || return 1
  jq -e --arg n "$(_zp_node_of "$2")" '(.disk_nodes + .ram_nodes + .running_nodes) | index($n) != null' \
    <<<"$json" >/dev/null 2>&1
}

# Resets the node of PORT and joins it to the node of FIRST. What the
# commands say goes to the node's cluster-join.log, shown when one fails.
_zp_cluster_join() { # port first
  local port="$1" log="$ZELPATO_RUN/rabbitmq-$1/cluster-join.log" step
  echo "cluster: joining $(_zp_node_of "$port") to $(_zp_node_of "$2")"
  : >"$log"
  for step in stop_app reset "join_cluster $(_zp_node_of "$2")" start_app; do
    # shellcheck disable=SC2086 # the step is a command and its argument
    if ! _zp_cluster_ctl "$port" $step >>"$log" 2>&1; then
      echo "cluster: $(_zp_node_of "$port"): rabbitmqctl $step failed" >&2
      tail -n 20 "$log" >&2
      return 1
    fi
  done
}

start_rabbitmq_cluster() { # port1 port2 port3
  if [ $# -ne 3 ]; then
    echo "cluster: usage: start_rabbitmq_cluster PORT1 PORT2 PORT3" >&2
    return 2
  fi
  local first="$1" port pids=() failed=0 started=$SECONDS
  # The nodes boot in parallel: a node whose peers were stopped after it
  # waits for them at boot, so starting one at a time could stall.
  for port in "$@"; do
    _zp_cluster_start_node "$port" &
    pids+=($!)
  done
  local pid
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  if [ "$failed" = 1 ]; then
    echo "cluster: a node did not start" >&2
    return 1
  fi
  echo "cluster: nodes listening after $((SECONDS - started)) s"
  # Both join at once: each is stop_app, reset, join_cluster, start_app on
  # its own node, and the first node takes the two in turn.
  pids=()
  for port in "$2" "$3"; do
    _zp_cluster_member "$port" "$first" && continue
    _zp_cluster_join "$port" "$first" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" = 0 ] || return 1
  local i
  for ((i = 0; i < 600; i++)); do
    if [ "$(rabbitmq_cluster_running "$first")" = 3 ]; then
      for port in "$@"; do
        _zp_wait_port 127.0.0.1 "$port" 300 || { echo "cluster: port $port is closed" >&2; return 1; }
      done
      echo "cluster: three nodes running after $((SECONDS - started)) s"
      return 0
    fi
    sleep 0.1
  done
  echo "cluster: $(_zp_node_of "$first") does not see three running nodes" >&2
  _zp_cluster_ctl "$first" cluster_status >&2 || true
  return 1
}

# Stops the three nodes together; their data stays, so the next start finds
# the cluster as it was.
stop_rabbitmq_cluster() { # port1 port2 port3
  local port pids=()
  for port in "$@"; do
    _zp_cluster_ctl "$port" stop >/dev/null 2>&1 &
    pids+=($!)
  done
  local pid
  for pid in "${pids[@]}"; do wait "$pid" || true; done
}
