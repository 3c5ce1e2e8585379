# What keeps the package test from changing what was installed on the machine, sourced by
# package_test.sh and tested by package_guard_test.sh: the test installs its package only
# where no kur package is known to dpkg in any state (removed packages keep their
# configuration until purged, and the test's purge would take it), no file of the package is
# there already (dpkg would overwrite it), and apt-get would install nothing else with it
# (purging kur would leave that behind).

# package_state ADMINDIR: dpkg's state of the kur package in that database ("installed",
# "config-files", "half-installed" ...), or nothing if it has none.
package_state() {
    local state
    state=$(dpkg-query --admindir="$1" -W -f='${db:Status-Status}' kur 2>/dev/null) || state=""
    if [ "$state" != not-installed ]; then printf '%s' "$state"; fi
}

# package_collisions DEB ROOT: the files and links of DEB that already exist under ROOT.
package_collisions() {
    local path
    dpkg-deb --fsys-tarfile "$1" | tar -t | while IFS= read -r path; do
        path=${path#.}
        case $path in "" | */) continue ;; esac
        if [ -e "${2%/}$path" ] || [ -L "${2%/}$path" ]; then printf '%s\n' "$path"; fi
    done
}

# other_installs < SIMULATION: the packages besides kur that a simulated installation
# (apt-get -s install) would install.
other_installs() {
    awk '$1 == "Inst" && $2 != "kur" { print $2 }'
}
