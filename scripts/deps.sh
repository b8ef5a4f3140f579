# Installs the Debian packages named in the arguments that are missing.
# Sourced by run.sh and test.sh; uses sudo when not root.
lorimet_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the tool needs.
LORIMET_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libpng-dev libjpeg62-turbo-dev
  libx11-dev libxext-dev libxrender-dev libxft-dev libxcursor-dev libfontconfig-dev
  fonts-wqy-microhei
)

# What the tests need on top.
LORIMET_TEST_PACKAGES=(
  libgtest-dev libgif-dev
  xvfb xauth xdotool imagemagick x11-utils
)
