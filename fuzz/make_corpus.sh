#!/usr/bin/env bash
# Rebuilds the committed seed corpora from the generator's small tapes, a few hand-made
# files and short recordings from simulate_channel (built beside make_tapes).
# Usage: fuzz/make_corpus.sh PATH/TO/make_tapes
set -euo pipefail
make_tapes=${1:?usage: make_corpus.sh PATH/TO/make_tapes}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$make_tapes" small "$tmp"
# Chunks the writer never makes: a "baud" chunk with data, "fsk ", a second "FUJI", an
# empty record, and a record cut short by the end of the file.
printf 'FUJI\002\000\000\000ABbaud\002\000\130\002xxfsk \004\000\000\000\001\002\003\004' >"$tmp/chunks.cas"
printf 'data\003\000\372\000\001\002\003FUJI\000\000\000\000data\000\000\000\000' >>"$tmp/chunks.cas"
printf 'data\000\011\372\000\125\125\374\001\002' >>"$tmp/chunks.cas"
# A record longer than a record can hold, whole in the file.
{ printf 'FUJI\000\000\000\000data\064\010\372\000'; head -c 2100 /dev/zero | tr '\0' '\125'; } >"$tmp/long.cas"

cas="$here/corpus/fuzz_cas_reader"
hex="$here/corpus/fuzz_hex_reader"
run="$here/corpus/fuzz_run"
rm -rf "$cas" "$hex" "$run"
mkdir -p "$cas" "$hex" "$run"
cp "$tmp"/*.cas "$cas/"

# Dumps as the writer lays them out, and one as an editor might leave it.
printf 'TINY\r\n20000 4 55 55 fc 00 a7 ok\r\n00250 0 00 ok\r\n007 1 64 00 ok\r\n' >"$hex/tiny.hex"
printf 'EDITED\n+250 3 1 2 3 03 ok 0300\t2 0A A0\r\nea ok\032trailing' >"$hex/edited.hex"
printf '\r\n' >"$hex/empty.hex"

# Whole runs: a choice byte, then three files separated by "-8<-".
cut='-8<-'
{ printf '\000'; cat "$tmp/tiny.cas"; printf '%s' "$cut"; cat "$tmp/tiny.cas"; printf '%s' "$cut"
  cat "$tmp/chunks.cas"; } >"$run/three_cas"
{ printf '\004'; cat "$tmp/tiny.cas"; printf '%s' "$cut"; cat "$tmp/empty.cas"; printf '%s' "$cut"
  cat "$hex/tiny.hex"; } >"$run/mixed"
{ printf '\070'; cat "$tmp/odd.cas"; printf '%s' "$cut"; cat "$tmp/tiny.cas"; } >"$run/two_files"

# Short recordings, cut to a few kilobytes, of two tiny tapes: 55 55 01 ab at 1500 baud and
# 55 55 02 at 600, each after a gap of 10 ms.
simulate=$(dirname "$make_tapes")/simulate_channel
audio="$here/corpus/fuzz_audio_reader"
rm -rf "$audio"
mkdir -p "$audio"
printf 'FUJI\000\000\000\000baud\000\000\334\005data\004\000\012\000\125\125\001\253' >"$tmp/fast.cas"
printf 'FUJI\000\000\000\000baud\000\000\130\002data\003\000\012\000\125\125\002' >"$tmp/slow.cas"
seed() {  # name bytes tape options...
  local name=$1 bytes=$2 tape=$3
  shift 3
  "$simulate" "$@" "$tmp/$tape.cas" "$tmp/$name"
  head -c "$bytes" "$tmp/$name" >"$audio/$name"
}
seed fast_u8.wav 2048 fast --rate 22050 --format u8
seed slow_16.wav 4096 slow --rate 22050
seed fast_stereo.wav 4096 fast --rate 22050 --format u8 --other voice --data left
seed fast_float.wavex 6144 fast --rate 22050 --format float --container wavex
seed fast_rf64.wav 4096 fast --rate 24000 --container rf64 --format u8
seed slow.flac 4096 slow --rate 22050 --container flac
ls -l "$cas" "$hex" "$run" "$audio"
