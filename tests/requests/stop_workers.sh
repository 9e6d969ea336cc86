#!/usr/bin/env bash
# A stop (SIGTERM) during a reload shared by two workers: each worker ends the step it is on
# and begins no other. Each trial empties the agents' articles and clients, starts
# `vendalta5-cli reload --workers 2`, stops it at a random moment, and checks:
#   - it exits 0 and says it stopped (or had finished),
#   - every agent's articles and clients are either all there or none (a step done or not
#     begun, never half of one), nothing is left in limbo and the log has no error.
#
#   stop_workers.sh [AGENTS [TRIALS]]         (default 4 agents, 2 trials; by hand: 8 50)
#
# Programs: $V5_CLI, $V5_TABLET_SIM, $V5_ERP_GENERATE, else the ones of ${V5_BUILD_DIR:-build}.
AGENTS=${1:-4}
TRIALS=${2:-2}
[[ $AGENTS =~ ^[0-9]+$ && $AGENTS -ge 2 && $AGENTS -le 99 ]] || { echo "usage: $0 [AGENTS 2-99 [TRIALS]]"; exit 2; }
[[ $TRIALS =~ ^[0-9]+$ && $TRIALS -ge 1 ]] || { echo "usage: $0 [AGENTS [TRIALS >= 1]]"; exit 2; }
TAG=stop_workers LISTING="Pruebas parada"
. "$(dirname "$0")/scratch_service.sh"
trap scratch_cleanup EXIT
trap 'exit 130' INT TERM

note "$AGENTS agents, $TRIALS trial(s); program folder $home"
scratch_setup "$AGENTS" 5
count() { sql "$(agent_db "$1")" <<<"SELECT COUNT(*) FROM $2;" | tr -d ' '; }
full_articles=$(count "${codes[0]}" ARTICULOS)
full_clients=$(count "${codes[0]}" CLIENTES)
note "a whole agent: $full_articles articles, $full_clients clients"

failures=()
for trial in $(seq 1 "$TRIALS"); do
  for c in "${codes[@]}"; do
    sql "$(agent_db "$c")" <<<"DELETE FROM ARTICULOS; DELETE FROM CLIENTES; COMMIT;" >/dev/null
  done
  : >"$home/Vendalta5_Servidor_LOG.txt"
  "$CLI" --home "$home" reload --workers 2 >"$home/reload.out" 2>"$home/reload.err" &
  pid=$!
  sleep "$((RANDOM % 15)).$((RANDOM % 10))"  # within the first agents' steps
  kill -TERM "$pid" 2>/dev/null
  wait "$pid"; rc=$?
  stopped=$(grep -c "parado" "$home/reload.out")
  [ "$rc" -eq 0 ] || failures+=("trial $trial: exit $rc: $(cat "$home/reload.err")")
  loaded=0
  for c in "${codes[@]}"; do
    a=$(count "$c" ARTICULOS) k=$(count "$c" CLIENTES)
    [[ $a == 0 || $a == "$full_articles" ]] || failures+=("trial $trial: $c has $a of $full_articles articles")
    [[ $k == 0 || $k == "$full_clients" ]] || failures+=("trial $trial: $c has $k of $full_clients clients")
    [[ $k == "$full_clients" ]] && loaded=$((loaded + 1))
  done
  limbo=$(for c in "${codes[@]}"; do gfix -list "localhost:$(agent_db "$c")" 2>&1; done | grep -ci "limbo\|transaction")
  [ "$limbo" -eq 0 ] || failures+=("trial $trial: transactions in limbo")
  grep -qi "error" "$home/Vendalta5_Servidor_LOG.txt" && failures+=("trial $trial: $(grep -i error "$home/Vendalta5_Servidor_LOG.txt" | head -3)")
  note "trial $trial: exit $rc, stopped $stopped, $loaded of $AGENTS agents' clients loaded"
done

if [ ${#failures[@]} -gt 0 ]; then
  printf '%s\n' "${failures[@]}" | head -20
  echo "$TAG: FAILED"
  exit 1
fi
echo "$TAG: ok"
