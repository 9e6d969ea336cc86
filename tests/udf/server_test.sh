#!/usr/bin/env bash
# Declares every FreeUDFLib function in a throwaway dialect-1 database on the
# local Firebird server, calls each one through isql and checks the answers.
# Usage: server_test.sh BUILT_FreeUDFLib.so declarations.sql
set -euo pipefail
export LC_ALL=C  # results are Windows-1252 bytes

built=${1:?built library}
declarations=${2:?declarations file}
installed=/usr/lib/x86_64-linux-gnu/firebird/3.0/UDF/FreeUDFLib.so
password_file=/etc/firebird/3.0/SYSDBA.password

fail() {
  echo "udf server test: $*" >&2
  exit 1
}

[ -f "$built" ] || fail "built library $built not found"
[ -f "$installed" ] || fail "$installed is missing: run scripts/firebird $built (as root) first"
cmp -s "$built" "$installed" ||
  fail "$installed differs from the built $built: run scripts/firebird $built (as root) so the server loads the new build"
[ -r "$password_file" ] || fail "cannot read $password_file (SYSDBA credentials)"
set -a
# shellcheck disable=SC1090
. "$password_file"  # ISC_USER and ISC_PASSWORD, read by isql from the environment
set +a
isql=$(command -v isql-fb || command -v isql) || fail "isql-fb not found"

# The server process (user firebird) creates the file, so the folder is open to it.
work=$(mktemp -d)
chmod 0777 "$work"
db="localhost:$work/udf.fdb"
cleanup() {
  if [ -e "$work/udf.fdb" ]; then
    echo "DROP DATABASE;" | "$isql" -q "$db" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

d() { echo "CAST('$1' AS DATE)"; }  # a dialect-1 DATE (date and time)
# A DATE result as text; the engine prints the time only when it is not midnight.
ts() { echo "CAST($1 AS VARCHAR(30))"; }

cat >"$work/run.sql" <<SQL
SET SQL DIALECT 1;
CREATE DATABASE '$db' PAGE_SIZE 16384 DEFAULT CHARACTER SET NONE;
$(cat "$declarations")
COMMIT;
CREATE TABLE NOTES (ID INTEGER, BODY BLOB SUB_TYPE 0);
INSERT INTO NOTES VALUES (1, 'first' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'second');
COMMIT;
SET LIST ON;
SELECT
  $(ts "F_ADDMONTH($(d '2024-01-31 10:00:00'), 1)") AS ADDMONTH,
  $(ts "F_ADDMONTH($(d '2023-01-31'), 1)") AS ADDMONTH_2023,
  $(ts "F_ADDYEAR($(d '2024-02-29'), 1)") AS ADDYEAR,
  F_AGEINDAYS($(d '2024-02-28'), $(d '2024-03-01')) AS AGEINDAYS,
  F_AGEINDAYSTHRESHOLD($(d '2024-02-28'), $(d '2024-03-01'), 10, 1, 0, 0) AS AGEINDAYSTHRESHOLD,
  F_AGEINMONTHS($(d '2024-01-31'), $(d '2024-02-29')) AS AGEINMONTHS,
  F_AGEINMONTHSTHRESHOLD($(d '2024-01-31'), $(d '2025-02-28'), 0, 0, 6, 1) AS AGEINMONTHSTHRESHOLD,
  F_AGEINWEEKS($(d '2024-01-01'), $(d '2024-01-15')) AS AGEINWEEKS,
  F_AGEINWEEKSTHRESHOLD($(d '2024-01-01'), $(d '2024-01-15'), 5, 1, 0, 0) AS AGEINWEEKSTHRESHOLD,
  F_CDOWLONG($(d '2024-02-28')) AS CDOWLONG,
  F_CDOWSHORT($(d '2024-02-29')) AS CDOWSHORT,
  F_CMONTHLONG($(d '2023-09-01')) AS CMONTHLONG,
  F_CMONTHSHORT($(d '2023-09-01')) AS CMONTHSHORT,
  F_DAYOFMONTH($(d '2024-02-29')) AS DAYOFMONTH,
  F_DAYOFWEEK($(d '2024-03-03')) AS DAYOFWEEK,
  F_DAYOFYEAR($(d '2024-12-31')) AS DAYOFYEAR,
  $(ts "F_MAXDATE($(d '2024-02-29 08:00:00'), $(d '2024-02-29 20:00:00'))") AS MAXDATE,
  $(ts "F_MINDATE($(d '2024-02-29 08:00:00'), $(d '2023-12-31 23:59:59'))") AS MINDATE,
  F_MONTH($(d '2024-08-15')) AS MONTH_,
  F_QUARTER($(d '2024-08-15')) AS QUARTER_,
  $(ts "F_STRIPDATE($(d '2024-02-29 13:45:10'))") AS STRIPDATE,
  $(ts "F_STRIPTIME($(d '2024-02-29 13:45:10'))") AS STRIPTIME,
  CAST((F_STRIPTIME($(d '2024-02-29 13:45:10')) - $(d '2024-02-29')) * 86400 AS INTEGER) AS STRIPTIME_SECONDS,
  F_WEEKOFYEAR($(d '2021-01-01')) AS WEEKOFYEAR,
  F_WOY($(d '2021-01-01')) AS WOY,
  F_YEAR($(d '2021-01-01')) AS YEAR_,
  F_YEAROFYEAR($(d '2021-01-01')) AS YEAROFYEAR,
  F_YEAR(CAST(NULL AS DATE)) AS YEAR_OF_NULL
FROM RDB\$DATABASE;
SELECT
  $(ts "F_FECHADIAFIJO($(d '2024-02-26'), 5, 15, 25)") AS FECHADIAFIJO,
  $(ts "F_SUMARCOMERCIAL($(d '2024-03-01 12:00:00'), 1)") AS SUMARCOMERCIAL,
  F_FIXEDPOINT(F_TOPEINTERVALO(), 0) AS TOPEINTERVALO,
  F_BUSCARCOMUNIDAD('28001') AS BUSCARCOMUNIDAD,
  F_BUSCARCOMUNIDADAUTONOMA('Sevilla') AS BUSCARCOMUNIDADAUTONOMA,
  F_LEFT('abcdef', 3) AS LEFT_,
  F_BIGLEFT('abcdef', 2) AS BIGLEFT,
  F_RIGHT('abcdef', 2) AS RIGHT_,
  F_MID('abcdef', 2, 3) AS MID,
  F_STRINGLENGTH(F_LRTRIM('  a b  ')) AS LRTRIM_LENGTH,
  F_BIGLRTRIM('  big  ') AS BIGLRTRIM,
  F_LTRIM('  x') AS LTRIM_,
  F_STRINGLENGTH(F_RTRIM('x  ')) AS RTRIM_LENGTH,
  F_BIGSTRINGLENGTH('12345') AS BIGSTRINGLENGTH,
  F_STRREPLACE('a.b.c', '.', '--') AS STRREPLACE,
  F_BIGSTRREPLACE('aaa', 'a', 'bb') AS BIGSTRREPLACE,
  F_SUBSTR('hello', 'l') AS SUBSTR_,
  F_BIGSUBSTR('hello', 'z') AS BIGSUBSTR,
  F_PADLEFT('7', '0', 3) AS PADLEFT,
  F_PADRIGHT('7', '*', 3) AS PADRIGHT,
  F_PROPERCASE('jUAN pEREZ') AS PROPERCASE,
  F_STRIPSTRING('a-b.c', '-.') AS STRIPSTRING,
  F_CHARACTER(65) AS CHARACTER_,
  F_STRINGLENGTH(F_CRLF()) AS CRLF_LENGTH,
  F_FINDNTHWORD('alpha beta gamma', 1) AS FINDNTHWORD,
  F_FINDWORD('alpha beta gamma', 7) AS FINDWORD,
  F_FINDWORDINDEX('alpha beta gamma', 12) AS FINDWORDINDEX,
  F_LINEWRAP('the quick brown fox', 0, 10) AS LINEWRAP,
  F_GENERATESNDXINDEX('Robert') AS GENERATESNDXINDEX,
  F_STRINGLENGTH(F_IBPASSWORD('secret')) AS IBPASSWORD_LENGTH,
  F_LEFT(F_IBTEMPPATH(), 1) AS IBTEMPPATH_START,
  F_LEFT(CAST(NULL AS VARCHAR(10)), 2) AS LEFT_OF_NULL
FROM RDB\$DATABASE;
SELECT
  F_DOLLARVAL(1234.565) AS DOLLARVAL,
  F_FIXEDPOINT(F_DOUBLEABS(-2.5), 2) AS DOUBLEABS,
  F_FIXEDPOINT(3.14159, 2) AS FIXEDPOINT,
  F_FIXEDPOINT(F_REDONDEAR(1.005, 2), 3) AS REDONDEAR,
  F_FIXEDPOINT(F_ROUNDFLOAT(1.23, 0.05), 2) AS ROUNDFLOAT,
  F_ISDIVISIBLEBY(9, 3) AS ISDIVISIBLEBY,
  F_MODULO(-7, 3) AS MODULO,
  F_TRUNCATE(-2.9) AS TRUNCATE_,
  F_EVALUATEEXPRESSION('precio*(1+iva/100)', 'precio=10;iva=21') AS EVALUATEEXPRESSION,
  F_EVALUATECYCLEEXPRESSION('M1', 0, $(d '2024-01-31'), $(d '2024-03-31'), 0) AS EVALUATECYCLEEXPRESSION,
  F_VALIDATECYCLEEXPRESSION('W2', 0) AS VALIDATECYCLEEXPRESSION,
  F_GENERATEFORMATTEDNAME('%L, %F', 'John', '', '', 'Smith', '') AS GENERATEFORMATTEDNAME,
  F_VALIDATENAMEFORMAT('%F %L') AS VALIDATENAMEFORMAT,
  F_VALIDATEREGULAREXPRESSION('[') AS VALIDATEREGULAREXPRESSION,
  F_VALIDATESTRINGINRE('28001', '[0-9]{5}') AS VALIDATESTRINGINRE,
  F_DEBUG('message') AS DEBUG_,
  F_SETDEBUGGEROUTPUT('/dev/null') AS SETDEBUGGEROUTPUT,
  F_CLOSEDEBUGGEROUTPUT() AS CLOSEDEBUGGEROUTPUT
FROM RDB\$DATABASE;
SELECT
  F_STRINGLENGTH(F_BLOBASPCHAR(BODY)) AS BLOBASPCHAR_LENGTH,
  F_BLOBLEFT(BODY, 5) AS BLOBLEFT,
  F_BLOBLINE(BODY, 2) AS BLOBLINE,
  F_BLOBMID(BODY, 8, 3) AS BLOBMID,
  F_BLOBRIGHT(BODY, 6) AS BLOBRIGHT,
  F_BLOBSIZE(BODY) AS BLOBSIZE,
  F_BLOBSEGMENTCOUNT(BODY) AS BLOBSEGMENTCOUNT,
  F_BLOBMAXSEGMENTLENGTH(BODY) AS BLOBMAXSEGMENTLENGTH,
  F_BLOBASPCHAR(F_STRBLOB('hola')) AS STRBLOB,
  F_BLOBSIZE(F_STRBLOB('hola')) AS STRBLOB_SIZE
FROM NOTES;
SQL

output=$("$isql" -q -i "$work/run.sql" 2>&1) || true
quiet() { grep -v -e 'SQL warning code = 301' -e 'DATE data type is now called TIMESTAMP' <<<"$output" || true; }
if grep -q "Statement failed" <<<"$output"; then
  quiet >&2
  fail "isql reported an error"
fi

declare -A got
while IFS= read -r line; do
  [[ $line =~ ^([A-Z0-9_]+)\ +(.*)$ ]] || continue
  got[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done <<<"$output"

# Every declared function was called (directly or inside another call).
for name in $(grep -o 'FUNCTION F_[A-Z]*' "$declarations" | cut -d' ' -f2); do
  grep -q "$name(" "$work/run.sql" || fail "$name is declared but never called"
done
[ "$(grep -c 'DECLARE EXTERNAL FUNCTION' "$declarations")" = 84 ] || fail "expected 84 declarations"

failures=0
expect() {
  local name=$1 want=$2
  if [ "${got[$name]-<missing>}" != "$want" ]; then
    printf 'udf server test: %s gave [%s], expected [%s]\n' "$name" "${got[$name]-<missing>}" "$want" >&2
    failures=$((failures + 1))
  fi
}

expect ADDMONTH "29-FEB-2024 10:00:00.0000"
expect ADDMONTH_2023 28-FEB-2023
expect ADDYEAR 28-FEB-2025
expect AGEINDAYS 2
expect AGEINDAYSTHRESHOLD 10
expect AGEINMONTHS 1
expect AGEINMONTHSTHRESHOLD 6
expect AGEINWEEKS 2
expect AGEINWEEKSTHRESHOLD 5
expect CDOWLONG $'Mi\xe9rcoles'
expect CDOWSHORT Jue
expect CMONTHLONG Septiembre
expect CMONTHSHORT Sep
expect DAYOFMONTH 29
expect DAYOFWEEK 1
expect DAYOFYEAR 366
expect MAXDATE "29-FEB-2024 20:00:00.0000"
expect MINDATE "31-DEC-2023 23:59:59.0000"
expect MONTH_ 8
expect QUARTER_ 3
expect STRIPDATE "17-NOV-1858 13:45:10.0000"
expect STRIPTIME 29-FEB-2024
expect STRIPTIME_SECONDS 0
expect WEEKOFYEAR 53
expect WOY 2020-W53
expect YEAR_ 2021
expect YEAROFYEAR 2020
expect YEAR_OF_NULL 1858
expect FECHADIAFIJO 05-MAR-2024
expect SUMARCOMERCIAL "04-MAR-2024 12:00:00.0000"
expect TOPEINTERVALO 999999999
expect BUSCARCOMUNIDAD Madrid
expect BUSCARCOMUNIDADAUTONOMA $'Andaluc\xeda'
expect LEFT_ abc
expect BIGLEFT ab
expect RIGHT_ ef
expect MID bcd
expect LRTRIM_LENGTH 3
expect BIGLRTRIM big
expect LTRIM_ x
expect RTRIM_LENGTH 1
expect BIGSTRINGLENGTH 5
expect STRREPLACE a--b--c
expect BIGSTRREPLACE bbbbbb
expect SUBSTR_ 2
expect BIGSUBSTR -1
expect PADLEFT 007
expect PADRIGHT '7**'
expect PROPERCASE "Juan Perez"
expect STRIPSTRING abc
expect CHARACTER_ A
expect CRLF_LENGTH 2
expect FINDNTHWORD beta
expect FINDWORD beta
expect FINDWORDINDEX 2
expect LINEWRAP "the quick"
expect GENERATESNDXINDEX R163
expect IBPASSWORD_LENGTH 0
expect IBTEMPPATH_START /
expect LEFT_OF_NULL ""
expect DOLLARVAL '$1,234.57'
expect DOUBLEABS 2.50
expect FIXEDPOINT 3.14
expect REDONDEAR 1.010
expect ROUNDFLOAT 1.25
expect ISDIVISIBLEBY 1
expect MODULO -1
expect TRUNCATE_ -2
expect EVALUATEEXPRESSION 12.1
expect EVALUATECYCLEEXPRESSION 3
expect VALIDATECYCLEEXPRESSION 1
expect GENERATEFORMATTEDNAME "Smith, John"
expect VALIDATENAMEFORMAT 1
expect VALIDATEREGULAREXPRESSION 0
expect VALIDATESTRINGINRE 1
expect DEBUG_ 0
expect SETDEBUGGEROUTPUT 0
expect CLOSEDEBUGGEROUTPUT 0
expect BLOBASPCHAR_LENGTH 13
expect BLOBLEFT first
expect BLOBLINE second
expect BLOBMID sec
expect BLOBRIGHT second
expect BLOBSIZE 13
expect STRBLOB hola
expect STRBLOB_SIZE 4

if [ "$failures" -ne 0 ]; then
  echo "--- isql output ---" >&2
  quiet >&2
  fail "$failures result(s) differ"
fi
echo "udf server test: all declared functions answered as expected"
