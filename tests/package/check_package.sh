#!/usr/bin/env bash
# Builds the Debian package in the build folder and checks it as the archive's tools do: its
# files and control fields, lintian (pedantic: no error or warning, no hardening tag), the
# metainfo and the desktop entry.
#   check_package.sh <build folder>
set -euo pipefail
build=$1
cd "$build"
rm -f mirval-desktop_*.deb
cpack -G DEB > cpack.log 2>&1 || { cat cpack.log; exit 1; }
deb=$(ls mirval-desktop_*_*.deb)
fail() { echo "FAIL: $*" >&2; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == mirval-desktop ]] || fail "Package is $(field Package)"
[[ $(field Version) == 1.2.53 ]] || fail "Version is $(field Version)"
[[ $(field Architecture) == "$(dpkg --print-architecture)" ]] || fail "Architecture"
# The dependencies come from the libraries the binary links.
for lib in libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libsodium23 libcurl4; do
  [[ ",$(field Depends | tr -d ' ')," == *",$lib"[\(,]* ]] || fail "Depends lacks $lib: $(field Depends)"
done
[[ ",$(field Depends | tr -d ' ')," == *",ca-certificates,"* ]] || fail "Depends lacks ca-certificates"
[[ ",$(field Recommends | tr -d ' ')," == *",gstreamer1.0-libav,"* ]] ||
  fail "Recommends lacks gstreamer1.0-libav: $(field Recommends)"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/mirval ./usr/share/applications/com.mirval.app.desktop \
  ./usr/share/metainfo/com.mirval.app.metainfo.xml ./usr/share/doc/mirval-desktop/copyright \
  ./usr/share/doc/mirval-desktop/changelog.gz ./usr/share/man/man1/mirval.1.gz \
  ./usr/share/icons/hicolor/scalable/apps/com.mirval.app.svg \
  ./usr/share/icons/hicolor/symbolic/apps/com.mirval.app-symbolic.svg; do
  grep -qx -- "$want" <<<"$files" || fail "the package lacks $want"
done
# The page bridge's web process extension, a shared object without the executable bit.
extension=$(dpkg-deb -c "$deb" | awk '$6 ~ /\/mirval-desktop\/web-extensions\/libmirval-bridge\.so$/')
[[ -n "$extension" ]] || fail "the package lacks the bridge's web process extension"
[[ "$extension" == -rw-r--r--* ]] || fail "the extension's mode: $extension"
for size in 16 32 48 64 128 256 512; do
  grep -qx -- "./usr/share/icons/hicolor/${size}x${size}/apps/com.mirval.app.png" <<<"$files" ||
    fail "the package lacks the ${size}px icon"
done
# Only what it needs: the caches are refreshed by their own packages' triggers.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
for script in preinst postinst prerm postrm; do
  ! grep -qx "./$script" <<<"$control" || fail "the package has a $script script"
done

for tool in lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
entry=$tmp/usr/share/applications/com.mirval.app.desktop
desktop-file-validate "$entry"
grep -qx 'Exec=/usr/bin/mirval %u' "$entry" || fail "the entry does not run the installed program"
grep -qx 'MimeType=x-scheme-handler/mirval;' "$entry" || fail "the entry lacks the link scheme"
grep -qx 'Actions=new-chat;agenda;calendar;activity;connectors;' "$entry" ||
  fail "the entry lacks the launcher's tasks"
! grep -q '^NoDisplay' "$entry" || fail "the installed entry is hidden"
for line in 'TryExec=/usr/bin/mirval' 'StartupNotify=true' 'Keywords=assistant;AI;chat;files;'; do
  grep -qx "$line" "$entry" || fail "the entry lacks $line"
done
appstreamcli validate --pedantic --no-net "$tmp/usr/share/metainfo/com.mirval.app.metainfo.xml"
grep -q '<release version="1.2.53"' "$tmp/usr/share/metainfo/com.mirval.app.metainfo.xml" ||
  fail "the metainfo names another release"

# lintian refuses to run as root only in spirit; it prints a warning and goes on.
report=$(lintian --pedantic --info --tag-display-limit 0 "$deb" 2>&1 || true)
echo "$report"
! grep -qE '^(E|W):' <<<"$report" || fail "lintian reports errors or warnings"
! grep -qE '^[A-Z]: [^ ]+: hardening-' <<<"$report" || fail "lintian finds the binaries unhardened"
# Built as Debian's hardened builds are, and stripped as Debian strips them.
for elf in "$tmp/usr/bin/mirval" "$tmp"/usr/lib/mirval-desktop/web-extensions/*.so; do
  readelf -d "$elf" | grep -q 'BIND_NOW' || fail "$elf binds lazily"
  ! readelf -S "$elf" | grep -q '\.comment' || fail "$elf keeps its .comment section"
done
echo "package ok: $deb"
