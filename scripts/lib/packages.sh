# The Debian packages behind each command, and their installation.

# The tests' build takes in the benchmarks' tools, and with them Boost's headers.
BUILD_PACKAGES=(
  g++ cmake ninja-build openjdk-17-jdk-headless libminizip-dev zlib1g-dev libgtest-dev libgmock-dev libboost-dev
)
I386_PACKAGES=(
  g++-multilib openjdk-17-jre-headless:i386 libminizip-dev:i386 zlib1g-dev:i386 libgtest-dev:i386 libgmock-dev:i386
)
TEST_PACKAGES=(
  binutils
  maven libmaven-compiler-plugin-java libmaven-resources-plugin-java libsurefire-java junit4 libh2-java
  libguava-java libcommons-lang3-java scala-library libclojure-java
)
LINT_PACKAGES=(clang-format clang-tidy)
BENCH_PACKAGES=(
  python3
  openjdk-17-source
  libasm-java
)

# Installs those of the given packages that are missing. Elsewhere than on Debian, that is left to the user.
install_packages() {
  command -v dpkg-query >/dev/null || return 0
  local package name missing=() as_root=()
  for package in "$@"; do
    name=$package
    [[ $name == *:* ]] || name+=":$(dpkg --print-architecture)"
    dpkg-query -W -f '${Status}\n' "$name" 2>/dev/null | grep -q 'ok installed' ||
      dpkg-query -W -f '${Status}\n' "$package:all" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]} > 0)) || return 0

  echo "Installing missing packages: ${missing[*]}" >&2
  ((EUID == 0)) || as_root=(sudo)
  [[ ${missing[*]} != *:i386* ]] || "${as_root[@]}" dpkg --add-architecture i386
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
