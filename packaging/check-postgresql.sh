#!/usr/bin/env bash
# Follows the PostgreSQL steps of the guide with the packaged server on a PostgreSQL cluster of
# its own (password logins over TCP, as a Debian cluster has them): the service's role and
# database made by the superuser, the password in a passfile only the service reads, the tools
# and the service on that database, the packaged daily backup through pg_dump, and a restore of
# its dump with pg_restore.
#   packaging/check-postgresql.sh DIR   (DIR holds zhangfang-server_*.deb)
set -euo pipefail
server_deb=$(ls "$1"/zhangfang-server_*.deb)
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "postgresql check: PostgreSQL is not installed" >&2; exit 1; }
work=$(mktemp -d /tmp/zf-pgcheck.XXXXXX)
run=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres:postgres "$work"
  run=(runuser -u postgres --)
fi
cleanup() {
  [ -n "${serve_pid:-}" ] && kill "$serve_pid" 2>/dev/null
  "${run[@]}" "$bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "postgresql check: $*" >&2; exit 1; }

dpkg-deb -x "$server_deb" "$work/pkg"
zs="$work/pkg/usr/bin/zhangfang-server"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${run[@]}" "$bin/initdb" -D "$work/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
  -E UTF8 --locale=C.UTF-8 >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"${run[@]}" "$bin/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c fsync=off" start >/dev/null ||
  { cat "$work/server.log" >&2; exit 1; }
super=(-h "$work" -p "$port" -U postgres)

# The role and its database, made by the superuser; the password goes only into the passfile.
password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')
echo "CREATE ROLE zhangfang LOGIN PASSWORD :'pw'" |
  "${run[@]}" "$bin/psql" "${super[@]}" -q -v ON_ERROR_STOP=1 -v pw="$password" -d postgres >/dev/null
"${run[@]}" "$bin/createdb" "${super[@]}" --owner=zhangfang zhangfang
conf_dir="$work/etc"
mkdir -p "$conf_dir" "$work/backups" "$work/imgs"
install -m 0600 /dev/null "$conf_dir/pgpass"
echo "127.0.0.1:$port:zhangfang:zhangfang:$password" >"$conf_dir/pgpass"
url="postgresql://zhangfang@127.0.0.1:$port/zhangfang?passfile=$conf_dir/pgpass"
sed -e "s|^db = .*|db = $url|" -e "s|^images = .*|images = $work/imgs|" -e "s|^listen = .*|listen = 127.0.0.1:0|" \
  "$work/pkg/etc/zhangfang/server.conf" >"$conf_dir/server.conf"

# Without the passfile the login is refused: the password really is checked.
if PGPASSFILE=/dev/null "$zs" init --db "postgresql://zhangfang@127.0.0.1:$port/zhangfang" >/dev/null 2>&1; then
  fail "the database took a login without a password"
fi
out=$("$zs" init --config "$conf_dir/server.conf" 2>&1) || fail "init refused: $out"
out=$("$zs" shop add 检查店铺 --config "$conf_dir/server.conf" 2>&1) ||
  fail "shop add refused: $out"
grep -q "已添加店铺" <<<"$out" || fail "shop add said: $out"
grep -qF "$password" <<<"$out" && fail "the password appears in a message"
out=$(printf '%s\n' 'check-pass-1' | "$zs" user add --shop 检查店铺 --num 001 --name 店长 --super \
        --pwhash-ops 1 --pwhash-mem-mib 8 --config "$conf_dir/server.conf" 2>&1) || fail "user add refused: $out"

# The service on that database answers its health check.
"$zs" serve --config "$conf_dir/server.conf" >"$work/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening" "$work/serve.log" && break
  sleep 0.1
done
addr=$(grep -o 'http://[0-9.:]*' "$work/serve.log" | head -n 1)
[ -n "$addr" ] || fail "serve did not start: $(cat "$work/serve.log")"
curl -fsS "$addr/health" >/dev/null || fail "no health answer from $addr"
grep -qF "$password" "$work/serve.log" && fail "the password appears in the service's log"
kill "$serve_pid"; wait "$serve_pid" 2>/dev/null || true; serve_pid=""

# The packaged daily backup writes a pg_dump archive; restored into a new database, the shop is there.
ZHANGFANG_CONFIG="$conf_dir/server.conf" ZHANGFANG_BACKUPS="$work/backups" \
  sh "$work/pkg/usr/lib/zhangfang/zhangfang-backup" || fail "the daily backup failed"
dump=$(ls "$work"/backups/zhangfang-*.dump 2>/dev/null | head -n 1)
[ -s "$dump" ] || fail "the daily backup wrote no dump"
"${run[@]}" "$bin/createdb" "${super[@]}" --owner=zhangfang restored
chmod 0644 "$dump"
"${run[@]}" "$bin/pg_restore" "${super[@]}" --no-owner --role=zhangfang -d restored "$dump" ||
  fail "pg_restore refused the daily backup"
shops=$("${run[@]}" "$bin/psql" "${super[@]}" -d restored -Atc "SELECT count(*) FROM enterprises WHERE name = '检查店铺'")
[ "$shops" = 1 ] || fail "the restored database lacks the shop"
echo "postgresql check: passfile login, tools, service, daily pg_dump backup and its restore: all good"
