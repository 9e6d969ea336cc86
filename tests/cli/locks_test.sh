#!/usr/bin/env bash
# Two processes on one program folder: one request service per folder (a second one names
# the holder and stays off, the first one's log untouched), one process at a time on an
# agent's databases (a manual load reports or waits for the holder, the service leaves the
# agent for its next poll), and services started at once leave a whole status file.
set -u
CLI=$1
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config
pids=()
pw=$(. /etc/firebird/3.0/SYSDBA.password; echo "${V5_SYSDBA_PASSWORD:-$ISC_PASSWORD}")
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  (cd / && isql-fb -q -u SYSDBA -p "$pw" "localhost:$home/datos/1/BDVendalta_PC.FDB" <<<"DROP DATABASE;" >/dev/null 2>&1)
  rm -rf "$home"
}
trap cleanup EXIT
fails=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fails=$((fails + 1)); fi; }
cli() { "$CLI" --home "$home" "$@"; }

(umask 077; printf '%s\n' "$pw" > "$home/pw")
cli signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" \
  --database 'Distribuciones Peñalara' --remember >"$home/out" 2>&1 || { cat "$home/out"; exit 1; }
# The shared demo ERP is no place for the iGes cycle of an installed PC program.
printf '[IGES]\nRUTAIGESPC=%s\n' "$home/sin-iGesPC" >>"$home/conf_Tablet.ini"
chmod 755 "$home"
mkdir -p "$home/datos"
cli configure-agent --code 1 --data-folder "$home/datos" --slot 1:1:16 >>"$home/out" 2>&1 &&
  cli create-exchange >>"$home/out" 2>&1 || { cat "$home/out"; exit 1; }

# One service per program folder.
"$CLI" --home "$home" serve >"$home/serve1" 2>&1 &
first=$!
pids+=("$first")
for _ in $(seq 1 300); do grep -q "consulta cada" "$home/serve1" && break; sleep 0.1; done
printf '[marca]de la primera>no se borra\r\n' >>"$home/Vendalta5_Servidor_LOG.txt"
cli serve --once >"$home/serve2" 2>&1; rc=$?
check "a second serve exits 1" '[ $rc -eq 1 ]'
check "and names the running one" 'grep -q "ya está en marcha: el proceso $first (vendalta5-cli" "$home/serve2"'
check "leaving the first one's log as it was" 'grep -q "no se borra" "$home/Vendalta5_Servidor_LOG.txt"'
kill -TERM "$first"; wait "$first"
check "the first serve ran on" 'grep -q "parado" "$home/serve1"'

# An agent held by another process (here flock(1), with a holder's note written first).
lock="$home/.vendalta5-agente-1.lock"
printf 'pid=4242\nque=prueba de bloqueo\n' >"$lock"
flock -o -x "$lock" sleep 120 &
holder=$!
pids+=("$holder")
for _ in $(seq 1 100); do flock -n "$lock" true || break; sleep 0.1; done

cli --no-wait load masters --agent 1 >"$home/load" 2>&1; rc=$?
check "a load with --no-wait exits 1" '[ $rc -eq 1 ]'
check "naming who holds the agent" 'grep -q "ocupado por el proceso 4242 (prueba de bloqueo)" "$home/load"'
cli --wait 1 load masters --agent 1 >"$home/load" 2>&1; rc=$?
check "a load whose wait runs out exits 1" '[ $rc -eq 1 ] && grep -q "sigue ocupado" "$home/load"'

cli serve --once >"$home/serve3" 2>&1; rc=$?
check "the service leaves a busy agent for its next poll" '[ $rc -eq 0 ]'
check "and says so in its status" 'grep -q "^OCUPADO=el proceso 4242" "$home/Vendalta5_Estado.txt"'
cli status >"$home/status" 2>&1
check "status shows who held it" 'grep -q "ocupado en la última consulta por el proceso 4242" "$home/status"'

"$CLI" --home "$home" --wait 120 load masters --agent 1 >"$home/waited" 2>&1 &
waiter=$!
pids+=("$waiter")
for _ in $(seq 1 300); do grep -q "Esperando al agente 1, ocupado por el proceso 4242" "$home/waited" && break; sleep 0.1; done
check "a waiting load says whom it waits for" 'grep -q "Esperando al agente 1" "$home/waited"'
kill "$holder"; wait "$holder" 2>/dev/null
wait "$waiter"; rc=$?
check "and loads once the holder lets go" '[ $rc -eq 0 ] && grep -q "EMPRESAS" "$home/waited"'

# Three services started at once: one runs, the others name it; the status file is whole.
once=()
for i in 1 2 3; do "$CLI" --home "$home" serve --once >"$home/once$i" 2>&1 & once+=($!); done
ok=0
for p in "${once[@]}"; do
  wait "$p" && ok=$((ok + 1))
done
check "one of three services started at once ran" '[ $ok -ge 1 ]'
check "the others named the holder" '[ $(grep -l "ya está en marcha" "$home"/once* | wc -l) -eq $((3 - ok)) ]'
check "the status file is whole" 'grep -q "^\[1\]$" "$home/Vendalta5_Estado.txt" && grep -q "^ULTIMOERROR=" "$home/Vendalta5_Estado.txt"'
check "no temporary is left" '! ls "$home" | grep -q "Estado.txt.tmp"'

[ $fails -eq 0 ] && echo "all checks passed"
exit $fails
