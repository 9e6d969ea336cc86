#!/usr/bin/env bash
# Crash injection: a tablet leaves orders (10 lines each) and a few new clients, each with
# an order of its own; "import clients" then "import orders" run and are killed with -9 at
# random moments, restarted, and so on until a run ends cleanly. Then every order is in the
# ERP exactly once with all its lines and for the right client, none is left on the
# tablet's side, every new client exists once, and no transaction is in limbo anywhere.
#
#   crash_import.sh CLI CRASH_TOOL ERP_GENERATE [TRIALS [ORDERS [MAX_DELAY_MS]]]
#
# Works on a scratch ERP of its own (demo data), listed in the administration database for
# the run only. CI runs a few trials; run 200 by hand.
set -u
CLI=$(realpath "$1")
TOOL=$(realpath "$2")
GENERATE=$(realpath "$3")
TRIALS=${4:-3}
ORDERS=${5:-50}
MAX_DELAY_MS=${6:-0}  # 0: the length of an uninterrupted run, measured first
HERE=$(cd "$(dirname "$0")/../.." && pwd)

home=$(mktemp -d)
chmod 755 "$home"  # the database server (its own user) creates files below
export XDG_CONFIG_HOME=$home/config
pw=$(. /etc/firebird/3.0/SYSDBA.password 2>/dev/null; echo "${V5_SYSDBA_PASSWORD:-${ISC_PASSWORD:-}}")
[ -n "$pw" ] || { echo "crash_import: no SYSDBA password"; exit 1; }
export ISC_USER=SYSDBA ISC_PASSWORD=$pw V5_SYSDBA_PASSWORD=$pw
(umask 077; printf '%s\n' "$pw" > "$home/pw")
mkdir -p "$home/erp" "$home/datos"
chmod 777 "$home/erp"
erp=$home/erp/PENALARA.GDB
exchange=$home/datos/1/BDVendalta_PC.FDB
name="Pruebas importación $$"

cleanup() {
  "$TOOL" unregister --name "$name" >/dev/null 2>&1
  for db in "$exchange" "$erp"; do
    [ -e "$db" ] && (cd / && isql-fb -q "localhost:$db" <<<"DROP DATABASE;" >/dev/null 2>&1)
  done
  rm -rf "$home"
}
trap cleanup EXIT
cli() { "$CLI" --home "$home" "$@"; }
die() { echo "crash_import: $*"; exit 1; }

"$GENERATE" --database "localhost:$erp" --size demo \
  --create "$HERE/tools/erp/erp-schema.sql" --create "$HERE/tools/erp/erp-procedures.sql" >/dev/null ||
  die "cannot build the scratch ERP"
gfix -write async "localhost:$erp" >/dev/null 2>&1
"$TOOL" register --name "$name" --erp "$erp" || die "cannot list the scratch ERP"
cli signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" --database "$name" --company 1 \
  --remember >/dev/null || die "sign-in failed"
cli configure-agent --code 1 --data-folder "$home/datos" --slot 1:1:16:0 >/dev/null || die "configure-agent failed"
cli create-exchange >/dev/null || die "create-exchange failed"
[ -f "$exchange" ] || die "no exchange database"

# One run of the importer in a process group of its own, so that kill -9 takes it whole.
start_import() {
  setsid bash -c "'$CLI' --home '$home' import clients && '$CLI' --home '$home' import orders" \
    >"$home/run.out" 2>&1 &
  pid=$!
}
millis() { date +%s%3N; }
# Still working: the group leader exists and is not a zombie.
running() { [ -r "/proc/$1/stat" ] && ! grep -qE '^[0-9]+ \(.*\) Z' "/proc/$1/stat" 2>/dev/null; }

if [ "$MAX_DELAY_MS" -eq 0 ]; then
  # Measure an uninterrupted import of the same size: the kills then spread over all of it.
  "$TOOL" prepare --erp "localhost:$erp" --exchange "$exchange" --trial 0 --orders "$ORDERS" \
    --manifest "$home/manifest" || die "prepare failed"
  t0=$(millis); start_import; wait "$pid"; rc=$?; t1=$(millis)
  [ $rc -eq 0 ] || { cat "$home/run.out"; die "an uninterrupted import failed"; }
  "$TOOL" check --erp "localhost:$erp" --exchange "$exchange" --manifest "$home/manifest" || die "check failed"
  MAX_DELAY_MS=$((t1 - t0))
fi
echo "crash_import: $TRIALS trial(s) of $ORDERS orders, kills within ${MAX_DELAY_MS} ms of each start"

failures=0 kills=0 ended=0 runs_total=0
for trial in $(seq 1 "$TRIALS"); do
  "$TOOL" prepare --erp "localhost:$erp" --exchange "$exchange" --trial "$trial" --orders "$ORDERS" \
    --manifest "$home/manifest" || die "prepare failed"
  runs=0 trial_kills=0 done=0
  while [ $runs -lt 200 ]; do
    runs=$((runs + 1))
    start_import
    # the window widens with each kill, so that a slow machine still gets a run through
    window=$(( MAX_DELAY_MS * (10 + trial_kills) / 10 ))
    delay=$(( (RANDOM * 32768 + RANDOM) % (window + 1) ))
    sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
    killed=0
    if running "$pid" && kill -9 -- "-$pid" 2>/dev/null; then killed=1; fi
    wait "$pid" 2>/dev/null; rc=$?
    # what this start found in limbo, and ended
    grep -qE '^limbo: .* (confirmada|deshecha)' "$home/run.out" && ended=$((ended + 1))
    if [ $killed -eq 1 ]; then
      trial_kills=$((trial_kills + 1))
    elif [ $rc -eq 0 ]; then
      done=1; break
    fi
  done
  runs_total=$((runs_total + runs)); kills=$((kills + trial_kills))
  if [ $done -ne 1 ]; then
    echo "trial $trial: no clean run after $runs runs"; tail -20 "$home/run.out"; failures=$((failures + 1)); continue
  fi
  if out=$("$TOOL" check --erp "localhost:$erp" --exchange "$exchange" --manifest "$home/manifest"); then
    echo "trial $trial: $runs run(s), $trial_kills kill(s): ok"
  else
    echo "trial $trial: $runs run(s), $trial_kills kill(s):"; echo "$out"; failures=$((failures + 1))
  fi
done
echo "crash_import: $TRIALS trial(s), $kills kill(s), $runs_total run(s), $ended run(s) ended transactions" \
  "left in limbo, $failures failure(s)"
[ $failures -eq 0 ]
