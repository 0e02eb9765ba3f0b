#!/usr/bin/env bash
# Checks the two Debian packages without installing them: their files, control data and
# dependencies, the desktop entry and AppStream data, the systemd units, the packaged settings
# file read by the extracted server, and lintian (no errors).
#   packaging/check-packages.sh DIR   (DIR holds zhangfang_*.deb and zhangfang-server_*.deb)
set -euo pipefail
dir=$1
client=$(ls "$dir"/zhangfang_*.deb)
server=$(ls "$dir"/zhangfang-server_*.deb)
work=$(mktemp -d /tmp/zf-pkgcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "package check: $*" >&2; fail=1; }

dpkg-deb -x "$client" "$work/client"
dpkg-deb -x "$server" "$work/server"
dpkg-deb -e "$server" "$work/server-control"

expect() { # root, files...
  local root=$1; shift
  for f in "$@"; do [ -e "$root/$f" ] || problem "missing $f in $(basename "$root") package"; done
}
expect "$work/client" usr/bin/zhangfang usr/bin/zhangfang-sheet usr/share/applications/zhangfang.desktop \
  usr/share/metainfo/cn.liqiao.zhangfang.metainfo.xml usr/share/doc/zhangfang/copyright \
  usr/share/doc/zhangfang/changelog.gz usr/share/man/man1/zhangfang.1.gz usr/share/man/man1/zhangfang-sheet.1.gz
for size in 16 24 32 48 64 128 256; do
  expect "$work/client" "usr/share/icons/hicolor/${size}x${size}/apps/zhangfang.png"
done
expect "$work/server" usr/bin/zhangfang-server etc/zhangfang/server.conf etc/zhangfang/instances.conf \
  usr/lib/zhangfang/zhangfang-backup usr/share/doc/zhangfang-server/examples/haproxy.cfg \
  lib/systemd/system/zhangfang-server.service lib/systemd/system/zhangfang-server@.service \
  lib/systemd/system/zhangfang-server-backup.service \
  lib/systemd/system/zhangfang-server-backup.timer usr/share/doc/zhangfang-server/copyright \
  usr/share/man/man1/zhangfang-server.1.gz
[ -x "$work/server/usr/lib/zhangfang/zhangfang-backup" ] || problem "the backup script is not executable"
for conf in server.conf instances.conf; do
  grep -qx "/etc/zhangfang/$conf" "$work/server-control/conffiles" || problem "$conf is not a conffile"
done
for script in postinst prerm postrm; do
  [ -x "$work/server-control/$script" ] || problem "no executable $script"
done

# Dependencies come from the libraries actually linked.
dpkg-deb -f "$client" Depends | grep -q libqt6widgets6 || problem "client Depends lacks the Qt libraries"
dpkg-deb -f "$server" Depends | grep -q libsqlite3-0 || problem "server Depends lacks libsqlite3"

desktop-file-validate "$work/client/usr/share/applications/zhangfang.desktop" || problem "desktop entry invalid"
grep -q '^Name=砾桥账房$' "$work/client/usr/share/applications/zhangfang.desktop" || problem "desktop entry name"
grep -q '^Categories=Office;Finance;$' "$work/client/usr/share/applications/zhangfang.desktop" ||
  problem "desktop entry categories"
appstreamcli validate --no-net "$work/client/usr/share/metainfo/cn.liqiao.zhangfang.metainfo.xml" >/dev/null ||
  problem "AppStream data invalid"

# The extracted programs run: the server's help, the workbook tool's refusal of a missing file.
"$work/server/usr/bin/zhangfang-server" --help >/dev/null || problem "zhangfang-server --help failed"
if "$work/client/usr/bin/zhangfang-sheet" "$work/no-such.xlsx" >/dev/null 2>&1; then
  problem "zhangfang-sheet accepted a missing file"
fi
# The packaged settings file is read as it stands, its paths redirected to the scratch folder in a
# copy (a setting given both in the file and on the command line is refused).
sed -e "s|^db = .*|db = sqlite:$work/check.db|" -e "s|^images = .*|images = $work/imgs|" \
    -e "s|^listen = .*|listen = 127.0.0.1:0|" "$work/server/etc/zhangfang/server.conf" >"$work/check.conf"
out=$(timeout 3 "$work/server/usr/bin/zhangfang-server" serve --config "$work/check.conf" 2>&1 || true)
grep -q "listening" <<<"$out" || problem "the packaged server.conf is not accepted: $out"
# The instances' shared settings with the port on the command line, as zhangfang-server@.service runs them.
sed -e "s|^db = .*|db = sqlite:$work/check-instances.db|" -e "s|^images = .*|images = $work/imgs|" \
    "$work/server/etc/zhangfang/instances.conf" >"$work/instances.conf"
out=$(timeout 3 "$work/server/usr/bin/zhangfang-server" serve --config "$work/instances.conf" \
        --listen 127.0.0.1:0 2>&1 || true)
grep -q "listening" <<<"$out" || problem "the packaged instances.conf is not accepted: $out"
if command -v haproxy >/dev/null; then
  out=$(haproxy -c -f "$work/server/usr/share/doc/zhangfang-server/examples/haproxy.cfg" 2>&1) ||
    problem "the sample haproxy configuration is refused: $out"
fi

# The units, against a copy of this system's units with the package laid over them.
root="$work/root"
mkdir -p "$root/lib/systemd/system" "$root/etc/systemd/system"
cp -a /lib/systemd/system/. "$root/lib/systemd/system/" 2>/dev/null || true
cp -a "$work/server/." "$root/"
if ! out=$(systemd-analyze verify --root="$root" zhangfang-server.service zhangfang-server@8087.service \
             zhangfang-server-backup.service zhangfang-server-backup.timer 2>&1) || [ -n "$out" ]; then
  problem "systemd-analyze verify: $out"
fi

# The sandbox of each unit: systemd's exposure score (0 none … 10 unprotected) at most 2.5.
for unit in zhangfang-server.service zhangfang-server@.service zhangfang-server-backup.service; do
  if ! out=$(systemd-analyze security --offline=yes --root="$root" --threshold=25 --no-pager "$unit" 2>&1); then
    problem "$unit is exposed more than 2.5: $(tail -n 1 <<<"$out")"
  else
    echo "package check: $(grep -o 'exposure level for .*' <<<"$out")"
  fi
done

# lintian: errors fail, warnings are shown.
out=$(lintian --tag-display-limit 0 "$client" "$server" 2>&1 | grep -v "running with root privileges" || true)
[ -n "$out" ] && echo "$out"
grep -q '^E: ' <<<"$out" && problem "lintian reports errors"

if [ $fail -eq 0 ]; then
  echo "package check: $(basename "$client") $(stat -c %s "$client") bytes, $(basename "$server") $(stat -c %s "$server") bytes: all good"
fi
exit $fail
