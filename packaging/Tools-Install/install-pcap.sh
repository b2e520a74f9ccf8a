#!/bin/sh
# Installs the packet-capture library Fennick sends and captures its frames
# with. Run by Fennick when no network adapter could be opened.
if [ "$(id -u)" -ne 0 ]; then
    echo "Fennick needs libpcap: run as root: apt-get install libpcap0.8" >&2
    exit 1
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 libpcap0.8
