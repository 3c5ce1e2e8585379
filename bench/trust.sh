# shellcheck shell=bash
# Sourced by the benchmark scripts.
# install_ca_beside_system CA_PEM OUT: the run's CA installed beside the system's, the way a
# system installs one, so that the client finds what it would find in a real store: OUT/certs,
# a copy of the system's hashed folder (links to its entries) with the CA under its hash, and
# OUT/trusted.pem, the system's bundle with the CA appended.
install_ca_beside_system() {
    local ca=$1 out=$2 entry hash suffix=0
    mkdir -p "$out/certs"
    for entry in /etc/ssl/certs/*; do
        if [[ $(basename "$entry") =~ ^[0-9a-f]{8}\.[0-9]+$ ]]; then
            ln -s "$(realpath "$entry")" "$out/certs/$(basename "$entry")"
        fi
    done
    hash=$(openssl x509 -hash -noout -in "$ca")
    while [ -e "$out/certs/$hash.$suffix" ]; do suffix=$((suffix + 1)); done
    cp "$ca" "$out/certs/$hash.$suffix"
    cat /etc/ssl/certs/ca-certificates.crt "$ca" >"$out/trusted.pem"
}
