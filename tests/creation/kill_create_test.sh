#!/usr/bin/env bash
# Kills create-exchange (kill -9) at a random moment of its work, then runs it again: every
# agent must end with a whole pair of exchange databases, and nothing may be left behind:
# no isql script, no half-built database, no private folder, and never the password in a
# file. CI runs a few trials; by hand, many:
#   tests/creation/kill_create_test.sh build/src/cli/vendalta5-cli 50
set -u
CLI=$1
TRIALS=${2:-3}
AGENTS="1 2"

home=$(mktemp -d)
secret=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config  # the key file of this run only
export TMPDIR=$home/tmp              # where the runs' private folders go
mkdir "$TMPDIR"
chmod 755 "$home"                    # the database server must reach the data folder
trap 'drop_all; rm -rf "$home" "$secret"' EXIT

pw=$(. /etc/firebird/3.0/SYSDBA.password; echo "${V5_SYSDBA_PASSWORD:-$ISC_PASSWORD}")
(umask 077; printf '%s\n' "$pw" > "$secret/pw")
isql() { ISC_USER=SYSDBA ISC_PASSWORD="$pw" isql-fb -q "$@"; }
fdb() { echo "$home/datos/$1/BDVendalta_PC.FDB"; }
sqlite() { echo "$home/datos/$1/BDVendalta.sqlite"; }

drop_all() {
  for a in $AGENTS; do
    [ -e "$(fdb "$a")" ] && (cd / && isql "localhost:$(fdb "$a")" <<<"DROP DATABASE;" >/dev/null 2>&1)
    rm -f "$(sqlite "$a")"
  done
}

die() { echo "FAIL: $*"; exit 1; }

"$CLI" --home "$home" signin --server "localHost (Mi PC)" --drive C --password-file "$secret/pw" \
  --database 'Distribuciones Peñalara' --remember >/dev/null || die "sign-in"
for a in $AGENTS; do
  "$CLI" --home "$home" configure-agent --code "$a" --data-folder "$home/datos" --slot 1:1:16 >/dev/null ||
    die "configure-agent $a"
done

# configure-agent made the databases: gone again, so that the run measured builds them.
drop_all
# How long a whole run takes here: the kills fall anywhere within it.
start=$(date +%s%N)
"$CLI" --home "$home" create-exchange >/dev/null 2>&1 || die "a first, undisturbed run"
span_ms=$(( ($(date +%s%N) - start) / 1000000 ))
drop_all

whole_pair() {  # agent -> "" when whole, else what is wrong
  local a=$1 n
  n=$(isql "localhost:$(fdb "$a")" <<<"SELECT 'T=' || COUNT(*) FROM RDB\$RELATIONS WHERE RDB\$SYSTEM_FLAG = 0;
SELECT 'G=' || COUNT(*) FROM RDB\$TRIGGERS WHERE RDB\$SYSTEM_FLAG = 0;
SELECT 'P=' || COUNT(*) FROM RDB\$PROCEDURES;" 2>&1 | grep -o '[TGP]=[0-9]*' | tr '\n' ' ')
  [ "$n" = "T=26 G=21 P=2 " ] || echo "agent $a Firebird: $n"  # the tablets' 25 tables and the server's own
  if command -v sqlite3 >/dev/null; then
    n=$(sqlite3 "$(sqlite "$a")" "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence';
SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL;" 2>&1 | tr '\n' ' ')
    [ "$n" = "25 18 " ] || echo "agent $a SQLite: $n"
  fi
  [ "$(stat -c %a "$(sqlite "$a")" 2>/dev/null)" = 660 ] || echo "agent $a SQLite not 0660"
}

failures=0 during_isql=0 left_temp=0 left_private=0 left_half_pair=0
for trial in $(seq 1 "$TRIALS"); do
  delay_ms=$(( (RANDOM * 32768 + RANDOM) % (span_ms + 1) ))
  start=$(date +%s%N)
  "$CLI" --home "$home" create-exchange >/dev/null 2>&1 &
  pid=$!
  disown "$pid"  # no "Killed" notice from the shell
  if [ $((trial % 3)) -eq 2 ]; then
    # Every third kill (the 2nd, the 5th...) aims at isql's run, while its script exists.
    while kill -0 "$pid" 2>/dev/null && ! pgrep -P "$pid" >/dev/null; do sleep 0.005; done
  else
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  fi
  pgrep -P "$pid" >/dev/null && during_isql=$((during_isql + 1))
  kill -9 "$pid" 2>/dev/null
  delay_ms=$(( ($(date +%s%N) - start) / 1000000 ))
  while kill -0 "$pid" 2>/dev/null; do sleep 0.01; done

  problems=""
  # What the kill left, before any rerun.
  ls "$home"/datos/*/*.tmp >/dev/null 2>&1 && left_temp=$((left_temp + 1))
  ls -d "$TMPDIR"/vendalta5-* >/dev/null 2>&1 && left_private=$((left_private + 1))
  for a in $AGENTS; do
    [ -e "$(fdb "$a")" ] && [ ! -e "$(sqlite "$a")" ] && left_half_pair=$((left_half_pair + 1))
  done
  grep -rlaF -- "$pw" "$home" >/dev/null 2>&1 && problems+=" the password is in a file after the kill;"

  out=$("$CLI" --home "$home" create-exchange 2>&1) || problems+=" the rerun failed: $(echo "$out" | tr '\n' ' ');"
  for a in $AGENTS; do problems+=$(whole_pair "$a"); done
  ls -A "$TMPDIR" | grep -q . && problems+=" a private folder is left;"
  ls "$home"/datos/*/ | grep -Eq '\.tmp$|\.sql$' && problems+=" a temporary file or script is left;"
  again=$("$CLI" --home "$home" create-exchange 2>&1)
  [ "$(grep -c ': ya existe ' <<<"$again")" -eq $(( $(wc -w <<<"$AGENTS") * 2 )) ] ||
    problems+=" a third run does not find every database whole: $(echo "$again" | tr '\n' ' ');"
  grep -rlaF -- "$pw" "$home" >/dev/null 2>&1 && problems+=" the password is in a file;"

  if [ -n "$problems" ]; then
    failures=$((failures + 1))
    echo "trial $trial (kill after ${delay_ms} ms):$problems"
  fi
  drop_all
done

echo "$TRIALS trials, kills within ${span_ms} ms of a whole run (every third aimed at isql);" \
  "$during_isql kills while isql ran;" \
  "left before the rerun: half-built databases $left_temp, private folders $left_private," \
  "Firebird file without its copy $left_half_pair; failures $failures"
[ "$failures" -eq 0 ]
