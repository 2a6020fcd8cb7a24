#!/bin/sh
# Runs the command in a new network namespace as its root user, or as it is where the host
# gives none.
if unshare --net --map-root-user true 2>/dev/null; then
    exec unshare --net --map-root-user "$@"
fi
exec "$@"
