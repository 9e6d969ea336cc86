# Sourced by the request service's fault scripts: a program folder of the run's own under
# $TMPDIR, a scratch ERP (demo data plus the run's agents F001...) listed in the
# administration database for the run only, the agents configured, their exchange databases
# created and loaded, and helpers to read and write them. The caller sets TAG (its name in
# messages) and LISTING (the listing's name prefix) before sourcing, and calls scratch_setup
# AGENTS POLL_SECONDS, then scratch_cleanup when it ends.
#
# Programs: $V5_CLI, $V5_TABLET_SIM, $V5_ERP_GENERATE, else the ones of ${V5_BUILD_DIR:-build}.

set -u
export LC_ALL=C.UTF-8
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${V5_BUILD_DIR:-$HERE/build}
CLI=$(realpath "${V5_CLI:-$BUILD/src/cli/vendalta5-cli}")
SIM=$(realpath "${V5_TABLET_SIM:-$BUILD/tools/tablet-sim/vendalta5-tablet-sim}")
GENERATE=$(realpath "${V5_ERP_GENERATE:-$BUILD/tools/erp/erp-generate}")

die() { echo "$TAG: $*"; exit 1; }
note() { echo "$TAG: $*"; }
ms() { date +%s%3N; }

scratch_check() {
  for p in "$CLI" "$SIM" "$GENERATE"; do [ -x "$p" ] || die "$p is not built"; done
  command -v isql-fb >/dev/null && command -v gfix >/dev/null || die "isql-fb and gfix are needed (firebird3.0-utils)"
  pw=$(. /etc/firebird/3.0/SYSDBA.password 2>/dev/null; echo "${V5_SYSDBA_PASSWORD:-${ISC_PASSWORD:-}}")
  [ -n "$pw" ] || die "no SYSDBA password"
  export ISC_USER=SYSDBA ISC_PASSWORD=$pw
}
scratch_check

home=$(mktemp -d)
chmod 755 "$home"  # the database server (its own user) creates the exchange files below
export XDG_CONFIG_HOME=$home/config  # the key of the remembered password, this run's only
(umask 077; printf '%s\n' "$pw" > "$home/pw")
mkdir -p "$home/erp" "$home/datos" "$home/sql"
chmod 777 "$home/erp"
erp=$home/erp/PENALARA.GDB
name="$LISTING $$"
admin='localhost:C:\Kelmora5SQL\Administrador\ADMINISTRACIONK5.GDB'

# One SQL script through the server; rows come out one per line, columns separated by blanks.
sql() {
  local db=$1 f
  f=$(mktemp "$home/sql/q.XXXXXX")
  { echo "SET HEADING OFF;"; cat; } > "$f"
  (cd / && isql-fb -q -b "localhost:$db" -i "$f") | sed -e 's/[[:space:]]\+$//' -e '/^$/d'
  rm -f "$f"
}
admin_sql() {
  local f
  f=$(mktemp "$home/sql/a.XXXXXX")
  cat > "$f"
  (cd / && isql-fb -q -b "$admin" -i "$f") | sed -e 's/[[:space:]]\+$//' -e '/^$/d'
  rm -f "$f"
}
agent_db() { echo "$home/datos/$1/BDVendalta_PC.FDB"; }
cli() { "$CLI" --home "$home" "$@"; }

# At the end, whatever happened: serve ($serve_pid) stopped, a database still shut down
# ($down_db) back online, then the listing, the databases and the folder removed;
# $V5_REL_KEEP=1 keeps them to look into afterwards.
scratch_cleanup() {
  if [ -n "${serve_pid:-}" ] && kill -0 "$serve_pid" 2>/dev/null; then
    kill -CONT "$serve_pid" 2>/dev/null
    kill -TERM "$serve_pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$serve_pid" 2>/dev/null
  fi
  [ -n "${down_db:-}" ] && gfix -online normal "localhost:$down_db" >/dev/null 2>&1
  if [ -n "${V5_REL_KEEP:-}" ]; then echo "$TAG: kept $home"; return; fi
  admin_sql >/dev/null 2>&1 <<<"DELETE FROM USUARIOSACCESO WHERE BASEDEDATOS IN (SELECT IDBASESDEDATOS FROM BASESDEDATOS WHERE NOMBRE = '$name');
DELETE FROM BASESDEDATOS WHERE NOMBRE = '$name';
COMMIT;"
  for db in "$home"/datos/*/BDVendalta_PC.FDB "$erp"; do
    [ -e "$db" ] && (cd / && isql-fb -q "localhost:$db" <<<"DROP DATABASE;" >/dev/null 2>&1)
  done
  rm -rf "$home"
}

# scratch_setup AGENTS POLL_SECONDS: sets codes (the agents), articles and clients (codes the
# tablets order), since_order (the ERP's last order before the run) and t_setup (seconds).
scratch_setup() {
  local agents=$1 poll=$2 i c area
  t_setup=$(ms)
  "$GENERATE" --database "localhost:$erp" --size demo \
    --create "$HERE/tools/erp/erp-schema.sql" --create "$HERE/tools/erp/erp-procedures.sql" >/dev/null ||
    die "cannot build the scratch ERP"
  gfix -write async "localhost:$erp" >/dev/null 2>&1
  # The run's own agents, F001 and on.
  codes=()
  {
    for i in $(seq 1 "$agents"); do
      codes+=("$(printf 'F%03d' "$i")")
      printf "INSERT INTO AGENTESVENTA (IDAGENTESVENTA, CODIGO, NOMBRE, EMPRESA) VALUES (%d, 'F%03d', 'Tableta de pruebas %d', 1);\n" \
        $((9000 + i)) "$i" "$i"
    done
    echo "COMMIT;"
  } > "$home/agents.sql"
  sql "$erp" < "$home/agents.sql" || die "cannot add the agents to the scratch ERP"

  # Entries that an interrupted earlier run left behind, then this run's.
  admin_sql <<<"SET HEADING OFF; SELECT RUTA FROM BASESDEDATOS WHERE NOMBRE STARTING WITH '$LISTING ';" |
    while read -r path; do
      [ -e "$path" ] || admin_sql <<<"DELETE FROM USUARIOSACCESO WHERE BASEDEDATOS IN (SELECT IDBASESDEDATOS FROM BASESDEDATOS WHERE RUTA = '${path//\'/\'\'}');
DELETE FROM BASESDEDATOS WHERE RUTA = '${path//\'/\'\'}'; COMMIT;" >/dev/null
    done
  admin_sql <<<"INSERT INTO BASESDEDATOS (NOMBRE, RUTA) VALUES ('$name', '$erp');
INSERT INTO USUARIOSACCESO (BASEDEDATOS, USUARIO, NIVELACCESO)
  SELECT B.IDBASESDEDATOS, U.IDUSUARIOS, 9 FROM BASESDEDATOS B, USUARIOS U WHERE B.NOMBRE = '$name' AND U.NOMBRE = 'SYSDBA';
COMMIT;" || die "cannot list the scratch ERP in the administration database"

  cli signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" --database "$name" --company 1 \
    --remember >/dev/null || die "sign-in failed"
  cli configure-agent --code "${codes[0]}" --data-folder "$home/datos" --slot 1:1:16:0 >/dev/null ||
    die "configure-agent failed"
  for c in "${codes[@]:1}"; do cli configure-agent --code "$c" --slot 1:1:16:0 >/dev/null || die "configure-agent $c failed"; done
  cli create-exchange >"$home/create.out" 2>&1 || { cat "$home/create.out"; die "create-exchange failed"; }
  for area in masters articles clients; do
    cli load "$area" --engine firebird >"$home/load.out" 2>&1 || { cat "$home/load.out"; die "load $area failed"; }
  done
  sed -i -e "s/^CONTROLPETICIONESCADAXSEGUNDOS=.*/CONTROLPETICIONESCADAXSEGUNDOS=$poll/" \
    -e 's/^ACTUALIZARCADAXHORAS=.*/ACTUALIZARCADAXHORAS=23/' "$home/conf_Tablet.ini"  # no reload during the run
  # The iGes cycle only with the PC program the caller names ($IGES_PROGRAM), never an installed one.
  printf '[IGES]\nRUTAIGESPC=%s\n' "${IGES_PROGRAM:-$home/sin-iGesPC}" >>"$home/conf_Tablet.ini"

  # What the tablets order: loaded articles and the ERP's clients of the route.
  mapfile -t articles < <(sql "$(agent_db "${codes[0]}")" <<<"SELECT FIRST 12 TRIM(CODIGO) FROM ARTICULOS ORDER BY CODIGO;")
  mapfile -t clients < <(sql "$(agent_db "${codes[0]}")" <<<"SELECT FIRST 20 TRIM(CODIGO) FROM CLIENTES WHERE CLIENTE_NUEVO_SN = 0 ORDER BY CODIGO;")
  [ ${#articles[@]} -gt 0 ] && [ ${#clients[@]} -gt 0 ] || die "the exchange databases have no articles or clients"
  since_order=$(sql "$erp" <<<"SELECT COALESCE(MAX(IDPEDIDOSVENTA), 0) FROM PEDIDOSVENTA;" | tr -d ' ')
  t_setup=$(( ($(ms) - t_setup) / 1000 ))
}

# Starts `serve` in the background (serve_pid) and waits until it polls.
serve_start() {
  "$CLI" --home "$home" serve --workers "${WORKERS:-1}" >"$home/serve.out" 2>"$home/serve.err" &
  serve_pid=$!
  for _ in $(seq 1 300); do grep -q "consulta cada" "$home/serve.out" && break; kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
  grep -q "consulta cada" "$home/serve.out" || { cat "$home/serve.out" "$home/serve.err"; die "serve did not start"; }
}
# How many polls serve has ended so far.
polls() { grep -c 'Escucha ACTIVADA' "$home/serve.err"; }
# status_field FILE AGENT KEY: one value of the status file (ULTIMOERROR, ULTIMACONSULTA...).
status_field() {
  awk -v s="[$2]" -v k="$3=" '$0 == s {f = 1; next} /^\[/ {f = 0} f && index($0, k) == 1 {print substr($0, length(k) + 1)}' "$1"
}
