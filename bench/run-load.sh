#!/usr/bin/env bash
# HTTP load: wrk with 8 connections for 10 s on getAllCustomer.do, against a throw-away
# copy of the demo shop served by the built zhangfang-server.
#   bench/run-load.sh BUILD_DIR
set -euo pipefail
BUILD=${1:-build}
SERVER="$BUILD/server/zhangfang-server"
[ -x "$SERVER" ] || { echo "run-load: $SERVER not built" >&2; exit 1; }
command -v wrk >/dev/null || { echo "run-load: wrk is not installed" >&2; exit 1; }

TMP=$(mktemp -d /tmp/zf-load.XXXXXX)
SRV_PID=""
cleanup() {
  [ -n "$SRV_PID" ] && kill "$SRV_PID" 2>/dev/null && wait "$SRV_PID" 2>/dev/null
  rm -rf "$TMP"
}
trap cleanup EXIT

PW=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
printf '%s\n' "$PW" | "$SERVER" demo --password-stdin --db "sqlite:$TMP/load.db" --images "$TMP/imgs" >/dev/null
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
URL="http://127.0.0.1:$PORT"
"$SERVER" serve --quiet --threads 8 --listen "127.0.0.1:$PORT" --db "sqlite:$TMP/load.db" --images "$TMP/imgs" &
SRV_PID=$!
for _ in $(seq 50); do
  curl -s -o /dev/null "$URL/imgs/none" && break
  sleep 0.1
done

LOGIN=$(curl -s --data-urlencode "enterpriseName=演示店铺" --data-urlencode "userNum=1" \
  --data-urlencode "passWord=$PW" "$URL/loginByUserNum.do?")
read -r SHOP TOKEN < <(printf '%s' "$LOGIN" | python3 -c \
  'import json,sys; d=json.load(sys.stdin)["data"]; print(d["enterpriseId"], d["token"])')

BODY="enterpriseId=$SHOP&data=&isValid=0&pageSize=0"
cat > "$TMP/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$BODY"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
wrk.headers["Authorization"] = "Bearer $TOKEN"
LUA
CHECK=$(curl -s -H "Authorization: Bearer $TOKEN" --data "$BODY" "$URL/getAllCustomer.do?")
case "$CHECK" in
  '{"returnCode":10001,'*) ;;
  *) echo "run-load: unexpected reply: $CHECK" >&2; exit 1 ;;
esac

# CPU the server spent, in clock ticks, from /proc: on a busy machine the wall figure
# swings with the neighbours, the server's CPU per request much less.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$SRV_PID/stat"; }
echo "== wrk: getAllCustomer.do, 8 connections, 10 s =="
BEFORE=$(cpu_ticks)
wrk -t 2 -c 8 -d 10s -s "$TMP/post.lua" "$URL/getAllCustomer.do?" | tee "$TMP/wrk.out"
AFTER=$(cpu_ticks)
REQS=$(awk '/requests in/ {print $1}' "$TMP/wrk.out")
TICK=$(getconf CLK_TCK)
python3 -c "import sys; t,r,hz=map(float,sys.argv[1:]); print(f'server CPU per request: {t/hz/r*1e6:.1f} us ({r:.0f} requests)')" \
  "$((AFTER - BEFORE))" "$REQS" "$TICK"
