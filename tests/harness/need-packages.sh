# need_packages NAME...: installs those of the named Debian packages that
# are missing, when run as root; as another user it names them and fails.
# Source this file.
need_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    return 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# need_architecture ARCH: lets dpkg install packages of ARCH (multiarch),
# when run as root; the next need_packages updates the package lists.
need_architecture() {
  dpkg --print-foreign-architectures | grep -qx "$1" && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dpkg lacks the $1 architecture (run as root to add it)" >&2
    return 1
  fi
  dpkg --add-architecture "$1"
}
