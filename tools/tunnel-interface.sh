# Sourced inside a network namespace we created (unshare -n), as root. A stand-in
# for the VPN tunnel: the tun device "landu-tun0" with the address 172.24.0.2 and
# a route to 172.24.0.0/16 through it. No program holds the device open, so it
# has no carrier and sends nothing; it goes away with the namespace.
# Exports LANDU_TUNNEL_ADDRESS and LANDU_TUNNEL_IFINDEX, the Linux interface
# index, which Wine's GetAdaptersInfo, GetIpForwardTable and WMI report as it is
# (tests/windows/routes_test.cpp).
tunnel_interface_up() {
  local name=landu-tun0
  ip tuntap add "$name" mode tun &&
    ip addr add 172.24.0.2/32 dev "$name" &&
    ip link set "$name" up &&
    ip route add 172.24.0.0/16 dev "$name" || return 1
  LANDU_TUNNEL_ADDRESS=172.24.0.2
  LANDU_TUNNEL_IFINDEX=$(ip -o link show "$name" | cut -d: -f1)
  export LANDU_TUNNEL_ADDRESS LANDU_TUNNEL_IFINDEX
}
