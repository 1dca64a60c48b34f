#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build and the tests need and
# that a fresh machine lacks. Does nothing when all of them are present.
set -euo pipefail

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev libseccomp-dev libpng-dev libjpeg-dev pkg-config
  nlohmann-json3-dev chromium python3-dask python3-distributed libopenvdb-dev
  libboost-iostreams-dev libtinygltf-dev libnanovdb-dev liboctomap-dev octomap-tools
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-ocaf-dev occt-misc kicad-demos
  g++-mingw-w64-x86-64-posix wine wine64 zlib1g-dev libz-mingw-w64-dev
  clang-14 libclang-rt-14-dev
  python3-pybind11 pybind11-dev python3-dev python3-numpy python3-pytest python3-open3d
  assimp-testmodels libtinyobjloader-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
