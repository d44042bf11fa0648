#!/usr/bin/env bash
# Signs a Windows image as a publisher does after packing, with a throwaway certificate; test code only.
# Usage: sign_container.sh IN OUT. The certificate (cert.pem, key.pem) is made in the current folder
# when it is not there yet and kept, so the caller can verify the signature against it.
set -euo pipefail
if [ ! -s cert.pem ] || [ ! -s key.pem ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj /CN=sfxrun-test 2>/dev/null
fi
osslsigncode sign -certs cert.pem -key key.pem -n sfxrun-test -in "$1" -out "$2" >/dev/null
