#!/usr/bin/env bash
echo "make demo: not built yet" >&2
exit 1
