#!/bin/sh
# Holds CI to the README: the two commands a new user types first, the
# Quick start (build and run the sample) and the test command, are each a
# line of .ci/run exactly as the README gives them (followed there only by
# what tells how the command ended).
#
# readme_commands.sh SOURCE_DIR
set -u
src=$1
status=0

# The indented line after the README's line that introduces it.
command_after() {
  awk -v intro="$1" 'found && /^    [^ ]/ { sub(/^    /, ""); print; exit } index($0, intro) == 1 { found = 1 }' \
    "$src/README.md"
}
for intro in "Build and run the tool on the bundled sample base" "Build and run the tests:"; do
  cmd=$(command_after "$intro")
  if [ -z "$cmd" ]; then
    echo "FAIL: no command after \"$intro\" in README.md"
    status=1
    continue
  fi
  # The line in .ci/run: the command, then nothing or " || ...".
  if ! awk -v cmd="$cmd" '$0 == cmd || index($0, cmd " || ") == 1 { found = 1 } END { exit !found }' "$src/.ci/run"; then
    echo "FAIL: .ci/run does not run the README's command as it stands: $cmd"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the README's Quick start and test command are CI's own"
exit $status
