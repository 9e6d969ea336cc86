#!/usr/bin/env bash
# Crash injection: a stand-in tablet stages many sales notes (orders and delivery notes to
# invoice at once, three lines each) and "iges import notes" runs and is killed with -9 at
# random moments, restarted, and so on until a run ends cleanly. Then every staged note is
# in the ERP exactly once with all its lines, none is left staged, and every "F" note is
# invoiced exactly once.
#
#   crash_notes.sh CLI STANDIN ERP_GENERATE [TRIALS [NOTES [MAX_DELAY_MS]]]
#
# Works on a scratch ERP of its own (demo data). CI runs a few trials; run 200 by hand.
set -u
export LC_ALL=C.UTF-8
CLI=$(realpath "$1")
STANDIN=$(realpath "$2")
GENERATE=$(realpath "$3")
TRIALS=${4:-3}
NOTES=${5:-60}
MAX_DELAY_MS=${6:-0}  # 0: the length of an uninterrupted run, measured first
HERE=$(cd "$(dirname "$0")/../.." && pwd)
SCRIPT=crash_notes COUNT=$NOTES WHAT=notes IMPORT_KIND=notes
. "$(dirname "$0")/crash_common.sh"

# The trial's notes staged by the stand-in as tablet 1, "Caida T<trial> <i>" in their notes:
# odd ones orders of series T, even ones "F" notes of series A numbered from (trial + 1) * 100000
# (free in the invoice series, so that each is invoiced).
stage() {
  local trial=$1 i id tipo serie l
  {
    for i in $(seq 1 "$NOTES"); do
      id=$(((trial + 1) * 100000 + i))
      if [ $((i % 2)) -eq 1 ]; then tipo=P serie=T; else tipo=F serie=A; fi
      printf "INSERT INTO IG_CABECERAS (IDPEDIDOSVENTA, IG_TIPO, NUMERO, SERIEDOCUMENTO, CLIENTE, FORMAPAGO, ALMACEN, AGENTEVENTA, FECHAPEDIDO, RUTA, NOTASPEDIDO, NUMERO_TABLET) VALUES (%d, '%s', %d, '%s', (SELECT CAST(IDCLIENTES AS VARCHAR(7)) FROM CLIENTES WHERE CODIGO = '10001'), '1', '1', '1', '2024-06-17', 0, 'Caida T%d %d', 1);\n" \
        "$id" "$tipo" "$id" "$serie" "$trial" "$i"
      for l in 1 2 3; do
        printf "INSERT INTO IG_LINEAS (IDLINEASPEDIDOVENTA, PEDIDOVENTA, NUMEROLINEA, TIPOLINEA, ARTICULO, IVA, CANTIDADPEDIDASTOCK1, CANTIDADCAJAS, PRECIO, NUMERO_TABLET) VALUES (%d, %d, %d, 'N', '01000%d', 1, 24, 1, 20, 1);\n" \
          $((id * 10 + l)) "$id" "$l" "$l"
      done
    done
    echo "COMMIT;"
  } > "$home/fixtures/tableta-1.sql"
  IGESPC_CONF=$home/iGesPC.conf "$STANDIN" /SYNCI /INC=1 /NBI || die "the stand-in did not stage trial $trial"
}
# Every note of the trial in the ERP once with its three lines (a delivery note may gain
# promotion lines), nothing left staged, every "F" note invoiced once with its own number.
check() {
  local trial=$1 got half=$((NOTES / 2))
  got=$(sql "localhost:$erp" <<<"SELECT COUNT(*) FROM IG_CABECERAS;
SELECT COUNT(*) FROM IG_LINEAS;
SELECT COUNT(*) + COUNT(DISTINCT NOTASPEDIDO) FROM PEDIDOSVENTA WHERE NOTASPEDIDO STARTING WITH 'Caida T$trial ';
SELECT COUNT(*) + COUNT(DISTINCT NOTASALBARAN) FROM ALBARANESVENTA WHERE NOTASALBARAN STARTING WITH 'Caida T$trial ';
SELECT COUNT(*) FROM PEDIDOSVENTA P WHERE NOTASPEDIDO STARTING WITH 'Caida T$trial '
  AND (SELECT COUNT(*) FROM LINEASPEDIDOVENTA L WHERE L.PEDIDOVENTA = P.IDPEDIDOSVENTA AND L.PRECIO = 20) <> 3;
SELECT COUNT(*) FROM ALBARANESVENTA A WHERE NOTASALBARAN STARTING WITH 'Caida T$trial '
  AND ((SELECT COUNT(*) FROM LINEASALBARANVENTA L WHERE L.ALBARANVENTA = A.IDALBARANESVENTA AND L.PRECIO = 20) <> 3
       OR A.FACTURAVENTA IS NULL);
SELECT COUNT(*) FROM FACTURASVENTA WHERE NUMERO BETWEEN $(((trial + 1) * 100000)) AND $(((trial + 1) * 100000 + NOTES));" |
    tr '\n' ' ')
  local want="0 0 $((2 * (NOTES - half))) $((2 * half)) 0 0 $half "
  [ "$got" = "$want" ] && return 0
  echo "  staged headers, lines, orders+distinct, delivery notes+distinct, incomplete orders, incomplete or"
  echo "  uninvoiced delivery notes, invoices: $got(expected $want)"
  return 1
}

run_trials
