#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libicu-dev libbrotli-dev
  libpng-dev libsodium-dev libcpp-httplib-dev libsimdjson-dev libblkid-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libsecret-1-dev gstreamer1.0-libav
  bubblewrap xdg-dbus-proxy
  dbus gnome-keyring xvfb xdotool xauth weston ffmpeg desktop-file-utils hicolor-icon-theme
  gsettings-desktop-schemas
  # The desktop's proxy settings as GIO reads them: GNOME's in dconf, PAC files run by libproxy.
  glib-networking glib-networking-services dconf-service dconf-gsettings-backend
  libproxy1-plugin-webkit
  googletest libgtest-dev libgmock-dev libbenchmark-dev strace
  clang-16 libclang-rt-16-dev
  nodejs chromium
  bindfs fuse3 btrfs-progs acl exfat-fuse exfatprogs ntfs-3g
  dpkg-dev file lintian appstream
  packagekit polkitd libglib2.0-bin
  minisign
  openbox trayer dunst
  libatspi2.0-dev at-spi2-core xsettingsd
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
