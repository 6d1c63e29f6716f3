#!/usr/bin/env bash
# netns-run's QM_NETNS_HOSTS: a name from the private hosts file resolves inside the namespace through
# the ordinary resolver, and neither the name nor the mount is seen outside it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
name="qm-netns-hosts-test.invalid"
printf '127.0.0.1 localhost\n127.0.0.5 %s\n' "$name" > "$tmp/hosts"
before=$(cat /etc/hosts)

# getaddrinfo, as the program resolves.
resolve='import socket, sys; print(socket.getaddrinfo(sys.argv[1], 443, socket.AF_INET)[0][4][0])'
out=$(QM_NETNS_HOSTS="$tmp/hosts" "$here/netns-run" python3 -c "$resolve" "$name" 2>&1)
rc=$?
[ $rc -eq 77 ] && { echo "$out"; exit 77; }
[ $rc -eq 0 ] || { echo "FAIL: getaddrinfo inside the namespace exited $rc: $out"; exit 1; }
case "$out" in
  127.0.0.5*) ;;
  *) echo "FAIL: $name resolved to '$out' inside, not 127.0.0.5"; exit 1 ;;
esac
if getent hosts "$name" >/dev/null; then
  echo "FAIL: $name resolves outside the namespace"
  exit 1
fi
[ "$(cat /etc/hosts)" = "$before" ] || { echo "FAIL: the host's /etc/hosts changed"; exit 1; }

# Without the variable the namespace sees the host's file; a missing file is refused.
if "$here/netns-run" python3 -c "$resolve" "$name" >/dev/null 2>&1; then
  echo "FAIL: $name resolves in a namespace without QM_NETNS_HOSTS"
  exit 1
fi
if QM_NETNS_HOSTS="$tmp/none" "$here/netns-run" true 2>/dev/null; then
  echo "FAIL: a missing QM_NETNS_HOSTS file was not refused"
  exit 1
fi
echo "PASS"
