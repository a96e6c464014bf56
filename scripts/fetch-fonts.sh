#!/usr/bin/env bash
# Fetches the editor's typefaces from pinned npm packages, checks each package against its
# SHA-256 and copies the ten faces and their licences into .cache/fonts, where the build
# compiles them in. Safe to run again: a complete, verified folder is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.cache/fonts

# package, version, SHA-256 of the packed tarball
packages=(
  "inter 0.4.3 ce7557da2ece87820d79ca4dc58d6f34765d00292361c303e8311acd3eba8884"
  "ibm-plex-mono 0.4.1 6cfa21777fb37b07a2225fef573f92aefc9a3a8dcc784b5747bb1fef60cb13ee"
  "chakra-petch 0.4.1 116c03f741be23002f574e1dc32667668f4234d728c9ad91fc243e81c23bc226"
  "bai-jamjuree 0.4.1 835c69984c52eb6463e8eb43bb02b061930bbb856565c137081fd689c2af729b"
  "jost 0.4.2 6aa94ee629e47fb1fcf52fb4b2049c2992bed97e63fe101ffaa685dcd7999e7c"
)

# package, folder in the package, file in the folder, name used by the build
faces=(
  "inter 400Regular Inter_400Regular.ttf Inter-Regular.ttf"
  "inter 500Medium Inter_500Medium.ttf Inter-Medium.ttf"
  "inter 600SemiBold Inter_600SemiBold.ttf Inter-SemiBold.ttf"
  "inter 700Bold Inter_700Bold.ttf Inter-Bold.ttf"
  "ibm-plex-mono 400Regular IBMPlexMono_400Regular.ttf IBMPlexMono-Regular.ttf"
  "ibm-plex-mono 500Medium IBMPlexMono_500Medium.ttf IBMPlexMono-Medium.ttf"
  "chakra-petch 500Medium ChakraPetch_500Medium.ttf ChakraPetch-Medium.ttf"
  "bai-jamjuree 600SemiBold BaiJamjuree_600SemiBold.ttf BaiJamjuree-SemiBold.ttf"
  "jost 500Medium Jost_500Medium.ttf Jost-Medium.ttf"
  "jost 600SemiBold Jost_600SemiBold.ttf Jost-SemiBold.ttf"
)

stamp="$dest/.complete"
want=$(printf '%s\n' "${packages[@]}" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  all=1
  for f in "${faces[@]}"; do
    set -- $f
    [ -f "$dest/$4" ] || all=0
  done
  if [ "$all" = 1 ]; then
    echo "Editor fonts ready in $dest"
    exit 0
  fi
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-fonts: npm is needed to fetch the editor's fonts" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest"

for p in "${packages[@]}"; do
  set -- $p
  name=$1 version=$2 sum=$3
  (cd "$work" && npm pack --silent --loglevel=error "@expo-google-fonts/$name@$version" >/dev/null)
  tarball="$work/expo-google-fonts-$name-$version.tgz"
  if ! echo "$sum  $tarball" | sha256sum --check --status; then
    echo "fetch-fonts: @expo-google-fonts/$name@$version does not match its pinned SHA-256" >&2
    exit 1
  fi
  mkdir -p "$work/$name"
  tar -xzf "$tarball" -C "$work/$name"
  mkdir -p "$dest/licenses"
  cp -f "$work/$name/package/LICENSE_FONT" "$dest/licenses/$name-OFL.txt"
done

for f in "${faces[@]}"; do
  set -- $f
  src="$work/$1/package/$2/$3"
  if [ ! -f "$src" ]; then
    echo "fetch-fonts: $3 is missing from @expo-google-fonts/$1" >&2
    exit 1
  fi
  cp -f "$src" "$dest/$4"
done

echo "$want" > "$stamp"
echo "Editor fonts ready in $dest"
