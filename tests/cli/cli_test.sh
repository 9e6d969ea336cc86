#!/usr/bin/env bash
# vendalta5-cli against the installed stand-in ERP: exit codes, what a sign-in writes, and
# that the password never shows in clear.
set -u
CLI=$1
home=$(mktemp -d)
export XDG_CONFIG_HOME=$home/config  # the key file of this run only
trap 'rm -rf "$home"' EXIT
fails=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fails=$((fails + 1)); fi; }

pw=$(. /etc/firebird/3.0/SYSDBA.password; echo "${V5_SYSDBA_PASSWORD:-$ISC_PASSWORD}")
(umask 077; printf '%s\n' "$pw" > "$home/pw"; printf 'wrong-password\n' > "$home/bad")
db='Distribuciones Peñalara'

"$CLI" --home "$home" --bogus >/dev/null 2>&1; check "wrong usage exits 2" '[ $? -eq 2 ]'

"$CLI" --home "$home" agents >"$home/out" 2>&1; rc=$?
check "agents without a stored sign-in exits 1" '[ $rc -eq 1 ]'
check "and says to sign in first" 'grep -q "signin" "$home/out"'

"$CLI" --home "$home" signin --server "localHost (Mi PC)" --drive C --password-file "$home/bad" \
  --database "$db" --remember >"$home/out" 2>&1; rc=$?
check "a failed sign-in exits 1" '[ $rc -eq 1 ]'
check "a failed sign-in writes no settings" '[ ! -e "$home/conf_Tablet.ini" ]'

"$CLI" --home "$home" signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" \
  --database "$db" --remember >"$home/out" 2>&1; rc=$?
check "sign-in exits 0" '[ $rc -eq 0 ]'
check "remembers the database" 'grep -q "^UltimaBaseDatos=$db" "$home/conf_Tablet.ini"'
# The shared demo ERP is no place for the iGes cycle of an installed PC program.
printf '[IGES]\nRUTAIGESPC=%s\n' "$home/sin-iGesPC" >>"$home/conf_Tablet.ini"
check "remembers the server" 'grep -q "^UltimoServidor=localHost$" "$home/conf_Tablet.ini"'
check "stores the password protected" 'grep -q "^UltimaClave=v5sb1:" "$home/conf_Tablet.ini"'

"$CLI" --home "$home" agents >>"$home/out" 2>&1; rc=$?
check "agents signs in from the stored choices" '[ $rc -eq 0 ]'

# An agent configured from the ERP, then its exchange databases.
# The database server runs as its own user: it must reach the data folder.
chmod 755 "$home"
mkdir -p "$home/datos"
"$CLI" --home "$home" configure-agent --code 1 --data-folder "$home/datos" --slot 1:1:16 --slot 7:3:0:1 \
  >>"$home/out" 2>&1; check "configure-agent exits 0" '[ $? -eq 0 ]'
"$CLI" --home "$home" configure-agent --code 1 --slot 1-4 >/dev/null 2>&1
check "a malformed slot exits 2" '[ $? -eq 2 ]'
"$CLI" --home "$home" configure-agent --code ZZZ --slot 1:1:16 >/dev/null 2>&1
check "an agent the ERP lacks exits 1" '[ $? -eq 1 ]'
"$CLI" --home "$home" agents >"$home/agents" 2>&1
check "agents lists both slots" 'grep -q "ruta 1: preventa 1 P11" "$home/agents" && grep -q "ruta 7: preventa 3" "$home/agents"'
"$CLI" --home "$home" create-exchange >>"$home/out" 2>&1; check "create-exchange exits 0" '[ $? -eq 0 ]'
check "the Firebird file exists" '[ -f "$home/datos/1/BDVendalta_PC.FDB" ]'
check "the SQLite file exists" '[ -f "$home/datos/1/BDVendalta.sqlite" ]'
"$CLI" --home "$home" create-exchange >"$home/again" 2>&1
check "a second run creates nothing" 'grep -q "ya existe" "$home/again"'
(cd / && isql-fb -q -u SYSDBA -p "$pw" "localhost:$home/datos/1/BDVendalta_PC.FDB" <<<"DROP DATABASE;" >/dev/null 2>&1)

for f in "$home/conf_Tablet.ini" "$home/out" "$home/Vendalta5_Servidor_LOG.txt"; do
  check "no clear password in $(basename "$f")" '! grep -qF -- "$pw" "$f"'
done

# The service: one poll, then a long run stopped by SIGTERM between polls.
"$CLI" --home "$home" serve --once >"$home/serve" 2>&1; check "serve --once exits 0" '[ $? -eq 0 ]'
check "the service keeps status figures" '[ -f "$home/Vendalta5_Estado.txt" ]'
"$CLI" --home "$home" status >"$home/status" 2>&1; check "status exits 0" '[ $? -eq 0 ]'
check "status shows the agent" 'grep -q "última consulta" "$home/status"'
"$CLI" --home "$home" serve >"$home/serve" 2>&1 &
spid=$!
for _ in $(seq 1 100); do grep -q "consulta cada" "$home/serve" && break; sleep 0.1; done
sleep 0.5
kill -TERM $spid; wait $spid; rc=$?
check "serve stops cleanly on SIGTERM" '[ $rc -eq 0 ] && grep -q "parado" "$home/serve"'

# Without --remember the stored password is emptied, and later commands refuse.
"$CLI" --home "$home" signin --server "localHost (Mi PC)" --drive C --password-file "$home/pw" \
  --database "$db" >/dev/null 2>&1
check "forgets the password" 'grep -q "^UltimaClave=$" "$home/conf_Tablet.ini"'
"$CLI" --home "$home" agents >/dev/null 2>&1; check "no remembered password exits 1" '[ $? -eq 1 ]'

[ $fails -eq 0 ] && echo "all checks passed"
exit $fails
