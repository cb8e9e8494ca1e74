#!/usr/bin/env bash
# Installs what is missing, builds Kinfold and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKINFOLD_SANITIZE=OFF
if [ -x "$root/build/src/shell/kinfold" ]; then
  exec "$root/build/src/shell/kinfold" "$@"
fi
exec "$root/build/src/cli/kinfold-cli" "${@:---help}"
