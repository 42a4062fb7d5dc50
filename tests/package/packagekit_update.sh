#!/usr/bin/env bash
# The installed package updated through the system's own package manager, every part of it the
# real one: a system bus of the test's own under Debian's bus policies, polkitd with a rule that
# lets the unprivileged user update, and packagekitd on its apt backend, whose only source is the
# package's own apt source pointed at a signed local repository holding the package's next
# version (the build's .deb given the version after its own). The scenario then runs the installed program against them on Xvfb.
#   packagekit_update.sh <build folder> <scenario binary>
#   packagekit_update.sh --restore <build folder>
# Root only, as the package fixtures are. The machine keeps its files but for dpkg's record of
# the update: apt reads a configuration of the test's own, and polkitd and packagekitd see
# folders of the test's own over their rules and state, in a mount namespace of their own. Where
# the machine allows none, those folders' contents stand in the machine's for the script's time,
# and --restore (the script's exit, or the package fixtures' cleanup after a killed run) puts the
# machine's back.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ $(id -u) -eq 0 ]] || fail "run as root: the update changes the machine's packages"

# The machine's folders that the daemons are given in place, and where they wait meanwhile.
STATE_FOLDERS=(/etc/polkit-1/rules.d /var/lib/PackageKit /var/cache/PackageKit)
saved_folders() { echo "$1/packagekit-update-saved"; }

restore() {
  local saved=$1
  [[ -d $saved ]] || return 0
  for target in "${STATE_FOLDERS[@]}"; do
    [[ -d $saved$target ]] || continue
    find "$target" -mindepth 1 -delete
    cp -a "$saved$target/." "$target/"
  done
  rm -rf "$saved"
}

if [[ ${1:-} == --restore ]]; then
  restore "$(saved_folders "$2")"
  exit 0
fi

build=$1
scenario=$2
here=$(cd "$(dirname "$0")" && pwd)
saved=$(saved_folders "$build")
# A run killed before its end left the machine's folders there.
restore "$saved"
for tool in /usr/libexec/packagekitd /usr/lib/polkit-1/polkitd dbus-daemon gdbus unshare \
  setpriv dpkg-scanpackages gpg; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
deb=$(ls "$build"/mirval-desktop_*_*.deb)
version=$(dpkg-deb -f "$deb" Version)
[[ $(dpkg-query -W -f='${Version}' mirval-desktop 2>/dev/null) == "$version" ]] ||
  fail "mirval-desktop $version is not installed"
next=${version%.*}.$((${version##*.} + 1))
# The scenarios' ordinary user (tests/support/unprivileged.h), whom the program runs as.
user=$(id -nu 65534)

tmp=$(mktemp -d /tmp/mirval-packagekit-XXXXXX)
# The bus's socket and the repository are reached by the unprivileged user and by apt's own.
chmod 755 "$tmp"
pids=()
finish() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  restore "$saved"
  if ((status != 0)); then
    for log in polkitd packagekitd; do
      echo "--- the end of $log's log"
      tail -n 40 "$tmp/$log.log" 2>/dev/null || true
    done
  fi
  rm -rf "$tmp"
}
trap finish EXIT

# The repository: the .deb unpacked, given the next version and packed again, in a repository
# of the installed source's form (its suite and component, signed), under a key of the test's
# own; the source apt is given is the installed one with only its address and key changed.
installed_sources=/etc/apt/sources.list.d/mirval-desktop.sources
[[ -f $installed_sources ]] || fail "the package installed no apt source"
field() { sed -n "s/^$1: //p" "$installed_sources"; }
suite=$(field Suites)
component=$(field Components)
[[ $(field Types) == deb && -n $suite && -n $component ]] ||
  fail "the apt source is not one deb822 stanza: $(cat "$installed_sources")"
[[ -f $(field Signed-By) ]] || fail "the apt source's key $(field Signed-By) is not installed"
dpkg-deb -R "$deb" "$tmp/package"
sed -i "s/^Version: .*/Version: $next/" "$tmp/package/DEBIAN/control"
arch=$(dpkg-deb -f "$deb" Architecture)
pool=$tmp/repo/pool/$component
index=dists/$suite/$component/binary-$arch
mkdir -p "$pool" "$tmp/repo/$index"
dpkg-deb -Zgzip -z1 -b "$tmp/package" "$pool/mirval-desktop_${next}_$arch.deb" >/dev/null
rm -rf "$tmp/package"
(cd "$tmp/repo" && dpkg-scanpackages "pool/$component" /dev/null >"$index/Packages" 2>/dev/null)
release=$tmp/repo/dists/$suite/Release
packages=$tmp/repo/$index/Packages
{
  echo "Origin: MIRVAL"
  echo "Suite: $suite"
  echo "Codename: $suite"
  echo "Date: $(LC_ALL=C date -u -R)"
  echo "Architectures: $arch"
  echo "Components: $component"
  echo "SHA256:"
  echo " $(sha256sum <"$packages" | cut -d' ' -f1) $(stat -c %s "$packages") $component/binary-$arch/Packages"
} >"$release"
export GNUPGHOME=$tmp/gnupg
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "MIRVAL test archive <test@mirval.example>" \
  ed25519 sign never
gpg --batch --quiet --armor --export >"$tmp/archive-keyring.asc"
gpg --batch --quiet --yes --clearsign -o "$tmp/repo/dists/$suite/InRelease" "$release"
chmod -R a+rX "$tmp/repo" "$tmp/archive-keyring.asc"

# apt as the apt backend sees it: only that source, with lists, caches and logs in the test's
# folder and none of the machine's configuration parts (their hooks would call the machine's
# system bus). dpkg's status is the machine's own: its installed version is the one that gets
# updated.
apt=$tmp/apt
mkdir -p "$apt/parts" "$apt/sources.d" "$apt/preferences.d" "$apt/lists/partial" \
  "$apt/cache/archives/partial" "$apt/log"
cp /var/lib/apt/extended_states "$apt/extended_states" 2>/dev/null || true
sed -e "s|^URIs: .*|URIs: file:$tmp/repo|" -e "s|^Signed-By: .*|Signed-By: $tmp/archive-keyring.asc|" \
  "$installed_sources" >"$apt/sources.d/mirval-desktop.sources"
: >"$apt/sources.list"
cat >"$apt/apt.conf" <<EOF
Dir::Etc::main "$apt/none.conf";
Dir::Etc::parts "$apt/parts";
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.d";
Dir::Etc::preferences "$apt/preferences";
Dir::Etc::preferencesparts "$apt/preferences.d";
Dir::State::lists "$apt/lists";
Dir::State::extended_states "$apt/extended_states";
Dir::Cache "$apt/cache";
Dir::Log "$apt/log";
EOF
# apt itself takes the source: the InRelease signature checks against the key it names, and
# the next version becomes the candidate.
APT_CONFIG=$apt/apt.conf apt-get update -q >"$tmp/apt-update.log" 2>&1 ||
  fail "apt-get update refused the repository: $(cat "$tmp/apt-update.log")"
! grep -q '^[WE]:' "$tmp/apt-update.log" || fail "apt-get update: $(cat "$tmp/apt-update.log")"
candidate=$(APT_CONFIG=$apt/apt.conf apt-cache policy mirval-desktop | sed -n 's/^ *Candidate: //p')
[[ $candidate == "$next" ]] || fail "the candidate is $candidate, not $next"

# The bus: as on the system bus, a message or a name is refused unless a rule allows it. Anyone
# may connect, call the bus itself, send signals and replies and receive; a name is taken and a
# service's methods called only as that service's own policy in Debian's folders allows, so
# polkitd and packagekitd take their names, and the user calls them, on those policies' word.
bus=$tmp/system_bus_socket
cat >"$tmp/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=$bus</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$bus
# Its one complaint, that it may not raise its file limit, does not matter to a test's bus.
dbus-daemon --config-file="$tmp/bus.conf" --nofork 2>"$tmp/bus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -S $bus ]] && break; sleep 0.1; done
[[ -S $bus ]] || fail "the bus did not start: $(cat "$tmp/bus.log")"

# The user has no session (no logind here), so the rule names the user, not an active seat.
mkdir "$tmp/rules" "$tmp/packagekit-state" "$tmp/packagekit-cache"
cat >"$tmp/rules/50-mirval-test.rules" <<EOF
polkit.addRule(function(action, subject) {
  var actions = ["org.freedesktop.packagekit.system-sources-refresh",
                 "org.freedesktop.packagekit.system-update",
                 "org.freedesktop.packagekit.package-install",
                 "org.freedesktop.packagekit.package-install-untrusted"];
  if (subject.user == "$user" && actions.indexOf(action.id) >= 0) return polkit.Result.YES;
});
EOF
# polkitd reads its rules as its own user.
chmod 755 "$tmp/rules"
chmod 644 "$tmp/rules/50-mirval-test.rules"

private_mounts=1
unshare --mount --propagation private true 2>/dev/null || {
  private_mounts=0
  echo "no mount namespace here: polkitd and packagekitd are given the machine's own folders"
}
# Runs the command after "--" with each "folder=target" pair before it mounted over its
# target, for that process alone; without a mount namespace, the folder's contents replace the
# target's, which wait in $saved for restore.
with_folders_over() {
  local mounts=()
  while [[ $1 != -- ]]; do
    local folder=${1%%=*} target=${1#*=}
    shift
    mounts+=("$folder" "$target")
    if ((!private_mounts)); then
      mkdir -p "$saved$target"
      cp -a "$target/." "$saved$target/"
      find "$target" -mindepth 1 -delete
      cp -a "$folder/." "$target/"
    fi
  done
  shift
  ((private_mounts)) || exec "$@"
  exec unshare --mount --propagation private sh -c \
    'while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 1; shift 2; done; shift; exec "$@"' \
    sh "${mounts[@]}" -- "$@"
}

(with_folders_over "$tmp/rules=/etc/polkit-1/rules.d" -- /usr/lib/polkit-1/polkitd) \
  >"$tmp/polkitd.log" 2>&1 &
pids+=($!)
gdbus wait --system --timeout 30 org.freedesktop.PolicyKit1 || fail "polkitd did not start"

# packagekitd clears its environment unless told not to; it is given only what it needs.
(with_folders_over "$tmp/packagekit-state=/var/lib/PackageKit" \
  "$tmp/packagekit-cache=/var/cache/PackageKit" -- \
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
  APT_CONFIG="$apt/apt.conf" \
  /usr/libexec/packagekitd --backend=apt --keep-environment --disable-timer --verbose) \
  >"$tmp/packagekitd.log" 2>&1 &
pids+=($!)
gdbus wait --system --timeout 30 org.freedesktop.PackageKit || fail "packagekitd did not start"

MIRVAL_TEST_NEXT_VERSION=$next "$here/../gui/run_under_xvfb.sh" "$scenario"
[[ $(dpkg-query -W -f='${Version}' mirval-desktop) == "$next" ]] ||
  fail "mirval-desktop is not $next after the update"
echo "updated through packagekitd: mirval-desktop $version -> $next"
