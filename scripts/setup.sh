#!/usr/bin/env bash
# Installs everything the host build needs on a Debian 12 machine: the 32-bit toolchain and
# libraries, the test frameworks, lwIP's upstream source tree and mbedTLS's source (both unpacked
# outside the repo and compiled by the build with our options; Debian's mbedTLS build serves the
# TLS benchmark's ssl_client2 only).
# Idempotent and quiet when everything is already there.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
lwip_root=${LWIP_ROOT:-/opt/lwip}
mbedtls_root=${MBEDTLS_ROOT:-/opt/mbedtls}

sudo_cmd=""
if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi

need_packages=(
  cmake ninja-build g++ g++-multilib dpkg-dev ccache
  libgtest-dev:i386 libgmock-dev:i386
  libmbedtls-dev:i386 libcjson-dev:i386
  tshark python3
  # Independent peers that tests check our bytes against (test-only dependencies).
  libosmocore-dev:i386 dosfstools mtools sox multimon-ng
  # Pillow composes the LCD test's reference frame.
  python3-pil
  # The speech codecs the VoC program model runs, and the peers the DTMF detector is checked
  # against (numpy evaluates the reference Goertzel).
  libopencore-amrnb-dev:i386 libgsm1-dev:i386 libspandsp-dev:i386 python3-numpy
  # The user-mode bearer of the TCP/IP tests (test programs only, never the image), and the DNS
  # server the resolver is tested against through it.
  libslirp-dev:i386 dnsmasq-base
  # The application protocols' test peers: an MQTT broker and its clients, a web server, and DNS
  # records scripted in python.
  mosquitto mosquitto-clients lighttpd python3-dnslib
  # The VoC media programs' decoders and encoder (linked into the simulator only), the WAV
  # player's ADPCM decoders (in the firmware), and the reference decoders and filters the media
  # tests compare against.
  libmpg123-dev:i386 libmp3lame-dev:i386 libavcodec-dev:i386 mpg123 lame faad ffmpeg python3-scipy
  # The AAC decoder that reads ADIF streams (libavcodec frames only ADTS), for the VoC model.
  libfaad-dev:i386
)

missing=()
for p in "${need_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

apt_updated=0
apt_update() {
  if [ $apt_updated = 0 ]; then
    $sudo_cmd apt-get update -qq >/dev/null
    apt_updated=1
  fi
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo_cmd dpkg --add-architecture i386
fi

# lwIP comes as Debian's source package; a deb-src entry is needed to fetch it. It takes the
# URIs, suites, components and key of the machine's own Debian sources (a mirror or a snapshot
# stays what the machine uses), in both source formats apt knows.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  src_entries=$(
    { for f in /etc/apt/sources.list.d/*.sources; do if [ -f "$f" ]; then cat "$f"; echo; fi; done; } |
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }'
    sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}/deb-src \1/p' /etc/apt/sources.list 2>/dev/null || true
  )
  if [ -z "$src_entries" ]; then
    echo "setup: no Debian package source found in /etc/apt to derive a deb-src entry from" >&2
    exit 1
  fi
  if printf '%s\n' "$src_entries" | grep -q '^Types:'; then
    printf '%s\n' "$src_entries" | grep -v '^deb-src' | $sudo_cmd tee /etc/apt/sources.list.d/qz-deb-src.sources >/dev/null
  fi
  if printf '%s\n' "$src_entries" | grep -q '^deb-src'; then
    printf '%s\n' "$src_entries" | grep '^deb-src' | $sudo_cmd tee /etc/apt/sources.list.d/qz-deb-src.list >/dev/null
  fi
  apt_updated=0
fi

if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A Debian source package unpacked at `root` without Debian's patches, unless `file` is there.
fetch_source() {
  local package=$1 root=$2 file=$3 tmp dsc
  if [ -f "$root/$file" ]; then return 0; fi
  apt_update
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get source --download-only -qq "$package" >/dev/null 2>&1); then
    echo "setup: apt-get source $package failed: its source package could not be fetched (check the deb-src entry)" >&2
    rm -rf "$tmp"
    exit 1
  fi
  dsc=$(ls "$tmp"/"${package}"_*.dsc | head -n 1)
  $sudo_cmd rm -rf "$root"
  $sudo_cmd dpkg-source -x --skip-patches "$dsc" "$root" >/dev/null
  rm -rf "$tmp"
}

# lwIP 2.1.3: upstream's tree, without Debian's patches (they target another OS).
fetch_source lwip "$lwip_root" src/include/lwip/opt.h
# mbedTLS: the source of the installed library's version. The firmware's mbedTLS is compiled from
# it with our configuration; the TLS benchmark builds its ssl_client2 against the installed
# headers and library.
fetch_source mbedtls "$mbedtls_root" programs/ssl/ssl_client2.c

# Some kernels are built without 32-bit support: there the 32-bit programs run under QEMU's
# user-mode emulation, registered with binfmt_misc so that they start like any program.
can_run_32bit() {
  local dir
  dir=$(mktemp -d)
  printf 'int main(void){return 0;}\n' > "$dir/p.c"
  gcc -m32 "$dir/p.c" -o "$dir/p" 2>/dev/null && "$dir/p" 2>/dev/null
  local rc=$?
  rm -rf "$dir"
  return $rc
}
if ! can_run_32bit; then
  if ! command -v qemu-i386 >/dev/null; then
    apt_update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq qemu-user >/dev/null
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $sudo_cmd mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$(command -v qemu-i386)"':F' \
      | $sudo_cmd tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  can_run_32bit || { echo "setup: 32-bit programs cannot run on this machine" >&2; exit 1; }
fi

# The network stage's peers: Debian's Osmocom elements (their own services kept from starting),
# and what the network script builds and runs them with. HX_NET_SKIP=1 leaves them out locally.
if [ "${HX_NET_SKIP:-0}" != 1 ] || [ "${CI:-}" = true ]; then
  $sudo_cmd bash "$here/scripts/network/network.sh" install
fi

exit 0
