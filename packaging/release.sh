#!/usr/bin/env bash
# Builds every package of a release into one folder, with SHA256SUMS: the
# .deb and its -dbgsym (dpkg-buildpackage on a copy of the tree), the
# .tar.gz (cpack), the Windows zip (cpack in a MinGW-w64 build) and the
# .vsix files (the target vsix). Two runs with the same SOURCE_DATE_EPOCH
# make the same bytes; without it, the time of the last commit is taken.
#
# Usage: packaging/release.sh [OUT [WORK]]
#   OUT   the folder for the packages (build/release); emptied first
#   WORK  the builds (build/release-work); kept, so a second run is quicker
# RELEASE_PACKAGES picks some of "deb tar.gz zip vsix" (all by default).
# Needs what each package needs: debhelper, MinGW-w64 (g++-mingw-w64-x86-64-posix)
# with mandoc or groff, @vscode/vsce, GNU tar, gzip and zip.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$source/build/release}" && cd "${1:-$source/build/release}" && pwd)
work=$(mkdir -p "${2:-$source/build/release-work}" && cd "${2:-$source/build/release-work}" && pwd)
packages=${RELEASE_PACKAGES:-deb tar.gz zip vsix}
wants() { [[ " $packages " == *" $1 "* ]]; }
fail() { echo "release: $*" >&2; exit 1; }

# ---- One version everywhere ---------------------------------------------------
version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' "$source/CMakeLists.txt" | head -n 1)
changelog=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' "$source/CHANGELOG.md" | head -n 1)
debian=$(sed -n '1s/^quendar (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[[ -n $version && $version == "$changelog" && $version == "$debian" ]] ||
  fail "the versions differ: CMakeLists.txt '$version', CHANGELOG.md '$changelog'," \
    "debian/changelog '$debian' (dch -v $version adds the Debian entry)"

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' "$source/debian/changelog" | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH
jobs=$(nproc 2>/dev/null || echo 2)

# OUT is emptied, so it must be a folder of packages alone: new, empty, or an
# earlier run's (its SHA256SUMS is written first), and neither the tree nor
# WORK nor a folder that holds one of them.
for folder in "$source" "$work"; do
  [[ $folder/ == "${out%/}"/* ]] && fail "OUT $out holds $folder: give a folder for the packages alone"
done
if [[ -n $(ls -A "$out") ]]; then
  [[ -f $out/SHA256SUMS && -z $(find "$out" -mindepth 1 ! -type f -print -quit) ]] ||
    fail "OUT $out holds files of no release (no SHA256SUMS, or a folder): give a new or empty folder"
fi

# Every missing tool named at once, before anything is built.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$1 ($2)"); }
if wants deb; then need dh debhelper; fi
if wants tar.gz; then need gzip gzip; fi
if wants zip; then
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  need zip zip
  command -v mandoc >/dev/null || need groff "mandoc or groff"
fi
if wants vsix || wants zip; then
  need vsce "npm install -g @vscode/vsce"
  need npm npm
  need node nodejs
fi
((${#missing[@]} == 0)) || fail "not installed: ${missing[*]}"

find "$out" -mindepth 1 -maxdepth 1 -type f -delete
: >"$out/SHA256SUMS"

# ---- .deb ---------------------------------------------------------------------
if wants deb; then
  # A copy of the tree as it would be committed, at a fixed place, since
  # dpkg-buildpackage writes beside the tree and into debian/.
  tree=$work/deb/quendar-$version
  rm -rf "$work/deb"
  mkdir -p "$tree"
  # OUT and WORK may lie in the tree, where git does not ignore them.
  inside=()
  for folder in "$out" "$work"; do
    if [[ $folder == "$source"/* ]]; then inside+=("${folder#"$source"/}/"); fi
  done
  if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' file; do
        for folder in "${inside[@]}"; do [[ $file == "$folder"* ]] && continue 2; done
        [ -e "$file" ] && printf '%s\0' "$file"
      done | tar --null -T - -cf -) | tar -xf - -C "$tree"
  else
    (cd "$source" && tar --exclude='./build*' "${inside[@]/#/--exclude=./}" -cf - .) |
      tar -xf - -C "$tree"
  fi
  (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b >"$work/deb/build.log" 2>&1) ||
    fail "dpkg-buildpackage failed: see $work/deb/build.log"
  cp "$work"/deb/*.deb "$out/"
fi

# ---- The Windows zip ----------------------------------------------------------
# Before the Linux build, whose win32-x64 .vsix holds this build's server.
if wants zip || wants vsix; then
  cmake -S "$source" -B "$work/windows" --toolchain "$source/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/windows" -j "$jobs" >/dev/null
fi
if wants zip; then
  cmake --build "$work/windows" --target vsix >/dev/null
  (cd "$work/windows" && rm -f ./*.zip && cpack >/dev/null)
  cp "$work"/windows/*.zip "$out/"
fi

# ---- .tar.gz and the .vsix files, from a Linux build ---------------------------
if wants tar.gz || wants vsix; then
  cmake -S "$source" -B "$work/linux" -DCMAKE_BUILD_TYPE=Release \
    -DQUENDAR_WINDOWS_BUILD="$work/windows" >/dev/null
  cmake --build "$work/linux" -j "$jobs" >/dev/null
  if wants tar.gz; then
    (cd "$work/linux" && rm -f ./*.tar.gz && cpack -G TGZ >/dev/null)
    cp "$work"/linux/*.tar.gz "$out/"
  fi
  if wants vsix; then
    rm -f "$work"/linux/*.vsix
    cmake --build "$work/linux" --target vsix >/dev/null
    cp "$work"/linux/*.vsix "$out/"
  fi
fi

(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs -r -d '\n' sha256sum >SHA256SUMS)
echo "release: $(cd "$out" && find . -type f ! -name SHA256SUMS | wc -l) packages in $out (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
cat "$out/SHA256SUMS"
