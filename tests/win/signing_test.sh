#!/usr/bin/env bash
# Signing with a throw-away code-signing certificate made here: the package
# built with the certificate in the environment carries a signed KORVENA.exe
# beside Microsoft's untouched loader, scripts/sign-windows then signs the
# package (Authenticode, SHA-256), both verify against the certificate's CA
# and a changed byte breaks each signature; Microsoft's loader, a wrong
# password and a missing certificate sign nothing.
# Usage: signing_test.sh SIGN_SCRIPT STAGE LOADER WORK PACK_COMMAND...
# where PACK_COMMAND packs WORK/stage into WORK/KORVENA.msi.
set -euo pipefail
sign="$1" stage="$2" loader="$3" work="$4"
shift 4

rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A CA and a code-signing certificate issued by it, in a password-protected PFX.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=KORVENA test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout firm.key -out firm.csr -subj "/O=Firm/CN=Firm code signing" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >firm.ext
openssl x509 -req -in firm.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out firm.pem -days 1 \
  -extfile firm.ext 2>/dev/null
openssl pkcs12 -export -out firm.pfx -inkey firm.key -in firm.pem -passout pass:'s3nha da firma'

verifies() { osslsigncode verify -CAfile ca.pem -in "$1" >"$1.verify" 2>&1; }

# Flips the byte in the middle of what was signed: the signature sits after it.
change_byte() {
  local file="$1" offset="$2" byte
  byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0xff)))" | dd of="$file" bs=1 seek="$offset" conv=notrunc 2>/dev/null
}

# The package, built as scripts/package-windows builds it with a certificate.
cp -a "$stage" stage
program="$PWD/stage/bin/KORVENA.exe"
cp "$program" unsigned-program.exe
KORVENA_SIGN_PFX="$PWD/firm.pfx" KORVENA_SIGN_PASSWORD='s3nha da firma' "$@" >/dev/null ||
  { echo "FAIL: the package was not built" >&2; exit 1; }
KORVENA_SIGN_PFX=firm.pfx KORVENA_SIGN_PASSWORD='s3nha da firma' "$sign" KORVENA.msi || fail "sign-windows failed"
mkdir unpacked
msiextract -C unpacked KORVENA.msi >/dev/null
packed_program=$(find unpacked -name KORVENA.exe)
packed_loader=$(find unpacked -name WebView2Loader.dll)
cp "$packed_program" KORVENA.exe
cmp -s "$loader" "$packed_loader" || fail "the packed WebView2Loader.dll is not Microsoft's file as published"
program=unsigned-program.exe
program_middle=$(($(stat -c %s "$program") / 2))
for file in KORVENA.exe KORVENA.msi; do
  verifies "$file" || fail "$file does not verify against the CA: $(cat "$file.verify")"
  grep -q "Signer #0:" "$file.verify" && grep -q "CN=Firm code signing" "$file.verify" ||
    fail "$file is not signed by the firm's certificate"
  grep -qi "sha256" "$file.verify" || fail "$file's signature is not SHA-256"
done

cp KORVENA.exe changed.exe
change_byte changed.exe "$program_middle"
verifies changed.exe && fail "the program verifies after a byte of it changed"
# One byte of the package's content: a property's one-character value.
cp KORVENA.msi changed.msi
msibuild changed.msi -q "UPDATE \`Property\` SET \`Value\` = '0' WHERE \`Property\` = 'ARPNOMODIFY'"
verifies changed.msi && fail "the package verifies after a byte of it changed"

# Microsoft's loader keeps Microsoft's signature, byte for byte.
cp "$loader" WebView2Loader.dll
KORVENA_SIGN_PFX=firm.pfx KORVENA_SIGN_PASSWORD='s3nha da firma' "$sign" WebView2Loader.dll 2>/dev/null &&
  fail "sign-windows signed Microsoft's WebView2Loader.dll"
cmp -s "$loader" WebView2Loader.dll || fail "WebView2Loader.dll was changed"

# A wrong password fails and leaves the file as it was.
cp "$program" wrong.exe
KORVENA_SIGN_PFX=firm.pfx KORVENA_SIGN_PASSWORD=wrong "$sign" wrong.exe 2>/dev/null &&
  fail "sign-windows succeeded with a wrong password"
cmp -s "$program" wrong.exe || fail "a failed signing changed the file"

# No certificate: --if-configured builds on, unsigned, and says so; a plain call fails.
cp "$program" unsigned.exe
if ! message=$(env -u KORVENA_SIGN_PFX "$sign" --if-configured unsigned.exe 2>&1); then
  fail "--if-configured without a certificate failed"
fi
[[ "$message" == *UNSIGNED* ]] || fail "no word that the file stays unsigned: $message"
cmp -s "$program" unsigned.exe || fail "the file changed without a certificate"
env -u KORVENA_SIGN_PFX "$sign" unsigned.exe 2>/dev/null && fail "signing without a certificate succeeded"

[ $failures -eq 0 ] || exit 1
cd / && rm -rf "$work"
echo "signing: all checks passed"
