#!/usr/bin/env bash
# Crash injection: a stand-in tablet stages many clients (every two of them sharing one
# code) and "iges import clients" runs and is killed with -9 at random moments, restarted,
# and so on until a run ends cleanly. Then every staged client is in the ERP exactly once,
# none is lost, none is left staged, and no code of the company group is given twice.
#
#   crash_import.sh CLI STANDIN ERP_GENERATE [TRIALS [CLIENTS [MAX_DELAY_MS]]]
#
# Works on a scratch ERP of its own (demo data), listed in the administration database for
# the run only. CI runs a few trials; run 200 by hand.
set -u
export LC_ALL=C.UTF-8
CLI=$(realpath "$1")
STANDIN=$(realpath "$2")
GENERATE=$(realpath "$3")
TRIALS=${4:-3}
CLIENTS=${5:-200}
MAX_DELAY_MS=${6:-0}  # 0: the length of an uninterrupted run, measured first
HERE=$(cd "$(dirname "$0")/../.." && pwd)
SCRIPT=crash_import COUNT=$CLIENTS WHAT=clients IMPORT_KIND=clients
. "$(dirname "$0")/crash_common.sh"

# The trial's clients staged by the stand-in as tablet 1: "Caida T<trial> <i>", codes shared in twos.
stage() {
  local trial=$1 i
  {
    for i in $(seq 1 "$CLIENTS"); do
      printf "INSERT INTO IG_CLIENTES (CODIGO, NOMBRE, LOCALIDAD, TARIFA, FORMAPAGO, NUMERO_TABLET) VALUES ('K%d', 'Caida T%d %d', 'Segovia', 2, 2, 1);\n" \
        $(((i + 1) / 2)) "$trial" "$i"
    done
    echo "COMMIT;"
  } > "$home/fixtures/tableta-1.sql"
  IGESPC_CONF=$home/iGesPC.conf "$STANDIN" /SYNCI /INC=1 /NBI || die "the stand-in did not stage trial $trial"
}
# Every client of the trial in the ERP once, nothing left staged, no code given twice.
check() {
  local trial=$1 got
  got=$(sql "localhost:$erp" <<<"SELECT COUNT(*) FROM IG_CLIENTES;
SELECT COUNT(*) FROM CLIENTES WHERE NOMBRE STARTING WITH 'Caida T$trial ';
SELECT COUNT(DISTINCT NOMBRE) FROM CLIENTES WHERE NOMBRE STARTING WITH 'Caida T$trial ';
SELECT COUNT(*) FROM (SELECT CODIGO FROM CLIENTES WHERE GRUPOEMPRESAS = 1 GROUP BY CODIGO HAVING COUNT(*) > 1);" |
    tr '\n' ' ')
  [ "$got" = "0 $CLIENTS $CLIENTS 0 " ] && return 0
  echo "  staged left, imported, distinct, codes given twice: $got(expected 0 $CLIENTS $CLIENTS 0)"
  return 1
}

run_trials
