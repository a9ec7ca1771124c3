# Sourced by the history generators: refuses an existing target, keeps the user's
# and the system's git configuration out, and makes an empty repository at $1
# whose first branch is main.
if [ -e "$1" ]; then
  echo "refusing to overwrite $1" >&2
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" GIT_CONFIG_NOSYSTEM=1
# Each run pays the diff walk, as the first question of a session does.
export LORVO_CACHE=off
git -c init.defaultBranch=main init -q "$1"
