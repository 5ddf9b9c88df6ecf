# Sourced by every script.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$ROOT/scripts/lib/packages.sh"
source "$ROOT/scripts/lib/jdks.sh"

# Prints the comment at the top of the running script, and fails.
usage() {
  sed -n '2,/^[^#]/s/^# \?//p' "$0" >&2
  exit 2
}

# The build tree of a configuration: 64, 32 or asan.
build_directory() {
  case $1 in
    64 | 32) echo "$ROOT/build/$1" ;;
    asan) echo "$ROOT/build/asan/64" ;;
    *) usage ;;
  esac
}
