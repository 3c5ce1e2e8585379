#!/bin/sh
# The program's own process loads no TLS library: its fetches run in kur-fetch, which does.
#   links_no_tls.sh PROGRAM HELPER
# Fails naming what PROGRAM loads of OpenSSL (directly or through another library), or when
# HELPER, the side that needs it, does not load it (the check would then prove nothing).
program=$1
helper=$2
found=$(ldd "$program" | grep -E 'lib(ssl|crypto)\.so') || true
if [ -n "$found" ]; then
    echo "$program loads OpenSSL:"
    echo "$found"
    exit 1
fi
if ! ldd "$helper" | grep -q 'libssl\.so'; then
    echo "$helper does not load libssl: the check above proves nothing"
    exit 1
fi
echo "$program loads no OpenSSL library; $helper does"
