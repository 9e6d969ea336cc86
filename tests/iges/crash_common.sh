# What the kill -9 scripts over the iges imports share (sourced, not run): a scratch ERP
# of demo data listed in the administration database for the run only, a signed-in CLI
# home, the stand-in PC program's settings; then the trials: stage (the script's
# stage TRIAL), run "iges import $IMPORT_KIND" and kill it at random moments until a run
# ends cleanly, and check (the script's check TRIAL).
#
# The script sets CLI, STANDIN, GENERATE, TRIALS, COUNT (rows staged per trial), WHAT (their
# name), MAX_DELAY_MS, IMPORT_KIND, SCRIPT (its name for messages) and HERE (the worktree).
die() { echo "$SCRIPT: $*"; exit 1; }
command -v isql-fb >/dev/null || die "isql-fb is needed (firebird3.0-utils)"
pw=$(. /etc/firebird/3.0/SYSDBA.password 2>/dev/null; echo "${V5_SYSDBA_PASSWORD:-${ISC_PASSWORD:-}}")
[ -n "$pw" ] || die "no SYSDBA password"
export ISC_USER=SYSDBA ISC_PASSWORD=$pw

home=$(mktemp -d)
chmod 755 "$home"  # the database server (its own user) creates files below
export XDG_CONFIG_HOME=$home/config
(umask 077; printf '%s\n' "$pw" > "$home/pw")
mkdir -p "$home/erp" "$home/fixtures"
chmod 777 "$home/erp"
erp=$home/erp/PENALARA.GDB
name="Pruebas caida iGes $$"
admin='localhost:C:\Kelmora5SQL\Administrador\ADMINISTRACIONK5.GDB'

# One SQL script through the server; rows come out one per line.
sql() {
  local db=$1 f
  f=$(mktemp "$home/q.XXXXXX")
  { echo "SET HEADING OFF;"; cat; } > "$f"
  (cd / && isql-fb -q -b "$db" -i "$f") | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]\+$//' -e '/^$/d'
  rm -f "$f"
}
unlist() {
  sql "$admin" <<<"DELETE FROM USUARIOSACCESO WHERE BASEDEDATOS IN (SELECT IDBASESDEDATOS FROM BASESDEDATOS WHERE $1);
DELETE FROM BASESDEDATOS WHERE $1; COMMIT;" >/dev/null 2>&1
}
cleanup() {
  unlist "NOMBRE = '$name'"
  [ -e "$erp" ] && (cd / && isql-fb -q "localhost:$erp" <<<"DROP DATABASE;" >/dev/null 2>&1)
  rm -rf "$home"
}
trap cleanup EXIT
cli() { "$CLI" --home "$home" "$@"; }

"$GENERATE" --database "localhost:$erp" --size demo \
  --create "$HERE/tools/erp/erp-schema.sql" --create "$HERE/tools/erp/erp-procedures.sql" >/dev/null ||
  die "cannot build the scratch ERP"
gfix -write async "localhost:$erp" >/dev/null 2>&1
# Listings an interrupted earlier run left behind, then this run's.
sql "$admin" <<<"SELECT RUTA FROM BASESDEDATOS WHERE NOMBRE STARTING WITH 'Pruebas caida iGes ';" |
  while read -r path; do [ -e "$path" ] || unlist "RUTA = '${path//\'/\'\'}'"; done
sql "$admin" <<<"INSERT INTO BASESDEDATOS (NOMBRE, RUTA) VALUES ('$name', '$erp');
INSERT INTO USUARIOSACCESO (BASEDEDATOS, USUARIO, NIVELACCESO)
  SELECT B.IDBASESDEDATOS, U.IDUSUARIOS, 9 FROM BASESDEDATOS B, USUARIOS U WHERE B.NOMBRE = '$name' AND U.NOMBRE = 'SYSDBA';
COMMIT;" >/dev/null || die "cannot list the scratch ERP in the administration database"
cli signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" --database "$name" --company 1 \
  --remember >/dev/null || die "sign-in failed"
printf 'erp=localhost:%s\nfixtures=%s\n' "$erp" "$home/fixtures" > "$home/iGesPC.conf"

run_trials() {
  start_import() {
    setsid "$CLI" --home "$home" iges import "$IMPORT_KIND" >"$home/run.out" 2>&1 &
    pid=$!
  }
  millis() { date +%s%3N; }
  running() { [ -r "/proc/$1/stat" ] && ! grep -qE '^[0-9]+ \(.*\) Z' "/proc/$1/stat" 2>/dev/null; }

  if [ "$MAX_DELAY_MS" -eq 0 ]; then
    # Measure an uninterrupted import of the same size: the kills then spread over all of it.
    stage 0
    t0=$(millis); start_import; wait "$pid"; rc=$?; t1=$(millis)
    [ $rc -eq 0 ] || { cat "$home/run.out"; die "an uninterrupted import failed"; }
    check 0 || die "an uninterrupted import left the ERP wrong"
    MAX_DELAY_MS=$((t1 - t0))
  fi
  echo "$SCRIPT: $TRIALS trial(s) of $COUNT staged $WHAT, kills within ${MAX_DELAY_MS} ms of each start"

  failures=0 kills=0 runs_total=0
  for trial in $(seq 1 "$TRIALS"); do
    stage "$trial"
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
    if out=$(check "$trial"); then
      echo "trial $trial: $runs run(s), $trial_kills kill(s): ok"
    else
      echo "trial $trial: $runs run(s), $trial_kills kill(s):"; echo "$out"; failures=$((failures + 1))
    fi
  done
  echo "$SCRIPT: $TRIALS trial(s), $kills kill(s), $runs_total run(s), $failures failure(s)"
  [ $failures -eq 0 ]
}
