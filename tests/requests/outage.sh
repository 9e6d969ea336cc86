#!/usr/bin/env bash
# The ERP, then one agent's exchange database, shut down under a running `serve` and brought
# back, TRIALS times. Each outage (`gfix -shut full -force 0`: the service's attachments die,
# new ones are refused) lasts a few polls while a tablet's request and order wait:
#   - meanwhile nothing is answered, the waiting agent's error shows in the status file, and
#     the activity log grows by a bounded number of lines (not one a row or a poll);
#   - once the database is back online, the second poll at the latest answers the request
#     and imports the order (no restart), and every order is in the ERP once.
#
#   outage.sh [TRIALS]         (CI: 1; by hand: 20)
#
# $V5_OUTAGE_POLLS (default 4) is how many polls an outage lasts; $V5_OUTAGE_LOG_LINES
# (default 12) the log lines one outage and its recovery may add. Works on a scratch ERP of
# its own (see scratch_service.sh), never on the shared demo ERP.
TRIALS=${1:-1}
[[ $TRIALS =~ ^[0-9]+$ && $TRIALS -ge 1 ]] || { echo "usage: $0 [TRIALS]"; exit 2; }
OUTAGE_POLLS=${V5_OUTAGE_POLLS:-4}
LOG_BOUND=${V5_OUTAGE_LOG_LINES:-12}
TAG=outage LISTING="Pruebas corte"
. "$(dirname "$0")/scratch_service.sh"
serve_pid= down_db=

trap scratch_cleanup EXIT
trap 'exit 130' INT TERM

note "$TRIALS trial(s), $OUTAGE_POLLS polls an outage; program folder $home"
scratch_setup 2 1
serve_start
failures=()
log_lines() { local n; n=$(grep -c '^\[' "$home/Vendalta5_Servidor_LOG.txt" 2>/dev/null); echo "${n:-0}"; }
# Waits until serve has ended N more polls.
await_polls() {
  local target=$(( $(polls) + $1 )) start=$SECONDS
  while [ "$(polls)" -lt "$target" ]; do
    kill -0 "$serve_pid" 2>/dev/null || die "serve ended"
    [ $((SECONDS - start)) -le 120 ] || die "no poll in 120 s"
    sleep 0.2
  done
}
answered() { sql "$(agent_db "$1")" <<<"SELECT ACTUALIZADO_SN FROM PETICIONES WHERE IDPETICIONES = $2;" | tr -d ' '; }
in_erp() { sql "$erp" <<<"SELECT COUNT(*) FROM PEDIDOSVENTA WHERE REFERENCIAPEDIDO = '$1' AND IDPEDIDOSVENTA > $since_order;" | tr -d ' '; }

# outage LABEL DATABASE AGENT: AGENT's tablet leaves a request and an order, then DATABASE goes
# down for OUTAGE_POLLS polls and comes back.
outage() {
  local label=$1 db=$2 code=$3 number req ord out before error_before lines_before grown
  [ "$db" = "$erp" ] && number=$((8000000 + trial * 10)) || number=$((8000000 + trial * 10 + 5))
  error_before=$(status_field "$home/Vendalta5_Estado.txt" "$code" ULTIMOERROR 2>/dev/null)
  # Held back from the service while they are written, so that they wait for the outage.
  kill -STOP "$serve_pid"
  req=$("$SIM" request --db "$(agent_db "$code")" --password-file "$home/pw" --type E --class MA --code "C$trial$label") ||
    { kill -CONT "$serve_pid"; die "the tablet cannot leave a request"; }
  out=$("$SIM" order --db "$(agent_db "$code")" --password-file "$home/pw" --client "${clients[0]}" \
    --line "${articles[0]}:2:1.50" --number "$number") || { kill -CONT "$serve_pid"; die "the tablet cannot leave an order"; }
  ord=${out##*IDPETICIONES=}
  gfix -shut full -force 0 "localhost:$db" || { kill -CONT "$serve_pid"; die "cannot shut $db down"; }
  down_db=$db
  lines_before=$(log_lines)
  kill -CONT "$serve_pid"
  await_polls "$OUTAGE_POLLS"
  if [ "$db" = "$erp" ]; then
    [ "$(answered "$code" "$req")" = 0 ] || failures+=("trial $trial, $label: request answered while the ERP was down")
    [ "$(answered "$code" "$ord")" = 0 ] || failures+=("trial $trial, $label: order taken while the ERP was down")
  fi
  [ "$(status_field "$home/Vendalta5_Estado.txt" "$code" ULTIMOERROR)" != "$error_before" ] ||
    failures+=("trial $trial, $label: the status file shows no new error for $code")
  gfix -online normal "localhost:$db" || die "cannot bring $db back online"
  down_db=
  await_polls 2
  [ "$(answered "$code" "$req")" = 1 ] || failures+=("trial $trial, $label: request $req not answered two polls after the return")
  [ "$(answered "$code" "$ord")" = 1 ] || failures+=("trial $trial, $label: order request $ord not answered two polls after the return")
  [ "$(in_erp "$number")" = 1 ] || failures+=("trial $trial, $label: order $number is $(in_erp "$number") times in the ERP")
  grown=$(( $(log_lines) - lines_before ))
  [ "$grown" -le "$LOG_BOUND" ] || failures+=("trial $trial, $label: the log grew by $grown lines (bound $LOG_BOUND)")
  note "trial $trial, $label: $grown log line(s)"
}

await_polls 1  # the status file is there
for trial in $(seq 1 "$TRIALS"); do
  outage ERP "$erp" "${codes[0]}"
  outage "${codes[1]}" "$(agent_db "${codes[1]}")" "${codes[1]}"
done

kill -TERM "$serve_pid" 2>/dev/null
wait "$serve_pid"; rc=$?
serve_pid=
[ $rc -eq 0 ] || failures+=("serve exited $rc on SIGTERM")
if [ ${#failures[@]} -gt 0 ]; then
  echo "$TAG: FAILED"
  printf '  %s\n' "${failures[@]}"
  echo "$TAG: the log's last lines:"; tail -20 "$home/Vendalta5_Servidor_LOG.txt" | sed 's/^/  /'
  exit 1
fi
echo "$TAG: ok"
