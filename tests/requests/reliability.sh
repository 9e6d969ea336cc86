#!/usr/bin/env bash
# The request service under a steady load of tablets, with one agent's database shut down
# for a while: `vendalta5-cli serve` runs against AGENTS agents while tablets (the tablet
# simulator) leave requests, orders and new clients on random agents for SECONDS seconds.
# One third into the run one agent's database is shut down (`gfix -shut full -force 0`:
# the service's attachment dies and new ones are refused) until another agent's request
# has been answered meanwhile, then brought back online. Afterwards:
#   - every request written is answered (ACTUALIZADO_SN = 1; order requests also received),
#   - every order is in the ERP exactly once with all its lines, none is left on a tablet,
#   - every new client is in the ERP exactly once and its order is booked to it,
#   - no transaction is left in limbo, the service stopped cleanly on SIGTERM,
#   - the status file shows a poll of every agent after the outage and the agent's error,
#   - the service's resident memory did not grow over the second half of the run.
#
#   reliability.sh [AGENTS [SECONDS [WORKERS]]]   (default 4 agents, 45 s, 1 worker; by hand: 20 600 2)
#
# With $V5_REL_IGES_TABLETS=N (default 0) the service runs the iGes cycle after each poll
# too: N stand-in iGes tablets (tools/igespc, linked as the run's PC program) stage a fresh
# agenda note and a fresh order at every synchronisation, and each must reach the ERP
# exactly once, none left staged.
#
# Programs: $V5_CLI, $V5_TABLET_SIM, $V5_ERP_GENERATE, $V5_IGESPC_STANDIN, else the ones of
# ${V5_BUILD_DIR:-build}. Works on a scratch ERP (demo data with AGENTS extra agents) listed in the administration
# database for the run only, and a program folder of its own under $TMPDIR.
# $V5_REL_POLL_SECONDS (default 1) is the poll interval; $V5_REL_PAUSE (default 0.1) the
# tablets' pause between two actions; $V5_REL_KEEP=1 keeps the folder and databases.
AGENTS=${1:-4}
DURATION=${2:-45}
WORKERS=${3:-1}  # serve --workers
POLL_SECONDS=${V5_REL_POLL_SECONDS:-1}
PAUSE=${V5_REL_PAUSE:-0.1}
RSS_BOUND_KB=20480  # growth over the second half beyond both 20 MB and 20 % fails
RSS_BOUND_PCT=20

[[ $AGENTS =~ ^[0-9]+$ && $AGENTS -ge 2 && $AGENTS -le 99 ]] || { echo "usage: $0 [AGENTS 2-99 [SECONDS]]"; exit 2; }
[[ $DURATION =~ ^[0-9]+$ && $DURATION -ge 20 ]] || { echo "usage: $0 [AGENTS [SECONDS >= 20]]"; exit 2; }
IGES_TABLETS=${V5_REL_IGES_TABLETS:-0}
[[ $IGES_TABLETS =~ ^[0-9]+$ && $IGES_TABLETS -le 98 ]] || { echo "V5_REL_IGES_TABLETS: 0 to 98"; exit 2; }
[[ $WORKERS =~ ^[0-9]+$ && $WORKERS -ge 1 ]] || { echo "usage: $0 [AGENTS [SECONDS [WORKERS >= 1]]]"; exit 2; }
TAG=reliability LISTING="Pruebas fiabilidad"
. "$(dirname "$0")/scratch_service.sh"
serve_pid= sampler_pid= down_db=
iges_mark="FiabIges$$"  # what the stand-in marks its rows with (matches nothing without it)
if [ "$IGES_TABLETS" -gt 0 ]; then
  STANDIN=$(realpath "${V5_IGESPC_STANDIN:-$BUILD/tools/igespc/igespc-standin}")
  [ -x "$STANDIN" ] || die "$STANDIN is not built"
  mkdir -p "$home/igespc/tabletas"
  ln -s "$STANDIN" "$home/igespc/iGesPC"
  IGES_PROGRAM=$home/igespc/iGesPC
  printf '%s\n' "erp=localhost:$erp" "fixtures=$home/igespc/tabletas" \
    "fresh-template=$HERE/tools/igespc/fixtures/fresh.sql" fresh=1 exit=0 "exit.$((IGES_TABLETS + 1))=1" \
    "mark=$iges_mark" "staged=$home/iges_staged" >"$home/igespc/iGesPC.conf"
  : >"$home/iges_staged"
  # A cycle follows each poll and switches listening on again too.
  polls() { echo $(( $(grep -c 'Escucha ACTIVADA' "$home/serve.err") / 2 )); }
fi

cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null
  scratch_cleanup
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------- set-up
note "$AGENTS agents, $IGES_TABLETS iGes tablet(s), $DURATION s, a poll every $POLL_SECONDS s, $WORKERS worker(s); program folder $home"
scratch_setup "$AGENTS" "$POLL_SECONDS"

# ---------------------------------------------------------------- the run
serve_start
t0=$(date +%s)
( while kill -0 "$serve_pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$serve_pid/status" 2>/dev/null)
    [ -n "$rss" ] && echo "$(($(date +%s) - t0)) $rss"
    sleep 2
  done ) >"$home/rss" &
sampler_pid=$!

record=$home/record  # what the tablets wrote: one line per request, order and client
: >"$record"
failures=()
declare -A seq_of
writes=0 refused=0 receives=0

# One tablet action on agent index $1 (0-based); the request id and what was written go to the record.
act() {
  local i=$1 code=${codes[$1]} db out rc n line lines k roll
  db=$(agent_db "$code")
  seq_of[$code]=$(( ${seq_of[$code]:-0} + 1 ))
  n=${seq_of[$code]}
  roll=$((RANDOM % 100))
  order_lines() {
    lines=()
    for k in $(seq 1 $((1 + RANDOM % 4))); do
      lines+=(--line "${articles[$((RANDOM % ${#articles[@]}))]}:$((1 + RANDOM % 9)):$((1 + RANDOM % 20)).$((RANDOM % 100))")
    done
  }
  local number=$((7000000 + (i + 1) * 100000 + n))
  if [ $roll -lt 25 ]; then
    order_lines
    out=$("$SIM" order --db "$db" --password-file "$home/pw" --client "${clients[$((RANDOM % ${#clients[@]}))]}" \
      "${lines[@]}" --number "$number" 2>>"$home/sim.err"); rc=$?
    [ $rc -eq 0 ] && echo "order $code $number $(( ${#lines[@]} / 2 )) ${out##*IDPETICIONES=} -" >>"$record"
  elif [ $roll -lt 37 ]; then
    local cname="Fiab_$$_${code}_$n" ccode="N$(( (i + 1) * 10000 + n ))"
    if [ $roll -lt 33 ]; then
      order_lines
      local clines=()
      for ((k = 1; k < ${#lines[@]}; k += 2)); do clines+=(--order-line "${lines[$k]}"); done
      out=$("$SIM" client --db "$db" --password-file "$home/pw" --code "$ccode" --name "$cname" \
        --field FORMAPAGO_ID=1 --field REGIMENIVA_ID=1 "${clines[@]}" --order-number "$number" 2>>"$home/sim.err"); rc=$?
      if [ $rc -eq 0 ]; then
        line=$(head -1 <<<"$out")
        echo "client $code $cname ${line##*IDPETICIONES=}" >>"$record"
        line=$(tail -1 <<<"$out")
        echo "order $code $number $(( ${#clines[@]} / 2 )) ${line##*IDPETICIONES=} $cname" >>"$record"
      fi
    else
      out=$("$SIM" client --db "$db" --password-file "$home/pw" --code "$ccode" --name "$cname" \
        --field FORMAPAGO_ID=1 --field REGIMENIVA_ID=1 2>>"$home/sim.err"); rc=$?
      [ $rc -eq 0 ] && echo "client $code $cname ${out##*IDPETICIONES=}" >>"$record"
    fi
  elif [ $roll -lt 80 ]; then
    local args
    if [ $roll -lt 51 ]; then args=(--type E --class AR --code "${articles[$((RANDOM % ${#articles[@]}))]}")
    elif [ $roll -lt 54 ]; then  # one client with its last delivery notes
      args=(--type E --class CL --code "${clients[$((RANDOM % ${#clients[@]}))]}" --day $((1 + RANDOM % 5)))
    elif [ $roll -lt 62 ]; then args=(--type E --class MA)
    elif [ $roll -lt 67 ]; then args=(--type E --class AR)
    elif [ $roll -lt 70 ]; then args=(--type E --class CL --day $((1 + RANDOM % 8)))
    elif [ $roll -lt 76 ]; then args=(--type R --class PE)
    else args=(--type R --class CL); fi
    out=$("$SIM" request --db "$db" --password-file "$home/pw" "${args[@]}" 2>>"$home/sim.err"); rc=$?
    local scope=whole
    [ "${args[4]:-}" = --code ] && scope=one
    [ $rc -eq 0 ] && echo "request $code $out ${args[1]} ${args[3]} $scope" >>"$record"
  else
    "$SIM" receive --db "$db" --password-file "$home/pw" >/dev/null 2>>"$home/sim.err"; rc=$?
    [ $rc -eq 0 ] && receives=$((receives + 1))
  fi
  writes=$((writes + 1))
  if [ $rc -ne 0 ]; then
    refused=$((refused + 1))
    echo "  ($(($(date +%s) - t0)) s, agent $code) the tablet's write failed: $(tail -1 "$home/sim.err")" >>"$home/refused"
  fi
}

down=$(( AGENTS - 1 ))  # the agent whose database goes down: the last one
down_code=${codes[$down]}
down_from=$(( DURATION / 3 )) down_min=$(( DURATION / 6 > 5 ? DURATION / 6 : 5 ))
down_cap=$(( DURATION > 120 ? DURATION : 120 ))  # no poll reached the others in all that time: stuck
phase=before probe_id= probe_db= down_at= up_at= polls_down=0 polls_at_up=0 pending_at_up=
while :; do
  now=$(( $(date +%s) - t0 ))
  # The run ends once the service has polled twice since the agent came back.
  if [ $now -ge "$DURATION" ] && [ "$phase" != down ]; then
    [ "$phase" = before ] && { failures+=("the run ended before the outage"); break; }
    [ "$(polls)" -ge $((polls_at_up + 2)) ] && break
    [ $((now - up_at)) -ge $down_cap ] && { failures+=("no poll in the $((now - up_at)) s after $down_code came back"); break; }
  fi
  kill -0 "$serve_pid" 2>/dev/null || { failures+=("serve ended during the run"); break; }
  if [ "$phase" = before ] && [ $now -ge $down_from ]; then
    # Requests on the agent just before its database goes, held back from the service (as
    # a busy machine would) so that they wait for its return.
    down_db=$(agent_db "$down_code")
    kill -STOP "$serve_pid"
    for args in "E AR ${articles[0]}" "E MA D$$"; do
      read -r t k code <<<"$args"
      id=$("$SIM" request --db "$down_db" --password-file "$home/pw" --type "$t" --class "$k" --code "$code" 2>>"$home/sim.err") &&
        echo "request $down_code $id $t $k one" >>"$record"
    done
    gfix -shut full -force 0 "localhost:$down_db" || { kill -CONT "$serve_pid"; die "cannot shut $down_db down"; }
    kill -CONT "$serve_pid"
    down_at=$now polls_at_down=$(polls) phase=down
    # A request of another agent that must be answered while this one is down.
    probe_db=$(agent_db "${codes[0]}")
    probe_id=$("$SIM" request --db "$probe_db" --password-file "$home/pw" --type E --class MA --code "P$$" 2>>"$home/sim.err")
    echo "request ${codes[0]} $probe_id E MA one" >>"$record"
    note "$down_code shut down at $now s"
  elif [ "$phase" = down ] && [ $((now - down_at)) -ge $down_min ]; then
    answered=$(sql "$probe_db" <<<"SELECT ACTUALIZADO_SN FROM PETICIONES WHERE IDPETICIONES = ${probe_id:-0};" | tr -d ' ')
    if [ "$answered" = 1 ] || [ $((now - down_at)) -ge $down_cap ]; then
      [ "$answered" = 1 ] || failures+=("no other agent was answered in the $((now - down_at)) s that $down_code was down")
      polls_down=$(( $(polls) - polls_at_down ))
      gfix -online normal "localhost:$down_db" || die "cannot bring $down_db back online"
      pending_at_up=$(sql "$down_db" <<<"SELECT COUNT(*) FROM PETICIONES WHERE ACTUALIZADO_SN = 0 AND IDPETICIONES > 0;" | tr -d ' ')
      down_db= up_at=$now polls_at_up=$(polls) phase=after
      [ "$polls_down" -gt 0 ] || failures+=("the service did not poll while $down_code was down")
      note "$down_code back online at $now s ($pending_at_up request(s) waiting)"
    fi
  fi
  i=$((RANDOM % AGENTS))
  [ "$phase" = down ] && [ "$i" -eq "$down" ] && i=$(( (i + 1) % AGENTS ))
  act "$i"
  sleep "$PAUSE"
done
t_end=$(( $(date +%s) - t0 ))
status_before_stop=$(cat "$home/Vendalta5_Estado.txt" 2>/dev/null)

# ---------------------------------------------------------------- stop and drain
stop_ms=$(ms)
kill -TERM "$serve_pid" 2>/dev/null
for _ in $(seq 1 600); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$serve_pid" 2>/dev/null; then
  failures+=("serve did not stop within 120 s of SIGTERM")
  kill -KILL "$serve_pid"
fi
wait "$serve_pid"; serve_rc=$?
stop_ms=$(( $(ms) - stop_ms ))
serve_pid=
kill "$sampler_pid" 2>/dev/null; wait "$sampler_pid" 2>/dev/null; sampler_pid=
[ $serve_rc -eq 0 ] || failures+=("serve exited $serve_rc on SIGTERM")
grep -q "parado" "$home/serve.out" || failures+=("serve did not say it stopped")
[ "$(grep -o 'Escucha [A-Z]*' "$home/serve.err" | tail -1)" = "Escucha ACTIVADA" ] ||
  failures+=("the service was not listening when it stopped")
total_polls=$(polls)
cp "$home/Vendalta5_Estado.txt" "$home/estado.run" 2>/dev/null
cp "$home/Vendalta5_Servidor_LOG.txt" "$home/log.run" 2>/dev/null || : >"$home/log.run"

# A tablet is never turned away from a database that is up.
[ "$refused" -eq 0 ] || failures+=("$refused tablet write(s) failed (listed above the failures)")
# Transactions in limbo before anything ends them: a unit cut in two by the outage must not
# keep blocking the agent (and its tablet) once the database is back.
limbo=0
for db in "$erp" "$home"/datos/*/BDVendalta_PC.FDB; do
  n=$(gfix -list "localhost:$db" 2>&1 | grep -c 'is in limbo')
  [ "$n" -gt 0 ] && { limbo=$((limbo + n)); failures+=("$n transaction(s) in limbo in $db when serve stopped"); }
done
# What the last seconds left waits for a poll or two more: an order request read before the
# request of its new client is answered at the next poll.
pending_now() {
  local c n total=0
  for c in "${codes[@]}"; do
    n=$(sql "$(agent_db "$c")" <<<"SELECT COUNT(*) FROM PETICIONES WHERE ACTUALIZADO_SN = 0 AND IDPETICIONES > 0;" | tr -d ' ')
    total=$((total + n))
  done
  echo $total
}
# A backlog takes as many polls as it needs while each one answers something.
left_before_drain=$(pending_now) drain_polls=0 left=$left_before_drain before=
while [ "$left" -gt 0 ] && [ "$left" != "$before" ] && [ $drain_polls -lt 20 ]; do
  cli serve --once >>"$home/drain.out" 2>&1 || failures+=("serve --once exited non-zero")
  drain_polls=$((drain_polls + 1)) before=$left left=$(pending_now)
done
if [ "$IGES_TABLETS" -gt 0 ]; then
  # A PC program's run that serve left going stages after it stopped: once it has ended,
  # one cycle by hand takes in what it staged.
  for _ in $(seq 1 150); do pgrep -f "$home/igespc/iGesPC" >/dev/null || break; sleep 0.2; done
  cli iges cycle >"$home/iges_cycle.out" 2>&1 || failures+=("iges cycle after the run: $(tail -1 "$home/iges_cycle.out")")
fi

# ---------------------------------------------------------------- checks
# Requests: every one written is answered; the order requests are received too.
requests_written=$(awk '{print $2, $(($1 == "request") ? 3 : ($1 == "order") ? 5 : 4)}' "$record" | sort -u | wc -l)
never=0 unreceived=0
for c in "${codes[@]}"; do
  sql "$(agent_db "$c")" <<<"SELECT IDPETICIONES, ACTUALIZADO_SN, RECIBIDO_SN, TIPO_PETICION, CLASE_PETICION FROM PETICIONES;" \
    | awk -v c="$c" '{print c, $0}' >>"$home/peticiones"
done
while read -r agent id; do
  row=$(awk -v a="$agent" -v i="$id" '$1 == a && $2 == i' "$home/peticiones")
  if [ -z "$row" ]; then failures+=("request $id of $agent is gone"); continue; fi
  read -r _ _ upd rec tipo clase <<<"$row"
  [ "$upd" = 1 ] || { never=$((never + 1)); failures+=("request $id ($tipo $clase) of $agent was never answered"); }
  [ "$tipo $clase" = "R PE" ] && [ "$rec" != 1 ] && { unreceived=$((unreceived + 1)); failures+=("order request $id of $agent answered but not received"); }
done < <(awk '{print $2, $(($1 == "request") ? 3 : ($1 == "order") ? 5 : 4)}' "$record" | sort -u)
others=$(awk '$3 == 0' "$home/peticiones" | wc -l)
[ "$others" -eq 0 ] || failures+=("$others request(s) pending that the run did not write")

# Orders: each once in the ERP with all its lines, for the right client; none left on a tablet.
sql "$erp" <<<"SELECT P.REFERENCIAPEDIDO, COUNT(DISTINCT P.IDPEDIDOSVENTA), COUNT(L.IDLINEASPEDIDOVENTA), MIN(C.NOMBRE)
  FROM PEDIDOSVENTA P LEFT JOIN LINEASPEDIDOVENTA L ON L.PEDIDOVENTA = P.IDPEDIDOSVENTA AND L.LINEAORIGEN IS NULL
  LEFT JOIN CLIENTES C ON C.IDCLIENTES = P.CLIENTE
  WHERE P.IDPEDIDOSVENTA > $since_order AND (P.NOTASPEDIDO IS NULL OR P.NOTASPEDIDO NOT STARTING WITH '$iges_mark-')
  GROUP BY P.REFERENCIAPEDIDO;" >"$home/erp_orders"
orders_written=$(grep -c '^order ' "$record")
orders_booked=0
while read -r _ agent number nlines _ cname; do
  row=$(awk -v n="$number" '$1 == n' "$home/erp_orders")
  if [ -z "$row" ]; then failures+=("order $number of $agent is not in the ERP"); continue; fi
  read -r _ copies booked owner <<<"$row"
  if [ "$copies" != 1 ]; then failures+=("order $number of $agent is $copies times in the ERP"); continue; fi
  # Lines are counted per copy above; one copy here.
  [ "$booked" = "$nlines" ] || failures+=("order $number of $agent has $booked of $nlines lines in the ERP")
  [ "$cname" = - ] || [ "$owner" = "$cname" ] || failures+=("order $number of $agent is booked to '$owner', not $cname")
  orders_booked=$((orders_booked + 1))
done < <(grep '^order ' "$record")
strays=$(awk 'NR == FNR { w[$3] = 1; next } !($1 in w) && $1 >= 7000000' <(grep '^order ' "$record") "$home/erp_orders" | wc -l)
[ "$strays" -eq 0 ] || failures+=("$strays order(s) in the ERP that no tablet wrote")
left_orders=0 left_clients=0
for c in "${codes[@]}"; do
  read -r o n < <(sql "$(agent_db "$c")" <<<"SELECT (SELECT COUNT(*) FROM PEDIDOSVENTA), (SELECT COUNT(*) FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 1) FROM RDB\$DATABASE;")
  left_orders=$((left_orders + o)) left_clients=$((left_clients + n))
done
[ "$left_orders" -eq 0 ] || failures+=("$left_orders order(s) left on the tablets' side")
[ "$left_clients" -eq 0 ] || failures+=("$left_clients new client(s) left on the tablets' side")

# New clients: each once in the ERP.
sql "$erp" <<<"SELECT NOMBRE, COUNT(*) FROM CLIENTES WHERE NOMBRE STARTING WITH 'Fiab_$$_' GROUP BY NOMBRE;" >"$home/erp_clients"
clients_written=$(grep -c '^client ' "$record")
clients_booked=0
while read -r _ agent cname _; do
  n=$(awk -v n="$cname" '$1 == n {print $2}' "$home/erp_clients")
  if [ "${n:-0}" = 1 ]; then clients_booked=$((clients_booked + 1)); else failures+=("client $cname of $agent is ${n:-0} times in the ERP"); fi
done < <(grep '^client ' "$record")

# iGes: each agenda note and order the stand-in staged once in the ERP, none left staged,
# nothing of theirs in the ERP that was not staged.
iges_staged=0 iges_booked=0 iges_left=0
if [ "$IGES_TABLETS" -gt 0 ]; then
  sql "$erp" <<<"SELECT REFERENCIANOTA, COUNT(*) FROM AGENDA_NOTAS WHERE REFERENCIANOTA STARTING WITH '$iges_mark-'
    GROUP BY REFERENCIANOTA;" | awk '{print "nota", $1, $2}' >"$home/erp_iges"
  sql "$erp" <<<"SELECT CAST(NOTASPEDIDO AS VARCHAR(60)), COUNT(*) FROM PEDIDOSVENTA
    WHERE NOTASPEDIDO STARTING WITH '$iges_mark-' GROUP BY 1;" | awk '{print "pedido", $1, $2}' >>"$home/erp_iges"
  iges_staged=$(wc -l <"$home/iges_staged")
  while read -r kind mark n; do
    [ "$n" = 1 ] || failures+=("iGes $kind $mark is $n times in the ERP")
  done <"$home/erp_iges"
  for kind in nota pedido; do
    missing=$(awk -v k=$kind 'NR == FNR { if ($1 == k) seen[$2] = 1; next } !($1 in seen)' "$home/erp_iges" "$home/iges_staged")
    [ -z "$missing" ] || failures+=("iGes ${kind}s staged and not in the ERP: $(head -c 300 <<<"$missing" | tr '\n' ' ')")
    strays=$(awk -v k=$kind 'NR == FNR { staged[$1] = 1; next } $1 == k && !($2 in staged)' "$home/iges_staged" "$home/erp_iges" | wc -l)
    [ "$strays" -eq 0 ] || failures+=("$strays iGes ${kind}(s) in the ERP that no tablet staged")
  done
  iges_booked=$(awk 'NR == FNR { if ($3 == 1) once[$2]++; next } once[$1] == 2' "$home/erp_iges" "$home/iges_staged" | wc -l)
  iges_left=$(sql "$erp" <<<"SELECT (SELECT COUNT(*) FROM IG_AGENDA_NOTAS) + (SELECT COUNT(*) FROM IG_CABECERAS)
    + (SELECT COUNT(*) FROM IG_LINEAS) FROM RDB\$DATABASE;" | tr -d ' ')
  if [ "$iges_left" != 0 ]; then
    failures+=("$iges_left iGes row(s) left staged")
    while read -r why; do failures+=("  staged: $why"); done < <(sql "$erp" <<<"SELECT FIRST 5 IDNOTA, IG_ERROR_MOTIVO FROM IG_AGENDA_NOTAS;
SELECT FIRST 5 IDPEDIDOSVENTA, IG_ERROR_MOTIVO FROM IG_CABECERAS;")
  fi
  [ -s "$home/Vendalta5_Estado_iGes.txt" ] || failures+=("no iGes status file")
fi

# The status file as the run left it: every agent polled after the outage; the agent's error.
epoch() { date -d "$(sed -E 's#^([0-9]{2})/([0-9]{2})/([0-9]{4}) #\3-\2-\1 #' <<<"$1")" +%s 2>/dev/null || echo 0; }
field() { status_field "$home/estado.run" "$1" "$2"; }
for c in "${codes[@]}"; do
  last=$(field "$c" ULTIMACONSULTA)
  [ -n "$last" ] && [ "$(epoch "$last")" -ge $((t0 + ${up_at:-0})) ] || failures+=("the status file shows no poll of $c after the outage ($last)")
done
down_error=$(field "$down_code" ULTIMOERROR)
[ -n "$down_error" ] || failures+=("the status file shows no error for $down_code")
other_errors=$(for c in "${codes[@]}"; do [ "$c" = "$down_code" ] || field "$c" ULTIMOERROR; done | grep -c .)
grep -q "Error al Abrir la Base de datos: .*$down_code/" "$home/log.run" || failures+=("the activity log does not show $down_code's failure")

# Memory: the second half of the run must not keep growing.
read -r rss_first rss_last rss_max rss_mid samples < <(awk -v half=$((t_end / 2)) '
  { t[NR] = $1; r[NR] = $2; if ($2 > max) max = $2; if (!mid && $1 >= half) mid = $2 }
  END { print r[1], r[NR], max, mid, NR }' "$home/rss")
growth=$(( rss_last - rss_mid ))
bound=$(( rss_mid * RSS_BOUND_PCT / 100 ))
[ $bound -lt $RSS_BOUND_KB ] && bound=$RSS_BOUND_KB
[ "$samples" -ge 4 ] || failures+=("too few memory samples ($samples)")
[ $growth -le $bound ] || failures+=("serve's memory grew by $growth kB over the second half (bound $bound kB)")
max_second_half=$(awk -v half=$((t_end / 2)) '$1 >= half && $2 > m {m = $2} END {print m + 0}' "$home/rss")

# ---------------------------------------------------------------- figures
req_by_kind=$(awk '$1 == "request" {print $4, $5, $6}' "$record" | sort | uniq -c |
  awk '{printf "%s%s %s%s %d", s, $2, $3, ($4 == "one" ? " one" : ""), $1; s = ", "}')
kb() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
echo
echo "reliability: figures"
printf '  %-38s %s\n' \
  "agents / run / set-up" "$AGENTS / ${t_end} s / ${t_setup} s" \
  "poll interval / polls" "${POLL_SECONDS} s / $total_polls" \
  "tablet actions (failed)" "$writes ($refused)" \
  "requests written (distinct)" "$requests_written" \
  "  of which plain requests" "${req_by_kind:-none}" \
  "  answered / never answered" "$((requests_written - never)) / $never" \
  "orders written / in the ERP once" "$orders_written / $orders_booked" \
  "new clients written / in the ERP once" "$clients_written / $clients_booked" \
  "receives by tablets" "$receives" \
  "iGes staged (note + order) / once / left" "$iges_staged / $iges_booked / $iges_left" \
  "down window ($down_code)" "${down_at:-?} s to ${up_at:-?} s, $polls_down poll(s) meanwhile" \
  "  requests waiting when it came back" "${pending_at_up:-?}" \
  "  its last error" "${down_error:--}" \
  "errors of other agents in status" "$other_errors" \
  "pending when serve stopped / drain polls" "$left_before_drain / $drain_polls" \
  "transactions in limbo" "$limbo" \
  "serve stop on SIGTERM" "exit $serve_rc after $stop_ms ms" \
  "RSS first / last / max" "$(kb "$rss_first") / $(kb "$rss_last") / $(kb "$rss_max")" \
  "RSS second half: start / max / growth" "$(kb "$rss_mid") / $(kb "$max_second_half") / $(kb "$growth") (bound $(kb "$bound"))"
if [ -s "$home/refused" ]; then
  echo "reliability: tablet writes that failed (first 10):"; head -10 "$home/refused"
fi
errors_logged=$(grep -c '^\[' "$home/log.run")
echo "reliability: activity log lines $errors_logged; by title:"
sed -E 's/^\[[^]]*\]//; s/^[0-9\/]+ [0-9:]+ +//; s/:.*//' "$home/log.run" | sort | uniq -c | sort -rn | head -8 | sed 's/^/  /'

if [ ${#failures[@]} -gt 0 ]; then
  echo "reliability: FAILED"
  printf '  %s\n' "${failures[@]}" | head -40
  [ ${#failures[@]} -gt 40 ] && echo "  ... $(( ${#failures[@]} - 40 )) more"
  exit 1
fi
echo "reliability: ok"
