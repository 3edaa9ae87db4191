# Sourced. Ten hosts that take ICMP echo requests and never answer: a second
# network namespace joined to the current one by a veth pair, with
# net.ipv4.icmp_echo_ignore_all=1. Call from inside a namespace we created
# (unshare -n), as root. The addresses are 10.77.0.2 to 10.77.0.11.
silent_prefix=10.77.0
silent_peer=landu-silent-$$

silent_hosts_up() {
  ip link set lo up
  ip netns add "$silent_peer"
  ip link add lsilent0 type veth peer name lsilent1 netns "$silent_peer"
  ip addr add "$silent_prefix.1/24" dev lsilent0
  ip link set lsilent0 up
  ip netns exec "$silent_peer" ip link set lo up
  ip netns exec "$silent_peer" ip link set lsilent1 up
  local i
  for i in $(seq 2 11); do
    ip netns exec "$silent_peer" ip addr add "$silent_prefix.$i/24" dev lsilent1
  done
  ip netns exec "$silent_peer" sysctl -q net.ipv4.icmp_echo_ignore_all=1
}

silent_hosts_down() { ip netns del "$silent_peer" 2>/dev/null || true; }

silent_addresses() { local i; for i in $(seq 2 11); do echo "$silent_prefix.$i"; done; }
